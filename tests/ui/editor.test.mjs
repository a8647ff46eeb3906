// The transaction editor in page mode on a seeded ledger in dollars with two euro accounts and a
// euro rate on file: a split from checking with a line to a euro account saved with the line's
// home amount, an edit of a euro wallet's split that keeps its booked rate, the whole payee list
// on Alt+Down, and the "open split" link of a linked split. Screenshots go to test-artifacts/.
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

before(async () => {
  dir = tempDir('tessary-editor-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [ledger, 'Checking=checking', 'Euro Savings=savings:EUR', 'Euro Wallet=cash:EUR', 'Groceries=expense', '@rate=EUR:800000000:2025-01-01', '@rate=EUR:920000000:2026-01-01'],
      { encoding: 'utf8' },
    ),
  );
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }));
  // The ledger holds euros, so the page's own "Update now" asks for rates once at start-up (here
  // offline: it fails) and then reloads the screens; the tests begin after it.
  await page.locator('.status-text', { hasText: /^Rates: / }).waitFor({ timeout: 60000 });
});

after(() => endServedPage({ program, browser, page }, dir, 'editor-last.png'));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const editor = () => page.getByRole('form', { name: 'Transaction editor' });
const rowOf = (text) => page.locator('.register-row', { hasText: text });

async function openRegister(name) {
  await page.locator('.sidebar').getByText(name, { exact: true }).first().click();
  await page.locator('.register h1', { hasText: name }).waitFor();
}

/** Opens the editor on the register row holding `text`: select it, then click it again. */
async function editRow(text) {
  await rowOf(text).locator('[data-field="payee"]').click();
  await rowOf(text).locator('[data-field="payee"]').click();
  await editor().waitFor();
}

/** The stored postings of the register row holding `payee`, as [account, amount, home, entered]. */
async function postingsOf(accountId, payee) {
  const rows = (await call('register', { accountId, offset: 0, limit: 100 })).rows;
  const row = rows.find((r) => r.payee === payee);
  assert.ok(row, `a row for ${payee}`);
  const txn = await call('transaction', { id: row.transaction_id });
  return txn.postings.map((p) => [p.account_name, p.amount, p.home_amount, p.entered_amount]);
}

test('a split from checking with a line to a euro account saves the line at its home value', async () => {
  await openRegister('Checking');
  await page.getByRole('button', { name: 'New transaction' }).click();
  const ed = editor();
  await ed.getByLabel('Date').fill('3/10/26');
  await ed.getByLabel('Payee').fill('Market');
  await ed.getByLabel('Payment').fill('200.00');
  await ed.getByRole('button', { name: 'Split', exact: true }).click();
  await ed.getByLabel('Line 1 category').fill('Groceries');
  await ed.getByLabel('Line 1 amount').fill('100.00');
  await ed.getByRole('button', { name: '+ Add line' }).click();
  await ed.getByLabel('Line 2 category').fill('[Euro Savings]');
  await ed.getByLabel('Line 2 amount').fill('46.00');

  // 46.00 euros at 0.92 are worth 50.00 dollars: the lines fall 50.00 short, in dollars.
  await ed.getByText('Lines are worth').waitFor();
  assert.match(await ed.locator('.split-totals').innerText(), /Lines are worth\s*150\.00 USD\s*Remaining\s*-50\.00/);
  // The rate follows the entry's date: in 2025 the rate on file was 0.80, so 46.00 euros were 57.50.
  await ed.getByLabel('Date').fill('6/1/25');
  await page.waitForFunction(() => /Lines are worth\s*157\.50 USD/.test(document.querySelector('.split-totals')?.innerText ?? ''));
  await ed.getByLabel('Date').fill('3/10/26');
  await page.waitForFunction(() => /Lines are worth\s*150\.00 USD/.test(document.querySelector('.split-totals')?.innerText ?? ''));
  await ed.getByRole('button', { name: 'Add', exact: true }).click();
  await ed.getByText('Split lines are worth -150.00 but the transaction is -200.00').waitFor();

  await ed.getByLabel('Line 2 amount').fill('92.00');
  assert.match(await ed.locator('.split-totals').innerText(), /Lines are worth\s*200\.00 USD\s*Remaining\s*0\.00/);
  await page.screenshot({ path: join(artifacts, 'editor-foreign-split.png') });
  await ed.getByRole('button', { name: 'Add', exact: true }).click();
  await ed.waitFor({ state: 'detached' });

  assert.deepEqual(await postingsOf(ids.Checking, 'Market'), [
    ['Checking', -20000, null, null],
    ['Groceries', 10000, null, null],
    ['Euro Savings', 9200, 10000, null],
  ]);
});

