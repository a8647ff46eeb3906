// The register screens end to end in page mode on a new ledger: an account made with an opening
// balance, a simple entry, a split and a transfer typed into the editor, an edit, a search, a
// reconciliation to a zero difference, two deletions brought back with Ctrl+Z, a move, and the
// CSV export checked byte for byte. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let program;
let browser;
let page;

before(async () => {
  dir = tempDir('tessary-screens-');
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: join(dir.path, 'home.db') }));
});

after(() => endServedPage({ program, browser, page }, dir, 'register-last.png'));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const editor = () => page.getByRole('form', { name: 'Transaction editor' });
const rowOf = (text) => page.locator('.register-row', { hasText: text });
const accountId = async (name) => (await call('accounts')).find((a) => a.name === name).id;
const payees = async (name) =>
  (await call('register', { accountId: await accountId(name), offset: 0, limit: 100 })).rows.map((r) => r.payee ?? '');

async function newAccount(name, opening, kind = 'checking') {
  await page.getByRole('button', { name: 'New account' }).first().click();
  const dialog = page.getByRole('dialog', { name: 'New account' });
  await dialog.getByLabel('Name').fill(name);
  await dialog.getByLabel('Type').selectOption(kind);
  if (opening) await dialog.getByLabel('Opening balance').fill(opening);
  await dialog.getByLabel('As of').fill('1/1/24');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.waitFor({ state: 'detached' });
}

/** Types one entry into a new-entry editor and saves it with Enter. */
async function enter({ date, payee, category, payment, deposit, memo }) {
  await page.getByRole('button', { name: 'New transaction' }).click();
  const ed = editor();
  await ed.getByLabel('Date').fill(date);
  if (payee) await ed.getByLabel('Payee').fill(payee);
  if (category) await ed.getByLabel('Category').fill(category);
  if (memo) await ed.getByLabel('Memo').fill(memo);
  if (payment) await ed.getByLabel('Payment').fill(payment);
  if (deposit) await ed.getByLabel('Deposit').fill(deposit);
  await ed.getByLabel('Deposit').press('Enter');
  await ed.waitFor({ state: 'detached' });
}

