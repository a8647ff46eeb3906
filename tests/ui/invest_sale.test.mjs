// The investment editor's security box, in page mode on a seeded ledger: its completion taken by
// Tab from the keyboard, and a sale of a name the account does not hold refused, with only the
// securities the account holds offered, and nothing booked. A sale typed by keys alone books the
// price typed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

let dir;
let served;
let page;
let ids;

before(async () => {
  dir = tempDir('tessary-invest-sale-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(process.env.TESSARY_SEED, [ledger, 'Brokerage=brokerage', 'Checking=checking', '+Brokerage|2024-01-02|Funding|Checking|500000'], {
      encoding: 'utf8',
    }),
  );
  served = await servePage(dir, { TESSARY_DB: ledger });
  page = served.page;
  await page.locator('.sidebar').getByText('Brokerage', { exact: true }).first().click();
  await page.locator('.invest-head h1', { hasText: 'Brokerage' }).waitFor();
});

after(() => endServedPage(served ?? {}, dir, 'invest-sale-end.png'));

const editor = () => page.getByRole('dialog', { name: /investment transaction$/ });
const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');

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

  // A security the ledger knows but the account no longer holds.
  for (const [action, quantity_e8, amount] of [['Buy', 2e8, 2000], ['Sell', 2e8, 2000]]) {
    const input = { id: null, account_id: ids.Brokerage, date: '2024-01-20', action, security: 'ACORN', quantity_e8, price_e6: 10e6, amount, commission: 0 };
    await page.evaluate((i) => window.__tessary.invoke('save_invest_transaction', { input: i }), input);
  }
  await fillTrade('Sell', 'ACM', '5', '100');
  // The security box offers what the account holds, typed or as the whole list.
  const security = editor().getByLabel('Security', { exact: true });
  const suggestions = editor().getByRole('listbox', { name: 'Suggestions' }).getByRole('option');
  const offered = () => suggestions.allInnerTexts();
  await security.fill('A');
  await suggestions.first().waitFor();
  assert.deepEqual(await offered(), ['ACME']);
  await security.fill('ACM');
  await security.press('Alt+ArrowDown');
  await suggestions.first().waitFor();
  assert.deepEqual(await offered(), ['ACME']);
  await security.press('Escape'); // closes the list only; the typed text stays
  assert.equal(await suggestions.count(), 0);
  assert.equal(await security.inputValue(), 'ACM');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().getByText('No ACM held in this account on that date').waitFor();
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
  assert.equal(await page.locator('.holding-row').count(), 1, 'no second security was made');
  assert.equal(await page.locator('.invest-row', { hasText: 'Sell' }).count(), 0);
});

test('Tab takes the security completion and moves on; Backspace takes the completion away', async () => {
  // Keyboard alone: the editor opens on its Action list, a Buy offers every security.
  await page.getByRole('button', { name: 'New transaction' }).focus();
  await page.keyboard.press('Enter');
  await editor().waitFor();
  assert.equal(await focused(), 'Action');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Security');
  const security = editor().getByLabel('Security', { exact: true });

  await page.keyboard.type('ac');
  await editor().locator('.completion-ghost', { hasText: 'acME' }).waitFor();
  await editor().screenshot({ path: join(artifacts, 'invest-security-completion.png') });
  await page.keyboard.press('Tab');
  assert.equal(await security.inputValue(), 'ACME');
  assert.equal(await focused(), 'Shares');

  // The grey rest is what Backspace takes first; Tab then leaves the typed text as it is.
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'Security');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('ACO');
  await editor().locator('.completion-ghost', { hasText: 'ACORN' }).waitFor();
  await page.keyboard.press('Backspace');
  await editor().locator('.completion-ghost').waitFor({ state: 'detached' });
  assert.equal(await security.inputValue(), 'ACO');
  await page.keyboard.press('Backspace');
  assert.equal(await security.inputValue(), 'AC');
  await page.keyboard.type('O');
  await editor().locator('.completion-ghost', { hasText: 'ACORN' }).waitFor();
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Tab');
  assert.equal(await security.inputValue(), 'ACO');
  assert.equal(await focused(), 'Shares');

  // Enter takes the highlighted name and keeps the editor open.
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('acm');
  await editor().locator('.completion-ghost', { hasText: 'acmE' }).waitFor();
  await page.keyboard.press('Enter');
  assert.equal(await security.inputValue(), 'ACME');
  assert.equal(await editor().getByRole('alert').count(), 0, 'nothing was saved or refused');
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
});

test('a sale typed by keys alone keeps its price: Shares, Price, Proceeds, Commission are one Tab apart', async () => {
  await page.getByRole('button', { name: 'New transaction' }).focus();
  await page.keyboard.press('Enter');
  await editor().waitFor();
  await page.keyboard.press('ArrowDown');
  assert.equal(await editor().getByLabel('Action', { exact: true }).inputValue(), 'Sell');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.type('acm');
  await editor().locator('.completion-ghost', { hasText: 'acmE' }).waitFor();
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Shares');
  // The link that fills every share held shows once the holding is known; Tab passes it by.
  await editor().getByRole('button', { name: 'all 10' }).waitFor();
  await page.keyboard.type('4');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Price');
  await page.keyboard.type('162');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Commission');
  await page.keyboard.type('4.95');
  await page.keyboard.press('Enter');
  await editor().waitFor({ state: 'detached' });

  await page.locator('.invest-row', { hasText: 'Sell' }).first().dblclick();
  await editor().waitFor();
  const value = (label) => editor().getByLabel(label, { exact: true }).inputValue();
  assert.deepEqual(
    [await value('Shares'), await value('Price'), await value('Proceeds'), await value('Commission')],
    ['4', '162', '648', '4.95'],
  );
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
});
