// The retirement screen's pure page logic under Node's runner: Social Security, the access-age
// field, the settings built from the fields, the section order, the per-month / per-year figures,
// the guaranteed-income scale, date labels and covering row.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let logic;
let tableRows;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-retire-logic-');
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
  logic = await load('src/retire/logic.ts', 'logic.mjs');
  tableRows = await load('src/lib/tableRows.ts', 'tableRows.mjs');
  dir.remove();
});

test('Social Security: full retirement age by birth year and the early and late factors', () => {
  for (const [year, months] of [[1937, 780], [1938, 782], [1943, 792], [1954, 792], [1956, 796], [1959, 802], [1960, 804], [1990, 804]]) {
    assert.equal(logic.fullRetirementMonths(year), months, String(year));
  }
  const rows = [
    // birth, benefit, claim age, benefit claimed
    ['1960-05-01', 200000, 62, 140000],
    ['1960-05-01', 200000, 70, 248000],
    ['1960-05-01', 200000, 67, 200000],
    ['1956-03-01', 200000, 66.5, Math.round(200000 * (1 + (2 * 2) / 300))],
    ['1960-05-01', 200000, 61, null],
    ['1960-05-01', 200000, 71, null],
    [null, 200000, 67, null],
    ['1960-05-01', 0, 67, null],
  ];
  for (const [birth, fra, age, want] of rows) assert.equal(logic.ssBenefit(birth, fra, age), want, `${birth} ${age}`);
  assert.ok(Math.abs(logic.claimFactor(62, 804) - 0.7) < 1e-12);
  assert.ok(Math.abs(logic.claimFactor(70, 804) - 1.24) < 1e-12);
  // Tenths are part months: 64.9 is 25.2 months early, not 25.
  assert.ok(Math.abs(logic.claimFactor(64.9, 804) - (1 - (25.2 * 5) / 900)) < 1e-12);
  assert.ok(Math.abs(logic.claimFactor(66.5, 796) - (1 + (2 * 2) / 300)) < 1e-12);
  // Waiting past 70 adds nothing more.
  assert.equal(logic.claimFactor(72, 804), logic.claimFactor(70, 804));
  assert.equal(logic.fraText(796), '(66 and 4 months)');
  assert.equal(logic.fraText(804), '(67)');
});

test('the access-age field reads ages, now and the default, and refuses the rest', () => {
  const rows = [
    ['59½', '', { kind: 'set', age: 59.5 }],
    ['59.5', '', { kind: 'set', age: 59.5 }],
    ['now', '55', { kind: 'set', age: 0 }],
    ['NOW', '', { kind: 'set', age: 0 }],
    ['0', '', { kind: 'set', age: 0 }],
    ['130', '', { kind: 'bad' }],
    ['-3', '', { kind: 'bad' }],
    ['soon', '', { kind: 'bad' }],
    ['', '55', { kind: 'default' }],
    ['55', '55', { kind: 'same' }],
    ['59.5', '59½', { kind: 'same' }],
  ];
  for (const [text, shown, want] of rows) assert.deepEqual(logic.readAccessAge(text, shown), want, `${text} over ${shown}`);
  for (const [age, text] of [[null, 'now'], [0, 'now'], [-1, 'now'], [59.5, '59½'], [55, '55'], [62.25, '62.25']]) {
    assert.equal(logic.accessAgeText(age), text, String(age));
  }
});

test('a stream entered per year is sent per month', () => {
  assert.equal(logic.yearlyToMonthly(6000000), 500000);
  assert.equal(logic.yearlyToMonthly(100), 8);
});

const fields = (patch) => ({
  birth: '1961-03-05',
  retireAge: '65',
  planTo: '90',
  realReturn: '4',
  inflation: '2.5',
  benefit: '2,000',
  claimAge: '67',
  spending: '4000',
  ...patch,
});

test('the settings object built from the fields', () => {
  assert.deepEqual(logic.buildSettings(fields({})), {
    birth_date: '1961-03-05',
    retire_age: 65,
    plan_to_age: 90,
    real_return_bps: 400,
    inflation_bps: 250,
    ss_fra_monthly: 200000,
    ss_claim_age: 67,
    spend_monthly: 400000,
  });
  const rows = [
    ['empty inflation saves 0', { inflation: '' }, 'inflation_bps', 0],
    ['unreadable inflation saves the default', { inflation: 'x' }, 'inflation_bps', 250],
    ['claim at 61', { claimAge: '61' }, 'ss_claim_age', null],
    ['claim at 71', { claimAge: '71' }, 'ss_claim_age', null],
    ['claim at 64.94', { claimAge: '64.94' }, 'ss_claim_age', 64.9],
    ['spending 0', { spending: '0' }, 'spend_monthly', null],
    ['spending empty', { spending: '' }, 'spend_monthly', null],
    ['benefit emptied', { benefit: '' }, 'ss_fra_monthly', null],
    ['no birth date', { birth: '' }, 'birth_date', null],
    ['retire age rounded', { retireAge: '64.6' }, 'retire_age', 65],
    ['empty real return', { realReturn: '' }, 'real_return_bps', 0],
    ['negative real return', { realReturn: '-1.5' }, 'real_return_bps', -150],
  ];
  for (const [name, patch, key, want] of rows) assert.equal(logic.buildSettings(fields(patch))[key], want, name);
  for (const patch of [{ retireAge: 'abc' }, { planTo: '9x' }, { realReturn: '4%' }]) {
    assert.equal(logic.buildSettings(fields(patch)), null, JSON.stringify(patch));
  }
});

