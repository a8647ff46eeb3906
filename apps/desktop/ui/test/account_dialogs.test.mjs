// The opening balance boxes of "Account settings": what they read as, what stops a save and when
// a reconciled entry is about to change. The TypeScript source is bundled by esbuild for the test.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-dialogs-'));
after(() => rmSync(out, { recursive: true, force: true }));

const file = join(out, 'opening.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'dialogs', 'opening.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const { readOpening } = await import(pathToFileURL(file).href);

const stored = { transaction_id: 't1', amount: 50000, date: '2024-01-02', reconciled: true };
const none = { transaction_id: null, amount: 0, date: null, reconciled: false };

test('opening boxes: problems stop the save and send nothing', () => {
  const rows = [
    // name, info, amount text, date text, owed, expected problem, changed
    ['unchanged', stored, '500.00', '1/2/24', false, null, false],
    ['new amount', stored, '600', '1/2/24', false, null, true],
    ['new date', stored, '500', '2024-02-01', false, null, true],
    ['blank amount removes', stored, '', '1/2/24', false, null, true],
    ['amount that does not read', stored, '12abc', '1/2/24', false, 'Opening balance is not a number', false],
    ['date that does not read', stored, '500', '13/45/24', false, 'Enter the opening date as M/D/YY', false],
    ['date that does not read, no entry yet', none, '10', 'soon', false, 'Enter the opening date as M/D/YY', false],
    ['blank date books today', none, '10', '', false, null, true],
    ['nothing typed, nothing stored', none, '', '', false, null, false],
  ];
  for (const [name, info, amount, date, owed, problem, changed] of rows) {
    const read = readOpening(info, amount, date, owed, 2);
    assert.equal(read.problem, problem, name);
    assert.equal(read.changed, changed, name);
  }
});

test('opening boxes: money owed is booked negative, and a blank date is none', () => {
  const read = readOpening(none, '250.5', ' ', true, 2);
  assert.equal(read.amount, -25050);
  assert.equal(read.date, null);
  assert.equal(readOpening(none, '-250.5', '', true, 2).amount, -25050);
  assert.equal(readOpening(none, '-250.5', '', false, 2).amount, -25050);
});

test('opening boxes: a reconciled entry warns only while it would change', () => {
  const warning = 'The opening balance entry is reconciled; changing it changes a reconciled balance.';
  assert.equal(readOpening(stored, '500', '1/2/24', false, 2).warning, null);
  assert.equal(readOpening(stored, '501', '1/2/24', false, 2).warning, warning);
  assert.equal(readOpening({ ...stored, reconciled: false }, '501', '1/2/24', false, 2).warning, null);
  // Before the stored entry has arrived nothing counts as changed.
  assert.equal(readOpening(null, '501', '1/2/24', false, 2).changed, false);
});
