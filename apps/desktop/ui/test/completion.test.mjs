// The completing boxes' pure part: the highlighted suggestion, its grey rest, what a fixed list
// offers for a text and the highlight's moves. The TypeScript source is bundled by esbuild.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-completion-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'completion.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'lib', 'completion.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const c = await import(pathToFileURL(file).href);

test('the highlighted suggestion and its grey completion', () => {
  const names = ['Corner Cafe', 'Corner Shop', 'corner'];
  assert.equal(c.highlightedSuggestion('CORNER', names), 2, 'equal ignoring case wins');
  assert.equal(c.highlightedSuggestion('Cor', names), 0, 'else the first');
  assert.equal(c.highlightedSuggestion('x', []), -1);
  assert.equal(c.completionRest('corner s', 'Corner Shop'), 'hop');
  assert.equal(c.completionRest('Corner Shop', 'Corner Shop'), '');
  assert.equal(c.completionRest('Shop', 'Corner Shop'), '', 'a name not beginning with the text shows no rest');
  assert.equal(c.completionRest('', 'Corner Shop'), '');
  assert.equal(c.completionRest('Cor', undefined), '', 'no highlight, no rest');
});

test('a fixed list offers the names the text begins, in its own order', () => {
  const names = ['Acme Corp', 'Beta Fund', 'acorn', 'ACME'];
  const rows = [
    // typed, expected
    ['ac', ['Acme Corp', 'acorn', 'ACME']],
    ['ACME', ['Acme Corp', 'ACME']],
    ['Acme C', ['Acme Corp']],
    ['', names],
    ['corp', []], // inside a name is not a beginning
    [' Beta', []], // a blank typed first is part of the text
  ];
  for (const [typed, expected] of rows) assert.deepEqual(c.namesBeginningWith(typed, names), expected, JSON.stringify(typed));
});

test('Up and Down move the highlight round the list', () => {
  const rows = [
    // name, chosen, step, count, expected
    ['down from none to the first', -1, 1, 3, 0],
    ['up from none to the last', -1, -1, 3, 2],
    ['down past the last wraps', 2, 1, 3, 0],
    ['up past the first wraps', 0, -1, 3, 2],
    ['an empty list highlights nothing', 0, 1, 0, -1],
  ];
  for (const [name, chosen, step, count, expected] of rows) assert.equal(c.movedHighlight(chosen, step, count), expected, name);
});
