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
const { roleOf, chooseRole, isReady, csvImportNotice } = await import(pathToFileURL(file).href);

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
