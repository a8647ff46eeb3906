// The reconcile screen's list end to end in page mode, on a ledger seeded through the real core:
// the keys, the row menu (Cleared / Not cleared, Merge payee… with the rows showing the kept
// name), the column layout (a hidden column and a dragged width) kept over reopening, and a
// credit card's statement typed as what is owed.
// Screenshots go to test-artifacts/.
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

/** 500 entries in 2023 for the account "Long": "Shop 000" on 1 January to "Shop 499". */
const LONG = 500;
function longEntries() {
  return Array.from({ length: LONG }, (_, i) => {
    const date = new Date(Date.UTC(2023, 0, 1 + Math.floor(i / 2))).toISOString().slice(0, 10);
    return `+Long|${date}|Shop ${String(i).padStart(3, '0')}|Groceries|-${i + 1}`;
  });
}

before(async () => {
  dir = tempDir('tessary-reconcile-');
  const ledger = join(dir.path, 'home.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger,
        'Checking=checking',
        'Card=credit',
        'Groceries=expense',
        'Salary=income',
        '+Checking|2024-01-05|Corner Shop|Groceries|-4510',
        '+Checking|2024-01-07|Corner Shp|Groceries|-1200',
        '+Checking|2024-01-09|Corner Shp|Groceries|-800',
        '+Checking|2024-01-10|Employer|Salary|250000',
        '+Checking|2024-01-12||Groceries|-300',
        '+Checking|2024-02-03|Corner Shop|Groceries|-999',
        '+Card|2024-01-03|Fuel Stop|Groceries|-20000',
        '+Card|2024-01-20|Diner|Groceries|-30000',
        'Long=savings',
        ...longEntries(),
      ],
      { encoding: 'utf8' },
    ),
  );
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }));
  await page.locator('.sidebar').getByText('Checking', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Checking' }).waitFor();
});

after(() => endServedPage({ program, browser, page }, dir, 'reconcile-last.png'));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const rowOf = (text) => page.locator('.reconcile-row', { hasText: text });
const header = () => page.locator('.reconcile-columns');
const editor = () => page.getByRole('form', { name: 'Transaction editor' });
const headings = async () => (await header().locator('.col-head').allInnerTexts()).map((t) => t.replace(/[ ▴▾]+$/, ''));
/** The stored status of each listed posting, by payee ("" for none). */
const marks = async () =>
  Object.fromEntries((await call('reconcile_items', { accountId: ids.Checking })).map((r) => [r.payee ?? '', r.status]));

/** Opens the screen from the register and starts the statement as typed before, or as given. */
async function openList(fill, through = '1/31/24') {
  await page.getByRole('button', { name: 'Reconcile', exact: true }).click();
  await page.getByText('Never reconciled in Tessary').waitFor();
  if (fill) {
    await page.getByLabel('Statement ending date').fill(fill.date);
    await page.getByLabel('Statement ending balance').fill(fill.ending);
  }
  await page.getByRole('button', { name: 'Start' }).click();
  await page.getByText(`Statement through ${through}`).waitFor();
}

async function finishLater(account = 'Checking') {
  await page.getByRole('button', { name: 'Finish later' }).click();
  await page.locator('.register h1', { hasText: account }).waitFor();
}

test('the statement form: quick picks fill the field and show a check; bad input is refused', async () => {
  await page.getByRole('button', { name: 'Reconcile', exact: true }).click();
  await page.getByText('Never reconciled in Tessary').waitFor();
  const date = page.getByLabel('Statement ending date');
  const balance = page.getByLabel('Statement ending balance');
  await date.fill('1/31/24');
  const onDate = page.getByRole('button', { name: "The register's balance on 1/31/24: 2,431.90" });
  const cleared = page.getByRole('button', { name: 'The cleared balance: 0.00' });
  await onDate.click();
  assert.equal(await balance.inputValue(), '2431.90');
  assert.deepEqual([await onDate.getAttribute('aria-pressed'), await cleared.getAttribute('aria-pressed')], ['true', 'false']);
  assert.equal(await onDate.getAttribute('title'), 'Every entry up to the end of 1/31/24, cleared or not');

  // Empty, Enter takes the suggestion; a calculation settles into its result when the field is left.
  await balance.fill('');
  await balance.press('Enter');
  assert.equal(await balance.inputValue(), '0.00');
  assert.equal(await cleared.getAttribute('aria-pressed'), 'true');
  await balance.fill('2400+31.9');
  await date.focus();
  assert.equal(await balance.inputValue(), '2431.90');

  // Page Down moves the date a month on, Shift+Page Up a year back.
  await date.press('PageDown');
  assert.equal(await date.inputValue(), '2/29/24');
  await date.press('Shift+PageUp');
  assert.equal(await date.inputValue(), '2/28/23');

  const refusals = [
    // date, balance, message
    ['2/30/24', '10.00', 'Statement date must be YYYY-MM-DD'],
    ['2024-02-30', '10.00', 'Statement date must be YYYY-MM-DD'],
    ['1/31/24', '   ', "Enter the statement's ending balance"],
    [
      '1/31/24',
      ' 12 dollars ',
      'I cannot read "12 dollars" as an amount. Give the figure alone, like 1234.56. A currency symbol, commas and spaces are fine; letters are not.',
    ],
  ];
  for (const [typedDate, typedBalance, message] of refusals) {
    await date.fill(typedDate);
    await balance.fill(typedBalance);
    await page.getByRole('button', { name: 'Start' }).click();
    await page.locator('.dialog-error', { hasText: message }).waitFor();
    assert.equal(await page.getByText('Statement through').count(), 0, `${typedDate} / ${typedBalance}: still the form`);
  }
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.locator('.register h1', { hasText: 'Checking' }).waitFor();
});

