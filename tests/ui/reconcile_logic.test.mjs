// The reconcile screen's pure page logic under Node's runner: the list's sort, the columns and
// their stored layout, the keyboard's moves, the rows kept up to the statement date and the
// footer's figures. The TypeScript module is bundled with the page's own esbuild first.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let logic;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-reconcile-logic-');
  const out = join(dir.path, 'logic.mjs');
  await build({ entryPoints: [join(uiDir, 'src/reconcile/logic.ts')], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
  logic = await import(pathToFileURL(out).href);
  dir.remove();
});

/** A reconcile row; `order` is its place in the command's order. */
const row = (order, fields) => ({
  transaction_id: `t${order}`,
  posting_id: `p${order}`,
  date: '2024-01-10',
  num: null,
  payee: null,
  memo: null,
  amount: 0,
  balance: 0,
  status: 'None',
  other: null,
  flagged: false,
  order,
  ...fields,
});
const ids = (rows) => rows.map((r) => r.posting_id);

test('sorting: by column and direction, ties by date then by the command order', () => {
  const rows = [
    row(0, { date: '2024-01-12', payee: 'bakery', amount: -400, status: 'Cleared', num: '101' }),
    row(1, { date: '2024-01-10', payee: 'Zoo', amount: 2500 }),
    row(2, { date: '2024-01-11', payee: 'Bakery', amount: -12000, status: 'Cleared' }),
    row(3, { date: '2024-01-10', payee: null, amount: -400, other: { Split: 2 } }),
    row(4, { date: '2024-01-09', payee: 'zoo', amount: 2500, other: { Category: 'Gifts' }, num: '99' }),
  ];
  const cases = [
    // sort, expected order of posting ids, why
    [{ key: 'date', desc: false }, ['p4', 'p1', 'p3', 'p2', 'p0'], 'same date: command order'],
    [{ key: 'date', desc: true }, ['p0', 'p2', 'p1', 'p3', 'p4'], 'same date: still command order'],
    [{ key: 'payee', desc: false }, ['p3', 'p2', 'p0', 'p4', 'p1'], 'case ignored; ties by date ascending'],
    [{ key: 'payee', desc: true }, ['p4', 'p1', 'p2', 'p0', 'p3'], 'the tie-break by date does not turn over'],
    [{ key: 'status', desc: false }, ['p4', 'p1', 'p3', 'p2', 'p0'], 'uncleared first when ascending'],
    [{ key: 'status', desc: true }, ['p2', 'p0', 'p4', 'p1', 'p3'], 'cleared first when descending'],
    [{ key: 'payment', desc: true }, ['p4', 'p1', 'p3', 'p0', 'p2'], 'signed amount, largest first'],
    [{ key: 'deposit', desc: false }, ['p2', 'p3', 'p0', 'p4', 'p1'], 'signed amount, ties by date'],
    [{ key: 'category', desc: false }, ['p1', 'p2', 'p0', 'p4', 'p3'], 'the shown text: empty, "Gifts", "Split (2)"'],
    [{ key: 'num', desc: false }, ['p1', 'p3', 'p2', 'p0', 'p4'], 'numbers compare as text'],
  ];
  for (const [sort, expected, why] of cases) {
    assert.deepEqual(ids(logic.sortReconcileRows(rows, sort)), expected, `${sort.key} ${sort.desc ? 'desc' : 'asc'}: ${why}`);
  }
  assert.deepEqual(ids(rows), ['p0', 'p1', 'p2', 'p3', 'p4'], 'the rows given are not reordered');

  // The Category cell names a transfer's account as it is, and sorts by what it shows.
  const sides = [
    row(0, { other: { Category: 'Food:Groceries' } }),
    row(1, { other: { Transfer: 'Savings' } }),
    row(2, { other: { Split: 3 } }),
    row(3, { other: 'None' }),
  ];
  assert.deepEqual(sides.map((r) => logic.otherSideText(r.other)), ['Food:Groceries', 'Savings', 'Split (3)', '']);
  assert.deepEqual(ids(logic.sortReconcileRows(sides, { key: 'category', desc: false })), ['p3', 'p0', 'p1', 'p2']);

  const invest = [
    row(0, { action: 'Sell', security: 'beta fund', symbol: 'BBB' }),
    row(1, { action: 'Buy', security: 'Alpha Fund', symbol: 'ZZZ' }),
    row(2, { action: null, security: null, symbol: null }),
  ];
  assert.deepEqual(ids(logic.sortReconcileRows(invest, { key: 'action', desc: false })), ['p2', 'p1', 'p0']);
  assert.deepEqual(ids(logic.sortReconcileRows(invest, { key: 'security', desc: false })), ['p2', 'p1', 'p0']);
  assert.deepEqual(ids(logic.sortReconcileRows(invest, { key: 'ticker', desc: false })), ['p2', 'p0', 'p1']);
});

