// Reviewing downloads end to end in page mode, on a ledger whose queue holds new, matched and
// probably-duplicate rows, the other side of a transfer and a parked row, with a bank link's
// balance, an item the bank still holds and unseen arrivals. The Online screen opened from the
// sidebar's count: a changed payee brings its category, ticks turn the button from Clear to
// Accept, an acceptance is taken back with Ctrl+Z, rows are parked, brought back and forgotten.
// Then the register's panel: Different, Accept all, the bank's held item, the arrival dot going,
// the bank's figure agreeing and the bank's balance among the reconcile form's picks. Screenshots
// of the Online screen, the panel and the chip go to the test-artifacts folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

let dir;
let program;
let browser;
let page;
let ids;

// What the register holds once every waiting row is in: -12.50 and -8.00 already entered, then
// -8.00 entered again (told Different) and +100.00 from Savings; the two other new rows are
// dropped behind the page's back to make its calls fail.
const AFTER_ALL = 7150;

before(async () => {
  dir = tempDir('tessary-review-page-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger,
        'Checking=checking',
        'Savings=savings',
        'Groceries=expense',
        'Brokerage=brokerage',
        '+Checking|2026-03-01|Corner Bakery|Groceries|-1250',
        '+Checking|2026-02-25|Farm Stand|Groceries|-800',
        '+Savings|2026-03-02|Move out|Groceries|-10000',
        '?Checking|2026-03-01|CORNER BAKERY|-1250|match',
        '?Checking|2026-03-03|FARM STAND 22|-800|match',
        '?Checking|2026-03-04|SHELL OIL 5531|-4000',
        '?Checking|2026-03-05|COFFEE SHOP|-450',
        '?Checking|2026-03-02|TRANSFER FROM SAVINGS|10000',
        '?Checking|2026-03-06|ATM FEE|-300|skip',
        `$Checking|${AFTER_ALL}|2026-03-07T12:00:00Z|2500`,
        '%Checking|2026-03-07|PENDING CAFE|-725',
        '^Checking|2',
        '?Brokerage|2026-03-04|DIVIDEND ACME|1200',
      ],
      { encoding: 'utf8' },
    ),
  );
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }, { height: 1000 }));
  await page.locator(`.account-row[data-account-id="${ids.Checking}"]`).waitFor();
});

after(() => endServedPage({ program, browser, page }, dir));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const online = () => page.locator('.online-review');
/** The id of the queued row the bank sent as `description`. */
const idOf = async (description) => (await call('pending_list')).find((r) => r.description === description).id;
/** The Online screen's row of a description (new rows show it in a field, so found by id). */
const rowOf = async (description) => online().locator(`tr.online-row[data-row-id="${await idOf(description)}"]`);
const mainButton = () => online().locator('.online-foot button.primary');

