// The notice after an OFX import: counts per register, the empty file, and unlinked accounts.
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
const { ofxNotice } = await import(pathToFileURL(file).href);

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
    ['an unlinked account', [entry({ added: 1 }), entry({ account_id: null, account_name: null, institution: 'Bank', mask: '', kind: 'savings' })],
     'Checking: 1 to review · Bank · savings: not linked to a register yet'],
  ];
  for (const [name, accounts, want] of rows) assert.equal(ofxNotice(accounts), want, name);
});
