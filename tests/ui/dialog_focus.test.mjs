// The in-page dialogs from the keyboard alone, in page mode on a seeded ledger: the Delete
// confirmation takes the focus and keeps it (Tab goes round its buttons, keys do not reach the
// register), Escape keeps the entry and Enter deletes it, the focus going back to the register each
// time; a result message closes with Enter or Escape; the path box is focused when it opens and
// its OK with an empty path says what is missing.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { endServedPage, serveSeededRegister, tempDir } from './support.mjs';

let dir;
let served;
let page;

before(async () => {
  dir = tempDir('tessary-dialog-focus-');
  const seed = ['Checking=checking', 'Groceries=expense', '+Checking|2024-01-05|Corner Shop|Groceries|-1250',
    '+Checking|2024-01-10|Acme Market|Groceries|-4000', '+Checking|2024-01-15|Fuel Stop|Groceries|-3000'];
  served = await serveSeededRegister(dir, seed, 'Checking', 'Fuel Stop', { width: 1000, height: 600 });
  page = served.page;
});

after(() => endServedPage(served ?? {}, dir, 'dialog-focus-end.png'));

const focused = () =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e) return null;
    return e.getAttribute('aria-label') ?? (e.tagName === 'BUTTON' ? e.textContent.trim() : e.className || e.tagName);
  });
const dialog = () => page.getByRole('dialog');
const cursorText = () => page.evaluate(() => document.querySelector('.register-row.cursor')?.textContent ?? '');

test('the Delete confirmation keeps the keys, Escape keeps the entry and Enter deletes it', async () => {
  await page.locator('.register-list').focus();
  await page.keyboard.press('Home');
  await page.waitForFunction(() => /Fuel Stop/.test(document.querySelector('.register-row.cursor')?.textContent ?? ''));

  await page.keyboard.press('Delete');
  await dialog().getByText('Delete this transaction?').waitFor();
  assert.equal(await focused(), 'Delete');
  // Tab goes round the two buttons; the arrows and letters do not move the register behind.
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Keep');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Delete');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'Keep');
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowDown');
  assert.match(await cursorText(), /Fuel Stop/);

  await page.keyboard.press('Escape');
  await dialog().waitFor({ state: 'detached' });
  assert.equal(await focused(), 'register-list');
  assert.equal(await page.locator('.register-row', { hasText: 'Fuel Stop' }).count(), 1);

  await page.keyboard.press('Delete');
  await dialog().getByText('Delete this transaction?').waitFor();
  await page.keyboard.press('Enter');
  await dialog().waitFor({ state: 'detached' });
  await page.locator('.register-row', { hasText: 'Fuel Stop' }).waitFor({ state: 'detached' });
  assert.equal(await focused(), 'register-list');
});

test('a message closes with Enter or Escape and a path box says what is missing', async () => {
  await page.locator('.register-list').focus();
  for (const key of ['Enter', 'Escape']) {
    const closed = page.evaluate(() => window.__tessary.dialogs.message('3 transactions entered.', { title: 'Import finished' }));
    await dialog().getByText('Import finished').waitFor();
    assert.equal(await focused(), 'OK');
    await page.keyboard.press(key);
    await closed;
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await focused(), 'register-list', `after ${key}`);
  }

  const picked = page.evaluate(() => window.__tessary.dialogs.pickPath('open', { title: 'A QIF file' }));
  await dialog().getByText('A QIF file').waitFor();
  assert.equal(await focused(), 'INPUT');
  await page.keyboard.press('Enter');
  await dialog().getByRole('alert').getByText("Type the file's path first.").waitFor();
  await page.keyboard.type('/tmp/x.qif');
  assert.equal(await dialog().getByRole('alert').count(), 0);
  await page.keyboard.press('Enter');
  assert.equal(await picked, '/tmp/x.qif');
  assert.equal(await focused(), 'register-list');
});
