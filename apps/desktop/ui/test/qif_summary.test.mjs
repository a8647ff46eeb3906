// The summary after a QIF import: the counts summed over files, the short and long forms of the
// first line, the bank-download line, the grouped investment line and the exchange lines.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-qif-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'summary.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'qif', 'summary.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const { summaryLines, exchangeRateLine } = await import(pathToFileURL(file).href);

const result = (over) => ({
  file: 'a.qif', already_imported: false, transactions_added: 0, transfers_merged: 0, duplicates_skipped: 0,
  queued_for_review: 0, bank_file: false, accounts_created: [], investment_skipped: 0,
  investment_skipped_lines: [], added_by_account: [], warnings: [], exchange_lines: [], ...over,
});

test('qif summary: one line per kind of news', () => {
  const rows = [
    ['nothing new', [result({ bank_file: true })], [], ['No new transactions found.', 'Read as a bank download (no categories or reconciled rows).']],
    ['counts by account, largest first, summed over files',
     [result({ transactions_added: 3, added_by_account: [['Card', 1], ['Checking', 2]], accounts_created: ['Checking'] }),
      result({ transactions_added: 1, added_by_account: [['Card', 1]], transfers_merged: 1 })],
     [],
     ['4 new transactions added: Card 2, Checking 2.', 'New account: Checking.', '1 transfer paired with the other account.']],
    ['more than three accounts',
     [result({ transactions_added: 4, added_by_account: [['A', 1], ['B', 1], ['C', 1], ['D', 1]], accounts_created: ['A', 'B', 'C', 'D'] })],
     [],
     ['4 new transactions added in 4 accounts.', '4 accounts created.']],
    ['review queue, skips, files seen before, foreign answers',
     [result({ queued_for_review: 2, duplicates_skipped: 1, bank_file: true }), result({ already_imported: true, bank_file: null })],
     [{ accounts: ['Euro', 'Travel'], currency: 'EUR' }, { accounts: ['Checking'], currency: 'USD' }],
     ['No new transactions found.', '2 accounts in EUR.',
      '2 look like entries already in the ledger: waiting in the review queue, to take, skip, or treat as new.',
      '1 already waiting there, skipped.', 'Read as a bank download (no categories or reconciled rows).',
      '1 file was imported before, skipped.']],
  ];
  for (const [name, results, answers, want] of rows) {
    assert.deepEqual(summaryLines(results, answers, 'USD'), want, name);
  }
});

test('qif summary: investment entries are grouped with their years', () => {
  const lines = ['3/5/24 Brokerage: Reprice Acme, 10 shares', '3/6/99 Brokerage: Reprice Acme', '1/2/24 IRA: Grant', 'odd line'];
  const got = summaryLines([result({ investment_skipped: 4, investment_skipped_lines: lines })], [], 'USD');
  assert.equal(got.at(-1), '4 investment entries left out, an action Tessary does not record: Brokerage, Reprice ×2 (1999-2024); IRA, Grant (2024); odd line.');
});

test('qif summary: exchange lines follow an empty line, the first twenty shown', () => {
  const exchange = Array.from({ length: 22 }, (_, i) => `2024-01-${String(i + 1).padStart(2, '0')}: A / B (1.00)`);
  const got = summaryLines([result({ exchange_lines: exchange })], [], 'USD');
  const start = got.indexOf('');
  assert.equal(got[start + 1], '22 Currency Exchange lines were made up to balance entries whose two sides did not agree:');
  assert.equal(got.length - start - 2, 21);
  assert.equal(got.at(-1), '…and 2 more.');
});

test('qif summary: grants of two centuries form one group with a year range', () => {
  const lines = ['1/5/99 Brokerage: Grant', '3/2/03 Brokerage: Grant'];
  const got = summaryLines([result({ investment_skipped: 2, investment_skipped_lines: lines })], [], 'USD');
  assert.equal(got.at(-1), '2 investment entries left out, an action Tessary does not record: Brokerage, Grant ×2 (1999-2003).');
});

test('qif summary: twenty-five exchange lines show twenty and say how many more', () => {
  const exchange = Array.from({ length: 25 }, (_, i) => `2024-02-${String(i + 1).padStart(2, '0')}: A / B (1.00)`);
  const got = summaryLines([result({ exchange_lines: exchange })], [], 'USD');
  assert.equal(got.filter((l) => l.startsWith('2024-02-')).length, 20);
  assert.equal(got.at(-1), '…and 5 more.');
});

test('qif summary: results without the optional fields count as zero', () => {
  const bare = result({ transactions_added: 1 });
  delete bare.queued_for_review;
  delete bare.added_by_account;
  delete bare.exchange_lines;
  assert.deepEqual(summaryLines([bare], [], 'USD'), ['1 new transaction added.']);
});

test('qif summary: the exchange-rate line', () => {
  const rows = [
    ['the call failed', { error: 'no network' }, 'Exchange rates failed (no network); foreign amounts count 1:1 until Update now gets them.'],
    ['some currencies failed', { result: { updates: [{ currency: 'EUR', error: 'timeout' }, { currency: 'GBP', error: null }, { currency: 'CHF', error: '404' }] } },
     'Exchange rates failed (EUR: timeout; CHF: 404); foreign amounts count 1:1 until Update now gets them.'],
    ['rates missing', { result: { updates: [{ currency: 'EUR' }], revaluation: { missing_rate: 3 } } }, '3 foreign entries have no exchange rate yet.'],
    ['all well', { result: { updates: [], revaluation: { missing_rate: 0 } } }, null],
  ];
  for (const [name, outcome, want] of rows) assert.equal(exchangeRateLine(outcome), want, name);
});
