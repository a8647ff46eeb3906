// The reports screen's pure page logic under Node's runner: preset dates, the filter it sends
// (with "Clear"), the year-earlier range of the comparison, the unsaved-changes rule, the old
// "monthly" definition, category ticks and exclusions, shares, the donut's slices and the side
// list's reordering, and the data table's row order, child rows and stored widths and sort.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let logic;
let chart;
let kinds;
let table;
let print;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-reports-logic-');
  const load = async (entry, name) => {
    const out = join(dir.path, name);
    await build({
      entryPoints: [join(uiDir, entry)],
      outfile: out,
      bundle: true,
      format: 'esm',
      logLevel: 'warning',
      loader: { '.css': 'empty' },
      jsx: 'automatic',
      jsxImportSource: 'preact',
    });
    return import(pathToFileURL(out).href);
  };
  logic = await load('src/reports/logic.ts', 'logic.mjs');
  chart = await load('src/lib/chart.tsx', 'chart.mjs');
  kinds = await load('src/views/reports.ts', 'kinds.mjs');
  table = await load('src/lib/tableRows.ts', 'table.mjs');
  print = await load('src/lib/printView.ts', 'print.mjs');
  dir.remove();
});

test('preset ranges on a given day', () => {
  const rows = [
    ['month', '2024-03-15', '2024-03-01', '2024-03-31'],
    ['month', '2024-02-10', '2024-02-01', '2024-02-29'],
    ['lastmonth', '2024-03-15', '2024-02-01', '2024-02-29'],
    ['lastmonth', '2024-01-10', '2023-12-01', '2023-12-31'],
    ['ytd', '2024-03-15', '2024-01-01', '2024-03-15'],
    ['year', '2024-03-15', '2024-01-01', '2024-03-15'],
    ['lastyear', '2024-03-15', '2023-01-01', '2023-12-31'],
    ['12m', '2024-03-15', '2023-03-16', '2024-03-15'],
    ['12m', '2024-02-29', '2023-03-01', '2024-02-29'],
    ['90d', '2024-03-15', '2023-12-16', '2024-03-15'],
    ['all', '2024-03-15', null, null],
    ['nonsense', '2024-03-15', null, null],
  ];
  for (const [preset, today, from, to] of rows) {
    assert.deepEqual(logic.presetRange({ preset, from: null, to: null }, today), { from, to }, `${preset} on ${today}`);
  }
  assert.deepEqual(logic.presetRange({ preset: 'custom', from: '2020-01-01', to: null }, '2024-03-15'), { from: '2020-01-01', to: null });
});

test('the filter of a definition, "Clear" sending the none entry', () => {
  const s = logic.settingsOf({ kind: 'spending', accounts: ['-'], categories: ['c1'], excludeCategories: ['c2'], includeSeparate: true });
  assert.deepEqual(logic.buildFilter(s, { from: '2024-01-01', to: null }), {
    from: '2024-01-01',
    to: null,
    account_ids: ['-'],
    category_ids: ['c1'],
    exact_categories: false,
    exclude_category_ids: ['c2'],
    payee: null,
    include_separate: true,
  });
  const show = (d) => d;
  const cleared = logic.settingsOf({ kind: 'spending', accounts: ['-'], categories: ['-'] });
  assert.equal(logic.subtitle(cleared, { from: null, to: null }, show, false, false), 'All dates · no accounts picked · no categories');
  const plain = logic.settingsOf({ kind: 'spending' });
  assert.equal(logic.subtitle(plain, { from: '2024-01-01', to: null }, show, true, true), '2024-01-01 to today · all accounts except separate · loading… · unsaved changes');
  assert.equal(logic.subtitle(logic.settingsOf({ kind: 'portfolio' }), { from: null, to: '2024-01-01' }, show, false, false), '… to 2024-01-01 · all investment accounts');
  // Unreadable members fall back to their defaults.
  const odd = logic.settingsOf({ kind: 'spending', accounts: 'x', period: 'week', step: -3, from: '2024-13-99' });
  assert.deepEqual([odd.accounts, odd.period, odd.step, odd.from], [[], 'total', null, null]);
});

test('the comparison looks one year back, 29 February becoming 28 February', () => {
  assert.deepEqual(logic.compareRange({ from: '2024-01-01', to: '2024-02-29' }), { from: '2023-01-01', to: '2023-02-28' });
  assert.deepEqual(logic.compareRange({ from: null, to: '2023-12-31' }), { from: null, to: '2022-12-31' });
  const now = [{ id: 'a', parent: null, name: 'Food', kind: 'expense', total: 300 }, { id: 'b', parent: null, name: 'Pay', kind: 'income', total: -900 }];
  const then = [{ id: 'c', parent: null, name: 'FOOD', kind: 'expense', total: 200 }, { id: 'd', parent: null, name: 'Travel', kind: 'expense', total: 50 }];
  assert.deepEqual(logic.compareRows(now, then), [
    { name: 'Food', current: 300, earlier: 200, change: 100, percent: 50 },
    { name: 'Travel', current: 0, earlier: 50, change: -50, percent: -100 },
  ]);
});

