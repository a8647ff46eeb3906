// The register as a careful user meets it, in page mode on a seeded ledger: the editor's Tab order
// and starting field, a saved entry found again at its place, the remembered row and account kept
// over changes and reloads, Ctrl+N over a search, focus in every dialog and pane, categories made
// in the editor reaching the schedule editor, the account settings' opening date, and the screens
// at the smallest window (1000×600). Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let program;
let browser;
let page;
let ids;
/** Commands the page sent, by name, in order. */
const sent = [];

before(async () => {
  dir = tempDir('tessary-keys-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger,
        'Checking=checking',
        'Savings=savings',
        'Groceries=expense',
        '+Checking|2024-01-05|Corner Shop|Groceries|-1250',
        '+Checking|2024-01-10|Acme Market|Groceries|-4000',
        '+Checking|2024-01-15|Fuel Stop|Groceries|-3000',
        '+Checking|2024-01-20||Savings|-50000',
      ],
      { encoding: 'utf8' },
    ),
  );
  ({ program, browser, page } = await servePage(
    dir,
    { TESSARY_DB: ledger },
    {
      width: 1000,
      height: 600,
      beforeLoad: (p) => p.on('request', (r) => r.url().includes('/invoke/') && sent.push(r.url().split('/invoke/')[1])),
    },
  ));
  await openRegister('Checking');
});

after(() => endServedPage({ program, browser, page }, dir, 'register-keys-last.png'));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const editor = () => page.getByRole('form', { name: 'Transaction editor' });
const rowOf = (text) => page.locator('.register-row', { hasText: text });
const cursorRow = () => page.locator('.register-row.cursor');
const focusedLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName);
/** Waits for the field a pane focuses once it is drawn (an effect, after the pane appears) and names it. */
async function settledFocus(label) {
  await page
    .waitForFunction((l) => (document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.tagName) === l, label)
    .catch(() => {});
  return focusedLabel();
}
const shot = (name) => page.screenshot({ path: join(artifacts, name) });

/** Enters a new payment through the editor, saves it with Enter and waits for it to be the selected row. */
async function enterAndSave(date, payee, category, payment) {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const ed = editor();
  await ed.getByLabel('Date').fill(date);
  await ed.getByLabel('Payee').fill(payee);
  await ed.getByLabel('Category').fill(category);
  await ed.getByLabel('Payment').fill(payment);
  await ed.getByLabel('Payment').press('Enter');
  await ed.waitFor({ state: 'detached' });
  await page.waitForFunction((p) => document.querySelector('.register-row.cursor')?.textContent?.includes(p), payee);
}

async function openRegister(name) {
  await page.locator('.sidebar').getByText(name, { exact: true }).first().click();
  await page.locator('.register h1', { hasText: name }).waitFor();
}

test('the editor tabs Date to Deposit past the Split button and starts in the clicked field', async () => {
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().waitFor();
  assert.equal(await settledFocus('Date'), 'Date');
  const order = ['Date'];
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('Tab');
    order.push(await focusedLabel());
  }
  assert.deepEqual(order, ['Date', 'Num', 'Payee', 'Category', 'Memo', 'Payment', 'Deposit']);
  // A memo with a space stays a memo: the Split button never takes the key.
  await editor().getByLabel('Memo').focus();
  await page.keyboard.type('two words');
  assert.equal(await editor().getByLabel('Memo').inputValue(), 'two words');
  assert.equal(await editor().getByLabel('Line 1 category').count(), 0);
  await shot('register-keys-editor-1000x600.png');
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });

  // A click on the selected row opens the editor in the field clicked; Enter in the remembered one.
  await rowOf('Acme Market').locator('[data-field="category"]').click();
  await rowOf('Acme Market').locator('[data-field="category"]').click();
  await editor().waitFor();
  assert.equal(await settledFocus('Category'), 'Category');
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
  await rowOf('Fuel Stop').locator('[data-field="payment"]').click();
  await page.locator('.register-list').focus();
  await page.keyboard.press('Enter');
  await editor().waitFor();
  assert.equal(await settledFocus('Payment'), 'Payment');
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
});