test('keys and the row menu mark rows; Merge payee… shows the kept name in every row', async () => {
  await openList({ date: '1/31/24', ending: '2,433.90' });
  await page.getByText('1 later entry is not shown').waitFor();
  assert.deepEqual(await headings(), ['Clr', 'Date', 'Num', 'Icon', 'Payee', 'Category', 'Memo', 'Payment', 'Deposit']);

  // Home selects the first row; Space marks it and moves on; End then Space marks the last.
  await page.keyboard.press('Home');
  await page.keyboard.press('Space');
  await page.locator('.reconcile-row.cursor', { hasText: 'Corner Shp' }).first().waitFor();
  await rowOf('Corner Shop').and(page.locator('.cleared')).waitFor();
  await page.keyboard.press('End');
  await page.keyboard.press('Space');
  await page.locator('.reconcile-row.cleared').nth(1).waitFor();
  assert.deepEqual(await marks(), { 'Corner Shop': 'None', 'Corner Shp': 'None', Employer: 'None', '': 'Cleared' }, 'later rows untouched');
  const cleared = await call('reconcile_items', { accountId: ids.Checking });
  assert.deepEqual(
    cleared.filter((r) => r.status === 'Cleared').map((r) => r.date),
    ['2024-01-05', '2024-01-12'],
  );

  // The menu offers the mark the row does not have.
  await rowOf('Employer').click({ button: 'right' });
  assert.equal(await page.getByRole('menuitem', { name: 'Not cleared' }).count(), 0);
  await page.getByRole('menuitem', { name: 'Cleared', exact: true }).click();
  await rowOf('Employer').and(page.locator('.cleared')).waitFor();
  assert.equal((await marks()).Employer, 'Cleared');
  await rowOf('Employer').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Not cleared' }).click();
  await rowOf('Employer').and(page.locator('.reconcile-row:not(.cleared)')).waitFor();
  assert.equal((await marks()).Employer, 'None');

  // A row without a payee cannot merge one; Escape closes the menu and stays on the screen.
  await page.locator('.reconcile-row', { hasText: '1/12/24' }).click({ button: 'right' });
  assert.equal(await page.getByRole('menuitem', { name: 'Merge payee…' }).isDisabled(), true);
  await page.keyboard.press('Escape');
  await page.getByRole('menu').waitFor({ state: 'detached' });
  await page.getByText('Statement through 1/31/24').waitFor();

  await rowOf('Corner Shp').first().click({ button: 'right' });
  const merge = page.getByRole('menuitem', { name: 'Merge payee…' });
  assert.equal(await merge.getAttribute('title'), 'Fold Corner Shp into another payee');
  await page.screenshot({ path: join(artifacts, 'reconcile-menu.png') });
  await merge.click();
  const popup = page.getByRole('dialog', { name: 'Merge Corner Shp into' });
  await popup.getByPlaceholder('The payee to keep').fill('Corner Shop');
  await popup.getByRole('button', { name: 'Merge', exact: true }).click();
  await popup.waitFor({ state: 'detached' });
  await page.getByText('Corner Shp merged into Corner Shop: 2 entries renamed; downloads named Corner Shp now arrive as Corner Shop').waitFor();
  assert.equal(await rowOf('Corner Shp').count(), 0);
  assert.equal(await rowOf('Corner Shop').count(), 3);
  const payees = (await call('reconcile_items', { accountId: ids.Checking })).map((r) => r.payee);
  assert.deepEqual(payees, ['Corner Shop', 'Corner Shop', 'Corner Shop', 'Employer', null, 'Corner Shop']);
  // The marks did not move with the merge.
  await rowOf('Employer').waitFor();
  assert.equal(await page.locator('.reconcile-row.cleared').count(), 2);

  // Enter edits the selected row; the saved change shows in the reloaded list, marks kept.
  await rowOf('Employer').click({ button: 'right' });
  await page.keyboard.press('Escape');
  await page.keyboard.press('Enter');
  await editor().getByLabel('Memo').fill('January pay');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
  await rowOf('January pay').waitFor();
  assert.equal(await page.locator('.reconcile-row.cleared').count(), 2);
  // The selection stays on its row when the list is sorted another way.
  const cursorPayee = () => page.locator('.reconcile-row.cursor [data-field="payee"]').innerText();
  assert.equal(await cursorPayee(), 'Employer');
  await header().getByRole('button', { name: 'Payee' }).click();
  await header().locator('.col-head.sorted', { hasText: 'Payee' }).waitFor();
  assert.equal(await page.locator('.reconcile-row [data-field="payee"]').first().innerText(), '', 'the row without a payee first');
  assert.equal(await cursorPayee(), 'Employer');
  await header().getByRole('button', { name: 'Date' }).click();
  await header().locator('.col-head.sorted', { hasText: 'Date ▴' }).waitFor();

  // A new transaction joins the list to be ticked.
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().getByLabel('Date').fill('1/15/24');
  await editor().getByLabel('Payee').fill('Bank Fee');
  await editor().getByLabel('Category').fill('Groceries');
  await editor().getByLabel('Payment').fill('5.00');
  await editor().getByLabel('Payment').press('Enter');
  await editor().waitFor({ state: 'detached' });
  await rowOf('Bank Fee').waitFor();
  await finishLater();
});

