// The loan screens' pure page logic under Node's runner: the rate text and reader, the worked-out
// payment, the terms dialog's and the what-if form's checks, "Sooner by", and the chart's scales.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let logic;
let chart;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-loans-logic-');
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
  logic = await load('src/loans/logic.ts', 'logic.mjs');
  chart = await load('src/lib/chart.tsx', 'chart.mjs');
  dir.remove();
});

test('rates show and read as percentages', () => {
  for (const [rate, text] of [[3875000, '3.875%'], [3500000, '3.5%'], [5000000, '5%'], [0, '0%']]) {
    assert.equal(logic.rateText(rate), text);
  }
  for (const [text, rate] of [['3.875%', 3875000], [' 5.25 ', 5250000], ['100', 100000000], ['', null], ['101', null], ['-1', null], ['x', null]]) {
    assert.equal(logic.readPercent(text), rate, text);
  }
});

test('the worked-out payment', () => {
  assert.equal(logic.workedPayment(0, 12, 6000000), 0);
  assert.equal(logic.workedPayment(1000, 0, 6000000), 1000);
  assert.equal(logic.workedPayment(100000, 3, 0), 33334);
  assert.equal(logic.workedPayment(1000000, 12, 6000000), 86066);
});

const categories = [{ id: 'c1', path: 'Interest:Mortgage' }];
const form = (patch) => ({
  amount: '250,000',
  first: '2026-02-01',
  years: '30',
  months: '0',
  rate: '6.5',
  payment: '',
  category: '',
  changes: [],
  ...patch,
});

test('the terms dialog checks in order', () => {
  const cases = [
    [{ amount: '0' }, 'The amount borrowed is not an amount'],
    [{ first: '2/30/26' }, 'The first payment date is not a date'],
    [{ years: '50', months: '1' }, 'The term must be 1 month to 50 years'],
    [{ years: '0', months: '0' }, 'The term must be 1 month to 50 years'],
    [{ rate: 'lots' }, 'The rate is not a percentage'],
    [{ payment: '-5' }, 'The payment is not an amount'],
    [{ category: ' Nope ' }, 'No category called  Nope '],
    [{ changes: [{ date: '2027-01-01', rate: '', payment: '', years: '' }] }, 'Each rate change needs a date and a rate'],
    [{ changes: [{ date: '2027-01-01', rate: '5', payment: '0', years: '' }] }, "A rate change's payment is not an amount"],
    [{ changes: [{ date: '2027-01-01', rate: '5', payment: '', years: '51' }] }, "A rate change's new term is years, up to 50"],
  ];
  for (const [patch, message] of cases) {
    assert.deepEqual(logic.readTermsForm(form(patch), 'L', categories, 2, '2026-01-01'), { error: message }, message);
  }
  const read = logic.readTermsForm(
    form({ rate: '3.875%', category: '  Interest:Mortgage ', changes: [{ date: '', rate: '', payment: '', years: '' }, { date: '1/1/27', rate: '5', payment: '', years: '15' }] }),
    'L',
    categories,
    2,
    '2026-01-01',
  );
  assert.deepEqual(read.terms, {
    account_id: 'L',
    original_amount: 25000000,
    first_payment_date: '2026-02-01',
    term_months: 360,
    rate_e6: 3875000,
    payment: null,
    interest_category_id: 'c1',
    rate_changes: [{ date: '2027-01-01', rate_e6: 5000000, payment: null, term_months: 180 }],
  });
});

test('the what-if form checks and reads', () => {
  const empty = logic.emptyWhatIfForm;
  const cases = [
    [{ extra: '-5' }, 'Extra every month is not an amount'],
    [{ extraFrom: 'soon' }, 'The start of the extra payments is not a date'],
    [{ lumps: [{ date: '2026-05-01', amount: '' }] }, 'A one-time payment needs a date and an amount'],
    [{ payoffOn: '13/1/26' }, 'Pay off on is not a date'],
    [{ rate: '5.25' }, 'A new rate needs a rate and a date'],
    [{ rate: '5.25', rateFrom: '2027-01-01', rateYears: '0' }, 'The new term is years, 1 to 50'],
  ];
  for (const [patch, message] of cases) {
    assert.deepEqual(logic.readWhatIfForm({ ...empty, ...patch }, 2, '2026-01-01'), { error: message }, message);
  }
  assert.deepEqual(logic.readWhatIfForm({ ...empty, lumps: [{ date: '', amount: '' }], recast: true }, 2, '2026-01-01'), {
    whatIf: { extra_monthly: 0, extra_from: null, lump_sums: [], recast: true, payoff_on: null, rate_changes: [] },
  });
  assert.deepEqual(logic.readWhatIfForm({ ...empty, extra: '100', rate: '5.25', rateFrom: '2027-01-01', rateYears: '10' }, 2, '2026-01-01').whatIf, {
    extra_monthly: 10000,
    extra_from: null,
    lump_sums: [],
    recast: false,
    payoff_on: null,
    rate_changes: [{ date: '2027-01-01', rate_e6: 5250000, payment: null, term_months: 120 }],
  });
});

test('sooner by', () => {
  assert.equal(logic.soonerBy('2040-06-01', '2038-03-01'), '2y 3m');
  assert.equal(logic.soonerBy('2040-06-01', '2041-06-01'), '-1y 0m');
  assert.equal(logic.soonerBy('2040-06-01', '2040-06-30'), 'same month');
  assert.equal(logic.soonerBy(null, '2040-06-30'), '—');
});

test('the chart maps dates and values onto the plot area', () => {
  const margin = { left: 64, right: 12, top: 10, bottom: 24 };
  const { x, y } = chart.chartScales(['2026-01-01', '2036-01-01'], 1000, 900, 200, margin);
  assert.equal(x(chart.dateMillis('2026-01-01')), 64);
  assert.equal(x(chart.dateMillis('2036-01-01')), 888);
  assert.equal(y(1000), 10);
  assert.equal(y(0), 176);
  const single = chart.chartScales(['2026-01-01'], 0, 900, 200, margin);
  assert.equal(single.y(1), 10); // the top is at least 1
  assert.deepEqual(chart.everyFifthYear(['2024-12-01', '2025-01-01', '2025-02-01', '2030-01-01']), ['2025-01-01', '2030-01-01']);
});
