// The budget, credit and Bills tile logic of the page under Node's runner: month stepping and
// labels, bars, status texts, the drill-down range, the editor's reading of amounts, the Year
// cells, the credit chart's ranges and month labels, the add form's enabling, the tile, and the
// shared date field's steps and calendar month.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let budget;
let credit;
let tile;
let dates;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-budget-logic-');
  const load = async (entry, name) => {
    const out = join(dir.path, name);
    await build({ entryPoints: [join(uiDir, entry)], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
    return import(pathToFileURL(out).href);
  };
  budget = await load('src/budget/logic.ts', 'budget.mjs');
  credit = await load('src/credit/logic.ts', 'credit.mjs');
  tile = await load('src/bills/tile.ts', 'tile.mjs');
  dates = await load('src/lib/dateSteps.ts', 'dates.mjs');
  dir.remove();
});

const line = (patch) => ({
  category_id: 'c', name: 'Food', path: 'Food', parent_id: null, kind: 'expense', depth: 0, set: 10000,
  budget: 10000, carried: 0, spent: 0, pace: 0, suggested: 0, yearly: false, usual_months: [], rollover: false,
  excluded: false, ytd_spent: 0, ytd_budget: 0, status: 'ok', ...patch,
});
const fmt = (n) => budget.money(n, 2, '$');

test('months step across year ends and read as texts', () => {
  assert.deepEqual(budget.stepMonth({ year: 2026, month: 1 }, -1), { year: 2025, month: 12 });
  assert.deepEqual(budget.stepMonth({ year: 2025, month: 12 }, 1), { year: 2026, month: 1 });
  assert.deepEqual(budget.stepMonth({ year: 2026, month: 3 }, -15), { year: 2024, month: 12 });
  assert.equal(budget.monthText({ year: 2026, month: 3 }), '2026-03');
  assert.equal(budget.money(-123456, 2, '$'), `-$${(1235).toLocaleString()}`);
  // A currency without minor digits: 12000 yen are 12,000.
  assert.equal(budget.money(12000, 0, '¥'), `¥${(12000).toLocaleString()}`);
});

test('bars scale to the largest of available, spent and 1', () => {
  const current = { day: 12, days_in_month: 30 };
  const past = { day: 31, days_in_month: 31 };
  const cases = [
    ['half spent, pace mark now', line({ spent: 5000, pace: 4000 }), current, { fill: 50, tone: '', pace: 40, available: null }],
    ['no pace mark in a past month', line({ spent: 5000, pace: 10000 }), past, { fill: 50, tone: '', pace: null, available: null }],
    ['over: the available mark', line({ spent: 15000, status: 'over' }), past, { fill: 100, tone: 'over', pace: null, available: 66.7 }],
    ['carried widens the scale', line({ spent: 5000, carried: 10000, status: 'ok' }), past, { fill: 25, tone: '', pace: null, available: null }],
    ['yearly: the year against twelve budgets', line({ yearly: true, ytd_spent: 30000, budget: 5000 }), current, { fill: 50, tone: '', pace: null, available: null }],
    ['income has no pace mark', line({ kind: 'income', spent: 5000, pace: 4000 }), current, { fill: 50, tone: '', pace: null, available: null }],
    ['nothing budgeted', line({ budget: 0, spent: 0, status: 'none' }), current, { fill: 0, tone: '', pace: 0, available: null }],
  ];
  for (const [name, l, m, bar] of cases) assert.deepEqual(budget.barOf(l, m), bar, name);
});

test('status texts', () => {
  const cases = [
    [line({ spent: 9901 }), 'At budget'],
    [line({ spent: 10099, status: 'over' }), 'At budget'],
    [line({ spent: 4000 }), '$60 left'],
    [line({ spent: 12000, status: 'over' }), '$20 over'],
    [line({ spent: 4000, carried: -6000, status: 'ahead' }), 'At budget'],
    [line({ kind: 'income', status: 'short' }), 'Short'],
    [line({ yearly: true, status: 'over' }), 'Over'],
    [line({ status: 'none', budget: 0 }), ''],
    [line({ kind: 'income', status: 'ok' }), 'On track'],
  ];
  for (const [l, text] of cases) assert.equal(budget.statusText(l, fmt), text, JSON.stringify(l));
});