test('unsaved changes: the stored text over the spending defaults against the current definition', () => {
  const base = kinds.defaultDefinition('spending');
  const current = { ...base, preset: 'lastyear' };
  assert.equal(logic.differsFromSaved(JSON.stringify({ preset: 'lastyear' }), current), false);
  assert.equal(logic.differsFromSaved(JSON.stringify({ preset: 'ytd' }), current), true);
  // A stored text that does not read never differs.
  assert.equal(logic.differsFromSaved('{not json', current), false);
  assert.equal(logic.differsFromSaved('[1]', current), false);
});

test('each use of a chart has its own key and default', () => {
  const cases = [
    // definition, key, shown
    [{ kind: 'spending' }, 'charts', true],
    [{ kind: 'spending', charts: false }, 'charts', false],
    [{ kind: 'spending', period: 'month' }, 'periodChart', false],
    [{ kind: 'income_expense', period: 'year', periodChart: true }, 'periodChart', true],
    [{ kind: 'income_expense', period: 'total', periodChart: true }, 'charts', true],
    [{ kind: 'custom' }, 'customChart', false],
    [{ kind: 'custom', charts: true }, 'customChart', false],
    [{ kind: 'custom', customChart: true }, 'customChart', true],
    [{ kind: 'net_worth', period: 'month' }, 'charts', true],
  ];
  for (const [definition, key, shown] of cases) {
    const s = logic.settingsOf(definition);
    assert.deepEqual([s.chartKey, s.showChart], [key, shown], JSON.stringify(definition));
  }
  assert.equal(logic.settingsOf({ kind: 'net_worth', nwChart: 'stacked' }).nwChart, 'stacked');
  assert.equal(logic.settingsOf({ kind: 'net_worth', nwChart: 'bars' }).nwChart, 'line');
});

test('an old "monthly" definition opens as income and expense by month with the chart on', () => {
  const opened = kinds.savedDefinition({ id: 'r', name: 'Old', definition: JSON.stringify({ kind: 'monthly', periodChart: false }) });
  assert.equal(opened.kind, 'income_expense');
  assert.equal(opened.period, 'month');
  assert.equal(opened.periodChart, true);
  assert.equal(logic.settingsOf(opened).showChart, true);
  // Opened as it stands, it shows no unsaved changes.
  assert.equal(logic.differsFromSaved(JSON.stringify({ kind: 'monthly' }), opened), false);
  assert.equal(logic.normalizeDefinition({ kind: 'spending' }).kind, 'spending');
});

test('category ticks: unticking under a picked parent excludes, ticking adds', () => {
  const all = [
    { id: 'food', path: 'Food', kind: 'expense' },
    { id: 'groc', path: 'Food:Groceries', kind: 'expense' },
    { id: 'out', path: 'Food:Dining', kind: 'expense' },
    { id: 'pay', path: 'Pay', kind: 'income' },
  ];
  assert.deepEqual(logic.toggleCategory(all, ['food'], [], 'out'), { categories: ['food'], excludeCategories: ['out'] });
  assert.deepEqual(logic.toggleCategory(all, ['food'], ['out'], 'out'), { categories: ['food'], excludeCategories: [] });
  assert.deepEqual(logic.toggleCategory(all, ['-'], [], 'pay'), { categories: ['pay'], excludeCategories: [] });
  assert.deepEqual(logic.toggleCategory(all, ['food', 'pay'], [], 'pay'), { categories: ['food'], excludeCategories: [] });
  assert.equal(logic.isTicked(all, ['food'], ['out'], all[1]), true);
  assert.equal(logic.isTicked(all, ['food'], ['out'], all[2]), false);
  assert.equal(logic.isTicked(all, ['food'], [], all[3]), false);
});

test('shares are of the positive amounts of the siblings; income reads positive', () => {
  const node = (id, parent, kind, total, hasChildren = false) => ({ id, parent, name: id, kind, total, hasChildren, count: 1, node: {}, share: null });
  const tree = [
    node('food', null, 'expense', 300, true),
    node('groc', 'food', 'expense', 400),
    node('refund', 'food', 'expense', -100),
    node('rent', null, 'expense', 700),
    node('gift', null, 'expense', -50),
    node('pay', null, 'income', -1000),
  ];
  const rows = logic.sectionRows(tree, 'expense', new Set());
  assert.deepEqual(rows.map((r) => [r.node.id, r.amount, r.share]), [
    ['food', 300, 0.3],
    ['groc', 400, 1],
    ['refund', -100, null],
    ['rent', 700, 0.7],
    ['gift', -50, null],
  ]);
  assert.deepEqual(logic.sectionRows(tree, 'expense', new Set(['food'])).map((r) => r.node.id), ['food', 'rent', 'gift']);
  assert.deepEqual(logic.sectionRows(tree, 'income', new Set()).map((r) => [r.amount, r.share]), [[1000, 1]]);
});