test('a typed birth date', () => {
  const today = '2026-12-18';
  const rows = [
    ['3/5/61', '1961-03-05'],
    ['1/1/69', '1969-01-01'],
    ['1/1/1969', '1969-01-01'],
    ['1/1/25', '2025-01-01'],
    ['1961-03-05', '1961-03-05'],
    ['', ''],
    ['  ', ''],
    ['13/40/61', null],
    ['someday', null],
  ];
  for (const [text, want] of rows) assert.equal(logic.readBirthDate(text, today), want, text);
});

test('the section order: stored keys first where stored, a missing key at its default place less one half', () => {
  const all = ['pension', 'counts', 'allocation', 'byage', 'history', 'credit'];
  assert.deepEqual(logic.sectionOrder([]), all);
  assert.deepEqual(logic.sectionOrder(['credit', 'history', 'byage', 'allocation', 'counts', 'pension']), [...all].reverse());
  // "counts" and "allocation" are missing: they sort at 0.5 and 1.5 among byage 0, pension 1, history 2, credit 3.
  assert.deepEqual(logic.sectionOrder(['byage', 'pension', 'history', 'credit']), ['byage', 'counts', 'pension', 'allocation', 'history', 'credit']);
  assert.deepEqual(logic.sectionOrder(['old', 'pension', 'pension']), all);
  assert.deepEqual(logic.moveSection(all, 'counts', -1), ['counts', 'pension', 'allocation', 'byage', 'history', 'credit']);
  assert.deepEqual(logic.moveSection(all, 'credit', 1), all);
});

test('per-month and per-year figures of a plan row', () => {
  const row = { age: 60.5, months: 6, draw: 1000, pensions: 200, streams: 50, total: 0, could_draw: 700, available: 900, spending: 1250, short: 10, bridge: 0, growth: 601, nominal_gain: 900, estate_end: 0, lump: 0 };
  const monthly = logic.rowFigures(row, false);
  assert.equal(monthly.draw, 1000);
  assert.equal(monthly.growth, 100);
  assert.equal(monthly.nominal_gain, 150);
  const yearly = logic.rowFigures(row, true);
  assert.equal(yearly.draw, 6000);
  assert.equal(yearly.spending, 7500);
  assert.equal(yearly.short, 60);
  assert.equal(yearly.growth, 601);
  assert.equal(yearly.nominal_gain, 900);
});

test('the chart scale, labels and dates', () => {
  for (const [max, top] of [[0, 1], [0.4, 1], [1, 1], [1.1, 1.2], [1.3, 1.5], [7, 8], [9, 10], [1001, 1200], [2400, 2500], [2600, 3000], [55000, 60000], [85000, 100000]]) {
    assert.equal(logic.niceTop(max), top, String(max));
  }
  for (const [v, text] of [[500, '500'], [1500, '1.5k'], [25000, '25k'], [2500000, '2.5M'], [-1200, '-1.2k']]) {
    assert.equal(logic.shortValue(v), text);
  }
  const today = '2026-12-18';
  for (const [date, text] of [['2026-12-18', 'Today'], ['2024-09-30', 'Q3 24'], ['2024-03-31', 'Q1 24'], ['2024-12-31', 'Q4 24'], ['2024-06-29', '6/29/24'], ['2024-09-15', '9/15/24']]) {
    assert.equal(logic.chartDateLabel(date, today), text);
  }
  assert.equal(logic.yearsBefore('2028-02-29', 1), '2027-02-28');
  assert.equal(logic.labelEvery(26, 13), 2);
  assert.equal(logic.labelEvery(27, 13), 3);
  assert.equal(logic.labelEvery(0, 13), 1);
});

test('the row from which the savings cover the spending then', () => {
  const p = (monthly_if_then, spend_then) => ({ monthly_if_then, spend_then });
  const rows = [
    ['covered all along', [p(5, 4), p(6, 5), p(7, 7)], 0],
    ['covered from the third row', [p(5, 4), p(3, 5), p(7, 5), p(8, 6)], 2],
    ['the latest falls short', [p(5, 4), p(3, 5)], null],
    ['a missing spending figure stops the walk', [p(5, 4), p(6, null), p(7, 5)], 2],
    ['no rows', [], null],
  ];
  for (const [name, points, want] of rows) assert.equal(logic.coveringRow(points), want, name);
});

