// The register's "In {home}" chip of an account in another currency writes the worth at home with
// the home currency's decimals: none for a yen home, two for a dollar home.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { endServedPage, seedLedger, servePage, tempDir } from './support.mjs';

test('the "In {home}" chip uses the home currency\'s decimals', async () => {
  const rows = [
    // name, seed, account shown, chip label, chip value
    [
      'a yen home, a dollar account of -10.05 at 0.0067 dollars a yen',
      ['@home=JPY', 'Wallet=cash:USD', 'Trips=expense:USD', '+Wallet|2024-03-01|Taxi|Trips|-1005', '@rate=USD:6700000:2024-01-01'],
      'Wallet',
      'In JPY',
      '\u22121,500',
    ],
    [
      'a dollar home, a yen account of -1,500 at 150 yen a dollar',
      ['Yen Wallet=cash:JPY', 'Yen Trips=expense:JPY', '+Yen Wallet|2024-03-01|Taxi|Yen Trips|-1500', '@rate=JPY:150000000000:2024-01-01'],
      'Yen Wallet',
      'In USD',
      '\u221210.00',
    ],
  ];
  for (const [name, seed, account, label, value] of rows) {
    const dir = tempDir('tessary-home-chip-');
    const ledger = join(dir.path, 'ledger.db');
    const ids = seedLedger(ledger, seed);
    const served = await servePage(dir, { TESSARY_DB: ledger });
    try {
      const { page } = served;
      await page.locator(`.account-row[data-account-id="${ids[account]}"] .account-main`).click();
      const chip = page.locator(`.register-head .chip[data-chip="${label}"]`);
      await chip.waitFor();
      assert.equal(await chip.locator('.chip-value').innerText(), value, name);
    } finally {
      await endServedPage(served, dir);
    }
  }
});
