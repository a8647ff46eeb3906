// The payee-icon page logic under Node's runner: the listing keyed by payee name for the register
// and the reconcile list, and the same-shop question's wording.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let icons;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-icons-logic-');
  const out = join(dir.path, 'icons.mjs');
  await build({ entryPoints: [join(uiDir, 'src/lib/payeeIconKeys.ts')], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
  icons = await import(pathToFileURL(out).href);
});

const row = (payee, logo = 'iVBORw0KGgo=', id = payee) => ({ payee_id: id, payee, name: null, logo_b64: logo, mime: null, color: null });

test('the listing is keyed by the trimmed, lower-cased payee name', () => {
  const cases = [
    // name, listing, looked-up name, payee id found (null: none)
    ['trimmed and lower-cased', [row('  Corner Shop ', undefined, 'p1')], 'corner shop', 'p1'],
    ['a row name with other case', [row('COSTCO GAS')], '  costco gas', 'COSTCO GAS'],
    ['the later of two equal keys wins', [row('Shop', undefined, 'p1'), row('shop', undefined, 'p2')], 'SHOP', 'p2'],
    ['a row without a logo is left out', [row('Shop', null)], 'Shop', null],
    ['an empty logo is left out', [row('Shop', '')], 'Shop', null],
    ['a row without a payee name is left out', [{ payee_id: 'p', payee: null, logo_b64: 'x' }], '', null],
    ['not a list gives nothing', { p1: row('Shop') }, 'Shop', null],
    ['nothing loaded gives nothing', null, 'Shop', null],
  ];
  for (const [name, listing, lookedUp, found] of cases) {
    const byName = icons.iconsByName(listing);
    assert.equal(byName.get(icons.iconKey(lookedUp))?.payee_id ?? null, found, name);
  }
});

test('the same-shop question counts the other payees', () => {
  const cases = [
    [1, 'Use the same icon for 1 other payee of this shop?'],
    [2, 'Use the same icon for 2 other payees of this shop?'],
    [12, 'Use the same icon for 12 other payees of this shop?'],
  ];
  for (const [count, text] of cases) assert.equal(icons.sameShopQuestion(count), text);
});
