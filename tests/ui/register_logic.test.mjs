// The register screens' pure page logic under Node's runner: the amount and date readers, the
// filter's date ranges, paging, sorting clicks, the CSV file and the reconcile arithmetic. The
// TypeScript module is bundled with the page's own esbuild first.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let logic;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-logic-');
  const out = join(dir.path, 'logic.mjs');
  await build({ entryPoints: [join(uiDir, 'src/register/logic.ts')], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
  logic = await import(pathToFileURL(out).href);
  dir.remove();
});

test('amounts read as plain figures and as calculations', () => {
  const cases = [
    // text, digits, minor units or null
    ['12.50', 2, 1250],
    [' -12.5 ', 2, -1250],
    ['(1,234.56)', 2, -123456],
    ['$ 1 234', 2, 123400],
    ["1'000.00", 2, 100000],
    ['+7', 0, 7],
    ['12.500', 2, 1250], // extra zeros are fine
    ['12.505', 2, null], // extra digits are not
    ['abc', 2, null],
    ['', 2, null],
    ['100+200', 2, 30000],
    ['10x3', 2, 3000],
    ['10*1.5', 2, 1500],
    ['10/3', 2, 333],
    ['2/3', 2, 67], // a half cent and more rounds away from zero
    ['-(5+5)*2', 2, -2000],
    ['10/0', 2, null],
    ['5+', 2, null],
    ['9007199254740992', 0, null], // beyond exact integers
  ];
  for (const [text, digits, expected] of cases) {
    assert.equal(logic.readAmountText(text, digits), expected, `readAmountText(${JSON.stringify(text)}, ${digits})`);
  }
  assert.equal(logic.settleAmountText('100+200', 2), '300.00');
  assert.equal(logic.settleAmountText('1,00', 2), '1,00', 'a plain text stays as typed');
  assert.equal(logic.plainAmount(-5, 2), '-0.05');
  assert.equal(logic.plainAmount(1234, 0), '1234');
});

test('dates read as month/day with an optional year, and show as M/D/YY', () => {
  const now = new Date(2025, 5, 15);
  const cases = [
    ['1/5', '2025-01-05'],
    ['1/5/69', '2069-01-05'],
    ['1/5/70', '1970-01-05'],
    ['12.31.2024', '2024-12-31'],
    ['0105', '2025-01-05'],
    ['010524', '2024-01-05'],
    ['01052024', '2024-01-05'],
    ['2/29/23', null], // no such day
    ['13/1/25', null],
    ['2024-13-45', '2024-13-45'], // passes unchanged; the save refuses it
    ['soon', null],
  ];
  for (const [text, expected] of cases) assert.equal(logic.readDateText(text, now), expected, text);
  assert.equal(logic.showDateText('2024-03-07'), '3/7/24');
  assert.equal(logic.showDateText('later'), 'later');
  // Only a real day is shown as M/D/YY when the box is left: an impossible one stays as typed.
  for (const [iso, real] of [
    ['2024-02-29', true],
    ['2023-02-29', false],
    ['2024-13-45', false],
    ['2024-00-10', false],
    ['2024-04-31', false],
    ['2024-12-31', true],
    ['3/7/24', false],
  ]) {
    assert.equal(logic.isCalendarDate(iso), real, iso);
  }
});

test('a statement date moves on one month, kept inside the next month', () => {
  for (const [from, to] of [
    ['2024-01-31', '2024-02-29'],
    ['2023-01-31', '2023-02-28'],
    ['2023-02-28', '2023-03-31'],
    ['2024-01-15', '2024-02-15'],
    ['2024-12-31', '2025-01-31'],
  ]) {
    assert.equal(logic.nextStatementDate(from), to, from);
  }
  assert.equal(logic.addMonths('2024-03-31', -1), '2024-02-29');
  assert.equal(logic.addMonths('2024-03-15', 12), '2025-03-15');
});

test('date choices give their bounds from the local date', () => {
  const now = new Date(2025, 2, 10); // 10 March 2025
  const cases = [
    ['all', null, null],
    ['month', '2025-03-01', null],
    ['lastmonth', '2025-02-01', '2025-02-28'],
    ['90d', '2024-12-10', null],
    ['12m', '2024-03-10', null],
    ['year', '2025-01-01', null],
    ['lastyear', '2024-01-01', '2024-12-31'],
    ['today', '2025-03-10', '2025-03-10'],
  ];
  for (const [choice, from, to] of cases) assert.deepEqual(logic.dateRange(choice, { from: '', to: '' }, now), { from, to }, choice);
  assert.deepEqual(logic.dateRange('custom', { from: '2024-01-01', to: '1/2/24' }, now), { from: '2024-01-01', to: null });
});

test('the filter and the sorting clicks', () => {
  const filter = logic.buildFilter({ query: '  rent ', range: { from: null, to: null }, sort: { key: 'date', desc: true }, status: 'any' });
  assert.deepEqual(filter, { query: 'rent', from: null, to: null, sort: 'date', desc: true, status: null });
  const resorted = { ...filter, sort: 'payee', desc: false };
  assert.equal(logic.onlySortChanged(filter, resorted), true);
  assert.equal(logic.onlySortChanged(filter, { ...resorted, query: 'x' }), false);
  assert.equal(logic.onlySortChanged(filter, { ...filter }), false);

  assert.deepEqual(logic.nextSort({ key: 'date', desc: true }, 'date'), { key: 'date', desc: false });
  assert.deepEqual(logic.nextSort({ key: 'date', desc: true }, 'payee'), { key: 'payee', desc: false });
  assert.deepEqual(logic.nextSort({ key: 'payee', desc: false }, 'date'), { key: 'date', desc: true });
});