test('a header click turns the sorted column over; others start ascending, amounts descending', () => {
  const cases = [
    // current, clicked, next
    [{ key: 'date', desc: false }, 'date', { key: 'date', desc: true }],
    [{ key: 'payment', desc: true }, 'payment', { key: 'payment', desc: false }],
    [{ key: 'date', desc: true }, 'payee', { key: 'payee', desc: false }],
    [{ key: 'payee', desc: true }, 'date', { key: 'date', desc: false }],
    [{ key: 'date', desc: false }, 'status', { key: 'status', desc: false }],
    [{ key: 'date', desc: false }, 'payment', { key: 'payment', desc: true }],
    [{ key: 'payment', desc: true }, 'deposit', { key: 'deposit', desc: true }],
  ];
  for (const [current, clicked, expected] of cases) {
    assert.deepEqual(logic.nextReconcileSort(current, clicked), expected, `${JSON.stringify(current)} + ${clicked}`);
  }
  // A stored sort must name a column of this list.
  const plain = logic.reconcileColumns('checking');
  assert.deepEqual(logic.readSort({ key: 'payee', desc: true }, plain), { key: 'payee', desc: true });
  assert.deepEqual(logic.readSort({ key: 'ticker', desc: true }, plain), logic.DEFAULT_SORT);
  assert.deepEqual(logic.readSort({ key: 'payee_icon', desc: false }, plain), logic.DEFAULT_SORT, 'the Icon column does not sort');
  assert.deepEqual(logic.readSort({ key: 'memo', desc: 'yes' }, plain), { key: 'memo', desc: false });
  assert.deepEqual(logic.readSort(null, plain), { key: 'date', desc: false });
});

test('columns: investment accounts add Action, Security and Ticker after Payee, in their own layout', () => {
  const headings = (kind) => logic.reconcileColumns(kind).map((c) => c.heading);
  assert.deepEqual(headings('checking'), ['Clr', 'Date', 'Num', 'Icon', 'Payee', 'Category', 'Memo', 'Payment', 'Deposit']);
  assert.deepEqual(headings('credit'), headings('checking'));
  for (const kind of ['brokerage', 'retirement']) {
    assert.deepEqual(headings(kind), ['Clr', 'Date', 'Num', 'Icon', 'Payee', 'Action', 'Security', 'Ticker', 'Category', 'Memo', 'Payment', 'Deposit'], kind);
    assert.equal(logic.layoutKey(kind), 'tessary.reconcile.invest.cols2');
  }
  assert.equal(logic.layoutKey('checking'), 'tessary.reconcile.cols2');
  assert.deepEqual(logic.defaultLayout(logic.reconcileColumns('brokerage')), { widths: {}, hidden: ['ticker'] });
  assert.deepEqual(logic.defaultLayout(logic.reconcileColumns('savings')), { widths: {}, hidden: [] });
});

test('the stored layout reads back, and a damaged one cannot break the list', () => {
  const invest = logic.reconcileColumns('brokerage');
  const cases = [
    // stored text, layout read, why
    [null, { widths: {}, hidden: ['ticker'] }, 'nothing stored: Ticker hidden at first'],
    ['{"widths":{"payee":300},"hidden":[]}', { widths: { payee: 300 }, hidden: [] }, 'Ticker shown once the user showed it'],
    ['{"widths":{"payee":5,"memo":5000}}', { widths: { payee: 80, memo: 800 }, hidden: ['ticker'] }, 'widths kept inside their bounds'],
    ['{"widths":{"payee":"wide","icon":40,"num":null},"hidden":["memo","icon",3]}', { widths: {}, hidden: ['memo'] }, 'unknown and mistyped entries dropped'],
    ['{"hidden":["status","date"]}', { widths: {}, hidden: ['date'] }, 'the tick column is never hidden'],
    ['{"hidden":["memo","action"]}', { widths: {}, hidden: ['action', 'memo'] }, 'hidden kept in column order'],
    ['not json', { widths: {}, hidden: ['ticker'] }, 'unreadable text'],
    ['[1,2]', { widths: {}, hidden: ['ticker'] }, 'a list'],
  ];
  for (const [raw, expected, why] of cases) assert.deepEqual(logic.readLayout(raw, invest), expected, why);

  // Round trip: what is written reads back the same.
  const changed = logic.withToggled(logic.withWidth(logic.defaultLayout(invest), invest.find((c) => c.key === 'payee'), 220, 45), invest, 'memo');
  assert.deepEqual(changed, { widths: { payee: 265 }, hidden: ['ticker', 'memo'] });
  assert.deepEqual(logic.readLayout(JSON.stringify(changed), invest), changed);
});

