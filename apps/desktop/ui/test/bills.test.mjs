// The pure parts of the Bills screens: due tags and counts, the monthly net, the column texts,
// and the date and amount readers. The TypeScript sources are bundled by esbuild for the test.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-bills-'));
after(() => rmSync(out, { recursive: true, force: true }));

async function load(name) {
  const file = join(out, `${name}.mjs`);
  await build({ entryPoints: [join(here, '..', 'src', 'bills', `${name}.ts`)], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
  return import(pathToFileURL(file).href);
}
const logic = await load('logic');
const format = await load('format');

const TODAY = '2024-03-10';
const sched = (fields) => ({ amount: 0, frequency: 'monthly', lead_days: 7, auto_enter: false, legs: [], remaining: null, end_date: null, ...fields });

test('due tags by days until the next date', () => {
  const rows = [
    ['2024-03-08', 7, '2 days overdue', 'overdue'],
    ['2024-03-09', 7, '1 day overdue', 'overdue'],
    ['2024-03-10', 0, 'today', 'due'],
    ['2024-03-11', 7, 'tomorrow', 'due'],
    ['2024-03-17', 7, 'in 7 days', 'due'],
    ['2024-03-18', 7, 'in 8 days', 'later'],
    ['2024-04-10', 7, 'in 31 days', 'later'],
  ];
  for (const [next, lead, text, tone] of rows) {
    assert.deepEqual(logic.dueTag(sched({ next_date: next, lead_days: lead }), TODAY), { text, tone }, next);
  }
});

test('an automatic schedule counts as due only once its day has passed', () => {
  assert.equal(logic.isDue(sched({ next_date: '2024-03-10', lead_days: 0 }), TODAY), true);
  assert.equal(logic.isDue(sched({ next_date: '2024-03-10', auto_enter: true }), TODAY), false);
  assert.equal(logic.isDue(sched({ next_date: '2024-03-09', auto_enter: true }), TODAY), true);
  assert.equal(logic.isDue(sched({ next_date: '2024-03-18' }), TODAY), false);
});

test('monthly net rounds halves upward and ignores unknown words', () => {
  assert.equal(logic.monthlyNet([sched({ amount: -1000, frequency: 'weekly' })]), -4333);
  assert.equal(logic.monthlyNet([sched({ amount: 3, frequency: 'bimonthly' })]), 2);
  assert.equal(logic.monthlyNet([sched({ amount: -3, frequency: 'bimonthly' })]), -1);
  assert.equal(logic.monthlyNet([sched({ amount: 500, frequency: 'daily' }), sched({ amount: 100, frequency: 'once' })]), 0);
});

test('category and ends texts', () => {
  const leg = (account_name, account_kind) => ({ account_id: 'x', account_name, account_kind, amount: 1, memo: null });
  assert.equal(logic.categoryText(sched({ legs: [leg('Housing:Rent', 'expense')] })), 'Housing:Rent');
  assert.equal(logic.categoryText(sched({ legs: [leg('Savings', 'savings')] })), '[Savings]');
  assert.equal(logic.categoryText(sched({ legs: [leg('a', 'expense'), leg('b', 'income')] })), 'Split (2)');
  assert.equal(logic.categoryText(sched({ legs: [] })), '');
  assert.equal(logic.endsText(sched({ remaining: 3 }), format.shortDate), '3 more');
  assert.equal(logic.endsText(sched({ end_date: '2027-12-31' }), format.shortDate), 'until 12/31/27');
  assert.equal(logic.endsText(sched({ frequency: 'once', remaining: 1 }), format.shortDate), '');
  assert.equal(logic.frequencyLabel('halfyearly'), 'Twice a year');
  assert.equal(logic.frequencyLabel('daily'), 'daily');
});

test('typed dates', () => {
  const rows = [
    ['2026-09-15', '2026-09-15'],
    ['9/15/26', '2026-09-15'],
    ['9.15.1970', '1970-09-15'],
    ['9-15', '2024-09-15'],
    ['12/31/69', '2069-12-31'],
    ['12/31/70', '1970-12-31'],
    ['0915', '2024-09-15'],
    ['091526', '2026-09-15'],
    ['09152026', '2026-09-15'],
    ['2/29/23', null],
    ['2/29/24', '2024-02-29'],
    ['13/1/24', null],
    ['9/15/2', null],
    ['soon', null],
  ];
  for (const [typed, want] of rows) assert.equal(format.readDate(typed, TODAY), want, typed);
  assert.equal(format.shortDate('2026-09-15'), '9/15/26');
  assert.equal(format.shortDate('someday'), 'someday');
});

test('typed amounts', () => {
  const rows = [
    ['12.50', 2, 1250],
    ['$1,234.5', 2, 123450],
    ['(5)', 2, -500],
    ['-0.10', 2, -10],
    ['12.340', 2, 1234],
    ['12.345', 2, null],
    ['1000', 0, 1000],
    ['10+2.5', 2, 1250],
    ['3x4', 2, 1200],
    ['(1+1)*2', 2, 400],
    ['1/0', 2, null],
    ['abc', 2, null],
    ['', 2, null],
  ];
  for (const [typed, digits, want] of rows) assert.equal(format.readAmount(typed, digits), want, typed);
});