test('the drill-down covers day 1 to today in the current month, else the whole month', () => {
  assert.deepEqual(budget.drillFilter({ month: '2026-04', day: 12, days_in_month: 30 }, 'c1'), {
    from: '2026-04-01', to: '2026-04-12', account_ids: [], category_ids: ['c1'], payee: null, include_separate: false,
  });
  assert.equal(budget.drillFilter({ month: '2026-02', day: 28, days_in_month: 28 }, 'c1').to, '2026-02-28');
  assert.equal(budget.drillFilter({ month: '2026-06', day: 0, days_in_month: 30 }, 'c1').to, '2026-06-30');
  assert.equal(budget.drillTitle('Food', 'March 2026', 1), 'Food, March 2026 · 1 transaction');
  assert.equal(budget.drillTitle('Food', 'March 2026', 3), 'Food, March 2026 · 3 transactions');
});

test('the editor reads amounts in the home digits and sends only changes', () => {
  const cases = [
    ['12.345', 10000, 2, { error: '"12.345" is not an amount' }],
    ['-5', null, 2, { error: '"-5" is not an amount' }],
    ['abc', null, 2, { error: '"abc" is not an amount' }],
    ['100.00', 10000, 2, { send: false }],
    ['', null, 2, { send: false }],
    ['  ', 10000, 2, { send: true, amount: null }],
    ['1,250.5', null, 2, { send: true, amount: 125050 }],
    ['12000', null, 0, { send: true, amount: 12000 }],
    ['12.5', null, 0, { error: '"12.5" is not an amount' }],
  ];
  for (const [text, current, digits, result] of cases) assert.deepEqual(budget.commitAmount(text, current, digits), result, text);
  assert.equal(budget.amountPlaceholder(line({ set: null, budget: 35000 }), 2), '350.00 (sum)');
  assert.equal(budget.amountPlaceholder(line({ set: null, budget: 0, suggested: 9600 }), 2), '96.00');
  assert.equal(budget.amountPlaceholder(line({ set: null, budget: 0 }), 2), '');
  assert.equal(budget.editText(12000, 0), '12000');
});

test('Month mode groups and Year cells', () => {
  const month = {
    month: '2026-03', day: 12, days_in_month: 31, has_budget: true,
    totals: { budget: 0, spent: 0, unbudgeted: 0, income_budget: 0, income: 0 },
    lines: [
      line({ category_id: 'a', budget: 100 }),
      line({ category_id: 'b', budget: 300 }),
      line({ category_id: 'y', budget: 500, yearly: true }),
      line({ category_id: 'i', kind: 'income', budget: 700 }),
      line({ category_id: 'iy', kind: 'income', budget: 700, yearly: true }),
      line({ category_id: 'u1', budget: 0, spent: 50 }),
      line({ category_id: 'u2', budget: 0, spent: 80 }),
      line({ category_id: 'x', budget: 900, excluded: true }),
      line({ category_id: 'child', depth: 1, parent_id: 'b', budget: 40 }),
    ],
  };
  const g = budget.monthGroups(month);
  assert.deepEqual(g.monthly.map((l) => l.category_id), ['b', 'a']);
  assert.deepEqual(g.yearly.map((l) => l.category_id), ['y']);
  assert.deepEqual(g.income.map((l) => l.category_id), ['i']);
  assert.deepEqual(g.unbudgeted.map((l) => l.category_id), ['u2', 'u1']);
  assert.deepEqual(budget.setChildren(month, 'b').map((l) => l.category_id), ['child']);

  const y = budget.yearCells({ kind: 'expense', budget: [100, 100, 0, 0, ...Array(8).fill(0)], spent: [150, 50, 70, 900, ...Array(8).fill(0)] }, 3);
  assert.deepEqual(y.cells[0], { spent: 150, budget: 100, over: true, empty: false });
  assert.equal(y.cells[3].empty, true);
  assert.deepEqual(y.total, { spent: 200, budget: 200, over: false, empty: false });
  const none = budget.yearCells({ kind: 'expense', budget: Array(12).fill(0), spent: [1, 2, 3, ...Array(9).fill(9)] }, 3);
  assert.deepEqual(none.total, { spent: 6, budget: null, over: false, empty: false });
});

