// The pure parts of reviewing downloads: groups and card counts, the main button's label and
// hover text, the note of each kind of row, the bank-wording test, the amount shown, what a typed
// category means, and folds that last only while their group is unchanged.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-online-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'logic.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'online', 'logic.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const logic = await import(pathToFileURL(file).href);

let next = 0;
const row = (fields) => ({
  id: `r${++next}`, account_id: 'a', account_name: 'Checking', date: '2026-03-01', amount: -1000, description: 'SHOP',
  payee: null, category_id: null, category_path: null, memo: null, state: 'new', match_posting_id: null, match_note: null,
  match_transaction_id: null, kind: 'cash', action: null, security: null, symbol: null, quantity_e8: null, price_e6: null,
  fees: null, counterpart_posting_id: null, counterpart_pending_id: null, counterpart_transaction_id: null,
  counterpart_account: null, counterpart_account_id: null, ...fields,
});

const fresh = () => row({});
const matched = () => row({ state: 'matched', match_posting_id: 'p1', match_transaction_id: 't1', match_note: 'Shop on 03/01' });
const unsure = () => row({ state: 'unsure', match_posting_id: 'p2' });
const pairedWithEntry = () => row({ counterpart_posting_id: 'p3', match_posting_id: null, match_note: 'transfer from Savings' });
const pairedWithRow = () => row({ counterpart_pending_id: 'r99', match_note: 'the other side waits in Savings' });
const skipped = () => row({ state: 'skipped' });

test('rows fall into groups, and a paired row counts as a transfer', () => {
  const rows = [
    ['new', fresh(), 'new'],
    ['matched', matched(), 'matched'],
    ['unsure', unsure(), 'unsure'],
    ['paired with an entry', pairedWithEntry(), 'counterpart'],
    ['paired with a queued row', pairedWithRow(), 'counterpart'],
    ['skipped', skipped(), 'skipped'],
    ['a matched row with a counterpart stays matched', row({ state: 'matched', counterpart_posting_id: 'p' }), 'matched'],
  ];
  for (const [name, r, group] of rows) assert.equal(logic.groupOf(r), group, name);

  const list = [fresh(), pairedWithEntry(), matched(), fresh(), unsure(), skipped()];
  assert.equal(logic.cardCounts(list), '2 new · 1 transfer · 1 matched · 1 unsure');
  assert.equal(logic.cardCounts([matched()]), '1 matched');
  assert.equal(logic.cardCounts([]), '');
});

test('cards follow the list order of accounts, leave skipped rows out and narrow to one account', () => {
  const list = [row({ account_id: 'b', account_name: 'Savings' }), fresh(), row({ account_id: 'b', account_name: 'Savings', state: 'skipped' }), fresh()];
  const cards = logic.cardsOf(list);
  assert.deepEqual(cards.map((c) => [c.accountName, c.rows.length]), [['Savings', 1], ['Checking', 2]]);
  assert.deepEqual(logic.cardsOf(list, 'a').map((c) => c.accountName), ['Checking']);
  assert.deepEqual(logic.cardsOf([skipped()]), []);
});

test('the main button clears only when every ticked row only clears', () => {
  const clear = 'Already in the register: nothing is added. Your entries are just marked cleared (and tied to these downloads).';
  const enter = 'Enter the ticked rows in the register, with the payee, category and memo shown';
  const mixed = 'Enter the new rows; the matched rows mark their entries cleared instead';
  const rows = [
    ['matched rows only', [matched(), matched()], 'Clear 2', clear],
    ['unsure rows have an entry to clear too', [unsure()], 'Clear 1', clear],
    ['one new row among them', [matched(), fresh()], 'Accept 2', mixed],
    ['new rows only', [fresh()], 'Accept 1', enter],
    ['a paired row with an entry is not a clear', [row({ counterpart_posting_id: 'p', match_posting_id: 'p' })], 'Accept 1', enter],
    ['nothing ticked', [], 'Accept 0', enter],
  ];
  for (const [name, ticked, label, title] of rows) assert.deepEqual(logic.acceptButton(ticked), { label, title }, name);
  assert.equal(logic.footText(0), 'Accept enters a new row; Clear marks the entry a matched row found as cleared. Skip parks a row under Skipped.');
  assert.equal(logic.footText(3), '3 selected');
  assert.equal(logic.acceptedNotice(1), '1 download entered (Ctrl+Z takes them back)');
  assert.equal(logic.acceptedNotice(4), '4 downloads entered (Ctrl+Z takes them back)');
});