test('editing a euro wallet split keeps the rate it was booked at', async () => {
  // Booked at 92.00 euros = 105.00 dollars: 50.00 dollars to checking, 46.00 euros of groceries
  // worth 55.00 dollars.
  await call('save_transaction', {
    txn: {
      id: null,
      date: '2026-03-12',
      num: null,
      payee: 'Wallet shop',
      memo: null,
      postings: [
        { account_id: ids['Euro Wallet'], amount: -9200, memo: null, class: null, home_amount: -10500 },
        { account_id: ids.Checking, amount: 5000, memo: null, class: null },
        { account_id: ids.Groceries, amount: 5500, memo: null, class: null, entered_amount: 4600, entered_currency: 'EUR' },
      ],
    },
  });
  await openRegister('Euro Wallet');
  await editRow('Wallet shop');
  const ed = editor();
  await ed.getByText('at 1 USD').waitFor();
  assert.equal(await ed.getByLabel('Line 1 category').inputValue(), '[Checking]');
  assert.equal(await ed.getByLabel('Line 1 amount').inputValue(), '50.00');
  assert.equal(await ed.getByLabel('Line 2 amount').inputValue(), '46.00', 'the category line shows its euro figure');
  const totals = ed.locator('.split-totals');
  assert.match(await totals.innerText(), /Lines are worth\s*105\.00 USD\s*€92\.00 at 1 USD = 0\.8762 EUR/);

  // Half the groceries: the line converts at the booked rate, not at the 0.92 on file.
  await ed.getByLabel('Line 2 amount').fill('23.00');
  await ed.getByLabel('Payment').fill('73.00');
  await ed.getByText('less than before').waitFor();
  assert.match(await totals.innerText(), /Lines are worth\s*76\.25 USD\s*€73\.00 at 1 USD = 0\.8762 EUR \(28\.75 less than before\)/);
  await ed.screenshot({ path: join(artifacts, 'editor-booked-rate.png') });
  await ed.getByRole('button', { name: 'Save', exact: true }).click();
  await ed.waitFor({ state: 'detached' });

  assert.deepEqual(await postingsOf(ids['Euro Wallet'], 'Wallet shop'), [
    ['Euro Wallet', -7300, -7625, null],
    ['Checking', 5000, null, null],
    ['Groceries', 2625, null, 2300],
  ]);
});

test('a transfer to an account in another currency keeps both figures when edited', async () => {
  // 46.00 euros out of the wallet became 50.00 dollars in checking.
  const id = await call('save_transaction', {
    txn: {
      id: null,
      date: '2026-03-14',
      num: null,
      payee: 'Change office',
      memo: null,
      postings: [
        { account_id: ids['Euro Wallet'], amount: -4600, memo: null, class: null, home_amount: -5000 },
        { account_id: ids.Checking, amount: 5000, memo: null, class: null },
      ],
    },
  });
  const postings = async () => (await call('transaction', { id })).postings.map((p) => [p.account_name, p.amount, p.home_amount]);
  const before = await postings();
  await openRegister('Euro Savings'); // away and back, so that the register shows the new entry
  await openRegister('Euro Wallet');
  await editRow('Change office');
  const ed = editor();
  // Shown as a split of one line, in the other account's own figure.
  assert.equal(await ed.getByLabel('Category', { exact: true }).inputValue(), '--Split--');
  assert.equal(await ed.getByLabel('Line 1 category').inputValue(), '[Checking]');
  assert.equal(await ed.getByLabel('Line 1 amount').inputValue(), '50.00');
  await ed.getByLabel('Memo', { exact: true }).fill('at the airport');
  await ed.getByRole('button', { name: 'Save', exact: true }).click();
  await ed.waitFor({ state: 'detached' });
  assert.equal((await call('transaction', { id })).memo, 'at the airport');
  assert.deepEqual(await postings(), before);
});