test('the drawn rows ask only for the pages they touch', () => {
  // Row 450 in view of a long register: pages 2 (400-599) and, through the overscan, nothing else.
  const [first, end] = logic.drawnRange(450 * 36, 360, 100000);
  assert.deepEqual([first, end], [420, 490]);
  assert.deepEqual(logic.pagesTouched(first, end), [2]);
  assert.deepEqual(logic.pagesTouched(180, 230), [0, 1]);
  assert.deepEqual(logic.pagesTouched(0, 0), [0], 'an empty list still asks for page 0');
  assert.deepEqual(logic.drawnRange(0, 600, 10), [0, 10]);
  assert.equal(logic.pageStep(360), 9);
  assert.equal(logic.pageStep(20), 1);
  assert.deepEqual(logic.exportChunks(2500), [
    { offset: 0, limit: 1000 },
    { offset: 1000, limit: 1000 },
    { offset: 2000, limit: 500 },
  ]);
});

test('the moving keys: a row, a page, either end; the arrows start at the first row', () => {
  const cases = [
    // key, cursor, target (list of 50, page step 9)
    ['ArrowDown', null, 0],
    ['ArrowUp', null, 0],
    ['ArrowDown', 4, 5],
    ['ArrowUp', 4, 3],
    ['PageDown', null, 9],
    ['PageDown', 4, 13],
    ['PageUp', 4, -5],
    ['Home', 30, 0],
    ['End', 3, 49],
    ['Enter', 3, null],
    ['a', null, null],
  ];
  for (const [key, cursor, target] of cases) assert.equal(logic.keyTarget(key, cursor, 50, 9), target, `${key} from ${cursor}`);
});

test('the CSV file: byte-order mark, quoting, CR LF and the account decimals', () => {
  const rows = [
    { transaction_id: 't1', posting_id: 'p1', date: '2024-01-05', num: '101', payee: 'Shop, "Corner"', memo: 'two\nlines', amount: -4510, balance: 95490, status: 'Reconciled', other: { Category: 'Food:Groceries' }, flagged: false },
    { transaction_id: 't2', posting_id: 'p2', date: '2024-01-07', num: null, payee: null, memo: null, amount: 20000, balance: 115490, status: 'None', other: { Transfer: 'Savings' }, flagged: true },
    { transaction_id: 't3', posting_id: 'p3', date: '2024-01-08', num: null, payee: 'Split', memo: null, amount: -5, balance: 115485, status: 'Cleared', other: { Split: 2 }, flagged: false },
  ];
  assert.equal(
    logic.registerCsv(rows, 2),
    '\ufeffDate,Num,Payee,Category,Memo,Status,Amount,Balance\r\n' +
      '2024-01-05,101,"Shop, ""Corner""",Food:Groceries,"two\nlines",R,-45.10,954.90\r\n' +
      '2024-01-07,,,[Savings],,,200.00,1154.90\r\n' +
      '2024-01-08,,Split,Split (2),,c,-0.05,1154.85\r\n',
  );
  assert.equal(logic.csvFileName('Checking', null, null), 'Checking.csv');
  assert.equal(logic.csvFileName('A/B: "C"', '2024-01-01', '2024-12-31'), 'A-B- -C- 2024-01-01 to 2024-12-31.csv');
  assert.equal(logic.csvFileName('Cash', '2024-01-01', null), 'Cash from 2024-01-01.csv');
  assert.equal(logic.csvFileName('Cash', null, '2024-12-31'), 'Cash to 2024-12-31.csv');
});

test('deleting and moving: one question per transaction, destinations by currency', () => {
  const row = (t, status = 'None') => ({ transaction_id: t, status });
  assert.deepEqual(logic.distinctTransactions([row('a'), row('b'), row('a')]), ['a', 'b']);
  assert.equal(
    logic.deleteManyText(5, 2),
    'Delete 5 transactions?\n\nEach is removed from every account it touches.\n2 of them are RECONCILED.\n\nCtrl+Z brings them all back.',
  );
  assert.ok(!logic.deleteManyText(2, 0).includes('RECONCILED'));
  assert.equal(logic.movedNotice(1, 'Savings'), 'Moved 1 entry to Savings (Ctrl+Z brings it back)');
  assert.equal(logic.movedNotice(3, 'Savings'), 'Moved 3 entries to Savings (Ctrl+Z brings them back)');

  const account = (id, kind, currency, closed = false) => ({ id, kind, currency, closed });
  const source = account('src', 'checking', 'USD');
  const all = [source, account('eur', 'savings', 'EUR'), account('old', 'cash', 'USD', true), account('food', 'expense', 'USD'), account('card', 'credit', 'USD')];
  assert.deepEqual(logic.moveDestinations(all, source).map((a) => a.id), ['card', 'eur']);
  assert.deepEqual(logic.moveDestinations([source], source), []);
});

test('status cycle, reconcile figures and split remainder', () => {
  assert.deepEqual(['None', 'Cleared', 'Reconciled'].map(logic.nextStatus), ['Cleared', 'Reconciled', 'None']);
  // A credit card's statement figure is what is owed.
  assert.equal(logic.endingFromTyped(50000, 'credit'), -50000);
  assert.equal(logic.endingFromTyped(-50000, 'credit'), -50000);
  assert.equal(logic.endingFromTyped(-50000, 'checking'), -50000);
  assert.equal(logic.reconcileDifference(70490, 100000, -29510), 0);
  // Lines of 30.00 and 15.00 against a payment of 50.00 leave 5.00.
  assert.equal(logic.entryAmount('50.00', '', 2), -5000);
  assert.equal(logic.splitRemaining(-5000, [3000, 1500]), -500);
  assert.equal(logic.splitRemaining(2000, [2000]), 0);
  assert.equal(logic.splitRemaining(-5000, [3000, null]), -2000);
});
