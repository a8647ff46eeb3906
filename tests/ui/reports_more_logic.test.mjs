// The balance reports', the custom report's and the Home cards' pure page logic under Node's
// runner: the step rule, period labels, stacked parts, comparison ranges, labels, the CSV text and
// the row cut, the usual month, "about the same", the category bars and the net-worth headline.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let balances;
let custom;
let home;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-reports-more-logic-');
  const load = async (entry, name) => {
    const out = join(dir.path, name);
    await build({ entryPoints: [join(uiDir, entry)], outfile: out, bundle: true, format: 'esm', logLevel: 'warning', loader: { '.css': 'empty' } });
    return import(pathToFileURL(out).href);
  };
  balances = await load('src/reports/balances.ts', 'balances.mjs');
  custom = await load('src/reports/custom.ts', 'custom.mjs');
  home = await load('src/home/logic.ts', 'home.mjs');
  dir.remove();
});

test('the step rule', () => {
  const rows = [
    // name, kind, step, from, to, by account, expected
    ['a set step wins', 'net_worth', 3, '2024-01-01', '2024-02-01', false, 3],
    ['portfolio without a step', 'portfolio', null, '2024-01-01', '2024-02-01', false, 12],
    ['open start', 'net_worth', null, null, '2024-02-01', false, 3],
    ['open end', 'net_worth', null, '2024-01-01', null, false, 3],
    ['3660 days', 'net_worth', null, '2000-01-01', '2010-01-08', false, 1],
    ['3661 days', 'net_worth', null, '2000-01-01', '2010-01-09', false, 3],
    ['last 12 months', 'net_worth', null, '2023-03-16', '2024-03-15', false, 1],
    ['by account without a step', 'net_worth', null, '2023-03-16', '2024-03-15', true, 12],
    ['by account with a step', 'net_worth', 1, null, null, true, 1],
  ];
  for (const [name, kind, step, from, to, byAccount, expected] of rows) {
    assert.equal(balances.stepFor(kind, step, { from, to }, byAccount), expected, name);
  }
  assert.deepEqual(balances.openingRange({ from: '2024-03-01', to: null }), { from: '2024-02-29', to: '2024-02-29' });
  assert.equal(balances.openingRange({ from: null, to: '2024-03-01' }), null);
});

test('portfolio period labels', () => {
  const rows = [
    ['2024-12-31', 12, '2024'],
    ['2024-12-31', 24, '2024'],
    ['2024-03-31', 3, 'Q1 24'],
    ['2024-11-15', 6, 'Q4 24'],
    ['2024-04-30', 1, '4/30/24'],
  ];
  for (const [date, step, label] of rows) assert.equal(balances.portfolioLabel(date, step), label, `${date} at ${step}`);
});

test('stacked parts: eleven accounts by largest value at any point, the rest as Other', () => {
  const account = (i, value) => ({ account_id: `a${i}`, name: `A${i}`, value });
  const points = [
    { by_account: Array.from({ length: 13 }, (_, i) => account(i, (i + 1) * 100)) },
    // A12 is the smallest at the end, but its value at the start keeps it among the eleven.
    { by_account: [account(0, -5000), ...Array.from({ length: 12 }, (_, i) => account(i + 1, 10))] },
  ];
  const { labels, values } = balances.stackParts(points);
  assert.equal(labels.length, 12);
  assert.equal(labels[0], 'A0');
  assert.equal(labels[11], 'Other (2)');
  assert.ok(!labels.includes('A1') && !labels.includes('A2'));
  assert.equal(values[0][11], 200 + 300);
  assert.equal(values[1][0], -5000);
});