/** Saves a payment of 1.00 from Checking to Groceries through the command. */
const payForGroceries = (payee, date) =>
  call('save_transaction', {
    txn: {
      id: null,
      date,
      num: null,
      payee,
      memo: null,
      postings: [
        { account_id: ids.Checking, amount: -100, memo: null, class: null },
        { account_id: ids.Groceries, amount: 100, memo: null, class: null },
      ],
    },
  });

test('the payee box suggests 15 names as typed and the whole list on Alt+Down', async () => {
  for (let i = 1; i <= 20; i++) await payForGroceries(`Shop ${String(i).padStart(2, '0')}`, '2026-02-01');
  await openRegister('Checking');
  await page.getByRole('button', { name: 'New transaction' }).click();
  const ed = editor();
  const box = ed.getByLabel('Payee');
  const options = ed.getByRole('option');
  await box.pressSequentially('shop 1');
  await until(async () => (await options.count()) === 10); // Shop 10 to Shop 19
  // The first suggestion is highlighted and its rest shows in grey after the typed text.
  assert.equal(await ed.locator('[role="option"][aria-selected="true"]').innerText(), 'Shop 10');
  assert.equal(await ed.locator('.completion-ghost').textContent(), 'shop 10', 'the typed text, hidden, then the rest');
  assert.equal(await ed.locator('.completion-ghost').innerText(), '0');
  await ed.screenshot({ path: join(artifacts, 'editor-payee-completion.png') });

  await box.fill('');
  await box.pressSequentially('Shop');
  await until(async () => (await options.count()) === 15);
  await box.press('Alt+ArrowDown'); // the first word, "Shop", up to 80 names
  await until(async () => (await options.count()) === 20);

  // A suggestion equal to the text wins the highlight; Enter picks it and keeps the editor open.
  await box.fill('');
  await box.pressSequentially('SHOP 07');
  await ed.locator('[role="option"][aria-selected="true"]', { hasText: 'Shop 07' }).waitFor();
  await box.press('Enter');
  assert.equal(await box.inputValue(), 'Shop 07');
  assert.equal(await options.count(), 0);

  // The arrow button on an empty box makes the ordinary request.
  await box.fill('');
  await until(async () => (await options.count()) > 0);
  await box.press('Escape'); // closes the list only
  await until(async () => (await options.count()) === 0);
  await ed.getByRole('button', { name: 'Show the whole list (Alt+Down)' }).click();
  await until(async () => (await options.count()) === 15);
  await page.screenshot({ path: join(artifacts, 'editor-payee-list.png') });
  await ed.getByRole('button', { name: 'Cancel' }).click();
  await ed.waitFor({ state: 'detached' });
});

