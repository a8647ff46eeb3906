// The CSV dialog's logic: roles of columns, choosing a role, readiness and the import notice.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-csv-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'csvLogic.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'bankfiles', 'csvLogic.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const {
  roleOf, chooseRole, isReady, csvImportNotice, targetAccounts, fileNameOf, lookLine, columnsSummary, pairingSummary, setPairing,
  optionsSummary, namesExtras, setNamedExtras, previewSummary, importCounts, countLine, problemLine,
} = await import(pathToFileURL(file).href);

const empty = () => ({
  date: null, amount: null, amount_alt: null, debit: null, credit: null, payee: null, memo: null, check: null,
  extras: [], extra_labels: {}, category_col: null, categories: {}, account_col: null, accounts: {}, flip: false, dates: 'auto',
});

test('csv roles: one column per role, amount against money out and in', () => {
  let m = chooseRole(empty(), 0, 'date');
  m = chooseRole(m, 2, 'amount');
  m = chooseRole(m, 3, 'extra');
  m = chooseRole(m, 1, 'extra');
  assert.deepEqual([roleOf(m, 0), roleOf(m, 1), roleOf(m, 2), roleOf(m, 4)], ['date', 'extra', 'amount', 'none']);
  assert.deepEqual(m.extras, [1, 3]);
  assert.equal(isReady(m), true);
  // Date moves to another column; the old one is left without a role.
  m = chooseRole(m, 3, 'date');
  assert.deepEqual([m.date, roleOf(m, 0), m.extras], [3, 'none', [1]]);
  // Money out clears the signed amount and its second column; amount clears money out and in.
  m = chooseRole({ ...m, amount_alt: 5 }, 4, 'debit');
  assert.deepEqual([m.amount, m.amount_alt, m.debit], [null, null, 4]);
  assert.equal(isReady(m), true);
  m = chooseRole(chooseRole(m, 5, 'credit'), 2, 'amount');
  assert.deepEqual([m.amount, m.debit, m.credit], [2, null, null]);
  assert.equal(isReady(chooseRole(m, 3, 'none')), false);
});

test('csv import notice: rows waiting always, the rest when not zero', () => {
  const r = (over) => ({ added: 0, already: 0, replaced: 0, entered: 0, problems: [], ...over });
  assert.equal(csvImportNotice('a.csv', r({})), 'a.csv: 0 rows waiting for review');
  assert.equal(csvImportNotice('a.csv', r({ added: 1 })), 'a.csv: 1 row waiting for review');
  assert.equal(
    csvImportNotice('a.csv', r({ added: 3, replaced: 1, already: 2, problems: [{}, {}] })),
    'a.csv: 3 rows waiting for review · 1 brought back · 2 already taken in · 2 could not be read',
  );
});