test('the period drill leaves out accounts where nothing happened', () => {
  const period = (start, end, flows, gain) => ({ from: '2024-01-01', date: '2024-03-31', start_value: start, end_value: end, flows, gain, currency_gain: 0, return_bps: 150, by_account: [] });
  assert.equal(balances.drillRow({ account_id: 'a', name: 'A' }, [period(0, 0, 0, 0)], [], []), null);
  const row = balances.drillRow({ account_id: 'a', name: 'A' }, [period(100, 150, 20, 30)], [{ name: 'Checking', amount: 20, transactions: 1 }], [{ result: 7, commission: 0 }]);
  assert.deepEqual([row.start, row.end, row.flows, row.gain, row.trades, row.tradeResult], [100, 150, 20, 30, 1, 7]);
  // Trades closed count after their commissions: 1,100.00 made less 15.00 paid is 1,085.00.
  const traded = balances.drillRow({ account_id: 'a', name: 'A' }, [period(100, 150, 20, 30)], [], [
    { result: 100000, commission: 1000 },
    { result: 10000, commission: 500 },
  ]);
  assert.deepEqual([traded.trades, traded.tradeResult], [2, 108500]);
  const sources = ['A', 'B', 'C', 'D', 'E'].map((name) => ({ name, amount: 1, transactions: 1 }));
  assert.equal(balances.sourcesText(sources), 'A · B · C +2');
  assert.equal(balances.sourcesText(sources.slice(0, 2)), 'A · B');
});

test('holdings rows: a holding in several accounts gets one child row per account', () => {
  const part = (id, name, quantity, value, day) => ({ account_id: id, account_name: name, currency: 'USD', quantity_e8: quantity, market_value: value, day_change: day });
  const holding = (id, name, symbol, cost, value, accounts, price = 1_000_000, day = null) => ({
    security: { id, name, symbol }, quantity_e8: accounts.reduce((a, x) => a + x.quantity_e8, 0), cost_basis: cost, market_value: value,
    price_e6: price, price_date: null, day_change: day, accounts,
  });
  const rows = [
    // name, holdings, expected rows as [key, account, gain, weight, child keys and accounts]
    ['one account: its name, no children', [holding(1, 'Acme', 'ACME', 800, 1000, [part('a', 'Brokerage', 5, 1000, 3)])],
      [['1', 'Brokerage', 200, 1, []]]],
    ['two accounts: a count, a child per account without cost, gain or weight',
      [holding(2, 'Fund', null, 1500, 1200, [part('a', 'Brokerage', 4, 800, null), part('b', 'IRA', 2, 400, 5)]), holding(3, 'Bond', 'BND', 400, 400, [part('b', 'IRA', 1, 400, null)])],
      [['2', '2 accounts', -300, 0.75, [['2/a', 'Brokerage'], ['2/b', 'IRA']]], ['3', 'IRA', 0, 0.25, []]]],
    ['nothing held: no weight', [holding(4, 'Gone', 'GN', 0, 0, [part('a', 'Brokerage', 0, 0, null)])], [['4', 'Brokerage', 0, null, []]]],
    ['no accounts: an empty account name', [holding(5, 'Odd', 'OD', 0, 0, [])], [['5', '', 0, null, []]]],
  ];
  for (const [name, holdings, expected] of rows) {
    const got = balances.holdingRows(holdings);
    assert.deepEqual(
      got.map((r) => [r.key, r.account, r.gain, r.weight, r.parts.map((c) => [c.key, c.account])]),
      expected,
      name,
    );
    for (const r of got.flatMap((x) => x.parts)) {
      assert.deepEqual([r.cost, r.gain, r.weight, r.price_e6, r.ticker, r.parts.length], [null, null, null, null, '', 0], `${name}: ${r.key}`);
    }
  }
  // A child row carries its own account's shares, value and day's change, under the holding's name.
  const [fund] = balances.holdingRows([holding(2, 'Fund', null, 1500, 1200, [part('a', 'Brokerage', 4, 800, null), part('b', 'IRA', 2, 400, 5)])]);
  assert.deepEqual(fund.parts.map((c) => [c.security, c.securityId, c.quantity_e8, c.value, c.today]), [['Fund', '2', 4, 800, null], ['Fund', '2', 2, 400, 5]]);
  assert.equal(fund.ticker, '');
  // The chart of a row marks the fills of its account; a holding's own row, those of the account
  // holding the most shares.
  const [spread] = balances.holdingRows([holding(6, 'Wide', 'WD', 0, 0, [part('a', 'Brokerage', 2, 0, null), part('b', 'IRA', -7, 0, null), part('c', 'HSA', 7, 0, null)])]);
  assert.deepEqual([spread.chartAccountId, ...spread.parts.map((c) => c.chartAccountId)], ['b', 'a', 'b', 'c']);
  assert.equal(balances.holdingRows([holding(5, 'Odd', 'OD', 0, 0, [])])[0].chartAccountId, null);
});