test('a hidden column and a dragged width are kept when the screen opens again', async () => {
  await openList();
  // The saved form came back as typed.
  await page.getByRole('button', { name: 'Change statement' }).click();
  assert.equal(await page.getByLabel('Statement ending date').inputValue(), '1/31/24');
  assert.equal(await page.getByLabel('Statement ending balance').inputValue(), '2,433.90');
  await page.getByRole('button', { name: 'Start' }).click();

  await header().click({ button: 'right' });
  const columns = page.getByRole('menu', { name: 'Columns' });
  assert.equal(await columns.getByRole('menuitemcheckbox', { name: 'Clr' }).isDisabled(), true, 'the tick column stays');
  await columns.getByRole('menuitemcheckbox', { name: 'Memo' }).click();
  await page.keyboard.press('Escape');
  assert.deepEqual(await headings(), ['Clr', 'Date', 'Num', 'Icon', 'Payee', 'Category', 'Payment', 'Deposit']);
  assert.equal(await rowOf('Employer').locator('> span').count(), 8, 'the rows lose the cell too');

  // Drag the Payee header's right edge 80 pixels to the right.
  const payee = header().locator('[data-column="payee"]');
  const before = (await payee.boundingBox()).width;
  const edge = await payee.locator('.col-grip').boundingBox();
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
  await page.mouse.down();
  await page.mouse.move(edge.x + edge.width / 2 + 40, edge.y + edge.height / 2, { steps: 4 });
  await page.mouse.move(edge.x + edge.width / 2 + 80, edge.y + edge.height / 2, { steps: 4 });
  await page.mouse.up();
  const dragged = (await payee.boundingBox()).width;
  assert.equal(Math.round(dragged - before), 80);
  const cell = await rowOf('Employer').locator('[data-field="payee"]').boundingBox();
  assert.equal(Math.round(cell.width), Math.round(dragged), 'the rows follow the header');
  // The drag did not sort the list.
  assert.equal(await header().locator('.col-head.sorted').innerText(), 'Date ▴');

  await finishLater();
  await openList();
  assert.deepEqual(await headings(), ['Clr', 'Date', 'Num', 'Icon', 'Payee', 'Category', 'Payment', 'Deposit']);
  assert.equal(Math.round((await header().locator('[data-column="payee"]').boundingBox()).width), Math.round(dragged));
  const stored = await page.evaluate(() => JSON.parse(window.localStorage.getItem('tessary.reconcile.cols2')));
  assert.deepEqual(stored, { widths: { payee: 300 }, hidden: ['memo'] });
  await page.screenshot({ path: join(artifacts, 'reconcile-columns.png') });
  await finishLater();
});