test('csv dialog texts: the look line, the section summaries and the count line', () => {
  const look = (over) => ({
    columns: [{ name: 'Date', sample: [], values: [] }, { name: 'Card', sample: [], values: [{ value: 'Visa', rows: 2 }, { value: 'VISA', rows: 1 }, { value: 'Cash', rows: 1 }] }],
    rows: 1234, delimiter: ',', had_header: true, signature: 's', mapping: empty(), remembered: false, from_elsewhere: false, dates_ambiguous: false, ...over,
  });
  const rows = [
    ['new file', look({}), '1,234 rows · 2 columns'],
    ['no header', look({ rows: 1, had_header: false }), '1 row · 2 columns · no header row, so columns are numbered'],
    ['last time', look({ remembered: true }), '1,234 rows · 2 columns · using the mapping from last time'],
    ['elsewhere', look({ remembered: true, from_elsewhere: true }), '1,234 rows · 2 columns · using the mapping saved for this layout under another account'],
  ];
  for (const [name, l, want] of rows) assert.equal(lookLine(l), want, name);

  let m = chooseRole(chooseRole(empty(), 0, 'date'), 1, 'account_col');
  assert.equal(columnsSummary(m, 3), '2 of 3 used: Date, Account');
  assert.equal(columnsSummary(empty(), 3), '0 of 3 used');
  // Visa and VISA share one key, so pairing one pairs both.
  m = { ...m, accounts: setPairing(m.accounts, ' Visa ', 'a1') };
  assert.deepEqual(m.accounts, { visa: 'a1' });
  assert.equal(pairingSummary(m, look({})), '2 of 3 accounts paired');
  assert.deepEqual(setPairing(m.accounts, 'VISA', null), {});

  assert.equal(optionsSummary(empty(), false, false), 'amounts as the file has them');
  assert.equal(optionsSummary({ ...empty(), flip: true, dates: 'auto' }, true, true), 'spending listed as positive · month first · reading it again');
  assert.equal(optionsSummary({ ...empty(), dates: 'dayfirst' }, true, false), 'amounts as the file has them · day first');

  assert.equal(previewSummary(false, null), 'say which column is the date and which the amount');
  assert.equal(previewSummary(true, null), 'reading…');
  assert.equal(previewSummary(true, { entries: [{}], problems: [] }), '1 entry');
  assert.equal(previewSummary(true, { entries: [{}, {}], problems: [{}] }), '2 entries, 1 could not be read');
  // A file taken in before: what is skipped and what is left to enter, read again or not.
  const twelve = { entries: Array(12).fill({}), problems: [], total: 12, already: 12, entered: 5 };
  for (const [name, preview, again, summary, toEnter] of [
    ['all taken in', twelve, false, '12 rows already taken in, 0 to enter', 0],
    ['read again: only the entered ones stay out', twelve, true, '5 rows already taken in, 7 to enter', 7],
    ['one of three', { ...twelve, total: 3, entries: [{}, {}, {}], already: 1, entered: 0 }, false, '1 row already taken in, 2 to enter', 2],
    ['nothing before', { ...twelve, already: 0, entered: 0 }, false, '12 entries', 12],
    ['more rows than the preview holds', { entries: [{}], problems: [], total: 3000, already: 0 }, false, '1 entry', 3000],
  ]) {
    assert.equal(previewSummary(true, preview, again), summary, name);
    assert.equal(importCounts(preview, again).toEnter, toEnter, name);
  }

  const entries = (n, account) => Array.from({ length: n }, () => ({ account }));
  assert.equal(countLine(entries(2, null), null, 25), '2 rows would be entered.');
  assert.equal(countLine(entries(26, null), null, 25), '26 rows would be entered. The first 25 are shown.');
  const byName = (e) => e.account ?? 'Checking';
  assert.equal(countLine([...entries(1, null), ...entries(2, 'Visa')], byName, 25), '3 rows would be entered: 2 to Visa, 1 to Checking.');
  assert.equal(problemLine({ row: 3, column: 'Amount', value: 'abc', what: 'not an amount I can read' }), 'Row 3, Amount: “abc” is not an amount I can read');
});

test('csv extra labels: the switch is on while any label is left, and sets them all', () => {
  const names = ['Date', 'Ref', 'Note'];
  let m = chooseRole(chooseRole(empty(), 1, 'extra'), 2, 'extra');
  assert.equal(namesExtras(m, names), true);
  m = { ...m, extra_labels: { 1: '' } };
  assert.equal(namesExtras(m, names), true);
  m = setNamedExtras(m, names, false);
  assert.deepEqual([m.extra_labels, namesExtras(m, names)], [{ 1: '', 2: '' }, false]);
  assert.deepEqual(setNamedExtras(m, names, true).extra_labels, { 1: 'Ref', 2: 'Note' });
});

test('csv targets and file names', () => {
  const a = (id, kind, closed = false) => ({ id, kind, closed });
  assert.deepEqual(targetAccounts([a('1', 'checking'), a('2', 'expense'), a('3', 'income'), a('4', 'equity'), a('5', 'credit', true), a('6', 'credit')]).map((x) => x.id), ['1', '6']);
  assert.deepEqual(['C:\\Users\\me\\export.csv', '/home/me/x.tsv', 'plain.csv'].map(fileNameOf), ['export.csv', 'x.tsv', 'plain.csv']);
});