test('comparison ranges and their messages', () => {
  const rows = [
    ['previous of March 2024', 'previous', '2024-03-01', '2024-03-31', { from: '2024-01-30', to: '2024-02-29' }, null],
    ['previous of one day', 'previous', '2024-03-01', '2024-03-01', { from: '2024-02-29', to: '2024-02-29' }, null],
    ['previous without an end', 'previous', '2024-03-01', null, null, 'The previous period needs a start and an end date'],
    ['last year from 29 February', 'lastyear', '2024-02-29', '2024-03-31', { from: '2023-02-28', to: '2023-03-31' }, null],
    ['last year with an open start', 'lastyear', null, '2024-03-31', { from: null, to: '2023-03-31' }, null],
    ['last year of all dates', 'lastyear', null, null, null, 'Pick a date range to compare with last year'],
    ['nothing', 'none', '2024-03-01', '2024-03-31', null, null],
  ];
  for (const [name, compare, from, to, range, message] of rows) {
    assert.deepEqual(custom.comparisonRange(compare, { from, to }, { from: null, to: null }), { range, message }, name);
  }
  assert.deepEqual(custom.comparisonRange('range', { from: null, to: null }, { from: null, to: null }).message, 'Pick the dates to compare with');
  assert.deepEqual(custom.comparisonRange('range', { from: null, to: null }, { from: '2020-01-01', to: null }).range, { from: '2020-01-01', to: null });
});

test('column and range labels', () => {
  const columns = [['', 'Total'], ['2024-Q2', 'Q2 2024'], ['2024-03', 'Mar 2024'], ['2024', '2024']];
  for (const [key, label] of columns) assert.equal(custom.columnLabel(key), label, key);
  const ranges = [
    [null, null, 'All dates'],
    ['2024-03-05', null, 'from 3/5/24'],
    [null, '2024-03-05', 'to 3/5/24'],
    ['2024-01-01', '2024-12-31', '2024'],
    ['2024-02-01', '2024-02-29', 'Feb 2024'],
    ['2024-04-01', '2024-06-30', 'Q2 2024'],
    ['2024-02-01', '2024-02-28', '2/1/24–2/28/24'],
    ['2024-03-05', '2024-04-05', '3/5/24–4/5/24'],
  ];
  for (const [from, to, label] of ranges) assert.equal(custom.rangeLabel({ from, to }), label, `${from}..${to}`);
  const percents = [[150, 100, '+50%'], [0, 100, '-100%'], [100, 0, ''], [100000, 10, '>+999%'], [-100000, 10, '<-999%'], [-5, -10, '+50%']];
  for (const [total, before, text] of percents) assert.equal(custom.percentText(total, before), text, `${total} on ${before}`);
});

const grid = (rows, columns = [{ key: '', from: null, to: null }]) => ({
  columns,
  rows,
  column_totals: columns.map((_, i) => rows.reduce((a, r) => a + r.cells[i], 0)),
  total: rows.reduce((a, r) => a + r.total, 0),
});
const row = (key, label, total, count = 1) => ({ key, label, kind: null, cells: [total], total, count });

test('the grids joined: flipped signs, before, rows only in the comparison', () => {
  const main = grid([row('a', 'A', 500), row('b', 'B', 0)]);
  const earlier = grid([row('a', 'A', 200), row('c', 'C', 70)]);
  const { grid: shown, rows, beforeTotal } = custom.joinGrids(main, earlier, true);
  assert.deepEqual(rows.map((r) => [r.key, r.total, r.before, r.count]), [['a', -500, -200, 1], ['b', 0, 0, 1], ['c', 0, -70, 0]]);
  assert.equal(Object.is(rows[1].total, -0), false);
  assert.equal(shown.total, -500);
  assert.equal(beforeTotal, -270);
  assert.equal(custom.joinGrids(main, null, false).rows[0].before, null);
});

