// The investment editor's sale of a name the account does not hold, in page mode on a seeded
// ledger: it is refused with the securities the account holds, and nothing is booked.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { endServedPage, servePage, tempDir } from './support.mjs';

let dir;
let served;
let page;

before(async () => {
  dir = tempDir('tessary-invest-sale-');
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Brokerage=brokerage', 'Checking=checking', '+Brokerage|2024-01-02|Funding|Checking|500000'], {
    encoding: 'utf8',
  });
  served = await servePage(dir, { TESSARY_DB: ledger });
  page = served.page;
  await page.locator('.sidebar').getByText('Brokerage', { exact: true }).first().click();
  await page.locator('.invest-head h1', { hasText: 'Brokerage' }).waitFor();
});

after(() => endServedPage(served ?? {}, dir, 'invest-sale-end.png'));

const editor = () => page.getByRole('dialog', { name: /investment transaction$/ });

async function fillTrade(action, security, shares, price) {
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().waitFor();
  await editor().getByLabel('Action', { exact: true }).selectOption(action);
  await editor().getByLabel('Date', { exact: true }).fill('2024-02-01');
  await editor().getByLabel('Security', { exact: true }).fill(security);
  await editor().getByLabel('Shares', { exact: true }).fill(shares);
  await editor().getByLabel('Price', { exact: true }).fill(price);
  await editor().getByLabel('Price', { exact: true }).blur();
}

test('a sale of a half-typed name is refused and only held securities are offered', async () => {
  await fillTrade('Buy', 'ACME', '10', '100');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
  await page.locator('.holding-row', { hasText: 'ACME' }).waitFor();

  await fillTrade('Sell', 'ACM', '5', '100');
  // The security field offers what the account holds.
  assert.deepEqual(await editor().locator('#invest-securities option').evaluateAll((o) => o.map((e) => e.value)), ['ACME']);
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().getByText('No ACM held in this account on that date').waitFor();
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
  assert.equal(await page.locator('.holding-row').count(), 1, 'no second security was made');
  assert.equal(await page.locator('.invest-row', { hasText: 'Sell' }).count(), 0);
});
