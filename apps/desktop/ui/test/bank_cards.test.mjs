// The set-up cards' texts: the broker's download and file answers, "pull history…" and its
// proposed date, a link's products, and the connection card around a connection file.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-cards-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'cardsLogic.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'online', 'cardsLogic.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const logic = await import(pathToFileURL(file).href);

const result = (fields) => ({
  label: 'ibkr', added: 0, already: 0, older: 0, unmapped: 0, pending_at_bank: 0, error: null, needs_relink: false,
  error_code: null, notice: null, ...fields,
});
const summary = (fields) => ({ links: [], has_keys: false, has_ibkr: false, added: [], ...fields });

test('broker answers: the query named for a download only, the unmapped part only when not zero, errors first', () => {
  const rows = [
    ['download', result({ added: 3, already: 1 }), '987654', 'IBKR query 987654: 3 queued, 1 already here'],
    ['file', result({ added: 3, already: 1 }), null, '3 queued, 1 already here'],
    ['unmapped', result({ added: 2, unmapped: 5 }), null, '2 queued, 0 already here, 5 from accounts without a register'],
    ['error', result({ added: 2, error: 'Set up the IBKR Flex query first' }), '1', 'IBKR: Set up the IBKR Flex query first'],
    ["the client's error is named once", result({ error: 'IBKR: HTTP 500' }), '1', 'IBKR: HTTP 500'],
  ];
  for (const [name, answer, id, want] of rows) assert.equal(logic.ibkrOutcome(answer, id), want, name);
});

test('pull history: the answer, the error, and the date 730 days back', () => {
  assert.equal(
    logic.backfillOutcome('Chase', result({ added: 4, already: 2, unmapped: 1 })),
    'Chase: 4 queued or cleared, 2 already in the register, 1 from accounts without a register',
  );
  assert.equal(logic.backfillOutcome('Chase', result({ error: 'no stored link named Chase' })), 'Chase: no stored link named Chase');
  assert.equal(logic.historyStart(new Date(2026, 11, 18)), '2024-12-18');
  assert.equal(logic.historyStart(new Date(2024, 2, 1)), '2022-03-02', 'across a leap day');
});

test("a link's products: absent or blank means transactions", () => {
  assert.deepEqual(logic.productsOf(null), ['transactions']);
  assert.deepEqual(logic.productsOf(' '), ['transactions']);
  assert.deepEqual(logic.productsOf('transactions, investments'), ['transactions', 'investments']);
});

test('connection passphrase: six characters once trimmed', () => {
  for (const [text, ok] of [['abcde', false], ['      ', false], [' abcde ', false], ['abcdef', true], [' abc def ', true]]) {
    assert.equal(logic.passphraseReady(text), ok, JSON.stringify(text));
  }
});

test('connection card texts: statements tokens ride with their link, plurals, broker and keys', () => {
  const two = summary({ links: ['Chase', 'statements:Chase', 'Wells'], has_ibkr: true });
  assert.equal(logic.connectionTitle(summary()), 'nothing connected here yet');
  assert.equal(logic.connectionTitle(summary({ has_ibkr: true })), '0 bank links · broker set up');
  assert.equal(logic.connectionTitle(summary({ links: ['Chase'] })), '1 bank link');
  assert.equal(
    logic.writtenText('/tmp/c.tessary', two),
    'Written to /tmp/c.tessary: 2 bank links and the broker. Carry it over (AirDrop, a stick), take it in there, then delete the file.',
  );
  assert.equal(logic.peekText(two), "The file holds 2 bank links (Chase, Wells), the broker's query");
  assert.equal(logic.peekText(summary({ links: ['Chase'], has_keys: true })), 'The file holds 1 bank link (Chase) and the Plaid keys');
  assert.equal(logic.peekText(summary({ has_ibkr: true })), "The file holds 0 bank links, the broker's query");
  assert.equal(logic.sharesLinks(two, summary({ links: ['Wells'] })), true);
  assert.equal(logic.sharesLinks(two, summary({ links: ['Other'] })), false);
  const taken = [
    [['Chase', 'statements:Chase'], '1 bank link taken in (Chase). Download to check them.'],
    [[], 'Nothing new: this computer already had those links.'],
    // A file whose only new label is a statements consent says that it came in.
    [['statements:Chase'], 'The statements consent of Chase taken in. Download to check it.'],
    [['statements:Chase', 'statements:Wells'], 'The statements consents of Chase, Wells taken in. Download to check them.'],
  ];
  for (const [added, want] of taken) assert.equal(logic.takenText(summary({ added })), want, added.join());
});