test('a saved entry is selected at its new place', async () => {
  await enterAndSave('1/12/24', 'Bakery', 'Groceries', '7.50');
});

test('the remembered row comes back after a change elsewhere, and the account after a reload', async () => {
  await rowOf('Corner Shop').locator('[data-field="payee"]').click();
  await openRegister('Savings');
  // A change of the ledger while another account is shown.
  await call('save_transaction', {
    txn: { date: '2024-02-01', payee: 'Interest', postings: [{ account_id: ids.Savings, amount: 100 }, { account_id: ids.Groceries, amount: -100 }] },
  });
  await page.evaluate(() => window.dispatchEvent(new Event('tessary:ledger-changed')));
  await openRegister('Checking');
  await page.waitForFunction(() => /Corner Shop/.test(document.querySelector('.register-row.cursor')?.textContent ?? ''));

  await openRegister('Savings');
  await page.reload();
  await page.getByRole('tab', { name: 'Accounts', exact: true }).click();
  await page.locator('.register h1', { hasText: 'Savings' }).waitFor();
  assert.equal(await page.locator('.sidebar [aria-current="true"] .account-name').innerText(), 'Savings');
  await openRegister('Checking');
});

test('Ctrl+N from the search box clears the search and opens a new entry once the rows are back', async () => {
  const search = page.getByPlaceholder('Search payee, memo, category, amount');
  await search.fill('Fuel');
  await page.waitForFunction(() => document.querySelectorAll('.register-row:not(.placeholder)').length === 1);
  await search.press('Control+n');
  await editor().waitFor();
  assert.equal(await search.inputValue(), '');
  // The editor stays open once the cleared filter has brought every row back.
  await page.waitForFunction(() => document.querySelectorAll('.register-row:not(.placeholder)').length > 1);
  await page.waitForTimeout(300);
  assert.equal(await editor().count(), 1);
  await page.keyboard.press('Escape');
  await editor().waitFor({ state: 'detached' });
});

