// The register's column logic under Node's runner: width clamping, reading stored widths and
// hidden lists that may be damaged, hiding and showing, the grid template, "Fit columns", and the
// per-account storage keys. The TypeScript module is bundled with the page's own esbuild first.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, beforeEach, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let columns;
const column = (key) => columns.COLUMNS.find((c) => c.key === key);

/** A local storage of plain strings, as the browser's keeps them. */
class MemoryStorage {
  items = new Map();
  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }
  setItem(key, value) {
    this.items.set(key, String(value));
  }
  removeItem(key) {
    this.items.delete(key);
  }
}

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-columns-');
  const out = join(dir.path, 'columns.mjs');
  await build({ entryPoints: [join(uiDir, 'src/register/columns.ts')], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
  columns = await import(pathToFileURL(out).href);
  dir.remove();
});

beforeEach(() => {
  globalThis.window = { localStorage: new MemoryStorage() };
});

test('a width is rounded and kept within its column limits', () => {
  const cases = [
    // column, asked, drawn
    ['category', 300, 300],
    ['category', 89, 90], // below the least
    ['category', 90, 90],
    ['category', 420, 420],
    ['category', 421, 420], // above the most
    ['category', 250.5, 251],
    ['category', -40, 90],
    ['category', Number.NaN, 220], // not a number: the first width
    ['category', Number.POSITIVE_INFINITY, 220],
    ['status', 10, 36],
    ['memo', 5000, 800],
  ];
  for (const [key, asked, drawn] of cases) {
    assert.equal(columns.clampWidth(column(key), asked), drawn, `clampWidth(${key}, ${asked})`);
  }
});

test('stored widths and hidden lists are read defensively', () => {
  assert.deepEqual(columns.cleanWidths({ payee: 300, category: 9999, memo: 'wide', icon: 40, date: null }), {
    payee: 300,
    category: 420,
  });
  for (const damaged of [null, 'x', 42, [120, 200]]) {
    assert.deepEqual(columns.cleanWidths(damaged), {}, `cleanWidths(${JSON.stringify(damaged)})`);
  }

  const hidden = (raw) => [...columns.cleanHidden(raw)].sort();
  assert.deepEqual(hidden(['memo', 'num', 'nope', 7, 'memo']), ['memo', 'num']);
  assert.deepEqual(hidden({ memo: true }), []);
  assert.deepEqual(hidden(null), []);
  // A list hiding everything would leave nothing to right-click: read as hiding none.
  assert.deepEqual(hidden(columns.COLUMNS.map((c) => c.key)), []);
});

test('columns hide and show, but the last shown column stays', () => {
  let hidden = new Set();
  hidden = columns.toggleHidden(hidden, 'memo');
  assert.deepEqual([...hidden], ['memo']);
  hidden = columns.toggleHidden(hidden, 'memo');
  assert.deepEqual([...hidden], []);

  const allButDate = new Set(columns.COLUMNS.map((c) => c.key).filter((k) => k !== 'date'));
  const after = columns.toggleHidden(allButDate, 'date');
  assert.ok(!after.has('date'), 'the only shown column cannot be hidden');
  assert.notEqual(after, allButDate, 'a new set, the old one untouched');
  assert.deepEqual(columns.shownColumns(allButDate).map((c) => c.key), ['date']);
});

test('the grid template lists the shown columns with the payee and memo flexing, and their least sum', () => {
  const hidden = new Set(['num', 'payee_icon', 'status', 'deposit']);
  const shown = columns.shownColumns(hidden);
  assert.deepEqual(shown.map((c) => c.key), ['date', 'payee', 'category', 'memo', 'amount', 'balance']);
  // Sized columns keep their widths; the amount and the balance, never sized, may narrow.
  assert.equal(
    columns.gridTemplate(shown, { payee: 300, memo: 200, category: 5000 }),
    '100px minmax(90px, 300px) 420px minmax(200px, 1fr) minmax(80px, 112px) minmax(90px, 124px)',
  );
  assert.equal(columns.gridMinWidth(shown, { payee: 300, memo: 200, category: 5000 }), 100 + 90 + 420 + 200 + 80 + 90);
  // Nothing sized: every column can come down to its least, so a small window needs no sideways scroll.
  const all = columns.shownColumns(new Set());
  assert.equal(
    columns.gridTemplate(all, {}),
    '100px minmax(40px, 60px) minmax(34px, 40px) minmax(90px, 260px) minmax(90px, 220px) minmax(80px, 1fr) minmax(36px, 40px) ' +
      'minmax(80px, 112px) minmax(80px, 112px) minmax(90px, 124px)',
  );
  assert.equal(columns.gridMinWidth(all, {}), 100 + 40 + 34 + 90 + 90 + 80 + 36 + 80 + 80 + 90);
});