test('dragging, hiding and the grid the columns make', () => {
  const plain = logic.reconcileColumns('checking');
  const payee = plain.find((c) => c.key === 'payee');
  let layout = logic.defaultLayout(plain);
  assert.equal(logic.columnWidth(layout, payee), 220);
  layout = logic.withWidth(layout, payee, 220, -500);
  assert.equal(logic.columnWidth(layout, payee), payee.least, 'a drag stops at the least width');
  layout = logic.withWidth(layout, payee, 220, 1000);
  assert.equal(logic.columnWidth(layout, payee), payee.most, 'and at the most');
  layout = logic.withWidth(layout, payee, 220, 30.6);
  assert.equal(logic.columnWidth(layout, payee), 251, 'whole pixels');

  layout = logic.withToggled(layout, plain, 'num');
  layout = logic.withToggled(layout, plain, 'status');
  assert.deepEqual(layout.hidden, ['num'], 'the tick column does not hide');
  const shown = logic.shownColumns(plain, layout);
  assert.deepEqual(shown.map((c) => c.key), ['status', 'date', 'payee_icon', 'payee', 'category', 'memo', 'payment', 'deposit']);
  // The text columns give up width down to their least in a narrow window; the amounts do not.
  assert.equal(logic.gridTemplate(shown, layout), '40px 90px 40px minmax(80px, 251px) minmax(80px, 200px) minmax(80px, 1fr) 110px 110px');
  assert.equal(logic.totalWidth(shown, layout), 40 + 90 + 40 + 80 + 80 + 80 + 110 + 110);
  const memoSet = logic.withWidth(layout, shown.find((c) => c.key === 'memo'), 200, 40);
  assert.match(logic.gridTemplate(shown, memoSet), / minmax\(240px, 1fr\) /, 'a memo the user widened keeps its width');
  assert.deepEqual(logic.withToggled(layout, plain, 'num').hidden, [], 'a second toggle shows it again');
});

test('keys move the selection inside the list', () => {
  const cases = [
    // key, selected, count, step, next (undefined: not a movement key)
    ['ArrowDown', null, 5, 3, 0],
    ['ArrowUp', null, 5, 3, 0],
    ['ArrowDown', 2, 5, 3, 3],
    ['ArrowDown', 4, 5, 3, 4],
    ['ArrowUp', 0, 5, 3, 0],
    ['PageDown', 1, 10, 3, 4],
    ['PageDown', 8, 10, 3, 9],
    ['PageUp', 2, 10, 3, 0],
    ['PageDown', null, 10, 3, 3],
    ['Home', 7, 10, 3, 0],
    ['End', 2, 10, 3, 9],
    ['End', null, 0, 3, null],
    ['ArrowDown', null, 0, 3, null],
    ['a', 2, 10, 3, undefined],
    [' ', 2, 10, 3, undefined],
  ];
  for (const [key, selected, count, step, expected] of cases) {
    assert.equal(logic.movedSelection(key, selected, count, step), expected, `${key} from ${selected} of ${count}`);
  }
  // The selection follows its row through a re-sort, and through a save that wrote new postings.
  const rows = [row(0, { transaction_id: 'ta' }), row(1, { transaction_id: 'tb' }), row(2, { transaction_id: 'tc' })];
  const picked = logic.pickAt(rows, 1);
  assert.deepEqual(picked, { posting: 'p1', transaction: 'tb' });
  assert.equal(logic.pickedIndex([rows[2], rows[0], rows[1]], picked), 2);
  assert.equal(logic.pickedIndex([rows[0], { ...rows[1], posting_id: 'p9' }], picked), 1);
  assert.equal(logic.pickedIndex([rows[0], rows[2]], picked), null, 'gone: nothing selected');
  assert.equal(logic.pickAt(rows, null), null);
  assert.equal(logic.pickAt([], 0), null);

  assert.equal(logic.screenful(32 * 10), 9, 'a screenful less one row');
  assert.equal(logic.screenful(40), 1, 'at least one');
  assert.equal(logic.screenful(0), 1);
});