test('each kind of row has its note', () => {
  const rows = [
    ['paired row shows its note', pairedWithEntry(), 'transfer from Savings'],
    ['matched with a note', matched(), 'matches Shop on 03/01 · Clear marks it cleared'],
    ['matched without a note', row({ state: 'matched', match_posting_id: 'p' }), 'matches an entry you already have · Clear marks it cleared'],
    ['unsure with a note', row({ state: 'unsure', match_note: 'Shop, 2 days earlier' }), 'probably a duplicate: Shop, 2 days earlier · your call'],
    ['unsure without a note', unsure(), 'probably a duplicate: the same amount is already in the register · your call'],
    ['new', fresh(), 'will be added'],
  ];
  for (const [name, r, note] of rows) assert.equal(logic.rowNote(r), note, name);
});

test("the bank's wording shows only when it differs after trimming, folding blanks and case", () => {
  const rows = [
    ['same text', 'Corner Bakery', 'Corner Bakery', false],
    ['case only', 'corner bakery', 'CORNER BAKERY', false],
    ['blanks folded and trimmed', 'Corner Bakery', '  CORNER   BAKERY ', false],
    ['tab inside', 'Corner Bakery', 'CORNER\tBAKERY', false],
    ['different name', 'Bakery', 'CORNER BAKERY #12', true],
    ['empty description', 'Bakery', '  ', false],
  ];
  for (const [name, shown, description, differs] of rows) assert.equal(logic.showsBankWording(shown, description), differs, name);
});

test('a futures fill with a commission shows its result less the commission', () => {
  const money = (v) => (v / 100).toFixed(2);
  assert.deepEqual(logic.shownAmount(row({ action: 'FutFill', amount: 50000, fees: 450 }), money), {
    amount: 49550,
    title: 'Result 500.00 less commission 4.50',
  });
  assert.deepEqual(logic.shownAmount(row({ action: 'FutFill', amount: 50000, fees: 0 })), { amount: 50000, title: null });
  assert.deepEqual(logic.shownAmount(row({ action: 'Buy', amount: -50000, fees: 450 })), { amount: -50000, title: null });
  assert.equal(logic.totalOf([row({ amount: -100 }), row({ action: 'FutFill', amount: 1000, fees: 10 })]), 890);
});

test('typed category texts resolve to none, an account, a path, or a path to create', () => {
  const categories = [{ id: 'c1', text: 'Food:Groceries' }, { id: 'c2', text: 'Salary' }];
  const accounts = [{ id: 'a1', name: 'Savings' }, { id: 'a2', name: 'Checking' }];
  const rows = [
    ['empty', '', -100, { kind: 'none' }],
    ['blanks', '   ', -100, { kind: 'none' }],
    ['an account', '[Savings]', -100, { kind: 'known', id: 'a1' }],
    ['an account, other case', '[savings]', -100, { kind: 'known', id: 'a1' }],
    ['no such account', '[Brokerage]', -100, { kind: 'unknown-account', name: 'Brokerage' }],
    ['an existing path, other case', 'food:groceries', -100, { kind: 'known', id: 'c1' }],
    ['a new path for money out', 'Food:Bakery', -100, { kind: 'create', path: 'Food:Bakery', income: false }],
    ['a new path for money in', 'Gifts', 2500, { kind: 'create', path: 'Gifts', income: true }],
    ['zero is not income', 'Odd', 0, { kind: 'create', path: 'Odd', income: false }],
  ];
  for (const [name, text, amount, want] of rows) {
    assert.deepEqual(logic.resolveCategoryText(text, amount, categories, accounts), want, name);
  }
});

