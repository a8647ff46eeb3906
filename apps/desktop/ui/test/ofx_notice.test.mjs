// The notice after an OFX import (counts per register, the empty file) and the pick panel's rows
// and register groups for accounts without a register.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-ofx-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'ofxNotice.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'bankfiles', 'ofxNotice.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const { ofxNotice, pickRowText, registerGroups } = await import(pathToFileURL(file).href);

const entry = (over) => ({
  source_account_id: '1234', institution: 'Wells Fargo', mask: '1234', kind: 'checking', currency: 'USD',
  account_id: 'a1', account_name: 'Checking', start: null, end: null, transactions: 0,
  added: 0, cleared: 0, already: 0, removed: 0, ...over,
});

test('ofx notice: the parts of each register, joined', () => {
  const rows = [
    ['no accounts', [], 'No accounts in that file'],
    ['nothing in the file', [entry()], 'Checking: no transactions in the file'],
    ['every count', [entry({ added: 3, cleared: 1, already: 2, removed: 1 })],
     'Checking: 3 to review, 1 matched and cleared, 2 already here, 1 withdrawn by the bank'],
    ['two registers', [entry({ added: 1 }), entry({ account_name: 'Visa', already: 4 })], 'Checking: 1 to review · Visa: 4 already here'],
    ['an account without a register is left to the pick panel',
     [entry({ added: 1 }), entry({ account_id: null, account_name: null, institution: 'Bank', mask: '', kind: 'savings' })],
     'Checking: 1 to review'],
    ['only accounts without a register', [entry({ account_id: null, account_name: null, transactions: 4 })], ''],
  ];
  for (const [name, accounts, want] of rows) assert.equal(ofxNotice(accounts), want, name);
});

test('pick panel: a row names the bank account, its transactions and their span', () => {
  const rows = [
    ['mask and span', entry({ transactions: 12, start: '2024-01-01', end: '2024-01-31T12:00:00Z' }),
     'Wells Fargo ····1234 · checking · 12 transactions, 1/1/24 to 1/31/24'],
    ['one transaction, no mask', entry({ mask: '', transactions: 1, start: '2024-01-01' }), 'Wells Fargo · checking · 1 transaction'],
    ['none', entry({ institution: '', transactions: 0 }), ' ····1234 · checking · 0 transactions'],
  ];
  for (const [name, a, want] of rows) assert.equal(pickRowText(a), want, name);
});

test('pick panel: registers in the account list groups by name, closed ones apart and last', () => {
  const acct = (id, name, group, order, closed = false) => ({ id, name, group, group_order: order, closed });
  const groups = registerGroups([
    acct('1', 'Visa', 'Credit cards', 2),
    acct('2', 'Savings', 'Banking', 1),
    acct('3', 'Checking', 'Banking', 1),
    acct('4', 'Old checking', 'Banking', 1, true),
    acct('5', 'Loose', null, null),
  ]);
  assert.deepEqual(groups.map((g) => [g.title, g.accounts.map((a) => a.name)]), [
    ['Banking', ['Checking', 'Savings']],
    ['Credit cards', ['Visa']],
    ['Other', ['Loose']],
    ['Closed', ['Old checking']],
  ]);
});
