// The pure rules of the price and rate views: period dates, when the security chart fetches,
// trade marks, the ticker's percent lines, thinning, the rate note, the sidebar's rate text, and
// the texts and rules of "Update now". The TypeScript sources are bundled by esbuild for the test.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-market-'));
after(() => rmSync(out, { recursive: true, force: true }));
const load = async (entry) => {
  const file = join(out, entry.replace(/\W/g, '_') + '.mjs');
  await build({ entryPoints: [join(here, '..', 'src', entry)], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
  return import(pathToFileURL(file).href);
};
const period = await load('market/period.ts');
const logic = await load('market/logic.ts');
const fetched = await load('market/fetched.ts');

test('periods turn into from and to dates, a missing day running on into the next month', () => {
  const cases = [
    ['1m on 31 March (not leap)', '1m', {}, '2025-03-31', '2025-03-03', '2025-03-31'],
    ['1m on 31 March (leap)', '1m', {}, '2024-03-31', '2024-03-02', '2024-03-31'],
    ['3m', '3m', {}, '2024-06-15', '2024-03-15', '2024-06-15'],
    ['ytd', 'ytd', {}, '2024-06-15', '2024-01-01', '2024-06-15'],
    ['1y', '1y', {}, '2024-06-15', '2023-06-15', '2024-06-15'],
    ['1y from 29 February', '1y', {}, '2024-02-29', '2023-03-01', '2024-02-29'],
    ['5y across a year end', '5y', {}, '2024-01-10', '2019-01-10', '2024-01-10'],
    ['max', 'max', {}, '2024-06-15', '1970-01-01', '2024-06-15'],
    ['Dates, both empty', 'custom', { from: '', to: '' }, '2024-06-15', '2023-06-15', '2024-06-15'],
    ['Dates, both set', 'custom', { from: '2020-01-01', to: '2020-12-31' }, '2024-06-15', '2020-01-01', '2020-12-31'],
  ];
  for (const [name, range, custom, today, from, to] of cases) {
    assert.deepEqual(period.periodDates(range, { from: '', to: '', ...custom }, today), { from, to }, name);
  }
  assert.equal(period.knownPeriod('2y'), '2y');
  assert.equal(period.knownPeriod('10y'), '1y');
  assert.equal(period.knownPeriod(5), '1y');
  assert.equal(period.acceptedDate('1900-01-01'), '1900-01-01');
  assert.equal(period.acceptedDate('2100-12-31'), '2100-12-31');
  assert.equal(period.acceptedDate('1899-12-31'), null);
  assert.equal(period.acceptedDate('2101-01-01'), null);
  assert.equal(period.acceptedDate(null), null);
});

test('the fetched ranges forget one symbol of a security, or all of its keys, and nothing of another', () => {
  const keys = ['s1|VTI|a|b', 's1|VTI|c|d', 's1|VTSAX|a|b', 's10|VTI|a|b', 's2|VTI|a|b'];
  const left = (forget) => {
    for (const key of keys) fetched.noteFetched(key);
    forget();
    const kept = keys.filter((k) => fetched.fetchedRanges().has(k));
    for (const key of keys) fetched.forgetFetched(key.split('|')[0]);
    return kept;
  };
  assert.deepEqual(left(() => fetched.forgetFetched('s1', 'VTI')), ['s1|VTSAX|a|b', 's10|VTI|a|b', 's2|VTI|a|b']);
  assert.deepEqual(left(() => fetched.forgetFetched('s1')), ['s10|VTI|a|b', 's2|VTI|a|b']);
  assert.deepEqual(left(() => fetched.forgetFetched('s1', 'VT')), keys, 'a symbol is matched whole');
});

test('the security chart fetches when fewer than 0.6 × the expected prices came back, once per key', () => {
  // 1y: 366 days × 5/7 ≈ 261 expected, so 157 is the line.
  const yearly = logic.expectedCount('1y', '2023-06-15', '2024-06-15');
  assert.ok(Math.abs(yearly - 261.4) < 0.1);
  assert.equal(logic.expectedCount('max', '1970-01-01', '2024-06-15'), 250);
  assert.equal(logic.expectedCount('custom', '2024-06-15', '2024-06-15'), 5 / 7, 'at least one day');
  assert.equal(logic.expectedCount('custom', '1900-01-01', '2100-01-01'), (10950 * 5) / 7, 'at most 10950 days');
  const key = logic.fetchKey('s1', 'VTI', '2023-06-15', '2024-06-15');
  assert.equal(key, 's1|VTI|2023-06-15|2024-06-15');
  const cases = [
    ['30 prices in a year', 30, yearly, 'VTI', new Set(), true],
    ['160 prices in a year', 160, yearly, 'VTI', new Set(), false],
    ['max with 149 prices', 149, 250, 'VTI', new Set(), true],
    ['max with 150 prices', 150, 250, 'VTI', new Set(), false],
    ['no symbol', 0, yearly, null, new Set(), false],
    ['asked before', 30, yearly, 'VTI', new Set([key]), false],
  ];
  for (const [name, count, expected, symbol, fetched, want] of cases) {
    assert.equal(logic.shouldFetch(count, expected, symbol, key, fetched), want, name);
  }
});

test('Treasury symbols are recognised without regard to case', () => {
  const cases = [['912828ZQ6', true], [' 912828zq6 ', true], ['IBOND 2024-5', true], ['ibond-2024-11', true], ['VTI', false], ['91282', false], ['912828ZQ6X', false], [null, false]];
  for (const [symbol, want] of cases) assert.equal(logic.isTreasurySymbol(symbol), want, String(symbol));
});

test('trades become buy, sell and split marks with their labels', () => {
  const cases = [
    [{ date: '2024-03-05', action: 'Buy', quantity_e8: 5e8, price_e6: 10_500_000 }, 'buy', 1050, 'Buy 5 @ 10.50 · 2024-03-05'],
    [{ date: '2024-03-06', action: null, quantity_e8: -2.5e8, price_e6: 12_345_600 }, 'sell', 1235, 'Sell 2.5 @ 12.3456 · 2024-03-06'],
    [{ date: '2024-03-07', action: 'ReinvDiv', quantity_e8: 123456, price_e6: 1_000_000 }, 'buy', 100, 'ReinvDiv 0.0012 @ 1.00 · 2024-03-07'],
    [{ date: '2024-04-01', action: 'StkSplit', quantity_e8: 10e8, price_e6: null }, 'split', null, 'Stock split: +10 shares · 2024-04-01'],
    [{ date: '2024-04-02', action: 'StkSplit', quantity_e8: -3e8, price_e6: null }, 'split', null, 'Stock split: -3 shares · 2024-04-02'],
  ];
  for (const [trade, kind, value, label] of cases) {
    assert.deepEqual(logic.tradeMark(trade), { kind, date: trade.date, value, label }, label);
  }
});

test('the texts of the security chart', () => {
  assert.equal(logic.forgottenNote(1), '1 fetched price forgotten');
  assert.equal(logic.forgottenNote(0), '0 fetched prices forgotten');
  assert.equal(logic.proxyNote('ESZ23', 'ES=F'), 'ESZ23 is no longer quoted; showing the continuous ES=F contract for these dates.');
  assert.match(logic.forgetText('Acme', 'ACME'), /^Forget the prices fetched for "Acme"\?\n\n.*under the ticker it has now \(ACME\)\.$/);
  assert.match(logic.forgetText('Acme', null), /it has now\.$/);
  assert.equal(logic.signedPercent(0), '+0.0%');
  assert.equal(logic.signedPercent(-0.74), '-0.7%');
  assert.equal(logic.changePercent(0, 5), null);
  assert.equal(logic.shortSpan('2024-01-01', '2024-04-30'), true);
  assert.equal(logic.shortSpan('2024-01-01', '2024-05-01'), false);
});

test('the ticker against a comparison starts both lines at the later first date, in basis points', () => {
  const p = (date, price) => ({ date, price_e6: price * 1e6 });
  const symbol = [p('2024-01-01', 100), p('2024-01-02', 110), p('2024-01-03', 121), p('2024-01-05', 99)];
  const against = [p('2024-01-02', 50), p('2024-01-04', 51)];
  const lines = logic.compareLines(symbol, against);
  assert.deepEqual(lines.symbol, [
    { date: '2024-01-02', value: 0 },
    { date: '2024-01-03', value: 1000 },
    { date: '2024-01-05', value: -1000 },
  ]);
  // 2024-01-03 takes the comparison's close of 01-02; 01-05 its close of 01-04.
  assert.deepEqual(lines.against, [
    { date: '2024-01-02', value: 0 },
    { date: '2024-01-03', value: 0 },
    { date: '2024-01-05', value: 200 },
  ]);
  assert.equal(logic.basisPoints(5, 0), 0, 'a first close of 0 gives 0');
  assert.deepEqual(logic.compareLines(symbol, []), { symbol: [], against: [] });
  assert.equal(logic.percentLabel(150), '+1.5%');
  assert.equal(logic.percentLabel(-70), '-0.7%');
  assert.equal(logic.percentLabel(0), '+0.0%');
  assert.equal(logic.storedSymbol('  vti '), 'VTI');
});

test('rate points are thinned to every k-th and the last', () => {
  const points = Array.from({ length: 2000 }, (_, i) => i);
  const thin = logic.thinPoints(points);
  assert.equal(thin[1], 3, 'k = 3');
  assert.equal(thin[thin.length - 1], 1999);
  assert.equal(thin.length, 668);
  assert.deepEqual(logic.thinPoints(Array.from({ length: 900 }, (_, i) => i)).length, 900);
  assert.deepEqual(logic.thinPoints([7, 8, 9]), [7, 8, 9]);
  assert.deepEqual(logic.thinPoints([]), []);
  const even = logic.thinPoints(Array.from({ length: 1801 }, (_, i) => i));
  assert.equal(even[even.length - 1], 1800, 'a last point that is already kept is not added twice');
  assert.equal(even.filter((v) => v === 1800).length, 1);
});

test('the rate note line and the rate gain sentence', () => {
  const cases = [
    [0.9, 0.95, 'Up 5.6% since 1/2/24 (€0.900): the EUR weakened, so what you keep in it is worth less in USD.'],
    [0.95, 0.9, 'Down 5.3% since 1/2/24 (€0.950): the EUR strengthened, so what you keep in it is worth more in USD.'],
    [0.9, 0.9, 'Unchanged since 1/2/24 (€0.900).'],
  ];
  for (const [first, last, want] of cases) {
    assert.equal(logic.rateNote({ date: '2024-01-02', rate: first }, { rate: last }, 'EUR', '€', 'USD'), want);
  }
  assert.deepEqual(logic.gainSentence(1200, 'EUR'), [' Over this range the rate added ', ' to your EUR accounts.']);
  assert.deepEqual(logic.gainSentence(-5, 'EUR'), [' Over this range the rate took ', ' from your EUR accounts.']);
  assert.equal(logic.gainSentence(0, 'EUR'), null);
  assert.equal(logic.gainSentence(null, 'EUR'), null);
});

test('the sidebar rate text, with a rate of 0 or below counting as none', () => {
  const cases = [
    [151.2345, '$1 = ¥151.2'],
    [100, '$1 = ¥100.0'],
    [0.91234, '$1 = ¥0.912'],
    [null, 'JPY: no rate'],
    [0, 'JPY: no rate'],
    [-1.5, 'JPY: no rate'],
  ];
  for (const [rate, want] of cases) assert.equal(logic.sidebarRateText('$', '¥', 'JPY', rate), want, String(rate));
});

test('the rates text of an update', () => {
  const u = (fields) => ({ currency: 'EUR', days_added: 0, backfilled: false, source: 'ECB', from: null, error: null, ...fields });
  const rev = (touched) => ({ transactions_touched: touched, missing_rate: 0 });
  const cases = [
    ['failures only', { updates: [u({ error: 'timed out' }), u({ currency: 'GBP', error: 'HTTP 500' }), u({ currency: 'ILS', backfilled: true, days_added: 900, source: 'BOI' })], revaluation: rev(3) },
      'rates: EUR failed (timed out); GBP failed (HTTP 500)'],
    ['history loaded', { updates: [u({ backfilled: true, days_added: 1500, from: '2020-03-05' }), u({ currency: 'ILS', backfilled: true, days_added: 12, source: 'BOI' })], revaluation: rev(1234) },
      'rates: EUR history loaded from the ECB (1,500 days back to 3/5/20); ILS history loaded from the Bank of Israel (12 days), 1,234 transactions revalued'],
    ['backfill that added nothing', { updates: [u({ backfilled: true, days_added: 0 })], revaluation: rev(0) }, 'rates: up to date'],
    ['one new day', { updates: [u({ days_added: 1 })], revaluation: rev(0) }, 'rates: 1 new day'],
    ['new days revalued', { updates: [u({ days_added: 2 }), u({ currency: 'GBP', days_added: 1 })], revaluation: rev(7) }, 'rates: 3 new days, 7 transactions revalued'],
  ];
  for (const [name, answer, want] of cases) assert.equal(logic.ratesText(answer), want, name);
});

test('the prices text names at most five securities without a quote', () => {
  const ok = { security: 'Fine', symbol: 'FINE', error: null };
  const bad = (i) => ({ security: `Sec ${i}`, symbol: i === 3 ? '' : `S${i}`, error: 'no quote' });
  assert.equal(logic.pricesText([ok, ok]), 'prices: 2 updated');
  assert.equal(logic.pricesText([ok, bad(1), bad(3)]), 'prices: 1 updated (2 no quote: S1, Sec 3)');
  assert.equal(
    logic.pricesText([ok, ...[1, 2, 3, 4, 5, 6, 7].map(bad)]),
    'prices: 1 updated (7 no quote: S1, S2, Sec 3, S4, S5 and 2 more)',
  );
  assert.equal(logic.seconds(200), ' (1 s)');
  assert.equal(logic.seconds(2600), ' (3 s)');
});

test('the banks text from sample answers', () => {
  const cases = [
    ['nothing new', {}, logic.statementsPart({ downloaded: 0 }, null), 'banks: nothing new'],
    ['counts and statements', { new: 4, cleared: 2, items: [{ label: 'A', unmapped: 1 }, { label: 'B', unmapped: 2 }] }, logic.statementsPart({ downloaded: 2 }, null),
      'banks: 4 new, 2 cleared, 3 from accounts without a register, 2 new statements'],
    ['statement errors', { unsure: 1 }, logic.statementsPart({ downloaded: 1, errors: ['first', 'second', 'third'] }, null),
      'banks: 1 unsure, 1 new statement, statements: first (+2)'],
    ['statements failed', { new: 1 }, logic.statementsPart(null, 'not built'), 'banks: 1 new, statements failed: not built'],
    ['failed items and notices', { items: [{ label: 'Chase', error: 'x', needs_relink: true }, { label: 'Ally', error: 'y' }, { label: 'C', notice: 'New account found' }] }, '',
      'banks: nothing new; Chase needs re-linking, Ally failed; New account found'],
  ];
  for (const [name, sync, statements, want] of cases) assert.equal(logic.banksText(sync, statements), want, name);
});

test('what applies, rates due, the tooltip, the items and the summary', () => {
  assert.equal(logic.banksApply(null), false);
  assert.equal(logic.banksApply({ available: false, ibkr: true }), false);
  assert.equal(logic.banksApply({ available: true, items: [{ linked: false }] }), false);
  assert.equal(logic.banksApply({ available: true, items: [{ linked: true }] }), true);
  assert.equal(logic.banksApply({ available: true, simplefin: true }), true);
  for (const [status, want] of [
    [null, false],
    [{ plaid_keys: true, items: [{ source: 'plaid', linked: true }] }, true],
    [{ plaid_keys: false, items: [{ source: 'plaid', linked: true }] }, false],
    [{ plaid_keys: true, items: [{ source: 'plaid', linked: false }] }, false],
    [{ plaid_keys: true, items: [{ source: 'simplefin', linked: true }, { source: 'ibkr', linked: true }] }, false],
  ]) {
    assert.equal(logic.statementsApply(status), want, JSON.stringify(status));
  }
  assert.equal(logic.pricesApply([{ symbol: null, price_symbol: 'X' }]), true);
  assert.equal(logic.pricesApply([{ symbol: null, price_symbol: null }]), false);
  assert.equal(logic.pricesApply(null), false);

  const now = new Date('2024-06-15T00:30:00Z');
  assert.equal(logic.utcYesterday(now), '2024-06-14');
  const cases = [
    ['no rates', false, [], false],
    ['current', false, [{ as_of: '2024-06-14' }, { as_of: '2024-06-15' }], false],
    ['forced', true, [{ as_of: '2024-06-14' }], true],
    ['one old', false, [{ as_of: '2024-06-14' }, { as_of: '2024-06-13' }], true],
    ['one missing', false, [{ as_of: null }], true],
  ];
  for (const [name, forced, rates, want] of cases) assert.equal(logic.ratesDue(forced, rates, now), want, name);

  assert.equal(logic.updateTooltip({ banks: true, rates: true, prices: true }),
    "Update now: new bank transactions and statements, today's exchange rates and today's security prices. Tessary also does this when it opens.");
  assert.equal(logic.updateTooltip({ banks: false, rates: true, prices: true }),
    "Update now: today's exchange rates and today's security prices. Tessary also does this when it opens.");
  assert.equal(logic.updateTooltip({ banks: false, rates: false, prices: true }), "Update now: today's security prices. Tessary also does this when it opens.");
  assert.equal(logic.updateTooltip({ banks: false, rates: false, prices: false }), 'Update now: nothing to update yet (no bank links, other currencies or securities)');

  assert.deepEqual(logic.progressItems({ banks: false, rates: true, prices: true }, false), [
    { key: 'rates', label: 'Rates', text: 'Rates: already current' },
    { key: 'prices', label: 'Prices', text: null },
  ]);
  assert.deepEqual(logic.progressItems({ banks: true, rates: false, prices: false }, false), [{ key: 'banks', label: 'Banks', text: null }]);
  assert.equal(
    logic.updateSummary({ banks: 'banks: nothing new (1 s)', rates: 'rates: already current', prices: 'prices: 2 updated (1 s)' }, 3),
    'Banks: nothing new (1 s) · Rates: already current · Prices: 2 updated (1 s), 3 more after the banks',
  );
  assert.equal(logic.updateSummary({ banks: null, rates: null, prices: 'prices: 1 updated (1 s)' }, 0), 'Prices: 1 updated (1 s)');
});