const reading = (as_of, source, bureau, score, model = '') => ({ id: `${as_of}${source}${bureau}`, as_of, source, bureau, model, score, note: null });

test('credit chart ranges, grid steps and month labels', () => {
  assert.deepEqual(credit.scoreRange([640, 820]), { low: 620, high: 840, step: 20 });
  assert.deepEqual(credit.gridValues(credit.scoreRange([640, 820])), [620, 640, 660, 680, 700, 720, 740, 760, 780, 800, 820, 840]);
  assert.deepEqual(credit.scoreRange([700, 720]), { low: 680, high: 740, step: 10 });
  // The top stops at 850; a score above it (accepted up to 900) is still drawn inside the chart.
  for (const [scores, high] of [[[850, 700], 850], [[840, 700], 850], [[830, 700], 850], [[820, 700], 840], [[870, 860], 870], [[900, 880], 900], [[853], 860]]) {
    assert.equal(credit.scoreRange(scores).high, high, `scores ${scores}`);
  }
  assert.equal(credit.scoreRange([300, 310]).low, 300);

  const twenty = Array.from({ length: 20 }, (_, i) => `${2024 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, '0')}-03`);
  const labels = credit.monthLabels(twenty);
  assert.deepEqual(labels.map((l) => l.month), ['2024-01', '2024-04', '2024-07', '2024-10', '2025-01', '2025-04', '2025-07']);
  assert.deepEqual(labels.map((l) => l.text), ['2024-01', '04', '07', '10', '2025-01', '04', '07']);
  assert.deepEqual(credit.monthLabels(['2025-03-01', '2025-05-01']).map((l) => l.text), ['2025-03', '2025-05']);
  assert.deepEqual(credit.daySpan(['2025-03-04', '2025-03-04']), { first: '2025-03-04', last: '2025-03-05' });
});

test('credit series, labels and the summary', () => {
  const list = [
    reading('2025-03-04', 'Credit Karma', 'transunion', 780),
    reading('2025-03-04', 'Credit Karma', 'equifax', 770),
    reading('2025-02-28', 'Experian', 'experian', 765),
    reading('2025-02-01', 'Credit Karma', 'transunion', 760),
    reading('2025-01-01', 'My Bank Card Site', '', 700),
  ];
  assert.deepEqual(credit.latestPerSeries(list).map((r) => r.score), [780, 770, 765, 700]);
  assert.equal(credit.seriesLabel(list[4]), 'My Bank Card Site');
  assert.equal(credit.seriesLabel(list[1]), 'Credit Karma · Equifax');
  assert.equal(credit.bureauLabel(''), 'bureau not stated');
  assert.equal(credit.bureauLabel('innovis'), 'innovis');
  assert.equal(
    credit.summaryText(list),
    '780 TransUnion (Credit Karma, 3/4/25) · 770 Equifax (Credit Karma, 3/4/25) · 765 Experian (Experian, 2/28/25)',
  );
});

test('the add form: choices, fills and when Add is enabled', () => {
  const stored = [reading('2025-03-04', 'Citi', 'experian', 700, 'FICO 5')];
  assert.deepEqual(credit.sourceChoices(stored).slice(0, 3), ['Citi', 'Bank of America', 'Chase Credit Journey']);
  assert.equal(credit.sourceChoices(stored).filter((s) => s === 'Citi').length, 1);
  assert.deepEqual(credit.fillFor('Credit Karma', stored), { bureau: 'transunion', model: 'VantageScore 3.0' });
  assert.deepEqual(credit.fillFor('Citi', stored), { bureau: 'experian', model: 'FICO 5' });
  assert.deepEqual(credit.modelChoices('FICO 5').slice(-2), ['', 'FICO 5']);
  assert.equal(credit.modelChoices('FICO 8').length, 7);

  const form = (patch) => ({ date: '3/4/25', source: 'Citi', bureau: 'equifax', model: 'FICO 8', score: '780', note: '', ...patch });
  const today = '2025-03-10';
  assert.deepEqual(credit.formReading(form({ score: '780.4', note: ' good ' }), today), {
    id: null, as_of: '2025-03-04', source: 'Citi', bureau: 'equifax', model: 'FICO 8', score: 780, note: 'good',
  });
  for (const patch of [{ score: '299' }, { score: '' }, { score: '901' }, { score: 'abc' }, { source: '  ' }, { date: '13/45' }]) {
    assert.equal(credit.formReading(form(patch), today), null, JSON.stringify(patch));
  }
  assert.equal(credit.formReading(form({ score: '900' }), today).score, 900);
});

