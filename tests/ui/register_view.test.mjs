// The account register's view end to end in page mode: the header's buttons and the settings
// dialog's rows in their order; columns hidden per account and dragged
// wider, kept over a reload; the peek over a split; a payee merged from a row's menu; the due band
// entering a schedule; and a schedule made from a row in the schedule editor. The ledger is built
// through the commands; screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let program;
let browser;
let page;
/** Ids of the accounts and categories made in `before`. */
const ids = {};
/** The `transaction` calls the page made, by transaction id. */
const transactionCalls = new Map();

const pad = (n) => String(n).padStart(2, '0');
const isoOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const now = new Date();
const threeDaysAgo = isoOf(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 3));
const short = (d) => `${Number(d.slice(5, 7))}/${Number(d.slice(8, 10))}/${d.slice(2, 4)}`;

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const rowOf = (text) => page.locator('.register-row', { hasText: text });
const heading = (name) => page.locator('.register-columns [role="columnheader"]', { hasText: name });
const box = async (locator) => {
  const b = await locator.boundingBox();
  return { left: Math.round(b.x), width: Math.round(b.width) };
};
const storage = (key) => page.evaluate((k) => window.localStorage.getItem(k), key);

async function openAccount(name) {
  await page.locator('.sidebar').getByText(name, { exact: true }).first().click();
  await page.locator('.register h1', { hasText: name }).waitFor();
}

before(async () => {
  dir = tempDir('tessary-regview-');
  // Counts the `transaction` calls the page makes, by transaction id.
  const countTransactionCalls = (p) =>
    p.on('request', (request) => {
      if (!request.url().endsWith('/invoke/transaction')) return;
      const id = JSON.parse(request.postData() ?? '{}').id;
      transactionCalls.set(id, (transactionCalls.get(id) ?? 0) + 1);
    });
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: join(dir.path, 'ledger.db') }, { beforeLoad: countTransactionCalls }));

  ids.checking = await call('create_account', {
    input: { name: 'Checking', kind: 'checking', opening_balance: 100000, opening_date: '2024-01-01' },
  });
  ids.savings = await call('create_account', { input: { name: 'Savings', kind: 'savings', opening_balance: 0 } });
  ids.groceries = (await call('ensure_category', { path: 'Food:Groceries', income: false })).id;
  ids.cleaning = (await call('ensure_category', { path: 'Home:Cleaning', income: false })).id;
  const save = (date, payee, postings) => call('save_transaction', { txn: { date, payee, postings } });
  ids.split = await save('2024-01-10', 'Corner Shop', [
    { account_id: ids.checking, amount: -5000 },
    { account_id: ids.groceries, amount: 3000, memo: 'food' },
    { account_id: ids.cleaning, amount: 2000 },
  ]);
  await save('2024-01-12', null, [
    { account_id: ids.checking, amount: -20000 },
    { account_id: ids.savings, amount: 20000 },
  ]);
  await save('2024-01-14', 'Acme Market', [
    { account_id: ids.checking, amount: -800 },
    { account_id: ids.groceries, amount: 800 },
  ]);
  await save('2024-01-15', 'ACME BANK XFER', [
    { account_id: ids.checking, amount: -1200 },
    { account_id: ids.groceries, amount: 1200 },
  ]);
  await call('save_schedule', {
    input: {
      id: null,
      name: 'Phone',
      account_id: ids.checking,
      payee: 'Phone Co',
      memo: null,
      num: null,
      amount: -4500,
      legs: [{ account_id: ids.cleaning, amount: 4500, memo: null }],
      frequency: 'monthly',
      next_date: threeDaysAgo,
      end_date: null,
      remaining: null,
      auto_enter: false,
      lead_days: 7,
    },
  });
  // The frame reads the accounts and the due list at start.
  await page.reload();
  await openAccount('Checking');
  await rowOf('Corner Shop').waitFor();
});

after(() => endServedPage({ program, browser, page }, dir, 'register-view-last.png'));