test('a credit card statement is typed as owed, finished, and the next one starts a month on', async () => {
  await page.locator('.sidebar').getByText('Card', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Card' }).waitFor();
  await openList({ date: '1/31/24', ending: '500.00' });
  const figure = (name) => page.locator('.reconcile-foot .figure', { hasText: name }).locator('strong').innerText();
  assert.equal(await figure('Statement balance'), '500.00');
  assert.equal(await figure('Difference'), '500.00', 'nothing cleared yet: all of it is missing');
  const finish = page.getByRole('button', { name: 'Finish', exact: true });
  assert.equal(await finish.getAttribute('title'), 'Difference must be zero');
  assert.equal(await finish.isDisabled(), true);
  await page.getByRole('button', { name: 'Mark all cleared' }).click();
  await page.locator('[data-difference="0"]').waitFor();
  assert.equal(await figure('Cleared this statement'), '500.00', 'charges count up what is owed');
  assert.equal(await figure('Cleared balance'), '500.00');
  assert.ok(!(await finish.getAttribute('title')), 'no refusal once the difference is 0');
  // Two quick clicks finish once: a second finish would record the statement again, with no items.
  await finish.evaluate((button) => {
    button.click();
    button.click();
  });
  await page.getByText('Card: 2 transactions reconciled.').waitFor();
  const last = await call('last_reconciliation', { accountId: ids.Card });
  assert.deepEqual([last.statement_date, last.ending_balance, last.items], ['2024-01-31', -50000, 2]);
  assert.equal(await page.evaluate((id) => window.localStorage.getItem(`tessary.reconcile.draft.${id}`), ids.Card), null, 'the saved form is gone');

  // Opening again: a month on from the last statement's month end, from what is now reconciled.
  await page.getByRole('button', { name: 'Reconcile', exact: true }).click();
  await page.getByText('Last reconciled through 1/31/24 at 500.00').waitFor();
  assert.equal(await page.getByLabel('Statement ending date').inputValue(), '2/29/24');
  assert.equal(await page.getByLabel('Statement ending balance').inputValue(), '');
  await page.getByText('Opening balance is what was already reconciled: 500.00.').waitFor();
  await page.getByLabel('Statement ending balance').press('Escape');
  await page.locator('.register h1', { hasText: 'Card' }).waitFor();
});

test('a long list draws only the rows in view, and the keys page through all of it', async () => {
  await page.locator('.sidebar').getByText('Long', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Long' }).waitFor();
  await openList({ date: '12/31/23', ending: '0' }, '12/31/23');
  await rowOf('Shop 000').waitFor();
  const drawn = await page.locator('.reconcile-row').count();
  assert.ok(drawn < 100, `${drawn} rows drawn of ${LONG}`);
  const cursor = () => page.locator('.reconcile-row.cursor [data-field="payee"]').innerText();
  const inView = async () => {
    const list = await page.locator('.reconcile-list').boundingBox();
    const row = await page.locator('.reconcile-row.cursor').boundingBox();
    const head = await header().boundingBox();
    return row.y >= head.y + head.height - 1 && row.y + row.height <= list.y + list.height + 1;
  };

  await page.keyboard.press('End');
  assert.equal(await cursor(), 'Shop 499');
  assert.ok(await inView(), 'the last row is scrolled into view below the header');
  // A screenful less one row: the rows the list shows below its header, less one.
  const step = await page.evaluate(() => {
    const list = document.querySelector('.reconcile-list');
    return Math.floor((list.clientHeight - document.querySelector('.reconcile-columns').offsetHeight) / 32) - 1;
  });
  assert.ok(step >= 5, `a page of ${step} rows`);
  await page.keyboard.press('PageUp');
  assert.equal(await cursor(), `Shop ${499 - step}`);
  assert.ok(await inView());
  await page.keyboard.press('Space');
  assert.equal(await cursor(), `Shop ${500 - step}`, 'Space marks the row and moves on');
  await rowOf(`Shop ${499 - step}`).and(page.locator('.cleared')).waitFor();
  await page.keyboard.press('Home');
  assert.equal(await cursor(), 'Shop 000');
  assert.ok(await inView());

  // Back to the form from far down the list: the list starts at its top again.
  await page.keyboard.press('End');
  await page.getByRole('button', { name: 'Change statement' }).click();
  await page.getByRole('button', { name: 'Start' }).click();
  await rowOf('Shop 000').waitFor();

  // When the ledger no longer agrees with the page, Finish shows why in the footer and stays.
  await page.getByRole('button', { name: 'Clear all marks' }).click();
  await page.locator('.reconcile-row.cleared').waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Change statement' }).click();
  await page.getByLabel('Statement ending balance').fill('-0.01');
  await page.getByRole('button', { name: 'Start' }).click();
  await rowOf('Shop 000').click();
  await page.locator('[data-difference="0"]').waitFor();
  const other = (await call('reconcile_items', { accountId: ids.Long })).find((r) => r.payee === 'Shop 001');
  await call('set_status', { postingId: other.posting_id, status: 'Cleared' });
  await page.getByRole('button', { name: 'Finish', exact: true }).click();
  await page.locator('.reconcile-foot .dialog-error', { hasText: 'cleared balance differs from the statement by 2 minor units' }).waitFor();
  await page.getByText('Statement through 12/31/23').waitFor();
  assert.equal(await call('last_reconciliation', { accountId: ids.Long }), null);
  await finishLater('Long');
});