test('a quick fill is put back when the payee changes, where the boxes still hold what it put', async () => {
  // Shop 07 was paid 1.00 for groceries three times: the fill proposes the category and 1.00.
  for (const date of ['2026-02-02', '2026-02-03']) await payForGroceries('Shop 07', date);
  await openRegister('Checking');
  await page.getByRole('button', { name: 'New transaction' }).click();
  const ed = editor();
  const box = (label) => ed.getByLabel(label, { exact: true });
  const values = async () => [await box('Category').inputValue(), await box('Payment').inputValue()];
  await box('Payee').fill('Shop 07');
  await box('Memo').focus(); // leaving the Payee box fills
  await until(async () => (await values()).join() === 'Groceries,1.00');

  await box('Payee').fill('Nobody known');
  await box('Memo').focus();
  await until(async () => (await values()).join() === ',');

  // A box changed after the fill keeps the change; the untouched ones are put back.
  await box('Payee').fill('Shop 07');
  await box('Memo').focus();
  await until(async () => (await values()).join() === 'Groceries,1.00');
  await box('Category').fill('Household');
  await box('Payee').fill('Nobody known');
  await box('Memo').focus();
  await until(async () => (await values()).join() === 'Household,');
  await ed.getByRole('button', { name: 'Cancel' }).click();
  await ed.waitFor({ state: 'detached' });
});

test('changing the amount of a reconciled entry asks first; changing its memo does not', async () => {
  const id = await call('save_transaction', {
    txn: {
      id: null,
      date: '2026-03-01',
      num: null,
      payee: 'Office rent',
      memo: null,
      postings: [
        { account_id: ids.Checking, amount: -50000, memo: null, class: null },
        { account_id: ids.Groceries, amount: 50000, memo: null, class: null },
      ],
    },
  });
  const own = (await call('transaction', { id })).postings.find((p) => p.account_id === ids.Checking);
  await call('set_status', { postingId: own.id, status: 'Reconciled' });
  const stored = async () => (await call('transaction', { id })).postings.map((p) => [p.amount, p.status]);
  await openRegister('Euro Savings'); // away and back, so that the register shows the new entry
  await openRegister('Checking');

  await editRow('Office rent');
  await editor().getByLabel('Memo').fill('March');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
  assert.equal((await call('transaction', { id })).memo, 'March');

  // The saved entry is the selected row: one more click opens it again.
  await page.locator('.register-row[aria-selected="true"]', { hasText: 'Office rent' }).waitFor();
  await rowOf('Office rent').locator('[data-field="payee"]').click();
  await editor().getByLabel('Payment').fill('450.00');
  const question = page.getByRole('dialog');
  for (const [answer, expected] of [
    ['Keep as is', [[-50000, 'Reconciled'], [50000, 'None']]],
    ['Change it', [[-45000, 'Reconciled'], [45000, 'None']]],
  ]) {
    await editor().getByRole('button', { name: 'Save', exact: true }).click();
    await question.getByText('Reconciled transaction').waitFor();
    assert.equal(
      await question.locator('.dialog-text').innerText(),
      'This transaction is reconciled. Changing its date, amount, category, shares or account will throw off the reconciled balance.\n\nChange it anyway?',
    );
    await question.getByRole('button', { name: answer }).click();
    await question.waitFor({ state: 'detached' });
    if (answer === 'Keep as is') assert.equal(await editor().getByLabel('Payment').inputValue(), '450.00', 'the editor stays open');
    else await editor().waitFor({ state: 'detached' });
    assert.deepEqual(await stored(), expected, answer);
  }
});

test('a linked split opens the account it was entered in at that transaction', async () => {
  await openRegister('Euro Savings');
  await editRow('Market');
  const ed = editor();
  const title = await ed.locator('.ed-category.linked').getAttribute('title');
  assert.equal(title, 'This is one line of a 2-line split entered in Checking. Edit the split there.');
  assert.equal(await ed.getByLabel('Payment').isDisabled(), true);
  assert.equal(await ed.getByLabel('Payment').getAttribute('title'), 'Set in the split on Checking');
  await ed.getByRole('link', { name: 'open split (2)' }).click();
  await page.locator('.register h1', { hasText: 'Checking' }).waitFor();
  await page.locator('.register-row[aria-selected="true"]', { hasText: 'Market' }).waitFor();
});

/** Polls `check` until it holds, failing after `ms`. */
async function until(check, ms = 30000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 50));
  }
}