test('"Fit columns" sizes the shown columns only, within their limits', () => {
  const texts = { payee: ['Corner Shop', 'A very long payee name from the bank statement'], memo: ['x'.repeat(500)] };
  const fitted = columns.fitWidths({ memo: 333 }, new Set(['memo']), (key) => texts[key] ?? []);
  assert.equal(fitted.memo, 333, 'a hidden column keeps its width');
  assert.equal(fitted.payee, Math.ceil(46 * 7.5) + 16);
  assert.equal(fitted.num, Math.ceil(5 * 7.5) + 16, 'an empty column is as wide as its heading and sort mark');
  assert.equal(fitted.date, 100, 'the heading alone is short; the least width holds');
  assert.equal(fitted.payee_icon, Math.ceil(4 * 7.5) + 16, 'the Icon heading does not sort, so it needs no room for the mark');

  const unhidden = columns.fitWidths({}, new Set(), (key) => texts[key] ?? []);
  assert.equal(unhidden.memo, 800, 'a shown column is capped at its most width');

  // A list too narrow for the long texts: the text columns give back the excess, the amounts and
  // the balance keep their fitted widths, and nothing goes below its least.
  const all = columns.shownColumns(new Set());
  const narrow = columns.fitWidths({}, new Set(), (key) => texts[key] ?? [], 900);
  const total = all.reduce((sum, c) => sum + columns.widthOf(c, narrow), 0);
  assert.ok(total <= 900 && total >= 890, `fitted into 900 px: ${total}`);
  for (const key of ['amount', 'deposit', 'balance', 'date']) assert.equal(narrow[key], unhidden[key], key);
  for (const c of all) assert.ok(narrow[c.key] >= c.least, `${c.key} at least ${c.least}`);
  // Narrower than the fitted headings: every column gives way, down to its least.
  const least = all.reduce((sum, c) => sum + c.least, 0);
  const tight = columns.fitWidths({}, new Set(), (key) => texts[key] ?? [], least + 10);
  assert.ok(all.reduce((sum, c) => sum + columns.widthOf(c, tight), 0) <= least + 10);
  const tooNarrow = columns.fitWidths({}, new Set(), (key) => texts[key] ?? [], 100);
  for (const c of all) assert.equal(tooNarrow[c.key], c.least, `${c.key} stops at its least`);
});

test('widths are stored once for every account, hidden columns per account', () => {
  const storage = window.localStorage;
  columns.storeWidths({ payee: 310 });
  assert.equal(storage.getItem('tessary.register.cols'), '{"payee":310}');
  assert.deepEqual(columns.loadWidths(), { payee: 310 });

  columns.storeHidden('acct-1', new Set(['memo', 'num']));
  assert.deepEqual(JSON.parse(storage.getItem('tessary.register.cols.hidden.acct-1')), ['memo', 'num']);
  assert.deepEqual([...columns.loadHidden('acct-1')].sort(), ['memo', 'num']);
  assert.deepEqual([...columns.loadHidden('acct-2')], [], 'another account shows every column');

  columns.storeHidden('acct-1', new Set());
  assert.equal(storage.getItem('tessary.register.cols.hidden.acct-1'), null, 'showing everything removes the key');

  storage.setItem('tessary.register.cols', '{not json');
  assert.deepEqual(columns.loadWidths(), {}, 'an unreadable value falls back to the first widths');
});
