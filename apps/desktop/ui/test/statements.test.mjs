// The pure parts of the statements card: ticks, the review texts, replacing an entry of the same
// file, the filing notice, batches of six, month rows and the short folder.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-statements-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'logic.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'statements', 'logic.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const logic = await import(pathToFileURL(file).href);

const result = (fields) => ({
  name: 'a.pdf', size: 1, sha256: 'aa', bank: null, masks: [], period: null, period_end: null, periods_seen: 0,
  looks_like_statement: false, text_chars: 0, notes: [], account_id: null, account_name: null, matched_by: null,
  already_filed: false, ...fields,
});

test('entries start ticked only when they can be filed', () => {
  const rows = [
    ['proposal, month, wording', result({ account_id: 'a', period: '2026-07', looks_like_statement: true }), null, true],
    ['focused account stands in', result({ period: '2026-07', looks_like_statement: true }), 'f', true],
    ['no wording', result({ account_id: 'a', period: '2026-07' }), null, false],
    ['already filed', result({ account_id: 'a', period: '2026-07', looks_like_statement: true, already_filed: true }), null, false],
    ['short month', result({ account_id: 'a', period: '2026-7', looks_like_statement: true }), null, false],
    ['no account', result({ period: '2026-07', looks_like_statement: true }), null, false],
  ];
  for (const [name, r, focused, ticked] of rows) {
    assert.equal(logic.entryOf({ name: 'a.pdf' }, r, focused).ticked, ticked, name);
  }
  assert.equal(logic.canTick({ account: 'a', month: '2026-7' }), false);
});

test('review texts', () => {
  const rows = [
    [result({ bank: 'Chase', masks: ['1234', '9'], period: '2026-07', period_end: '2026-07-04', periods_seen: 2, notes: ['x', 'y'] }),
      'Chase · ····1234 · 2026-07-04 · 2 periods', 'x; y'],
    [result({ period: '2026-07' }), '2026-07', ''],
    [result({}), '—', ''],
  ];
  for (const [r, text, title] of rows) assert.deepEqual(logic.readFromIt(r), { text, title });
  const status = (fields) => logic.statusText({ result: result(fields) });
  assert.equal(status({ already_filed: true }), 'already filed');
  assert.equal(status({ notes: ['month taken from the file name', 'no account number found in it: pick the account'] }),
    'no account number found in it: pick the account');
  assert.equal(status({}), 'check it is a statement');
  const good = { looks_like_statement: true, period: '2026-07' };
  assert.equal(status({ ...good, matched_by: 'link' }), 'matched by the bank link');
  assert.equal(status({ ...good, matched_by: 'learned' }), 'remembered from an earlier import');
  assert.equal(status({ ...good, matched_by: 'name' }), 'digits in the account name');
  assert.equal(status({ ...good, matched_by: 'other' }), 'other');
  assert.equal(status(good), 'pick the account');
});

test('the same file inspected again replaces its entry', () => {
  const a = logic.entryOf({ name: 'a.pdf' }, result({ sha256: 'a' }), null);
  const b = logic.entryOf({ name: 'b.pdf' }, result({ sha256: 'b' }), null);
  const a2 = logic.entryOf({ name: 'a again.pdf' }, result({ sha256: 'a' }), null);
  assert.deepEqual(logic.mergeEntries([a, b], [a2]).map((e) => e.file.name), ['a again.pdf', 'b.pdf']);
});

test('notices, batches, month rows and the folder', () => {
  assert.equal(logic.filingNotice([{ filed: true }]), '1 statement filed');
  assert.equal(logic.filingNotice([{ filed: true }, { filed: true }, { filed: false }]), '2 statements filed, 1 already there');
  assert.equal(logic.filingNotice([{ filed: false }]), '0 statements filed, 1 already there');
  assert.deepEqual(logic.batches([...Array(12).keys()]).map((b) => b.length), [6, 6]);
  assert.equal(logic.readingText(6, 12), 'Reading 6 of 12 files…');
  const row = (display_name, period) => ({ display_name, period, path: null, opened_at: null, item_label: 'file' });
  assert.deepEqual(logic.monthRows([row('A', '2026-02'), row('A', '2026-01'), row('B', '2026-03')]).map((r) => [r.name, r.months.length]),
    [['A', 2], ['B', 1]]);
  assert.equal(logic.shortFolder('C:\\Users\\ann\\Documents\\S'), '~\\Documents\\S');
  assert.equal(logic.shortFolder('/Users/ann/S'), '~/S');
  assert.equal(logic.shortFolder('/home/ann/S'), '~/S');
  assert.equal(logic.shortFolder('/data/S'), '/data/S');
  assert.ok(!logic.removeQuestion(row('A', '2026-01'), '/s').includes('fetched again'));
  assert.ok(logic.removeQuestion({ ...row('A', '2026-01'), item_label: 'Bank' }, '/s').includes("The bank's copy will not be fetched again."));
});