test('the Online screen reviews the waiting rows of one account', async () => {
  const account = page.locator(`.account-row[data-account-id="${ids.Checking}"]`);
  assert.match(await account.locator('.dot-arrival').getAttribute('title'), /^2 downloads entered this register \(\d+\/\d+ \d\d:\d\d\)$/);
  const count = account.locator('button.waiting');
  assert.equal(await count.textContent(), '5');
  assert.equal(await count.getAttribute('title'), '5 downloads waiting in Online');
  await count.click();

  await online().getByText('Showing Checking only').waitFor();
  const card = online().locator(`.online-card[data-account-id="${ids.Checking}"]`);
  await card.locator('.online-card-counts', { hasText: '2 new · 1 transfer · 1 matched · 1 unsure' }).waitFor();
  assert.match(await (await rowOf('CORNER BAKERY')).textContent(), /matches .* · Clear marks it cleared/);
  assert.match(await (await rowOf('FARM STAND 22')).textContent(), /probably a duplicate: .* · your call/);
  // The bank's wording stands beside a name that differs from it.
  await (await rowOf('TRANSFER FROM SAVINGS')).locator('.note', { hasText: /Savings/ }).waitFor();

  // A payee the ledger knows brings its category; leaving the row saves it.
  const coffeeId = (await call('pending_list')).find((r) => r.description === 'COFFEE SHOP').id;
  const coffee = online().locator(`tr.online-row[data-row-id="${coffeeId}"]`);
  await coffee.locator('input.edit-payee').fill('Corner Bakery');
  await coffee.locator('input.edit-payee').press('Tab');
  await page.waitForFunction(
    (id) => document.querySelector(`tr[data-row-id="${id}"] input.edit-category`)?.value === 'Groceries',
    coffeeId,
  );
  await coffee.locator('.bank-wording', { hasText: 'COFFEE SHOP' }).waitFor();
  await page.waitForFunction(
    async (id) => (await window.__tessary.invoke('pending_list', {})).find((r) => r.id === id)?.category_path === 'Groceries',
    coffeeId,
  );
  const saved = (await call('pending_list')).find((r) => r.id === coffeeId);
  assert.deepEqual([saved.payee, saved.category_id], ['Corner Bakery', ids.Groceries]);

  // A category path that does not exist yet is made when the focus leaves the row.
  const shellRow = await rowOf('SHELL OIL 5531');
  await shellRow.locator('input.edit-category').fill('Auto:Fuel');
  await page.locator('.online-subtitle').click();
  await page.waitForFunction(
    async (id) => (await window.__tessary.invoke('pending_list', {})).find((r) => r.id === id)?.category_path === 'Auto:Fuel',
    await idOf('SHELL OIL 5531'),
  );
  assert.equal((await call('pending_list')).find((r) => r.description === 'SHELL OIL 5531').category_path, 'Auto:Fuel');
  assert.ok((await call('categories')).some((c) => c.path === 'Auto:Fuel' && c.kind === 'expense'));

  // A folded group is out of sight and out of Select all; the fold is kept in the page's storage.
  const matchedTitle = card.getByRole('button', { name: /^▾ Matches an entry you already have/ });
  await matchedTitle.click();
  await card.locator('[data-group="matched"] tr.online-row').waitFor({ state: 'detached' });
  assert.deepEqual(
    Object.keys(await page.evaluate(() => JSON.parse(localStorage.getItem('tessary.online.folds')))),
    [`${ids.Checking}|matched`],
  );
  await online().getByRole('button', { name: 'Select all' }).click();
  await online().getByText('4 selected').waitFor();
  const cardBox = card.locator('.online-card-head input[type=checkbox]');
  await cardBox.click();
  await online().getByText('5 selected').waitFor();
  await cardBox.click();
  await card.getByRole('button', { name: /^▸ Matches an entry you already have/ }).click();
  await card.locator('[data-group="matched"] tr.online-row').waitFor();

  // Matched rows alone are cleared; one new row among them makes it an acceptance.
  assert.equal(await mainButton().textContent(), 'Accept 0');
  await (await rowOf('CORNER BAKERY')).locator('input[type=checkbox]').check();
  await (await rowOf('FARM STAND 22')).locator('input[type=checkbox]').check();
  assert.equal(await mainButton().textContent(), 'Clear 2');
  assert.match(await mainButton().getAttribute('title'), /^Already in the register: nothing is added/);
  await online().getByText('2 selected').waitFor();
  await (await rowOf('SHELL OIL 5531')).locator('input[type=checkbox]').check();
  assert.equal(await mainButton().textContent(), 'Accept 3');
  assert.equal(await mainButton().getAttribute('title'), 'Enter the new rows; the matched rows mark their entries cleared instead');
  await page.screenshot({ path: join(artifacts, 'review-online.png'), fullPage: true });

  await mainButton().click();
  await page.getByText('3 downloads entered (Ctrl+Z takes them back)').waitFor();
  await card.locator('.online-card-counts', { hasText: '1 new · 1 transfer' }).waitFor();
  assert.equal(await call('pending_count'), 3);

  // Ctrl+Z takes the three back as one step.
  await page.locator('.online-subtitle').click();
  await page.keyboard.press('Control+z');
  await card.locator('.online-card-counts', { hasText: '2 new · 1 transfer · 1 matched · 1 unsure' }).waitFor();
  assert.equal(await call('pending_count'), 6);

  // Skip parks a row beside the one parked already; it comes back, the other is forgotten.
  await (await rowOf('SHELL OIL 5531')).locator('input[type=checkbox]').check();
  await online().getByRole('button', { name: 'Skip', exact: true }).click();
  const skipped = online().locator('.online-skipped');
  await skipped.getByRole('button', { name: 'Skipped (2)' }).click();
  await skipped.locator(`tr[data-row-id="${await idOf('SHELL OIL 5531')}"]`).locator('input').check();
  await skipped.getByRole('button', { name: 'Back to inbox' }).click();
  await skipped.getByRole('button', { name: 'Skipped (1)' }).waitFor();
  await (await rowOf('SHELL OIL 5531')).waitFor();
  await skipped.getByRole('button', { name: 'Pick all 1' }).click();
  await skipped.getByRole('button', { name: 'Forget' }).click();
  await skipped.waitFor({ state: 'detached' });
  assert.deepEqual((await call('pending_list')).filter((r) => r.description === 'ATM FEE'), []);
  assert.equal(await call('pending_count'), 6);

  // A row gone behind the page's back: accepting it fails in the error line and the list reloads.
  const shell = await idOf('SHELL OIL 5531');
  await (await rowOf('SHELL OIL 5531')).locator('input[type=checkbox]').check();
  await call('pending_dismiss', { ids: [shell] });
  await mainButton().click();
  await online().locator('.error-line', { hasText: `not found: pending transaction ${shell}` }).waitFor();
  await online().locator(`tr[data-row-id="${shell}"]`).waitFor({ state: 'detached' });
  assert.equal(await mainButton().textContent(), 'Accept 0');

  // Find opens the register on the entry a matched row found.
  await (await rowOf('CORNER BAKERY')).getByRole('button', { name: 'Find' }).click();
  await page.getByRole('region', { name: 'Checking register' }).waitFor();
});

