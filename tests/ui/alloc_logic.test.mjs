// The asset-mix block's pure page logic under Node's runner: the three-share rules, the band
// hint, the guess description, the title summary, the grouped moves and the home tile's text.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let logic;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-alloc-logic-');
  const out = join(dir.path, 'logic.mjs');
  await build({ entryPoints: [join(uiDir, 'src/alloc/logic.ts')], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
  logic = await import(pathToFileURL(out).href);
  dir.remove();
});

test('three shares stay at 100 together', () => {
  const rows = [
    // name, shares before, field, typed, texts after, note
    ['stocks past what bonds leave', { stocks: '50', bonds: '40', cash: '10' }, 'stocks', '70',
      { stocks: '60', bonds: '40', cash: '0' }, "Stocks and bonds can't add up to more than 100%. Stocks set to 60."],
    ['cash past what stocks leave', { stocks: '80', bonds: '10', cash: '10' }, 'cash', '30',
      { stocks: '80', bonds: '0', cash: '20' }, "Stocks and cash can't add up to more than 100%. Cash set to 20."],
    ['bonds past what stocks leave', { stocks: '80', bonds: '10', cash: '10' }, 'bonds', '25',
      { stocks: '80', bonds: '20', cash: '0' }, "Stocks and bonds can't add up to more than 100%. Bonds set to 20."],
    ['within the limit, cash follows', { stocks: '60', bonds: '35', cash: '5' }, 'bonds', '30',
      { stocks: '60', bonds: '30', cash: '10' }, null],
    ['only digits and dots stay', { stocks: '60', bonds: '35', cash: '5' }, 'stocks', '5a5%',
      { stocks: '55', bonds: '35', cash: '10' }, null],
    ['cash typed, bonds follow', { stocks: '60', bonds: '35', cash: '5' }, 'cash', '12.5',
      { stocks: '60', bonds: '27.5', cash: '12.5' }, null],
  ];
  for (const [name, before, field, typed, texts, note] of rows) {
    assert.deepEqual(logic.typeShare(before, field, typed), { texts, note }, name);
  }
  assert.deepEqual(logic.savedShares({ stocks: '60.004', bonds: '39.996', cash: '' }), { stocks_bps: 6000, bonds_bps: 4000, cash_bps: 0 });
  assert.equal(logic.savedShares({ stocks: '60', bonds: '41', cash: '0' }), null);
});

test('percent fields read blank and junk as 0', () => {
  for (const [text, n] of [['', 0], ['12.345', 12.35], ['-5', 0], ['x', 0], ['Infinity', 0], [' 7 ', 7]]) {
    assert.equal(logic.readPercent(text), n, text);
  }
});

test('the band hint', () => {
  assert.equal(logic.bandHint('0', 500, 6000), ' (0: at any difference)');
  assert.equal(logic.bandHint('5', 500, 6000), ' (stocks: no moves between 55% and 65%)');
  assert.equal(logic.bandHint('', 1000, 9500), ' (stocks: no moves between 85% and 100%)');  // blank: the stored band
  assert.equal(logic.bandHint('x', 500, 10000), '');
  assert.equal(logic.bandHint('5', 500, 0), '');
});

test('mix kinds and guess descriptions', () => {
  const mix = (s, b, c, o) => ({ stocks_bps: s, bonds_bps: b, cash_bps: c, other_bps: o });
  assert.equal(logic.mixKind(mix(0, 10000, 0, 0)), 'bonds');
  assert.equal(logic.guessDescription(mix(0, 10000, 0, 0)), 'Bonds');
  assert.equal(logic.mixKind(mix(6000, 4000, 0, 0)), 'mixed');
  assert.equal(logic.guessDescription(mix(6000, 4000, 0, 0)), '60% stocks, 40% bonds');
});

const cls = (c, value, pct, target, gap) => ({ class: c, value, pct_bps: pct, target_bps: target, target_value: 0, gap });
const view = (patch) => ({
  home_currency: 'USD', total: 100000, age: null,
  target: { mode: 'age', age_rule: 110, stocks_bps: 6000, bonds_bps: 3500, cash_bps: 500, band_bps: 500, include_bank: false },
  target_mix: { stocks_bps: 6000, bonds_bps: 3500, cash_bps: 500, other_bps: 0 },
  classes: [cls('stocks', 72000, 7200, 6000, -12000), cls('bonds', 28000, 2800, 3500, 7000), cls('cash', 0, 0, 500, 500), cls('other', 0, 0, 0, 0)],
  lines: [], cash: [],
  moves: [
    { sell: true, class: 'stocks', amount: 12000, account_id: 'a', account_name: 'IRA', sheltered: true, security_id: 's', security_name: 'Stock Fund' },
    { sell: false, class: 'bonds', amount: 12000, account_id: 'a', account_name: 'IRA', sheltered: true, security_id: null, security_name: null },
  ],
  within_band: false, unpriced: 0,
  ...patch,
});

test('the title summary and the off-target tile', () => {
  assert.equal(logic.titleSummary(view({})), 'stocks 72% · bonds 28% · target 60/35/5 · off by 12 points');
  assert.equal(logic.titleSummary(view({ within_band: true })), 'stocks 72% · bonds 28% · target 60/35/5 · on target');
  assert.equal(logic.titleSummary(view({ total: 0 })), null);
  assert.equal(logic.offTargetText(view({})), 'Stocks 72%, target 60% · 2 moves suggested');
  assert.equal(logic.offTargetText(view({ moves: view({}).moves.slice(0, 1) })), 'Stocks 72%, target 60% · 1 move suggested');
  assert.equal(logic.offTargetText(view({ moves: [] })), 'Stocks 72%, target 60%');
  assert.equal(logic.offTargetText(view({ within_band: true })), null);
  assert.equal(logic.offTargetText(view({ total: 0 })), null);
});

test('moves grouped by account and their verbs', () => {
  const moves = [
    { sell: true, class: 'cash', amount: 1, account_id: 'b', account_name: 'B', sheltered: false, security_id: null, security_name: null },
    { sell: true, class: 'stocks', amount: 1, account_id: 'a', account_name: 'A', sheltered: true, security_id: null, security_name: null },
    { sell: false, class: 'cash', amount: 1, account_id: 'b', account_name: 'B', sheltered: false, security_id: null, security_name: null },
  ];
  const groups = logic.moveGroups(moves);
  assert.deepEqual(groups.map((g) => [g.account_id, g.moves.length]), [['b', 2], ['a', 1]]);
  assert.deepEqual(moves.map(logic.moveVerb), ['Use', 'Sell', 'Keep as cash']);
  assert.equal(logic.moveVerb({ ...moves[1], sell: false }), 'Buy');
});

test('the donut centre total', () => {
  for (const [total, text] of [[95012, '$950'], [4512300, '$45k'], [123456789, '$1.23M'], [1234567890, '$12.3M'], [-4512300, '-$45k']]) {
    assert.equal(logic.shortTotal(total, '$'), text, String(total));
  }
});
