// The pure parts of the bank connection cards: the opening note, the guide, the summary line and
// its alarm, when the card unfolds by itself, what the SimpleFIN card says, how a bank figure
// meets the register's, and the register picker's groups.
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
  links: [], pending: 0, links_elsewhere: false, leftovers: zeros, ibkr: false, simplefin_unused: false, ...fields,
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

test("the demo's note offers the Bridge's demo token unless this computer's own connection is kept", () => {
  assert.equal(logic.demoNoteHint(status({ demo: true })), "The Bridge's demo token can be connected below.");
  assert.equal(
    logic.demoNoteHint(status({ demo: true, simplefin_unused: true })),
    "This computer's own SimpleFIN connection is kept for your ledgers.",
  );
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

test('a download with transactions of accounts without a register unfolds the card', () => {
  assert.equal(logic.downloadedWithoutRegister({ items: [{ unmapped: 2 }, { unmapped: 0 }, {}] }), 2);
  assert.equal(logic.downloadedWithoutRegister({ items: [{ unmapped: 0 }] }), 0);
  assert.equal(logic.downloadedWithoutRegister(null), 0);
});

test('the SimpleFIN card names a connection this ledger does not download from', () => {
  assert.match(logic.SIMPLEFIN_SITE, /^bridge\.simplefin\.org$/, 'the Bridge for your own banks, not its beta');
  const rows = [
    ['connected', { simplefin: true }, 'connected on this computer · downloads with Update', /^Connected: 2 accounts at the Bridge\. /],
    ['nothing', {}, 'not set up', /^Connected: 2 accounts at the Bridge\. /],
    ['the demo bridge outside the demo', { simplefin_unused: true }, "connected to the Bridge's demo (made-up accounts): only the demo ledger downloads from it", /^That token is the Bridge's demo \(2 accounts, made up\): only the demo ledger downloads from it\. For your own banks, make a setup token at bridge\.simplefin\.org\.$/],
    // In the demo, the computer's own connection is named as kept: the demo's token may not replace it.
    ['own banks in the demo', { simplefin_unused: true, demo: true }, "this computer's own connection is kept for your ledgers", /^That token is for your own banks \(2 accounts\): the demo ledger downloads only from/],
    ['nothing in the demo', { demo: true }, 'not set up', /^Connected: 2 accounts at the Bridge\. /],
  ];
  for (const [name, fields, state, told] of rows) {
    assert.equal(logic.simplefinState(status(fields)), state, name);
    assert.equal(logic.betaHere(status(fields)), name === 'the demo bridge outside the demo', name);
    assert.match(logic.simplefinTold(2, status(fields)), told, name);
  }
  assert.equal(logic.simplefinConnected(1), 'Connected: 1 account at the Bridge. Pick each one\'s register in the account list, then Update.');
});

test('a bank figure meets the register on the bank day, or now when the bank day is today', () => {
  const row = link({});
  const checking = { balance: 1000, cash_balance: null };
  assert.deepEqual(logic.bankFigure([row], row, checking, null, '2024-03-06'), {
    kind: 'compare', label: 'bank says', bank: 1000, register: 900, difference: -100,
  });
  assert.equal(logic.bankFigure([row], row, checking, null, '2024-03-05').difference, 0);
  const newer = link({ source_account_id: 'a2', name: 'Other', bank_as_of: '2024-03-06T00:00:00Z' });
  assert.deepEqual(logic.bankFigure([row, newer], row, checking, null, '2024-03-07'), { kind: 'other', name: 'Other' });
  const bare = link({ bank_current: null });
  assert.deepEqual(logic.bankFigure([bare], bare, checking, null, '2024-03-07'), { kind: 'none' });
  assert.deepEqual(logic.bankFigure([row], row, null, null, '2024-03-07'), { kind: 'none' }, 'no register, no figure');
});

// A dash stands for a row when another enabled row of its register has a newer bank date,
// whether the row itself is switched on or not.
test('a row shows a dash exactly when another enabled row of its register is newer', () => {
  const checking = { balance: 1000, cash_balance: null };
  const row = (name, fields) => link({ source_account_id: name, name, ...fields });
  const march5 = '2024-03-05T10:00:00Z';
  const march6 = '2024-03-06T10:00:00Z';
  const cases = [
    ['a newer enabled row', row('a', {}), [row('b', { bank_as_of: march6 })], 'b'],
    ['a disabled row under a newer enabled one', row('a', { enabled: false }), [row('b', { bank_as_of: march6 })], 'b'],
    ['a newer row that is off', row('a', {}), [row('b', { bank_as_of: march6, enabled: false })], null],
    ['an older enabled row', row('a', { bank_as_of: march6 }), [row('b', {})], null],
    ['a disabled row newer than the enabled one', row('a', { enabled: false, bank_as_of: march6 }), [row('b', {})], null],
    ['the same day', row('a', {}), [row('b', { bank_as_of: march5 })], null],
    ['a newer row of another register', row('a', {}), [row('b', { bank_as_of: march6, account_id: 'other' })], null],
    ['a row without a date', row('a', { bank_as_of: null }), [row('b', {})], 'b'],
  ];
  for (const [name, subject, others, dash] of cases) {
    const links = [subject, ...others];
    const figure = logic.bankFigure(links, subject, checking, null, '2024-03-07');
    if (dash) assert.deepEqual(figure, { kind: 'other', name: dash }, name);
    else assert.notEqual(figure.kind, 'other', name);
  }
});

// A broker reports its account's whole value and its cash; the verdict says which is compared.
test("a broker's row follows the account's verdict", () => {
  const row = link({ bank_type: 'brokerage', bank_current: 12550075, bank_available: 140010, register_on_as_of: 12000000 });
  const brokerage = { balance: 12000000, cash_balance: 140010 };
  const verdict = (measure, ours) => ({ account_id: 'acc', measure, bank: 0, ours, gap: 0, agrees: false });
  const rows = [
    ['the cash verdict', verdict('cash', 1), { label: "broker's cash", bank: 140010, register: 140010, difference: 0 }],
    ['the total verdict', verdict('total', 12550000), { label: 'broker says', bank: 12550075, register: 12550000, difference: -75 }],
    ['no verdict, cash on both sides', null, { label: "broker's cash", bank: 140010, register: 140010, difference: 0 }],
    ['no verdict, no available cash', null, { label: 'bank says', bank: 12550075, register: 12000000, difference: -550075 }, { bank_available: null }],
  ];
  for (const [name, v, want, fields] of rows) {
    const r = { ...row, ...fields };
    assert.deepEqual(logic.bankFigure([r], r, brokerage, v, '2024-03-07'), { kind: 'compare', ...want }, name);
  }
});

test('the register picker groups the open accounts by kind, in the menus order', () => {
  const kinds = [['checking', 'Checking'], ['savings', 'Savings'], ['brokerage', 'Brokerage']];
  const accounts = [
    { id: 'b', name: 'Broker', kind: 'brokerage', closed: false },
    { id: 'm', name: 'Main', kind: 'checking', closed: false },
    { id: 'o', name: 'Old', kind: 'checking', closed: true },
    { id: 'j', name: 'Joint', kind: 'Checking', closed: false },
    { id: 'f', name: 'Food', kind: 'expense', closed: false },
    { id: 's', name: 'Gone savings', kind: 'savings', closed: true },
  ];
  const groups = (fed) => logic.registersByKind(accounts, kinds, fed).map((g) => [g.title, g.accounts.map((a) => a.name)]);
  assert.deepEqual(groups(null), [['Checking', ['Main', 'Joint']], ['Brokerage', ['Broker']]]);
  // The closed register a row still feeds is offered, in its place, so the picker shows it.
  assert.deepEqual(groups('o'), [['Checking', ['Main', 'Old', 'Joint']], ['Brokerage', ['Broker']]]);
  assert.deepEqual(groups('s'), [['Checking', ['Main', 'Joint']], ['Savings', ['Gone savings']], ['Brokerage', ['Broker']]]);
  assert.deepEqual(groups('f'), groups(null), 'a category is no register');
});