test('the home tile names one month, or the count and span of several', () => {
  assert.equal(logic.reconcileTileText(['2026-03'], 2026), 'Mar statement to reconcile');
  assert.equal(logic.reconcileTileText(['2025-12'], 2026), 'Dec 2025 statement to reconcile');
  assert.equal(logic.reconcileTileText(['2025-11', '2025-12', '2026-01'], 2026), '3 statements, Nov 2025 to Jan 2026 to reconcile');
  assert.equal(logic.reconcileTileText([], 2026), '');
});

test('the register menu title says what is new, else how many are on file', () => {
  assert.equal(logic.menuTitle(0, []), 'No statements on file for this account yet');
  assert.equal(logic.menuTitle(3, ['2026-06']), 'New statement not opened yet: 2026-06. Time to reconcile?');
  assert.equal(logic.menuTitle(3, ['2026-06', '2026-05']), 'New statements not opened yet: 2026-06, 2026-05. Time to reconcile?');
  assert.equal(logic.menuTitle(1, []), '1 statement on file');
  assert.equal(logic.menuTitle(2, []), '2 statements on file');
});

test('statements stopped arriving: enabled, mapped links whose newest month is over two months back', () => {
  const link = (fields) => ({ source: 'plaid', item_label: 'Bank', source_account_id: 'acc-1', name: 'Checking',
    account_id: 'a1', enabled: true, ...fields });
  const row = (period, fields = {}) => ({ statement_id: period, item_label: 'Bank', source_account_id: 'acc-1',
    account_name: 'Checking', account_mask: null, account_id: 'a1', display_name: 'Checking', period, path: null,
    downloaded_at: null, opened_at: null, error: null, ...fields });
  const today = new Date(2026, 6, 15); // 15 July 2026: the limit is May
  assert.equal(logic.twoMonthsBefore(today), '2026-05');
  assert.equal(logic.twoMonthsBefore(new Date(2026, 1, 28)), '2025-12');
  const cases = [
    ['three months back is listed', [link()], [row('2026-03'), row('2026-04')], null, [['Checking', 'Bank', '2026-04']]],
    ['two months back is not', [link()], [row('2026-05')], null, []],
    ['last month is not', [link()], [row('2026-04'), row('2026-06')], null, []],
    ['no rows at all: nothing stopped', [link()], [], null, []],
    ['disabled link', [link({ enabled: false })], [row('2026-01')], null, []],
    ['link without a ledger account', [link({ account_id: null })], [row('2026-01')], null, []],
    ['rows of another item do not count', [link()], [row('2026-06', { item_label: 'Other' }), row('2026-01')], null,
      [['Checking', 'Bank', '2026-01']]],
    ['rows of another account do not count', [link()], [row('2026-06', { source_account_id: 'acc-2' }), row('2026-01')],
      null, [['Checking', 'Bank', '2026-01']]],
    ['focused on another account', [link()], [row('2026-01')], 'a2', []],
    ['focused on this account', [link()], [row('2026-01')], 'a1', [['Checking', 'Bank', '2026-01']]],
  ];
  for (const [name, links, rows, focused, want] of cases) {
    const got = logic.stoppedArriving(links, rows, today, focused).map((s) => [s.name, s.item_label, s.last]);
    assert.deepEqual(got, want, name);
  }
  const two = [{ name: 'A', item_label: 'Bank', last: '2026-01' }, { name: 'B', item_label: 'Bank', last: '2026-02' },
    { name: 'C', item_label: 'Card', last: '2026-01' }];
  assert.deepEqual(logic.consentItems(two), ['Bank', 'Card']);
});