test('an account with an opening balance, entries typed, edited and found again', async () => {
  await newAccount('Checking', '1,000.00');
  await page.locator('.register h1', { hasText: 'Checking' }).waitFor();
  await rowOf('Opening Balance').waitFor();
  await newAccount('Savings', '');
  await page.locator('.register h1', { hasText: 'Savings' }).waitFor();
  await page.locator('.sidebar').getByText('Checking', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Checking' }).waitFor();

  // The opening balance is a reconciled entry against Opening Balances, dated as asked.
  const checking = await accountId('Checking');
  let rows = (await call('register', { accountId: checking, offset: 0, limit: 10 })).rows;
  assert.deepEqual(rows.map((r) => [r.date, r.amount, r.status, r.other]), [
    ['2024-01-01', 100000, 'Reconciled', { Category: 'Opening Balances' }],
  ]);

  await enter({ date: '1/5/24', payee: 'Corner Shop', category: 'Groceries', payment: '45.10' });
  await rowOf('Corner Shop').waitFor();

  // A split: 30.00 groceries, the rest household, against a payment of 50.00.
  await page.getByRole('button', { name: 'New transaction' }).click();
  const ed = editor();
  await ed.getByLabel('Date').fill('1/6/24');
  await ed.getByLabel('Payee').fill('Big Store');
  await ed.getByLabel('Payment').fill('50.00');
  await ed.getByRole('button', { name: 'Split', exact: true }).click();
  await ed.getByLabel('Line 1 category').fill('Groceries');
  await ed.getByLabel('Line 1 amount').fill('30.00');
  await ed.getByRole('button', { name: '+ Add line' }).click();
  await ed.getByLabel('Line 2 category').fill('Household');
  assert.equal(await ed.getByLabel('Line 2 amount').inputValue(), '20.00', 'the new line holds the remainder');
  await ed.getByText('Remaining').waitFor();
  await page.screenshot({ path: join(artifacts, 'register-editor-split.png') });
  await ed.getByRole('button', { name: 'Add', exact: true }).click();
  await ed.waitFor({ state: 'detached' });
  await rowOf('Big Store').getByText('Split (2)').waitFor();

  await enter({ date: '1/7/24', payee: 'To savings', category: '[Savings]', payment: '200' });
  await rowOf('To savings').getByText('[Savings]').waitFor();

  // A split that does not add up is refused in the editor's error line.
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().getByLabel('Payment').fill('50.00');
  await editor().getByRole('button', { name: 'Split', exact: true }).click();
  await editor().getByLabel('Line 1 category').fill('Groceries');
  await editor().getByLabel('Line 1 amount').fill('30.00');
  await editor().getByRole('button', { name: 'Add', exact: true }).click();
  await editor().getByText('Split lines total -30.00 but the transaction is -50.00').waitFor();
  await editor().getByRole('button', { name: 'Cancel' }).click();

  // Edit: select the row, click it again, change the memo, save.
  await rowOf('Corner Shop').locator('[data-field="payee"]').click();
  await rowOf('Corner Shop').locator('[data-field="payee"]').click();
  await editor().getByLabel('Memo').fill('weekly shop');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
  await rowOf('weekly shop').waitFor();

  rows = (await call('register', { accountId: checking, offset: 0, limit: 10 })).rows;
  assert.deepEqual(
    rows.map((r) => [r.date, r.payee, r.amount, r.balance, r.other]),
    [
      ['2024-01-07', 'To savings', -20000, 70490, { Transfer: 'Savings' }],
      ['2024-01-06', 'Big Store', -5000, 90490, { Split: 2 }],
      ['2024-01-05', 'Corner Shop', -4510, 95490, { Category: 'Groceries' }],
      ['2024-01-01', 'Opening Balance', 100000, 100000, { Category: 'Opening Balances' }],
    ],
  );
  const split = await call('transaction', { id: rows[1].transaction_id });
  assert.deepEqual(split.postings.map((p) => [p.account_name, p.amount]), [
    ['Checking', -5000],
    ['Groceries', 3000],
    ['Household', 2000],
  ]);
  await page.screenshot({ path: join(artifacts, 'register.png') });

  // Search: this account, then every account.
  await page.getByPlaceholder('Search payee, memo, category, amount').fill('corner');
  await page.getByText('1 of').waitFor();
  assert.equal(await page.locator('.register-row:not(.placeholder)').count(), 1);
  await page.getByRole('button', { name: 'All accounts' }).click();
  await page.getByText('Click a result to open it in its register').waitFor();
  await page.locator('.search-row', { hasText: 'Corner Shop' }).click();
  await page.getByText('Click a result to open it in its register').waitFor({ state: 'detached' });
  await page.locator('.register-row.cursor', { hasText: 'Corner Shop' }).waitFor();
  assert.equal(await page.getByPlaceholder('Search payee, memo, category, amount').inputValue(), '');
});

test('a statement is reconciled to a zero difference and finished', async () => {
  await page.getByRole('button', { name: 'Reconcile', exact: true }).click();
  await page.getByText('Never reconciled in Tessary').waitFor();
  await page.getByLabel('Statement ending date').fill('1/31/24');
  await page.getByLabel('Statement ending balance').fill('704.90');
  await page.getByRole('button', { name: 'Start' }).click();
  await page.getByText('Statement through 1/31/24').waitFor();
  for (const payee of ['Corner Shop', 'Big Store', 'To savings']) {
    await page.locator('.reconcile-row', { hasText: payee }).click();
    await page.locator('.reconcile-row.cleared', { hasText: payee }).waitFor();
  }
  await page.locator('[data-difference="0"]').waitFor();
  await page.screenshot({ path: join(artifacts, 'reconcile.png') });
  await page.getByRole('button', { name: 'Finish', exact: true }).click();
  await page.getByText('Checking: 3 transactions reconciled.').waitFor();
  const last = await call('last_reconciliation', { accountId: await accountId('Checking') });
  assert.equal(last.statement_date, '2024-01-31');
  assert.equal(last.ending_balance, 70490);
});

test('two entries deleted come back with Ctrl+Z; one entry moves to another account', async () => {
  await enter({ date: '2/1/24', payee: 'Bakery', category: 'Groceries', payment: '4.00' });
  await enter({ date: '2/2/24', payee: 'Bookshop', category: 'Books', payment: '12.00' });
  await rowOf('Bookshop').waitFor();

  await rowOf('Bakery').locator('[data-field="payee"]').click();
  await rowOf('Bookshop').locator('[data-field="payee"]').click({ modifiers: ['Control'] });
  await page.locator('.register-list').press('Delete');
  const dialog = page.locator('.dialog', { hasText: 'Delete these transactions?' });
  await dialog.getByText('Delete 2 transactions?').waitFor();
  await dialog.getByRole('button', { name: 'Delete 2' }).click();
  await rowOf('Bakery').waitFor({ state: 'detached' });
  assert.ok(!(await payees('Checking')).includes('Bookshop'));

  await page.locator('.register-list').focus();
  await page.keyboard.press('Control+z');
  await rowOf('Bakery').waitFor();
  await rowOf('Bookshop').waitFor();
  assert.ok((await payees('Checking')).includes('Bakery'));

  // The deletion kept the selection; a plain click leaves one row chosen.
  await rowOf('Bookshop').locator('[data-field="date"]').click();
  await rowOf('Bookshop').locator('[data-field="payee"]').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Move to another account…' }).click();
  const move = page.getByRole('dialog', { name: 'Move entries' });
  await move.getByText('Move this entry from Checking').waitFor();
  await move.getByRole('button', { name: 'Move', exact: true }).click();
  await page.getByText('Moved 1 entry to Savings (Ctrl+Z brings it back)').waitFor();
  await rowOf('Bookshop').waitFor({ state: 'detached' });
  assert.ok((await payees('Savings')).includes('Bookshop'));
});

test('the register is exported as CSV with the rows shown', async () => {
  const path = join(dir.path, 'checking.csv');
  const save = page.locator('.dialog', { hasText: 'Save the rows shown as CSV' });
  // A folder that is not there: the failure names the file; the success after it replaces it.
  const missing = join(dir.path, 'gone', 'checking.csv');
  await page.getByRole('button', { name: 'Export CSV…' }).click();
  await save.locator('input').fill(missing);
  await save.getByRole('button', { name: 'OK' }).click();
  await page.getByText(`${missing}: No such file or directory (os error 2)`).waitFor();
  await page.getByRole('button', { name: 'Export CSV…' }).click();
  // In the page the name is offered in the home folder.
  assert.equal(await save.locator('input').inputValue(), join(dir.path, 'Checking.csv'));
  // A name typed without a folder is taken there too.
  await save.locator('input').fill('checking.csv');
  await save.getByRole('button', { name: 'OK' }).click();
  await page.getByText(`5 rows saved to ${path}`).waitFor();
  assert.equal(await page.getByText(missing).count(), 0);
  const bytes = readFileSync(path);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(
    bytes.toString('utf8'),
    '\ufeffDate,Num,Payee,Category,Memo,Status,Amount,Balance\r\n' +
      '2024-02-01,,Bakery,Groceries,,,-4.00,700.90\r\n' +
      '2024-01-07,,To savings,[Savings],,R,-200.00,704.90\r\n' +
      '2024-01-06,,Big Store,Split (2),,R,-50.00,904.90\r\n' +
      '2024-01-05,,Corner Shop,Groceries,weekly shop,R,-45.10,954.90\r\n' +
      '2024-01-01,,Opening Balance,Opening Balances,,R,1000.00,1000.00\r\n',
  );
});

test('account settings rename an account, keep its aliases, and delete it after two questions', async () => {
  await page.locator('.sidebar').getByText('Savings', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Savings' }).waitFor();
  await page.getByRole('button', { name: 'Account settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Account settings' });
  await dialog.locator('label', { hasText: 'Name' }).locator('input').fill('Rainy Day');
  await dialog.locator('label', { hasText: 'Import aliases' }).locator('textarea').fill('RD bank\n\n  Old savings  ');
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.locator('.register h1', { hasText: 'Rainy Day' }).waitFor();
  const renamed = (await call('accounts')).find((a) => a.name === 'Rainy Day');
  assert.deepEqual([...renamed.aliases].sort(), ['Old savings', 'RD bank'], 'the list as typed, blank lines dropped, no old name kept');

  await page.getByRole('button', { name: 'Account settings' }).click();
  await dialog.getByRole('button', { name: 'Delete account…' }).click();
  const first = page.locator('.dialog', { hasText: 'Transfers to other accounts disappear' });
  await first.getByText('Delete "Rainy Day" and its 2 transactions?').waitFor();
  await first.getByRole('button', { name: 'Delete', exact: true }).click();
  const second = page.locator('.dialog', { hasText: 'Really delete 2 transactions from "Rainy Day"?' });
  await second.getByRole('button', { name: 'Yes, delete' }).click();
  await page.getByText('Deleted Rainy Day').waitFor();
  assert.deepEqual((await call('accounts')).map((a) => a.name), ['Checking']);
  // The transfer went with it; the other entries stay.
  assert.deepEqual(await payees('Checking'), ['Bakery', 'Big Store', 'Corner Shop', 'Opening Balance']);
});
