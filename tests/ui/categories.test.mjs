// The Categories and Payees screens and the text fix dialog end to end, in page mode on a small
// ledger: rename and merge a category and a payee through the screens, then read the ledger back
// through the commands. Screenshots of both screens go to test-artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let program;
let browser;
let page;
let fixFile;

before(async () => {
  dir = tempDir('tessary-categories-');
  const ledger = join(dir.path, 'home.db');
  fixFile = join(dir.path, 'fixes.json');
  execFileSync(process.env.TESSARY_UI_LEDGER, [ledger, fixFile]);
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }, { width: 1200, height: 800 }));
});

after(() => endServedPage({ program, browser, page }, dir));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const row = (list, name) => page.locator(`ul[aria-label="${list}"] li`, { hasText: new RegExp(`^${name}`) });

test('a category is renamed and merged through the Categories screen', async () => {
  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menuitem', { name: 'Categories…' }).click();
  await page.getByText('3 expense · 1 income').waitFor();

  await row('Categories', 'Takeaway').click();
  await page.getByRole('button', { name: 'Rename' }).click();
  await page.getByLabel('New name').fill('Takeout');
  await page.locator('.pane').getByRole('button', { name: 'Rename' }).click();
  await page.getByText('Renamed Food:Takeaway to Takeout').waitFor();

  await row('Categories', 'Meals').click();
  await page.getByRole('button', { name: 'Merge into…' }).click();
  await page.getByPlaceholder('Pick a category').fill('food');
  await page.getByText('Moves 1 entry (1 transactions) from Meals to Food, then removes Meals.').waitFor();
  assert.deepEqual(await page.locator('.merge-sentence b').allTextContents(), ['1'], 'the count alone is bold');
  await page.locator('.pane').getByRole('button', { name: 'Merge' }).click();
  await page.getByText('Merged Meals into Food: 1 entries moved').waitFor();
  await page.locator('.tree-detail h2', { hasText: /^Food$/ }).waitFor();
  await page.screenshot({ path: join(artifacts, 'categories.png') });

  // The filter keeps each match's ancestors; the kind toggle shows the other kind.
  const names = () => page.locator('ul[aria-label="Categories"] li .row-name').allTextContents();
  await page.getByPlaceholder('Find a category').fill(' TAKE ');
  assert.deepEqual(await names(), ['Food', 'Takeout']);
  await page.getByPlaceholder('Find a category').fill('nothing like it');
  await page.getByText('No categories match.').waitFor();
  await page.getByPlaceholder('Find a category').fill('');
  await page.getByRole('button', { name: 'Income', exact: true }).click();
  assert.deepEqual(await names(), ['Salary']);
  await page.getByRole('button', { name: 'Expense', exact: true }).click();

  const list = await call('categories_list');
  assert.deepEqual(
    list.map((c) => [c.path, c.postings]),
    [['Food', 3], ['Food:Takeout', 1], ['Salary', 0]],
  );
  const backups = join(dir.path, 'backups');
  assert.ok(existsSync(backups), 'the merge wrote its safety copy beside the ledger');
});

test('a payee is renamed and merged through the Payees screen', async () => {
  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menuitem', { name: 'Payees…' }).click();
  await page.getByText('4 payees · 1 unused').waitFor();

  await row('Payees', 'Corner Cafe').click();
  await page.getByRole('button', { name: 'Rename' }).click();
  await page.getByLabel('New name').fill('Corner Café');
  await page.locator('.pane').getByRole('button', { name: 'Rename' }).click();
  await page.getByText('Renamed to Corner Café').waitFor();

  await row('Payees', 'Harbor Mkt').click();
  await page.getByRole('button', { name: 'Merge…' }).click();
  await page.getByLabel('Name to keep').fill('harbor market');
  await page.getByText('(a payee already)').waitFor();
  await page.locator('.pane').getByRole('button', { name: 'Merge' }).click();
  await page.getByText('1 payee merged into harbor market: 2 entries renamed').waitFor();
  await page.locator('.tree-detail h2', { hasText: 'Harbor Market' }).waitFor();
  await page.getByText('also known as Harbor Mkt').waitFor();
  await page.screenshot({ path: join(artifacts, 'payees.png') });

  const names = () => page.locator('ul[aria-label="Payees"] li .row-name').allTextContents();
  await page.getByLabel('Unused only').check();
  assert.deepEqual(await names(), ['Never Used']);
  await page.getByLabel('Unused only').uncheck();

  const list = await call('payees_list');
  assert.deepEqual(
    list.map((p) => [p.name, p.entries, p.aliases]),
    [['Corner Café', 1, ['Corner Cafe']], ['Harbor Market', 3, ['Harbor Mkt']], ['Never Used', 0, []]],
  );
  assert.equal(list[1].usual_category, 'Food');
  assert.equal(list[0].usual_category, 'Food:Takeout');
});

test('a text fix file is checked and applied from its dialog', async () => {
  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menuitem', { name: 'Apply a text fix file…' }).click();
  await page.getByLabel('File path').fill(fixFile);
  await page.getByRole('button', { name: 'OK', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Text fixes' });
  await dialog.getByText('1 of 1 changes will be made.').waitFor();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  await dialog.getByText(/^Done: 1 changes made\./).waitFor();
  await dialog.getByText(/Backup: .*home-\d{4}-\d{2}-\d{2}-\d{4}-before-text-fixes\.db/).waitFor();
  await dialog.getByRole('button', { name: 'Close' }).click();

  const again = await call('text_fixes_check', { path: fixFile });
  assert.equal(again.already, 1);
  assert.equal(again.to_apply, 0);
});