test('the header holds its buttons in their order, and the settings dialog its icon row after Currency', async () => {
  const names = await page.evaluate(() =>
    [...document.querySelectorAll('.register-buttons > button, .register-buttons > * > button')].map(
      (b) => b.getAttribute('aria-label') ?? b.textContent.trim(),
    ),
  );
  assert.deepEqual(
    names.map((n) => n.replace(/\s+/g, ' ')),
    ['Account settings', 'Fit columns', '↶ Undo', 'Redo ↷', 'Import…', 'Statements ▾', 'Export CSV…', 'Export ▾', 'Print…',
      'Flag', 'Merge payee…', 'Reconcile', 'Schedule', 'New transaction'],
  );

  await page.getByRole('button', { name: 'Account settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Account settings' });
  await dialog.waitFor();
  // The form's rows by their text, top to bottom.
  const parts = await dialog.evaluate((d) => [...d.querySelector('.dialog-form').children].map((e) => e.textContent.trim()));
  const currency = parts.findIndex((t) => t.startsWith('Currency'));
  const icon = parts.findIndex((t) => t.startsWith('Icon'));
  assert.ok(currency >= 0 && icon === currency + 1, JSON.stringify(parts));
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('columns hide per account, drag within their limits, and stay in step with the rows', async () => {
  // Hide the memo from the headings' menu.
  await page.locator('.register-columns').click({ button: 'right' });
  const menu = page.getByRole('menu', { name: 'Columns' });
  assert.equal(await menu.getByRole('menuitemcheckbox', { name: 'Memo' }).getAttribute('aria-checked'), 'true');
  await menu.getByRole('menuitemcheckbox', { name: 'Memo' }).click();
  await heading('Memo').waitFor({ state: 'detached' });
  // The menu stays for further ticks until Escape or a press outside.
  assert.equal(await menu.getByRole('menuitemcheckbox', { name: 'Memo' }).getAttribute('aria-checked'), 'false');
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  assert.equal(await rowOf('Corner Shop').locator('[data-field="memo"]').count(), 0, 'the rows drop the cell too');
  assert.deepEqual(JSON.parse(await storage(`tessary.register.cols.hidden.${ids.checking}`)), ['memo']);

  // Drag the category's right edge: 60 pixels wider, then far past its most width.
  const grip = heading('Category').locator('.col-grip');
  const drag = async (dx) => {
    const g = await grip.boundingBox();
    const x = g.x + g.width / 2;
    const y = g.y + g.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx / 2, y);
    await page.mouse.move(x + dx, y);
    await page.mouse.up();
  };
  await drag(60);
  assert.equal((await box(heading('Category'))).width, 280);
  await drag(1000);
  assert.equal((await box(heading('Category'))).width, 420, 'held at the most width');
  assert.equal(JSON.parse(await storage('tessary.register.cols')).category, 420);

  // Header and rows share one grid: every shown heading sits over its cells.
  const row = rowOf('Corner Shop');
  const pairs = [
    ['Payee', row.locator('[data-field="payee"]')],
    ['Category', row.locator('[data-field="category"]')],
    ['Deposit', row.locator('[data-field="deposit"]')],
    ['Balance', row.locator('span').last()],
  ];
  for (const [name, cell] of pairs) {
    assert.deepEqual(await box(heading(name)), await box(cell), `${name} heading over its cells`);
  }

  // In a narrow window the rows scroll sideways and the headings follow them.
  await page.setViewportSize({ width: 900, height: 900 });
  await page.locator('.register-list').evaluate((el) => {
    el.scrollLeft = 200;
    el.dispatchEvent(new Event('scroll'));
  });
  await page.waitForFunction(() => document.querySelector('.register-columns').scrollLeft === document.querySelector('.register-list').scrollLeft);
  assert.ok((await page.locator('.register-list').evaluate((el) => el.scrollLeft)) > 0, 'the list did scroll sideways');
  for (const [name, cell] of pairs) {
    assert.deepEqual(await box(heading(name)), await box(cell), `${name} heading over its cells, scrolled`);
  }
  await page.setViewportSize({ width: 1400, height: 900 });

  // "Fit columns" leaves the hidden memo's width alone.
  await page.getByRole('button', { name: 'Fit columns' }).click();
  const fitted = JSON.parse(await storage('tessary.register.cols'));
  assert.ok(!('memo' in fitted), 'no width fitted for a hidden column');
  assert.ok(fitted.payee >= 90 && fitted.payee <= 520);

  // After a reload Checking still hides its memo; Savings shows every column.
  await page.reload();
  await openAccount('Checking');
  await rowOf('Corner Shop').waitFor();
  assert.equal(await heading('Memo').count(), 0);
  assert.equal((await box(heading('Category'))).width, fitted.category);
  await openAccount('Savings');
  await heading('Memo').waitFor();
  await openAccount('Checking');
  await rowOf('Corner Shop').waitFor();
});

test('resting on a split shows its postings, read once until the rows reload', async () => {
  const cell = rowOf('Corner Shop').locator('[data-field="category"]');
  const peek = page.getByRole('tooltip', { name: 'Postings' });
  const lines = async () => (await peek.locator('tr').allInnerTexts()).map((t) => t.split('\t').map((s) => s.trim()));
  // Counted from here: the pointer may have rested on this cell during the earlier test (after a
  // column drag), and the reload since then rightly threw that answer away.
  transactionCalls.clear();

  await cell.hover();
  await peek.locator('tr').first().waitFor();
  assert.equal(transactionCalls.get(ids.split), 1, 'the first rest reads the transaction');
  assert.deepEqual(await lines(), [
    ['Checking', '', '\u221250.00'],
    ['Food:Groceries', 'food', '30.00'],
    ['Home:Cleaning', '', '20.00'],
  ]);
  await page.locator('.register h1').hover();
  await peek.waitFor({ state: 'detached' });
  await cell.hover();
  await peek.locator('tr').first().waitFor();
  assert.equal(transactionCalls.get(ids.split), 1, 'the second rest reuses the answer');

  // Flagging reloads the rows: the kept answers go with them.
  await rowOf('Corner Shop').locator('[data-field="payee"]').click();
  await page.getByRole('button', { name: 'Flag', exact: true }).click();
  await rowOf('Corner Shop').locator('.flag-mark').waitFor();
  await page.locator('.register h1').hover();
  await cell.hover();
  await peek.locator('tr').first().waitFor();
  assert.equal(transactionCalls.get(ids.split), 2);
  await page.locator('.register h1').hover();
});

test('a payee is merged from the row menu and the rows show the kept name', async () => {
  // The header button follows the cursor row: a transfer without payee cannot merge.
  await rowOf('[Savings]').locator('[data-field="date"]').click();
  assert.ok(await page.getByRole('button', { name: 'Merge payee…' }).isDisabled());
  const scheduleButton = page.getByRole('button', { name: 'Schedule', exact: true });
  assert.ok(await scheduleButton.isEnabled());
  assert.equal(await scheduleButton.getAttribute('title'), 'Repeat the selected transaction on a schedule');
  await rowOf('Acme Market').first().locator('[data-field="date"]').click();
  assert.ok(await page.getByRole('button', { name: 'Merge payee…' }).isEnabled());

  await rowOf('ACME BANK XFER').locator('[data-field="payee"]').click({ button: 'right' });
  const items = await page.getByRole('menu').locator('button, hr').evaluateAll((els) =>
    els.map((e) => (e.tagName === 'HR' ? '—' : e.textContent)),
  );
  assert.deepEqual(items, ['Edit', 'Merge payee…', 'Flag', 'Move to another account…', 'Make a schedule…', '—', 'Delete…']);
  const merge = page.getByRole('menuitem', { name: 'Merge payee…' });
  assert.equal(await merge.getAttribute('title'), 'Fold ACME BANK XFER into another payee');
  await merge.click();

  const popup = page.getByRole('dialog', { name: 'Merge ACME BANK XFER into' });
  const mergeButton = popup.getByRole('button', { name: 'Merge', exact: true });
  const before = await mergeButton.boundingBox();
  await popup.getByPlaceholder('The payee to keep').fill('Acme Market');
  // The names that arrive while typing do not move the button from under the pointer.
  await popup.locator('.merge-names').getByRole('button', { name: 'Acme Market' }).waitFor();
  assert.deepEqual(await mergeButton.boundingBox(), before);
  await mergeButton.click();
  await page
    .getByText('ACME BANK XFER merged into Acme Market: 1 entry renamed; downloads named ACME BANK XFER now arrive as Acme Market')
    .waitFor();
  await rowOf('ACME BANK XFER').waitFor({ state: 'detached' });
  await rowOf('Acme Market').nth(1).waitFor();
  assert.equal(await rowOf('Acme Market').count(), 2);
  // A merge empties the undo history.
  const undo = page.getByRole('button', { name: '↶ Undo' });
  await page.waitForFunction(() => document.querySelector('button[title="Nothing to undo"]') !== null);
  assert.ok(await undo.isDisabled());
});

test('the due band lists the account\'s due schedule and Enter writes it', async () => {
  const line = page.locator('.due-band .due-line', { hasText: 'Phone' });
  await line.waitFor();
  assert.equal(await line.locator('.due-date').innerText(), short(threeDaysAgo));
  assert.match(await line.locator('.due-date').getAttribute('class'), /overdue/, 'an earlier date is marked overdue');
  assert.equal(await line.locator('strong').innerText(), 'Phone');
  assert.match(await line.innerText(), /Phone · Phone Co · Home:Cleaning/);
  assert.equal(await line.locator('.num.negative').innerText(), '\u221245.00');
  await page.locator('.due-band', { hasText: 'Phone' }).waitFor();
  assert.equal(await page.locator('.due-band').count(), 1);

  // The picture of the band with the peek open.
  await rowOf('Corner Shop').locator('[data-field="category"]').hover();
  await page.getByRole('tooltip', { name: 'Postings' }).locator('tr').first().waitFor();
  await page.screenshot({ path: join(artifacts, 'register-due-band-peek.png') });
  await page.locator('.register h1').hover();

  await line.getByRole('button', { name: 'Enter' }).click();
  await page.getByText(`Entered Phone for ${short(threeDaysAgo)} (Ctrl+Z to take it back)`).waitFor();
  await rowOf('Phone Co').waitFor();
  await line.waitFor({ state: 'detached' });
  const rows = (await call('register', { accountId: ids.checking, offset: 0, limit: 1 })).rows;
  assert.deepEqual(
    rows.map((r) => [r.date, r.payee, r.amount, r.other]),
    [[threeDaysAgo, 'Phone Co', -4500, { Category: 'Home:Cleaning' }]],
  );
});

test('a schedule is made from a row in the schedule editor', async () => {
  // With two rows chosen there is no single transaction to repeat.
  await rowOf('Corner Shop').locator('[data-field="payee"]').click();
  await rowOf('[Savings]').locator('[data-field="date"]').click({ modifiers: ['Control'] });
  await rowOf('[Savings]').locator('[data-field="date"]').click({ button: 'right' });
  assert.ok(await page.getByRole('menuitem', { name: 'Make a schedule…' }).isDisabled());
  await page.keyboard.press('Escape');
  await page.getByRole('menu').waitFor({ state: 'detached' });

  // A right-click outside the selection makes that row the only one.
  await rowOf('Acme Market').first().locator('[data-field="date"]').click();
  await rowOf('Corner Shop').locator('[data-field="payee"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Make a schedule…' }).click();
  const editor = page.getByRole('dialog', { name: 'Schedule editor' });
  assert.equal(await editor.getByLabel('Name').inputValue(), 'Corner Shop');
  assert.equal(await editor.getByLabel('Account').inputValue(), ids.checking);
  await editor.getByLabel('Name').fill('Weekly shop');
  await editor.getByRole('button', { name: /^(Create|Save)$/ }).click();
  await editor.waitFor({ state: 'detached' });
  await page.getByText('Schedule saved. See the Bills tab.').waitFor();

  const saved = (await call('schedules')).find((s) => s.name === 'Weekly shop');
  assert.deepEqual(
    { account: saved.account_id, amount: saved.amount, payee: saved.payee, legs: saved.legs.map((l) => [l.account_id, l.amount]) },
    { account: ids.checking, amount: -5000, payee: 'Corner Shop', legs: [[ids.groceries, 3000], [ids.cleaning, 2000]] },
  );
  // The frame refreshed its due list: the new schedule, a month after a 2024 entry, is overdue here.
  await page.locator('.due-band .due-line', { hasText: 'Weekly shop' }).waitFor();
});
