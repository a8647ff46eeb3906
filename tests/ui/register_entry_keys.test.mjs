// The register's entry row from the keyboard alone, in page mode on a seeded ledger: Escape hands
// the keys back to the register (Ctrl+N and the arrows work at once), Tab takes the Payee box's
// grey completion as Enter does, and "--Split--" typed into the Category box opens the split
// without a first line made of its own letters; an impossible date left by Tab keeps its text.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { endServedPage, serveSeededRegister, tempDir } from './support.mjs';

let dir;
let served;
let page;

before(async () => {
  dir = tempDir('tessary-entry-keys-');
  const seed = ['Checking=checking', 'Groceries=expense', '+Checking|2024-01-05|Green Grocer|Groceries|-1250',
    '+Checking|2024-01-10|Acme Market|Groceries|-4000'];
  served = await serveSeededRegister(dir, seed, 'Checking', 'Acme Market', { width: 1000, height: 600 });
  page = served.page;
});

after(() => endServedPage(served ?? {}, dir, 'register-entry-keys-end.png'));

const editor = () => page.getByRole('form', { name: 'Transaction editor' });
const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e?.getAttribute('aria-label') ?? e?.className ?? e?.tagName;
  });
const cursorText = () => page.evaluate(() => document.querySelector('.register-row.cursor')?.textContent ?? '');

async function openNewEntry() {
  await page.keyboard.press('Control+n');
  await editor().waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Date');
}

test('Escape in the entry row gives the keys back to the register', async () => {
  await page.locator('.register-list').focus();
  await openNewEntry();
  await page.keyboard.type('1/2/24');
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
  assert.equal(await focused(), 'register-list');

  // Ctrl+N straight away, and after a second Escape the arrows move the cursor.
  await openNewEntry();
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
  await page.keyboard.press('Home');
  const first = await cursorText();
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction((before) => (document.querySelector('.register-row.cursor')?.textContent ?? '') !== before, first);
  assert.equal(await focused(), 'register-list');
});

test('Tab takes the payee completion and "--Split--" typed opens an empty first line', async () => {
  await page.locator('.register-list').focus();
  await openNewEntry();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Payee');
  await page.keyboard.type('Gre');
  await page.locator('.completion-ghost', { hasText: 'Green Grocer' }).waitFor();
  await page.keyboard.press('Tab');
  assert.equal(await editor().getByLabel('Payee').inputValue(), 'Green Grocer');
  assert.equal(await focused(), 'Category');
  // The pick fills from the payee's last entry, as Enter's does.
  await page.waitForFunction(() => document.querySelector('input.ed-category')?.value === 'Groceries');

  await page.keyboard.press('Control+a');
  await page.keyboard.type('--Split--');
  const line = editor().getByLabel('Line 1 category');
  await line.waitFor();
  assert.equal(await line.inputValue(), '');
  assert.equal(await editor().getByLabel('Category', { exact: true }).inputValue(), '--Split--');
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
});

test('an impossible date left by Tab stays as typed and the save gives the reason', async () => {
  await page.locator('.register-list').focus();
  await openNewEntry();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('2024-13-45');
  await page.keyboard.press('Tab');
  assert.equal(await editor().getByLabel('Date').inputValue(), '2024-13-45');
  await editor().getByLabel('Payment').fill('5');
  await page.keyboard.press('Enter');
  const error = editor().getByRole('alert');
  await error.waitFor();
  assert.match(await error.textContent(), /input is out of range/);
  assert.doesNotMatch(await error.textContent(), /Date should look like/);
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
});