test('a fold lasts only while every row of its group stays folded', () => {
  const key = logic.foldKey('a', 'matched');
  assert.equal(key, 'a|matched');
  let folds = logic.toggleFold({}, key, ['r1', 'r2']);
  assert.deepEqual(folds, { 'a|matched': ['r1', 'r2'] });
  const rows = [
    ['same rows', ['r1', 'r2'], true],
    ['a row left', ['r2'], true],
    ['a row came', ['r1', 'r2', 'r3'], false],
  ];
  for (const [name, ids, folded] of rows) assert.equal(logic.isFolded(folds, key, ids), folded, name);
  assert.deepEqual(logic.liveFolds(folds, { [key]: ['r1', 'r2', 'r3'] }), {});
  assert.deepEqual(logic.liveFolds(folds, { [key]: ['r1'] }), folds);
  assert.deepEqual(logic.liveFolds(folds, {}), {}, 'a group gone takes its fold');
  folds = logic.toggleFold(folds, key, ['r1', 'r2']);
  assert.deepEqual(folds, {});
});

test('ticks keep only listed rows; held items and arrival times read as words', () => {
  const a = fresh();
  assert.deepEqual([...logic.keepListed(new Set([a.id, 'gone']), [a])], [a.id]);
  const held = { native_id: 'n', account_id: 'a', date: '2026-03-01', amount: -5, description: 'X', match_posting_id: null, match_note: null };
  assert.equal(logic.heldNote(held), 'nothing to do until it posts');
  assert.equal(logic.heldNote({ ...held, match_posting_id: 'p' }), 'matches an entry you made');
  assert.equal(logic.heldNote({ ...held, match_posting_id: 'p', match_note: 'Shop 03/01' }), 'matches an entry you made · Shop 03/01');
  const at = new Date(2026, 2, 4, 9, 5);
  assert.equal(logic.arrivalTime(at.toISOString()), '3/4 09:05');
  assert.equal(logic.arrivalTime('not a time'), 'not a time');
});

test("the bank's chip agrees, or says by how much the register is above or below", () => {
  const money = (v) => (v / 100).toFixed(2);
  const when = (t) => `at ${t}`;
  const bank = { account_id: 'a', current: 10000, available: null, as_of: 'T' };
  const held = [{ amount: -500 }, { amount: -250 }];
  const rows = [
    ['agrees', bank, 10000, [], { label: 'Bank says · at T', value: '100.00', title: 'The bank and the register agree', tone: 'good' }],
    ['above', bank, 12500, [], { label: 'Bank says · at T', value: '100.00', title: 'Register is 25.00 above the bank', tone: 'bad' }],
    // The available figure is no part of the hover: it says how the two stand, nothing else.
    ['below, with held items and available', { ...bank, available: 9000 }, 9000, held,
      { label: 'Bank says · at T · 2 pending, -7.50', value: '100.00', title: 'Register is 10.00 below the bank', tone: 'bad' }],
  ];
  for (const [name, b, balance, h, want] of rows) assert.deepEqual(logic.bankChip(b, balance, h, money, when), want, name);
});

test("the broker's figure follows the verdict's measure and says how the register stands", () => {
  const money = (v) => (v / 100).toFixed(2);
  const when = (t) => `at ${t}`;
  const bank = { account_id: 'b', current: 12550075, available: 140010, as_of: 'T' };
  const verdict = (measure, bankFigure, gap) => ({ account_id: 'b', measure, bank: bankFigure, ours: bankFigure - gap, gap, agrees: gap === 0 });
  const rows = [
    ['cash, agreeing', bank, verdict('cash', 140010, 0),
      { label: "Broker's cash", value: '1400.10', title: "Broker's cash 1400.10 on at T · agrees", tone: 'good' }],
    ['cash, the register more', bank, verdict('cash', 140010, -2500),
      { label: "Broker's cash", value: '1400.10', title: "Broker's cash 1400.10 on at T · register 25.00 more", tone: 'bad' }],
    ['total, the register less', bank, verdict('total', 12550075, 75),
      { label: 'Broker says', value: '125500.75', title: 'Broker says 125500.75 on at T · register 0.75 less', tone: 'bad' }],
    ['no verdict: the current balance, unmarked', bank, undefined,
      { label: 'Broker says', value: '125500.75', title: 'Broker says 125500.75 on at T' }],
  ];
  for (const [name, b, v, want] of rows) assert.deepEqual(logic.brokerChip(b, v, money, when), want, name);
  assert.equal(logic.brokerChip(undefined, undefined, money, when), null);
});