test('CSV text: BOM, quoting, two decimals, CRLF, a comparison and an empty percentage', () => {
  const main = grid([row('p1', 'Smith, J', -5), row('p2', 'Say "hi"', 12345), row('', '', 100)]);
  const earlier = grid([row('p2', 'Say "hi"', 10000)]);
  const joined = custom.joinGrids(main, earlier, false);
  const text = custom.csvText({
    rows: 'payee',
    cols: 'total',
    grid: joined.grid,
    lines: joined.rows,
    beforeTotal: joined.beforeTotal,
    range: { from: '2024-03-01', to: '2024-03-31' },
    comparison: { from: '2024-01-30', to: '2024-02-29' },
    symbols: new Map(),
  });
  assert.equal(
    text,
    '\uFEFFPayee,1/30/24–2/29/24,Mar 2024,Change,Change %\r\n' +
      '"Smith, J",0.00,-0.05,-0.05,\r\n' +
      '"Say ""hi""",100.00,123.45,23.45,23.5\r\n' +
      '(no payee),0.00,1.00,1.00,\r\n' +
      'Total,100.00,124.40,24.40,24.4\r\n',
  );
  const plain = custom.csvText({
    rows: 'security',
    cols: 'month',
    grid: grid([{ key: 's1', label: 'Acme', kind: null, cells: [1, 2], total: 3, count: 2 }], [{ key: '2024-01' }, { key: '2024-02' }]),
    lines: [{ key: 's1', label: 'Acme', kind: null, cells: [1, 2], total: 3, count: 2, before: null }],
    beforeTotal: null,
    range: { from: null, to: null },
    comparison: null,
    symbols: new Map([['s1', 'ACM']]),
  });
  assert.equal(plain, '\uFEFFSecurity,Ticker,Jan 2024,Feb 2024,Total\r\nAcme,ACM,0.01,0.02,0.03\r\nTotal,,0.01,0.02,0.03\r\n');
  assert.equal(custom.csvFileName('a/b\\c:d*e?f"g<h>i|j'), 'a-b-c-d-e-f-g-h-i-j.csv');
});

test('200 rows: 150 shown, all 200 in the CSV', () => {
  const rows = Array.from({ length: 200 }, (_, i) => row(`r${i}`, `Row ${i}`, i * (i % 2 ? 1 : -1)));
  const joined = custom.joinGrids(grid(rows), null, false);
  const shown = custom.cutRows(joined.rows, false);
  assert.equal(shown.length, 150);
  assert.ok(!shown.some((r) => r.key === 'r0' || r.key === 'r49'));
  assert.ok(shown.some((r) => r.key === 'r50'));
  assert.equal(custom.cutRows(joined.rows, true).length, 200);
  const csv = custom.csvText({ rows: 'category', cols: 'total', grid: joined.grid, lines: joined.rows, beforeTotal: null, range: { from: null, to: null }, comparison: null, symbols: new Map() });
  assert.equal(csv.split('\r\n').length - 1, 202);
});

test('the usual month on 31 March covers each month up to its own length', () => {
  const months = home.basisMonths('2024-03-31', 0);
  assert.equal(months.length, 12);
  assert.deepEqual(months[0], { from: '2024-02-01', to: '2024-02-29' });
  assert.deepEqual(months[1], { from: '2024-01-01', to: '2024-01-31' });
  assert.deepEqual(months[11], { from: '2023-03-01', to: '2023-03-31' });
  assert.deepEqual(home.basisMonths('2024-03-31', 13), [{ from: '2023-02-01', to: '2023-02-28' }]);
  assert.deepEqual(home.basisMonths('2024-03-31', -1), []);
  const names = [[0, 'usual'], [-1, 'budget'], [12, 'last year'], [1, 'Feb'], [3, 'Dec 2023']];
  for (const [basis, name] of names) assert.equal(home.basisName('2024-03-31', basis), name);
  assert.equal(home.basisOption('2024-03-31', 1), 'February 2024 (last month)');
  assert.equal(home.basisOption('2024-03-31', 12), 'March 2023 (a year ago)');
});

