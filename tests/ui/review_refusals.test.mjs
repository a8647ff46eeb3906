// A waiting row whose category box holds "[Name]" that names no account is not accepted, on the
// Online screen and in the register's panel, by its own button and by Accept all: the error says
// why, nothing is booked, and the row keeps its tick and its text until it is corrected; then it
// is entered with the account it names. The Online screen's Accept stays under the pointer while
// the error appears. Then the status line after a CSV import: once the panel accepts rows it says
// what was entered, not the import's count of rows waiting.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { endServedPage, seedLedger, servePage, tempDir } from './support.mjs';

let dir;
let served;
let ids;

before(async () => {
  dir = tempDir('tessary-review-refusals-');
  const ledger = join(dir.path, 'ledger.db');
  ids = seedLedger(ledger, [
    'Checking=checking',
    'Savings=savings',
    'Groceries=expense',
    '+Checking|2026-03-01|Corner Bakery|Groceries|-1250',
    '?Checking|2026-03-04|TRANSFER OUT 1|-4000',
    '?Checking|2026-03-05|TRANSFER OUT 2|-4500',
    '?Checking|2026-03-06|TRANSFER OUT 3|-5000',
  ]);
  served = await servePage(dir, { TESSARY_DB: ledger }, { width: 1000, height: 600 });
  await served.page.locator(`.account-row[data-account-id="${ids.Checking}"]`).waitFor();
});

after(() => endServedPage(served ?? {}, dir, 'review-refusals-end.png'));

const call = (command, args = {}) => served.page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const idOf = async (description) => (await call('pending_list')).find((r) => r.description === description).id;
/** How many transactions the ledger holds. */
const transactions = async () => (await call('ledger_info')).transactions;
/** The other side of Checking's entry of `payee`, as the register shows it; null when there is none. */
async function otherSideOf(payee) {
  const { rows } = await call('register', { accountId: ids.Checking, offset: 0, limit: 50 });
  const row = rows.find((r) => (r.payee ?? r.memo ?? '').toUpperCase() === payee);
  return row ? JSON.stringify(row.other) : null;
}

/** Records the page's calls of `command` from now on. */
function recordCalls(page, command) {
  const seen = [];
  page.on('request', (r) => r.url().includes(`/invoke/${command}`) && seen.push(r.postData()));
  return seen;
}

test('the Online screen refuses a row whose category names no account, and keeps it as typed', async () => {
  const { page } = served;
  const accepts = recordCalls(page, 'pending_accept');
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] button.waiting`).click();
  const online = page.locator('.online-review');
  const row = online.locator(`tr.online-row[data-row-id="${await idOf('TRANSFER OUT 1')}"]`);
  const accept = online.locator('.online-foot button.primary');
  await row.locator('input[type=checkbox]').check();
  const before = await accept.boundingBox();
  const count = await transactions();

  // The press right after the typing: the error the row's save meets appears meanwhile.
  await row.locator('input.edit-category').fill('[Nobody]');
  for (const press of ['first', 'second']) {
    // A refused accept ends by reading the ledger's figures again.
    const ended = page.waitForResponse((r) => r.url().includes('/invoke/undo_peek'));
    await accept.click();
    await ended;
    const error = online.locator('.online-error');
    assert.equal(await error.innerText(), 'Nobody is not an account of this ledger', press);
    assert.deepEqual(await accept.boundingBox(), before, `${press}: the button stayed where it was pressed`);
    assert.equal(await row.locator('input.edit-category').inputValue(), '[Nobody]', press);
    assert.equal(await row.locator('input[type=checkbox]').isChecked(), true, press);
  }
  assert.deepEqual(accepts, [], 'nothing was sent to be accepted');
  assert.equal(await transactions(), count);

  // Corrected, the row is entered as a transfer to the account it names.
  await row.locator('input.edit-category').fill('[Savings]');
  await accept.click();
  await row.waitFor({ state: 'detached' });
  assert.equal(accepts.length, 1);
  assert.match(await otherSideOf('TRANSFER OUT 1'), /Savings/);
});

test("the register's panel refuses such a row by its Accept and by Accept all, and keeps it as typed", async () => {
  const { page } = served;
  const accepts = recordCalls(page, 'pending_accept');
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] .account-main`).click();
  const panel = page.getByRole('region', { name: 'Downloaded, waiting for you' });
  const row = panel.locator(`tr[data-row-id="${await idOf('TRANSFER OUT 2')}"]`);
  await row.getByLabel('Category').waitFor();
  const count = await transactions();

  await row.getByLabel('Category').fill('[nobody here]');
  for (const button of [row.getByRole('button', { name: 'Accept', exact: true }), panel.getByRole('button', { name: 'Accept all' })]) {
    // A refused accept ends by reading the register's rows again.
    const ended = page.waitForResponse((r) => r.url().includes('/invoke/register'));
    await button.click();
    await ended;
    await page.locator('.status-text').getByText('nobody here is not an account of this ledger', { exact: true }).waitFor();
    assert.equal(await row.getByLabel('Category').inputValue(), '[nobody here]');
  }
  assert.deepEqual(accepts, [], 'nothing was sent to be accepted');
  assert.equal(await transactions(), count);
  assert.equal(await panel.locator('.waiting-rows tbody tr').count(), 2);

  await row.getByLabel('Category').fill('[Savings]');
  await row.getByRole('button', { name: 'Accept', exact: true }).click();
  await row.waitFor({ state: 'detached' });
  assert.match(await otherSideOf('TRANSFER OUT 2'), /Savings/);
});

test("after the panel accepts a CSV import's rows the status line says what was entered", async () => {
  const { page } = served;
  const file = join(dir.path, 'bank.csv');
  const lines = ['Date,Description,Amount'];
  for (let day = 1; day <= 12; day++) lines.push(`2026-04-${String(day).padStart(2, '0')},Shop ${day},-${day}.00`);
  writeFileSync(file, `${lines.join('\n')}\n`);
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] .account-main`).click();
  await page.locator('.register').getByRole('button', { name: 'Import…' }).click();
  await page.getByRole('menuitem', { name: /CSV…/ }).click();
  const chooser = page.getByRole('dialog').filter({ hasText: 'A CSV or other delimited file' });
  await chooser.getByRole('textbox').fill(file);
  await chooser.getByRole('button', { name: 'OK' }).click();
  const dialog = page.getByRole('dialog', { name: 'Import bank.csv' });
  await dialog.getByRole('button', { name: 'Import 12' }).click();
  const status = page.locator('.status-text');
  await status.getByText('bank.csv: 12 rows waiting for review', { exact: true }).waitFor({ timeout: 30000 });

  const panel = page.getByRole('region', { name: 'Downloaded, waiting for you' });
  const first = panel.locator(`tr[data-row-id="${await idOf('Shop 1')}"]`);
  await first.getByRole('button', { name: 'Accept', exact: true }).click();
  await status.getByText('1 download entered (Ctrl+Z takes them back)', { exact: true }).waitFor();
  // The panel's list has read the queue again once the accepted row is gone from it.
  await first.waitFor({ state: 'detached' });
  // The row left of the earlier seed and the import's eleven.
  await panel.getByRole('button', { name: 'Accept all' }).click();
  await status.getByText('12 downloads entered (Ctrl+Z takes them back)', { exact: true }).waitFor();
  assert.equal(await call('pending_count'), 0);
});