test('the guaranteed rows join the savings draw on the same dates', () => {
  const income = {
    home_currency: 'USD',
    home_minor_units: 2,
    bands: [{ key: 'a', name: 'Pension', first: '2024-01-01' }],
    points: [
      { as_of: '2024-03-31', cells: [{ key: 'a', home: 100000, native: 100000, currency: 'USD', minor_units: 2, estimate: false }] },
      { as_of: '2024-06-30', cells: [{ key: 'a', home: 110000, native: 110000, currency: 'USD', minor_units: 2, estimate: true }] },
    ],
  };
  const resources = { points: [{ as_of: '2024-06-30', liquid: 5000000, savings_draw: -2000, guaranteed: 0, lifetime_resources: 0, months_left: 0, monthly_if_then: 0, spend_then: null }], spend_plan: 0, warnings: [] };
  const rows = logic.guaranteedRows(income, resources, '2024-04-01');
  assert.equal(rows.length, 1);
  assert.equal(rows[0].cells.length, 2);
  // A negative draw adds nothing to the bar, but the cell keeps it for the tooltip.
  assert.equal(rows[0].cells[1].home, 0);
  assert.equal(rows[0].cells[1].native, -2000);
  assert.equal(rows[0].total, 110000);
  assert.equal(logic.signedWhole(-123456, 2, 'USD'), '-$1,235');
  assert.equal(logic.signedWhole(500, 0, 'JPY'), 'JPY 500');
  assert.equal(logic.signedWhole(100, 2, 'ILS'), '₪1');
});

// The note under the bars names a band only where its bars start after the first row: not one
// that starts with the first row whatever its first reading says, nor one with no bar at all.
test('the guaranteed note names the bands that start after the first row', () => {
  const cell = (key) => ({ key, home: 1000, native: 1000, currency: 'USD', minor_units: 2, estimate: false });
  const rows = [
    { as_of: '2024-03-31', cells: [cell('pension'), cell('ss'), cell('liquid')], total: 3000 },
    { as_of: '2024-06-30', cells: [cell('pension'), cell('ss'), cell('annuity'), cell('liquid')], total: 4000 },
    { as_of: '2024-12-16', cells: [cell('pension'), cell('ss'), cell('annuity'), cell('liquid')], total: 4000 },
  ];
  const bands = [
    { key: 'pension', name: 'Company Pension', first: '2024-01-10' },
    { key: 'ss', name: 'Social Security', first: '2024-03-31' },
    { key: 'annuity', name: 'Annuity', first: '2024-05-02' },
    { key: 'ss-today', name: 'Social Security', first: '2024-12-16' },
    { key: 'liquid', name: 'Savings, as a monthly draw', first: '2024-06-30' },
  ];
  assert.deepEqual(logic.lateBands(rows, bands).map((b) => b.key), ['annuity']);
  assert.deepEqual(logic.lateBands(rows.slice(1), bands), []);
});

test('the lifetime explanation', () => {
  const money = (n) => (n / 100).toFixed(2);
  assert.equal(logic.lifetimeExplanation(2700000, 100000, money), '2 years 3 months × 1000.00 = 27000.00. ');
  assert.equal(logic.lifetimeExplanation(100000, 100000, money), '1 month × 1000.00 = 1000.00. ');
  assert.equal(logic.lifetimeExplanation(null, 100000, money), '');
  assert.equal(logic.lifetimeExplanation(100, 0, money), '');
});

test('"How you did": an open year lists its accounts largest gain first, whichever way the years run', () => {
  const account = (id, name, gain) => ({ account_id: id, name, start_value: 0, flows: 0, end_value: gain, gain, return_bps: null });
  const year = (y, accounts) => ({
    year: y, to_date: false, start_value: 0, end_value: 0, flows: 0, gain: 0, return_bps: null, inflation_bps: null, real_bps: null,
    inflation_to_month: null, sp500_bps: null, by_account: accounts,
  });
  // The history orders each year's accounts by the size of their gain.
  const rows = logic.historyRows([
    year(2023, [account('b', 'Brokerage', 52000), account('s', 'Savings', 12000), account('c', 'Checking', 1000), account('v', 'Visa', 0)]),
    year(2024, [account('v', 'Visa', -30000), account('c', 'Checking', 20000)]),
  ]);
  const drawn = (desc) => tableRows.drawnRows(rows, logic.historyYearOrder, desc, (r) => r.children).map(({ row, depth }) => `${depth}:${row.label}`);
  assert.deepEqual(drawn(true), ['0:2024', '1:Visa', '1:Checking', '0:2023', '1:Brokerage', '1:Savings', '1:Checking', '1:Visa']);
  assert.deepEqual(drawn(false), ['0:2023', '1:Brokerage', '1:Savings', '1:Checking', '1:Visa', '0:2024', '1:Visa', '1:Checking']);
});