test('the register panel enters the rows and the bank agrees', async () => {
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] .account-main`).click();
  const panel = page.locator('.waiting-panel');
  await panel.getByRole('heading', { name: 'Downloaded, waiting for you' }).waitFor();
  assert.match(await panel.locator('.waiting-count').textContent(), /^4 · /);
  const held = panel.locator('.held-rows tr', { hasText: 'PENDING CAFE' });
  assert.match(await held.textContent(), /nothing to do until it posts/);
  assert.match(await panel.locator('.held-count').textContent(), /^1 · [-−]7\.25$/);
  const chip = page.locator('.chip[data-chip="Bank says"]');
  assert.match(await chip.textContent(), /Bank says · .* · 1 pending, [-−]7\.25/);
  // The bank's available figure is no part of the hover text.
  assert.match(await chip.getAttribute('title'), /^Register is .* below the bank$/);
  assert.equal(
    await page.locator('.register-head .review-link').textContent(),
    '4 downloads waiting in Online',
  );
  // The arrival dot goes once the register has been shown for a moment.
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] .dot-arrival`).waitFor({ state: 'detached' });
  assert.deepEqual(await call('account_activity'), []);
  await page.screenshot({ path: join(artifacts, 'review-register-panel.png'), fullPage: true });

  // Different turns the probable duplicate into a row of its own.
  const farm = panel.locator(`tr[data-row-id="${await idOf('FARM STAND 22')}"]`);
  await farm.getByRole('button', { name: 'Different' }).click();
  await farm.getByRole('button', { name: 'Accept', exact: true }).waitFor();
  assert.equal(await farm.locator('.note').textContent(), 'will be added');

  // A failing call shows as a notice and the panel reloads.
  const coffee = await idOf('COFFEE SHOP');
  await call('pending_dismiss', { ids: [coffee] });
  await panel.locator(`tr[data-row-id="${coffee}"]`).getByRole('button', { name: 'Accept', exact: true }).click();
  await page.getByText(`not found: pending transaction ${coffee}`).waitFor();
  await panel.locator(`tr[data-row-id="${coffee}"]`).waitFor({ state: 'detached' });

  await panel.getByRole('button', { name: 'Accept all' }).click();
  await panel.locator('.waiting-rows').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.querySelector('.chip[data-chip="Bank says"]')?.classList.contains('good'));
  assert.equal(await chip.getAttribute('title'), 'The bank and the register agree');
  assert.equal(await call('pending_count'), 1);
  await page.locator('.register-head').screenshot({ path: join(artifacts, 'review-bank-chip.png') });

  // The reconcile form offers the bank's balance.
  await page.locator('.register-head').getByRole('button', { name: 'Reconcile', exact: true }).click();
  const pick = page.getByRole('button', { name: /^The bank's balance: 71\.50$/ });
  assert.match(await pick.getAttribute('title'), /^The bank's balance as of /);
  await pick.click();
  assert.equal(await page.getByLabel('Statement ending balance').inputValue(), '71.50');
  await page.getByRole('button', { name: 'Cancel' }).click();

  // A brokerage account's panel shows the investment register's columns.
  await page.locator(`.account-row[data-account-id="${ids.Brokerage}"] .account-main`).click();
  const investPanel = page.locator('.waiting-panel');
  await investPanel.getByRole('columnheader', { name: 'Cash' }).waitFor();
  const dividend = investPanel.locator(`tr[data-row-id="${await idOf('DIVIDEND ACME')}"]`);
  assert.match(await dividend.textContent(), /12\.00.*will be added/);
  await dividend.getByRole('button', { name: 'Accept', exact: true }).click();
  await investPanel.waitFor({ state: 'detached' });

  // Nothing waits any more.
  await page.getByRole('tab', { name: /^Online/ }).click();
  // Without a bank connection on this computer, Update now has nothing to look in.
  await online().locator('.online-empty', { hasText: /^Nothing waiting\.$/ }).waitFor();
});
