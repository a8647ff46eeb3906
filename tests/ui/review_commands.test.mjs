// The review queue's commands end to end in page mode: downloads queued in a seeded ledger are
// listed and counted, one is edited, two are accepted as one undo step (undone and redone), one
// is dismissed, bad input is refused with the command's text, and the bank's side, a typed
// payee's category and the fills merge answer over the same road.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, tempDir } from './support.mjs';

let dir;
let program;
let base;
let token;
let ids;

/** One command call as the page makes it; resolves with the result or rejects with the text. */
async function invoke(command, args) {
  const res = await fetch(`${base}/invoke/${command}`, {
    method: 'POST',
    headers: { 'X-Tessary-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (res.status === 200) return body;
  assert.equal(res.status, 422, `unexpected status for ${command}`);
  throw new Error(body);
}

before(async () => {
  dir = tempDir('tessary-review-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger,
        'Checking=checking',
        'Savings=savings',
        'Groceries=expense',
        '?Checking|2024-03-05|CORNER BAKERY|-1250',
        '?Checking|2024-03-06|FARM STAND|-800',
        '?Savings|2024-03-01|INTEREST|35',
      ],
      { encoding: 'utf8' },
    ),
  );
  program = startProgram(['--serve', '--port', '0'], { TESSARY_DB: ledger });
  const [, url] = await program.waitFor('stdout', /^Tessary page: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})\n/m);
  const address = new URL(url);
  base = address.origin;
  token = address.searchParams.get('token');
});

after(async () => {
  if (program && program.child.exitCode === null) {
    program.child.kill('SIGTERM');
    await program.exited;
  }
  dir?.remove();
});

test('queued downloads are listed, edited, accepted with undo and dismissed', async () => {
  const listed = await invoke('pending_list', {});
  assert.deepEqual(
    listed.map((r) => [r.account_name, r.date, r.description, r.amount, r.state, r.source]),
    [
      ['Checking', '2024-03-06', 'FARM STAND', -800, 'new', 'phone'],
      ['Checking', '2024-03-05', 'CORNER BAKERY', -1250, 'new', 'phone'],
      ['Savings', '2024-03-01', 'INTEREST', 35, 'new', 'phone'],
    ],
  );
  assert.equal(await invoke('pending_count', {}), 3);
  const counts = await invoke('pending_counts', {});
  assert.deepEqual(Object.fromEntries(counts.map((c) => [c.account_id, c.count])), {
    [ids.Checking]: 2,
    [ids.Savings]: 1,
  });

  const [farm, bakery, interest] = listed;
  assert.equal(await invoke('pending_update', { id: bakery.id, payee: ' Corner Bakery ', categoryId: ids.Groceries, memo: null }), null);
  const edited = (await invoke('pending_list', {})).find((r) => r.id === bakery.id);
  assert.equal(edited.payee, 'Corner Bakery');
  assert.equal(edited.category_path, 'Groceries');

  assert.equal(await invoke('pending_accept', { ids: [bakery.id, farm.id] }), 2);
  assert.equal(await invoke('pending_count', {}), 1);
  assert.equal(await invoke('undo_peek', {}), 'accepting 2 downloads');
  assert.equal(await invoke('undo', {}), 'accepting 2 downloads');
  assert.equal(await invoke('pending_count', {}), 3);
  assert.equal(await invoke('redo', {}), 'accepting 2 downloads');
  assert.equal(await invoke('pending_count', {}), 1);

  assert.equal(await invoke('pending_dismiss', { ids: [interest.id] }), null);
  assert.deepEqual(await invoke('pending_list', {}), []);

  await assert.rejects(invoke('pending_accept', { ids: [interest.id] }), {
    message: `not found: pending transaction ${interest.id}`,
  });
  await assert.rejects(invoke('pending_accept', {}), {
    message: 'invalid args `ids` for command `pending_accept`: command pending_accept missing required key ids',
  });
  assert.equal(await invoke('undo_peek', {}), 'accepting 2 downloads');

  // The bank's side of an account without a link: nothing reported, nothing held, nothing new.
  assert.deepEqual(await invoke('bank_balances', {}), []);
  assert.deepEqual(await invoke('bank_verdicts', {}), []);
  assert.deepEqual(await invoke('bank_pending', { accountId: ids.Checking }), []);
  assert.deepEqual(await invoke('account_activity', {}), []);
  assert.equal(await invoke('account_activity_seen', { accountId: ids.Checking }), null);
  // The accepted entry taught the ledger the payee's category.
  assert.deepEqual(await invoke('pending_category_for_payee', { payee: 'corner bakery', accountId: null, amount: -100 }), [
    ids.Groceries,
    'Groceries',
  ]);
  assert.equal(await invoke('pending_category_for_payee', { payee: 'Nobody', accountId: ids.Checking, amount: null }), null);

  // The fills merge runs on a connection of its own; an account without fills has nothing to do.
  assert.deepEqual(await invoke('merge_futures_fills', { accountId: ids.Checking }), {
    fills_before: 0,
    orders_after: 0,
    reconciled_skipped: 0,
  });
});
