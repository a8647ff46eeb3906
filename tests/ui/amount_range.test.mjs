// An account whose amounts add up beyond what the ledger can hold, written past the program's
// checks: the sidebar marks it, lists the others with their balances, leaves it out of the net
// worth and says so, and the other registers still open.
// Screenshot: test-artifacts/amount-range-sidebar.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let program;
let browser;
let page;

before(async () => {
  dir = tempDir('tessary-amount-range-');
  const ledger = join(dir.path, 'home.db');
  execFileSync(
    process.env.TESSARY_SEED,
    [
      ledger,
      'Checking=checking',
      'Savings=savings',
      'Salary=income',
      '+Checking|2024-01-05|Employer|Salary|250000',
      '+Savings|2024-01-06||Salary|100000',
      '!Savings|2024-03-01|Salary|5000000000000000000',
      '!Savings|2024-03-02|Salary|5000000000000000000',
    ],
    { encoding: 'utf8' },
  );
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }));
});

after(() => endServedPage({ program, browser, page }, dir));

test('the sidebar marks the account that cannot be added up and keeps the others', async () => {
  const sidebar = page.locator('.sidebar');
  const savings = sidebar.locator('.account-row', { hasText: 'Savings' });
  await savings.locator('.amount-error').waitFor();
  assert.match(await savings.innerText(), /cannot add up/);
  assert.match(
    await savings.locator('.account-main').getAttribute('title'),
    /the amounts of this account add up beyond the range the ledger can hold/,
  );

  const checking = sidebar.locator('.account-row', { hasText: 'Checking' });
  assert.match(await checking.locator('.account-balance').innerText(), /2,500/);
  assert.equal(await checking.locator('.amount-error').count(), 0);

  assert.match(await sidebar.locator('.net-worth').innerText(), /2,500/);
  assert.equal(
    await sidebar.locator('.net-worth-note').innerText(),
    'without Savings: its amounts cannot be added up',
  );
  await page.screenshot({ path: join(artifacts, 'amount-range-sidebar.png') });

  // The other account's register still opens.
  await sidebar.getByText('Checking', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Checking' }).waitFor();
  await page.locator('.register').getByText('Employer').first().waitFor();
});