test('the month summary and its average', () => {
  const t = (id, path, kind, amount) => ({ id, name: path, path, parent_id: null, kind, amount, count: 1 });
  const one = home.monthSummary([t('1', 'Food', 'expense', 300), t('2', 'Food:Out', 'expense', 100), t('3', 'Pay', 'income', -1000)]);
  assert.deepEqual([one.earned, one.spent, one.groups.get('Food').amount, one.groups.get('Food').ids], [1000, 400, 400, ['1', '2']]);
  const two = home.monthSummary([t('1', 'Food', 'expense', 101), t('4', 'Rent', 'expense', 50)]);
  const avg = home.averageSummary([one, two]);
  assert.deepEqual([avg.earned, avg.spent, avg.groups.get('Food').amount, avg.groups.get('Rent').amount], [500, 276, 251, 25]);
  assert.deepEqual(home.averageSummary([]).spent, 0);
  assert.equal(home.changePercent(150, 100), 50);
  assert.equal(home.changePercent(150, 0), null);
});

test('"about the same" within the larger of 25.00 and a tenth of the basis', () => {
  const rows = [
    [6000, 1000, false, 5000],
    [3000, 1000, true, 2000],
    [38000, 35000, true, 3000],
    [40000, 35000, false, 5000],
  ];
  for (const [now, basis, same, by] of rows) assert.deepEqual(home.barDifference(now, basis), { same, by }, `${now} on ${basis}`);
});

test('category bars: 9 groups make 6 bars and "Everything else"; empty names fill up to 7', () => {
  const summary = (entries) => ({ earned: 0, spent: 0, groups: new Map(entries.map(([name, amount]) => [name, { amount, ids: [name] }])) });
  const nine = summary(Array.from({ length: 9 }, (_, i) => [`G${i}`, (9 - i) * 100]));
  const bars = home.categoryBars(nine, null);
  // Ordered by amount, "Everything else" (6.00) takes its place among them.
  assert.deepEqual(bars.map((b) => [b.name, b.now]), [['G0', 900], ['G1', 800], ['G2', 700], ['G3', 600], ['Everything else', 600], ['G4', 500], ['G5', 400]]);
  assert.equal(bars.find((b) => b.rest).name, 'Everything else');
  const few = home.categoryBars(summary([['Food', 100]]), summary([['Rent', 900], ['Food', 50], ['Fun', 10], ['Zero', 0]]));
  assert.deepEqual(few.map((b) => [b.name, b.now, b.basis]), [['Rent', 0, 900], ['Food', 100, 50], ['Fun', 0, 10]]);
});

test('the net-worth headline: this month, or last month on the 1st', () => {
  const points = [
    { date: '2024-01-31', net: 1000 },
    { date: '2024-02-29', net: 1500 },
    { date: '2024-03-15', net: 1700 },
  ];
  assert.deepEqual(home.netWorthHeadline(points, 2000, '2024-03-15'), { title: 'Net worth this month', change: 500, base: 1500, withKept: true });
  assert.deepEqual(home.netWorthHeadline(points, 2000, '2024-03-01'), { title: 'Net worth in February', change: 500, base: 1000, withKept: false });
  assert.equal(home.netWorthHeadline([], 2000, '2024-03-15'), null);
  assert.equal(home.netWorthHeadline([{ date: '2024-02-29', net: 1 }], 2000, '2024-03-01'), null);
});

test('the currencies report: a currency or an account that holds nothing brings no group and no rate section', () => {
  const account = (id, currency, balance, home, more = {}) => ({
    id, currency, symbol: currency, minor_units: currency === 'JPY' ? 0 : 2, balance, home_balance: home, closed: false, separate: false, error: null, ...more,
  });
  const accounts = [
    account('checking', 'USD', 100000, 100000),
    account('empty', 'USD', 0, 0),
    account('euro', 'EUR', 9000, 10000),
    account('yen', 'JPY', 0, 0),
    account('pound', 'GBP', 5000, 6000),
    account('pound card', 'GBP', -5000, -6000),
    account('franc', 'CHF', 100, 110, { error: 'no figures' }),
  ];
  const groups = balances.currencyGroups(accounts, [], false, 'USD');
  assert.deepEqual(groups.map((g) => [g.currency, g.accounts, g.home]), [['USD', ['checking'], 100000], ['EUR', ['euro'], 10000]]);
  // A picked account at 0 is left out as well.
  assert.deepEqual(balances.currencyGroups(accounts, ['yen', 'euro'], false, 'USD').map((g) => g.currency), ['EUR']);
});
