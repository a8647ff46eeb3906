// The register and account commands end to end in page mode: a ledger is built through the
// commands alone over HTTP, a split and a transfer are entered, the register is read back with
// its running balance, the account is reconciled, and steps are undone and redone.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startProgram, tempDir } from './support.mjs';

let dir;
let program;
let base;
let token;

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
  dir = tempDir('tessary-register-');
  program = startProgram(['--serve', '--port', '0'], { TESSARY_DB: join(dir.path, 'ledger.db') });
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

test('a split and a transfer are entered, read back and reconciled', async () => {
  const checking = await invoke('create_account', {
    input: { name: 'Checking', kind: 'checking', opening_balance: 100000, opening_date: '2024-01-01' },
  });
  const savings = await invoke('create_account', { input: { name: 'Savings', kind: 'savings', opening_balance: 0 } });
  // Categories the way the transaction editor makes them.
  const groceries = (await invoke('ensure_category', { path: 'Food:Groceries', income: false })).id;
  const household = (await invoke('ensure_category', { path: 'Home:Cleaning', income: false })).id;

  const listed = await invoke('accounts', {});
  assert.deepEqual(listed.map((a) => [a.name, a.balance, a.reconciled_balance]), [
    ['Checking', 100000, 100000],
    ['Savings', 0, 0],
  ]);

  const split = await invoke('save_transaction', {
    txn: {
      date: '2024-01-10',
      payee: 'Corner Shop',
      postings: [
        { account_id: checking, amount: -5000 },
        { account_id: groceries, amount: 3000, memo: 'food' },
        { account_id: household, amount: 2000 },
      ],
    },
  });
  const transfer = await invoke('save_transaction', {
    txn: {
      date: '2024-01-12',
      postings: [
        { account_id: checking, amount: -20000 },
        { account_id: savings, amount: 20000 },
      ],
    },
  });
  await assert.rejects(
    invoke('save_transaction', {
      txn: { date: '2024-01-13', postings: [{ account_id: checking, amount: -1 }, { account_id: savings, amount: 2 }] },
    }),
    { message: 'postings do not balance (off by 1 minor units)' },
  );

  const page = await invoke('register', { accountId: checking, offset: 0, limit: 50 });
  assert.equal(page.total, 3);
  assert.deepEqual(
    page.rows.map((r) => [r.transaction_id, r.amount, r.balance, r.status, r.other]),
    [
      [transfer, -20000, 75000, 'None', { Transfer: 'Savings' }],
      [split, -5000, 95000, 'None', { Split: 2 }],
      [page.rows[2].transaction_id, 100000, 100000, 'Reconciled', { Category: 'Opening Balances' }],
    ],
  );
  assert.equal(await invoke('register_index', { accountId: checking, transactionId: split }), 1);

  const view = await invoke('transaction', { id: split });
  assert.deepEqual(view.postings.map((p) => [p.account_name, p.amount, p.memo]), [
    ['Checking', -5000, null],
    ['Food:Groceries', 3000, 'food'],
    ['Home:Cleaning', 2000, null],
  ]);

  // Reconcile: tick both new lines and finish against the statement's balance.
  const items = await invoke('reconcile_items', { accountId: checking });
  assert.deepEqual(items.map((r) => r.transaction_id).sort(), [split, transfer].sort());
  for (const row of items) await invoke('set_status', { postingId: row.posting_id, status: 'Cleared' });
  await assert.rejects(
    invoke('finish_reconcile', { accountId: checking, statementDate: '2024-01-31', endingBalance: 75001 }),
    { message: 'cleared balance differs from the statement by 1 minor units' },
  );
  assert.equal(await invoke('finish_reconcile', { accountId: checking, statementDate: '2024-01-31', endingBalance: 75000 }), 2);
  assert.deepEqual(await invoke('reconcile_items', { accountId: checking }), []);
  const last = await invoke('last_reconciliation', { accountId: checking });
  assert.deepEqual([last.statement_date, last.ending_balance, last.items], ['2024-01-31', 75000, 2]);

  const after = await invoke('accounts', {});
  assert.deepEqual(after.map((a) => [a.name, a.balance, a.reconciled_balance, a.reconciled_through]), [
    ['Checking', 75000, 75000, '2024-01-12'],
    ['Savings', 20000, 0, null],
  ]);

  // The last step recorded is the second tick; undoing it reopens that line, redoing puts its
  // reconciled mark back.
  assert.equal(await invoke('undo_peek', {}), 'cleared mark');
  assert.equal(await invoke('undo', {}), 'cleared mark');
  assert.equal((await invoke('reconcile_items', { accountId: checking })).length, 1);
  assert.equal(await invoke('redo', {}), 'cleared mark');
  assert.deepEqual(await invoke('reconcile_items', { accountId: checking }), []);
});

test('an entry and a deletion are undone and redone', async () => {
  const [checking, savings] = (await invoke('accounts', {})).map((a) => a.id);
  const entry = await invoke('save_transaction', {
    txn: { date: '2024-02-01', payee: 'Rent', postings: [{ account_id: checking, amount: -1000 }, { account_id: savings, amount: 1000 }] },
  });
  assert.equal(await invoke('delete_transaction', { id: entry }), null);
  const balance = async () => (await invoke('register', { accountId: checking, offset: 0, limit: 1 })).rows[0]?.balance;
  assert.equal(await balance(), 75000);

  assert.equal(await invoke('undo', {}), 'deletion of Rent');
  assert.equal(await balance(), 74000);
  assert.equal(await invoke('undo', {}), 'new Rent');
  assert.equal(await balance(), 75000);
  assert.equal(await invoke('redo', {}), 'new Rent');
  assert.equal(await invoke('redo', {}), 'deletion of Rent');
  assert.equal(await balance(), 75000);
  assert.equal(await invoke('redo_peek', {}), null);
});