test('only rows near the view are drawn, and the selection is scrolled into view', () => {
  assert.deepEqual(logic.drawnRows(0, 320, 5), [0, 5]);
  assert.deepEqual(logic.drawnRows(0, 320, 100000), [0, 30]);
  assert.deepEqual(logic.drawnRows(1000 * 32, 320, 100000), [980, 1030]);
  assert.deepEqual(logic.drawnRows(1000 * 32, 320, 0), [980, 980], 'an emptied list draws nothing');
  const h = 32 * 10;
  assert.equal(logic.scrollToShow(3, 0, h), 0, 'in view: no scroll');
  assert.equal(logic.scrollToShow(10, 0, h), 32, 'just below: one row');
  assert.equal(logic.scrollToShow(2, 320, h), 64, 'above: to its top');
});

test('the rows through the statement date, the count left out, and a payee merge shown at once', () => {
  const items = [
    row(9, { posting_id: 'a', date: '2024-01-31', payee: 'Shop' }),
    row(9, { posting_id: 'b', date: '2024-02-01', payee: 'Shop' }),
    row(9, { posting_id: 'c', date: '2024-01-02', payee: 'shop' }),
    row(9, { posting_id: 'd', date: '2024-03-01' }),
  ];
  const { rows, later } = logic.rowsThrough(items, '2024-01-31');
  assert.deepEqual(rows.map((r) => [r.posting_id, r.order]), [['a', 0], ['c', 2]], 'the statement date itself is in; order is the place in the answer');
  assert.equal(later, 2);
  assert.equal(logic.laterNote(0), '');
  assert.equal(logic.laterNote(1), ' · 1 later entry is not shown');
  assert.equal(logic.laterNote(2), ' · 2 later entries are not shown');

  const merged = logic.replacePayee(items, 'Shop', 'Corner Shop');
  assert.deepEqual(merged.map((r) => r.payee), ['Corner Shop', 'Corner Shop', 'shop', null], 'only the text the rows showed');
  assert.equal(items[0].payee, 'Shop', 'the rows given are not changed');
});

test('statement dates and the footer figures, credit cards by what is owed', () => {
  const dates = [
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2024-02-30', false],
    ['2024-13-01', false],
    ['2024-00-10', false],
    ['2024-1-5', false],
    ['1/31/24', false],
    ['', false],
  ];
  for (const [text, ok] of dates) assert.equal(logic.isStatementDate(text), ok, text);

  assert.equal(
    logic.unreadableBalance('  12 dollars '),
    'I cannot read "12 dollars" as an amount. Give the figure alone, like 1234.56. A currency symbol, commas and spaces are fine; letters are not.',
  );

  const cases = [
    // parts, figures shown, why
    [
      { opening: 100000, cleared: -29510, ending: 70490, credit: false },
      { opening: 100000, cleared: -29510, clearedBalance: 70490, statement: 70490, difference: 0, balanced: true },
      'a bank account as stored',
    ],
    [
      { opening: 100000, cleared: -29510, ending: 70500, credit: false },
      { opening: 100000, cleared: -29510, clearedBalance: 70490, statement: 70500, difference: 10, balanced: false },
      'ten cents short',
    ],
    [
      // 300.00 owed before, 200.00 charged this time: 500.00 owed on the statement.
      { opening: -30000, cleared: -20000, ending: -50000, credit: true },
      { opening: 30000, cleared: 20000, clearedBalance: 50000, statement: 50000, difference: 0, balanced: true },
      'a credit card: balances as owed, charges positive',
    ],
    [
      { opening: -30000, cleared: -20000, ending: -51000, credit: true },
      { opening: 30000, cleared: 20000, clearedBalance: 50000, statement: 51000, difference: 1000, balanced: false },
      'a credit card whose statement owes 10.00 more',
    ],
  ];
  for (const [parts, expected, why] of cases) assert.deepEqual(logic.footFigures(parts), expected, why);
});