test('the donut keeps nine slices and joins the rest', () => {
  const values = Array.from({ length: 12 }, (_, i) => ({ label: `c${i}`, value: i + 1 }));
  const slices = chart.donutSlices([...values, { label: 'zero', value: 0 }, { label: 'neg', value: -5 }]);
  assert.equal(slices.length, 10);
  assert.deepEqual(slices[0], { label: 'c11', value: 12 });
  assert.deepEqual(slices[9], { label: 'Other (3)', value: 1 + 2 + 3 });
  assert.equal(chart.donutSlices(values.slice(0, 10)).length, 10);
});

test('period labels and the side list moves', () => {
  assert.deepEqual(['2024-01', '2024-Q3', '2024'].map(logic.periodLabel), ['Jan 24', 'Q3 24', '2024']);
  assert.deepEqual(kinds.moveNextTo(['a', 'b', 'c', 'd'], 'a', 'c', false), ['b', 'c', 'a', 'd']);
  assert.deepEqual(kinds.moveNextTo(['a', 'b', 'c', 'd'], 'd', 'a', true), ['d', 'a', 'b', 'c']);
  assert.deepEqual(kinds.moveNextTo(['a', 'b'], 'a', 'x', true), ['a', 'b']);
  assert.deepEqual(kinds.moveByOne(['a', 'b', 'c'], 'b', -1), ['b', 'a', 'c']);
  assert.deepEqual(kinds.moveByOne(['a', 'b', 'c'], 'c', 1), ['a', 'b', 'c']);
});

test('the data table sorts each level on its own and keeps child rows under their parent', () => {
  const rows = [
    { id: 'food', amount: 50 },
    { id: 'rent', amount: 900 },
    { id: 'car', amount: 50 },
  ];
  const kids = {
    food: [{ id: 'food:out', amount: 20 }, { id: 'food:in', amount: 30 }],
    car: [],
  };
  const order = (desc, children) =>
    table.drawnRows(rows, (r) => r.amount, desc, children).map((d) => `${'  '.repeat(d.depth)}${d.row.id}`);
  const cases = [
    // name, descending, children, drawn
    ['ascending, equal amounts in their given order', false, undefined, ['food', 'car', 'rent']],
    ['descending, equal amounts still in their given order', true, undefined, ['rent', 'food', 'car']],
    ['children sorted among themselves under their parent', false, (r) => kids[r.id] ?? [], ['food', '  food:out', '  food:in', 'car', 'rent']],
    ['children descending too', true, (r) => kids[r.id] ?? [], ['rent', 'food', '  food:in', '  food:out', 'car']],
    ['a folded parent gives no children', false, (r) => (r.id === 'food' ? [] : kids[r.id] ?? []), ['food', 'car', 'rent']],
  ];
  for (const [name, desc, children, drawn] of cases) assert.deepEqual(order(desc, children), drawn, name);

  // A row that is its own child (bad data) is drawn once, and the walk ends.
  const loop = [{ id: 'a', amount: 1 }];
  assert.deepEqual(table.drawnRows(loop, (r) => r.amount, false, () => loop).map((d) => d.row.id), ['a']);
});

test('the data table reads stored widths and sorts defensively', () => {
  const columns = [
    { key: 'name', min: 100, max: 400 },
    { key: 'amount', min: 80, max: 200 },
  ];
  const widths = [
    // stored, read, why
    [{ name: 250.4, amount: 120 }, { name: 250, amount: 120 }, 'rounded'],
    [{ name: 5, amount: 9999 }, { name: 100, amount: 200 }, 'kept within the limits'],
    [{ name: 'wide', amount: null, gone: 300 }, {}, 'mistyped values and old columns dropped'],
    [{ name: Number.POSITIVE_INFINITY }, {}, 'not a finite number'],
    [null, {}, 'nothing stored'],
    [[120, 200], {}, 'a list'],
    [{ sort: { key: 'name', desc: true } }, {}, 'an older stored sort is no width'],
  ];
  for (const [stored, read, why] of widths) assert.deepEqual(table.cleanTableWidths(stored, columns), read, why);

  const fallback = { key: 'amount', desc: true };
  const keys = columns.map((c) => c.key);
  const sorts = [
    [{ key: 'name', desc: true }, { key: 'name', desc: true }, 'a stored sort of a column'],
    [{ key: 'name', desc: 'yes' }, { key: 'name', desc: false }, 'a direction that is not true reads ascending'],
    [{ key: 'gone', desc: false }, fallback, 'a column no longer there'],
    [{ desc: true }, fallback, 'no column'],
    ['name', fallback, 'not an object'],
    [null, fallback, 'nothing stored'],
  ];
  for (const [stored, read, why] of sorts) assert.deepEqual(table.cleanSort(stored, keys, fallback), read, why);
});

test('a print is zoomed down only when the view is wider than the page', () => {
  const cases = [
    // content width, page width, zoom
    [500, 718, 1],
    [718, 718, 1],
    [1436, 718, 0.5],
    [Number.NaN, 718, 1],
    [0, 718, 1],
  ];
  for (const [width, page, zoom] of cases) assert.equal(print.printScale(width, page), zoom, `${width} on ${page}`);
  assert.equal(print.printScale(1000), print.PRINT_WIDTH_PX / 1000, 'the page width defaults to the printable A4 width');
});