test('the Bills tile: the next 14 days, own digits, the home total', () => {
  const s = (id, next_date, amount, account_id = 'chk', currency = 'USD') => ({ id, name: id, next_date, amount, account_id, currency });
  const accounts = [
    { id: 'chk', currency: 'USD', symbol: '$', minor_units: 2 },
    { id: 'yen', currency: 'JPY', symbol: '¥', minor_units: 0 },
  ];
  const home = { code: 'USD', symbol: '$', digits: 2 };
  const today = '2026-03-10';
  const t = tile.billsTile(
    [s('later', '2026-03-25', -100), s('rent', '2026-03-12', -150000), s('late', '2026-03-08', -2500), s('tokyo', '2026-03-11', -12000, 'yen', 'JPY')],
    today, accounts, home,
  );
  assert.deepEqual(t.lines.map((l) => [l.name, l.overdue, l.amount]), [
    ['late', true, '25'],
    ['tokyo', false, `¥${(12000).toLocaleString()}`],
    ['rent', false, (1500).toLocaleString()],
  ]);
  assert.equal(t.total, `$${(1525).toLocaleString()} due`);
  assert.equal(t.more, 0);
  const many = tile.billsTile(Array.from({ length: 8 }, (_, i) => s(`b${i}`, '2026-03-11', -100)), today, accounts, home);
  assert.equal(many.lines.length, 6);
  assert.equal(many.more, 2);
  assert.deepEqual(tile.billsTile([], today, accounts, home), { lines: [], more: 0, total: null });
  // A schedule whose stored date does not read is no bill of the next days.
  const unreadable = { ...s('broken', '2026-02-30', -100), unreadable: 'schedule "broken" has an unreadable next date "2026-02-30"' };
  assert.deepEqual(tile.billsTile([unreadable], today, accounts, home), { lines: [], more: 0, total: null });
  // A JPY ledger: 12000 yen show as 12,000.
  const jpy = tile.billsTile([s('tokyo', '2026-03-11', -12000, 'yen', 'JPY')], today, accounts, { code: 'JPY', symbol: '¥', digits: 0 });
  assert.equal(jpy.lines[0].amount, (12000).toLocaleString());
  assert.equal(jpy.total, `¥${(12000).toLocaleString()} due`);
});

test('the date field steps days, months and years, holding a day within a shorter month', () => {
  const rows = [
    ['a day on', '2026-02-28', 1, 0, '2026-03-01'],
    ['a day back over a year end', '2026-01-01', -1, 0, '2025-12-31'],
    ['a month from the 31st', '2026-01-31', 0, 1, '2026-02-28'],
    ['a month into a leap February', '2028-01-30', 0, 1, '2028-02-29'],
    ['a month back over a year end', '2026-01-15', 0, -1, '2025-12-15'],
    ['a year from a leap day', '2028-02-29', 0, 12, '2029-02-28'],
    ['a year back', '2026-03-31', 0, -12, '2025-03-31'],
  ];
  for (const [name, from, days, months, expected] of rows) assert.equal(dates.stepDate(from, days, months), expected, name);
  // February 2026 starts on a Sunday and fills four weeks; March 2026 too, over five.
  const february = dates.monthWeeks(2026, 2);
  assert.equal(february.length, 4);
  assert.equal(february[0][0], '2026-02-01');
  assert.equal(february[3][6], '2026-02-28');
  const june = dates.monthWeeks(2026, 6);  // starts on a Monday
  assert.deepEqual(june[0].slice(0, 2), [null, '2026-06-01']);
  assert.equal(june.at(-1).filter((d) => d !== null).at(-1), '2026-06-30');
});

