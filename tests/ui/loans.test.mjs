// The loan panel end to end in page mode: terms set up from the panel of a loan register, the
// plan opened, "Extra every month" tried in the what-if card and "Sooner by" read. Screenshots of
// the panel, the terms dialog, the plan and the what-if card go to the test-artifacts folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let program;
let browser;
let page;
let ids;

before(async () => {
  dir = tempDir('tessary-loans-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [ledger, 'Checking=checking', 'Mortgage=loan', 'Mortgage Interest=expense', 'Opening=equity', '+Mortgage|2025-01-01||Opening|-20000000'],
      { encoding: 'utf8' },
    ),
  );
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }, { height: 900 }));
});

after(() => endServedPage({ program, browser, page }, dir));

function shot(name) {
  mkdirSync(artifacts, { recursive: true });
  return page.screenshot({ path: join(artifacts, name), fullPage: true });
}

test('a loan is set up from its panel, planned and tried with an extra payment', async () => {
  await page.locator('.sidebar').getByText('Mortgage', { exact: true }).first().click();
  const panel = page.getByRole('region', { name: 'Loan' });
  await panel.getByText('Loan terms not set.').waitFor();
  await shot('loans-panel-empty.png');
  await panel.getByRole('button', { name: 'Set up loan…' }).click();

  const dialog = page.getByRole('dialog', { name: 'Loan terms' });
  assert.equal(await dialog.getByRole('textbox').first().inputValue(), '200000.00');
  assert.equal(await dialog.getByLabel('Years').inputValue(), '30');
  await dialog.getByLabel('Interest goes to').fill(' Mortgage Interest ');
  await dialog.getByLabel('First payment').fill('2025-02-01');
  await dialog.getByPlaceholder('e.g. 3.875').fill('6.5');
  await dialog.getByLabel('Years').fill('50');
  await dialog.getByLabel('Months').fill('1');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.getByText('The term must be 1 month to 50 years').waitFor();
  await dialog.getByLabel('Years').fill('30');
  await dialog.getByLabel('Months').fill('0');
  await shot('loans-terms-dialog.png');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'detached' });

  const view = await page.evaluate((id) => window.__tessary.invoke('loan_view', { accountId: id }), ids.Mortgage);
  assert.equal(view.terms.rate_e6, 6500000);
  assert.equal(view.terms.interest_category_id, ids['Mortgage Interest']);
  assert.equal(view.plan.rows.length, 360);
  await panel.getByText('Owed now').waitFor();
  await panel.getByText('6.5%').waitFor();
  await shot('loans-panel.png');

  await panel.getByRole('button', { name: 'Plan' }).click();
  const plan = page.getByRole('table', { name: 'Plan' });
  await plan.waitFor();
  assert.ok((await plan.locator('tbody tr').count()) > 300);
  await shot('loans-plan.png');

  await panel.getByRole('button', { name: 'What if' }).click();
  await plan.waitFor({ state: 'detached' });
  await panel.getByLabel('Extra every month').fill('500');
  const sooner = panel.locator('.loan-figure', { hasText: 'Sooner by' }).locator('.loan-value');
  await sooner.waitFor();
  await page.waitForFunction(() => /\dy \d+m/.test(document.querySelector('.whatif-results')?.textContent ?? ''));
  assert.match(await sooner.textContent(), /^\d+y \d+m$/);
  await panel.locator('svg.line-chart').hover();
  await panel.locator('.chart-hover text').waitFor();
  await shot('loans-whatif.png');

  // The form and the open card are remembered across a reload.
  await page.reload();
  await page.locator('.sidebar').getByText('Mortgage', { exact: true }).first().click();
  await page.getByRole('region', { name: 'Loan' }).getByLabel('Extra every month').waitFor();
  assert.equal(await page.getByRole('region', { name: 'Loan' }).getByLabel('Extra every month').inputValue(), '500');
});
