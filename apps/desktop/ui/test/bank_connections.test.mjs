// The pure parts of the bank connection cards: the opening note, the guide, the summary line and
// its alarm, when the card unfolds by itself, and how a bank figure meets the register's.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-bank-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'bankLogic.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'online', 'bankLogic.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const logic = await import(pathToFileURL(file).href);

const zeros = { statements: 0, links: 0, link_accounts: 0, pending: 0 };
const status = (fields) => ({
  available: true, client_id: true, plaid_keys: true, simplefin: false, demo: false, own_store: true, items: [],
  links: [], pending: 0, links_elsewhere: false, leftovers: zeros, ibkr: false, ...fields,
});
const item = (fields) => ({ source: 'plaid', item_label: 'Bank', last_run: null, last_error: null, linked: true, products: 'transactions', ...fields });
const link = (fields) => ({
  source: 'plaid', item_label: 'Bank', source_account_id: 'a1', name: 'Everyday', mask: null, subtype: null, account_id: 'acc',
  enabled: true, bank_type: 'depository', bank_current: 1000, bank_available: null, bank_currency: 'USD',
  bank_as_of: '2024-03-05T10:00:00Z', register_on_as_of: 900, ...fields,
});

test('the note: demo before elsewhere before none', () => {
  assert.equal(logic.statusNote(status({ demo: true, links_elsewhere: true, available: false })), 'demo');
  assert.equal(logic.statusNote(status({ links_elsewhere: true, available: false })), 'elsewhere');
  assert.equal(logic.statusNote(status({ available: false })), 'none');
  assert.equal(logic.statusNote(status({})), null);
});

test('the guide shows by itself only when nothing is set up', () => {
  assert.equal(logic.guideOpensItself(status({ plaid_keys: false })), true);
  assert.equal(logic.guideOpensItself(status({ plaid_keys: false, items: [item({})] })), false);
  assert.equal(logic.guideOpensItself(status({ plaid_keys: false, demo: true })), false);
});

test('the summary counts links, failures and accounts without a register', () => {
  const time = (t) => t.slice(0, 10);
  assert.deepEqual(logic.connectionsSummary(status({ links_elsewhere: true }), time), {
    text: "this computer's links serve another ledger", alarm: false,
  });
  assert.deepEqual(logic.connectionsSummary(status({}), time), { text: 'none set up', alarm: false });
  assert.deepEqual(
    logic.connectionsSummary(status({ ibkr: true, items: [item({ last_run: '2024-03-01T00:00:00Z' }), item({ item_label: 'B', last_run: '2024-03-02T00:00:00Z' })] }), time),
    { text: '2 links and IBKR · checked 2024-03-02', alarm: false },
  );
  assert.deepEqual(
    logic.connectionsSummary(status({ items: [item({ last_error: 'x' })], links: [link({ account_id: null })] }), time),
    { text: '1 link · 1 failed · 1 account without a register', alarm: true },
  );
});

test('the card unfolds by itself on a failure, a bare account or no connection', () => {
  assert.equal(logic.unfoldsItself(status({})), false);
  assert.equal(logic.unfoldsItself(status({ items: [item({ last_error: 'x' })] })), true);
  assert.equal(logic.unfoldsItself(status({ links: [link({ account_id: null })] })), true);
  assert.equal(logic.unfoldsItself(status({ links: [link({ account_id: null, enabled: false })] })), false);
  assert.equal(logic.unfoldsItself(status({ available: false })), true);
  assert.equal(logic.unfoldsItself(status({ available: false, demo: true })), false);
});

test('a bank figure meets the register on the bank day, or now when the bank day is today', () => {
  const row = link({});
  assert.deepEqual(logic.bankFigure([row], row, 1000, '2024-03-06'), {
    kind: 'compare', label: 'bank says', bank: 1000, register: 900, difference: -100,
  });
  assert.equal(logic.bankFigure([row], row, 1000, '2024-03-05').difference, 0);
  const newer = link({ source_account_id: 'a2', name: 'Other', bank_as_of: '2024-03-06T00:00:00Z' });
  assert.deepEqual(logic.bankFigure([row, newer], row, 1000, '2024-03-07'), { kind: 'other', name: 'Other' });
  const bare = link({ bank_current: null });
  assert.deepEqual(logic.bankFigure([bare], bare, 1000, '2024-03-07'), { kind: 'none' });
  assert.equal(logic.simplefinConnected(1), 'Connected: 1 account at the Bridge. Pick each one\'s register in the account list, then Update.');
});