test('a category made in the editor reaches the schedule editor', async () => {
  await enterAndSave('1/25/24', 'Gym', 'Health:Fitness', '30');

  await page.getByRole('button', { name: 'Schedule', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Schedule editor' });
  await dialog.waitFor();
  await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT').catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Rent, Paycheck, Electric bill');
  assert.equal(await dialog.getByPlaceholder('Category, [Account], or --Split--').inputValue(), 'Health:Fitness');

  // With a split the editor is taller than the window: it scrolls inside, Name and Create in reach.
  await dialog.getByPlaceholder('Category, [Account], or --Split--').fill('--Split--');
  await dialog.getByRole('button', { name: '+ Add line' }).click();
  await dialog.getByRole('button', { name: '+ Add line' }).click();
  const box = await page.locator('.schedule-editor').boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 600, `the dialog lies within the window: ${JSON.stringify(box)}`);
  await shot('register-keys-schedule-split-1000x600.png');
  await dialog.getByRole('button', { name: 'Create' }).scrollIntoViewIfNeeded();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('at 1000×600 the register shows its amounts and balance without sideways scrolling', async () => {
  const list = page.locator('.register-list');
  const overflow = await list.evaluate((el) => el.scrollWidth - el.clientWidth);
  assert.ok(overflow <= 0, `the list scrolls ${overflow} px sideways`);
  const balance = await page.locator('.register-columns [role="columnheader"]', { hasText: 'Balance' }).boundingBox();
  assert.ok(balance.x + balance.width <= 1000, 'the Balance column is in view');
  await shot('register-keys-register-1000x600.png');
});

test('Cents off changes the sidebar only', async () => {
  const cents = page.locator('.sidebar').getByLabel('Cents');
  await cents.uncheck();
  await rowOf('Corner Shop').locator('[data-field="payment"]', { hasText: '12.50' }).waitFor();
  await cents.check();
});

test('account settings keep the dialog open on an opening date that does not read', async () => {
  await page.getByRole('button', { name: 'Account settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Account settings' });
  await dialog.waitFor();
  await page.waitForFunction(() => document.activeElement?.tagName === 'INPUT').catch(() => {});
  assert.equal(await page.evaluate(() => document.activeElement?.value), 'Checking', 'the name box has the focus');
  await dialog.getByLabel(/^Opening balance/).fill('250');
  await dialog.getByLabel('Opening date').fill('13/45/24');
  await dialog.getByText('Enter the opening date as M/D/YY').waitFor();
  assert.ok(await dialog.getByRole('button', { name: 'Save' }).isDisabled());
  await dialog.getByLabel(/^Opening balance/).fill('12abc');
  await dialog.getByText('Opening balance is not a number').waitFor();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.ok(!sent.includes('set_opening_balance') && !sent.includes('update_account'));
});

test('focus lands in the first field of the move dialog, the payee pop-up and the tree panes', async () => {
  // Move dialog from the row's menu.
  await rowOf('Acme Market').locator('[data-field="payee"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Move to another account…' }).click();
  await page.waitForFunction(() => document.activeElement?.tagName === 'SELECT');
  await page.keyboard.press('Escape');

  // The merge-payee pop-up.
  await rowOf('Acme Market').locator('[data-field="payee"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Merge payee…' }).click();
  await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'The payee to keep');
  await page.keyboard.press('Escape');

  // The rename panes of Categories and Payees; their notices go to the status line.
  const listRow = (list, name) => page.locator(`ul[aria-label="${list}"] li`, { hasText: new RegExp(`^${name}`) });
  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menuitem', { name: 'Categories…' }).click();
  await listRow('Categories', 'Groceries').click();
  await page.getByRole('button', { name: 'Rename', exact: true }).click();
  await page.waitForFunction(() => document.activeElement === document.querySelector('.pane input'));
  await page.keyboard.type(' and more');
  await page.locator('.pane').getByRole('button', { name: 'Rename' }).click();
  await page.locator('.status-text', { hasText: 'Groceries and more' }).waitFor();

  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menuitem', { name: 'Payees…' }).click();
  await listRow('Payees', 'Bakery').click();
  await page.getByRole('button', { name: 'Rename', exact: true }).click();
  await page.waitForFunction(() => document.activeElement === document.querySelector('.pane input'));
  await page.getByRole('tab', { name: 'Accounts', exact: true }).click();
});

test('a stored register setting of the wrong type reads as its default', async () => {
  await page.evaluate((id) => {
    localStorage.setItem('tessary.register.query', JSON.stringify({ [id]: 5 }));
    localStorage.setItem('tessary.register.view', JSON.stringify({ [id]: 'all' }));
  }, ids.Checking);
  await page.reload();
  await page.getByRole('tab', { name: 'Accounts', exact: true }).click();
  await openRegister('Checking');
  await rowOf('Corner Shop').waitFor();
  assert.equal(await page.locator('.error-screen').count(), 0);
});

test('the Bills view fits the smallest window', async () => {
  await call('save_schedule', {
    input: {
      id: null,
      name: 'Electric bill with a long name',
      account_id: ids.Checking,
      payee: 'Power and Light Company',
      memo: null,
      num: null,
      amount: -12345,
      legs: [{ account_id: ids.Groceries, amount: 12345, memo: null }],
      frequency: 'monthly',
      next_date: '2024-02-01',
      end_date: null,
      remaining: null,
      auto_enter: false,
      lead_days: 7,
    },
  });
  await page.getByRole('tab', { name: /^Bills/ }).click();
  await page.getByRole('heading', { name: 'Bills' }).waitFor();
  await page.getByText('Electric bill with a long name').waitFor();
  const overflow = await page.locator('.main-area').evaluate((el) => el.scrollWidth - el.clientWidth);
  assert.ok(overflow <= 0, `the view scrolls ${overflow} px sideways`);
  const remove = await page.getByRole('button', { name: '×' }).boundingBox();
  assert.ok(remove.x + remove.width <= 1000, 'the row\'s last button is on screen');
  await shot('register-keys-bills-1000x600.png');
});
