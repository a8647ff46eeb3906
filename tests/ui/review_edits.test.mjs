// A category typed into a waiting row and the accept pressed at once: the row is entered with the
// category typed, on the Online screen (a known category; a new one, made first, with the tick box
// between the edit and the button) and in the register's panel with Accept all.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { endServedPage, servePage, tempDir } from './support.mjs';

let dir;
let served;
let ids;

before(async () => {
  dir = tempDir('tessary-review-edits-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger,
        'Checking=checking',
        'Groceries=expense',
        '?Checking|2026-03-04|SHELL OIL 5531|-4000',
        '?Checking|2026-03-05|COFFEE SHOP|-450',
        '?Checking|2026-03-06|GREEN GROCER|-1200',
        '?Checking|2026-03-07|MARKET HALL|-700',
      ],
      { encoding: 'utf8' },
    ),
  );
  served = await servePage(dir, { TESSARY_DB: ledger });
  await served.page.locator(`.account-row[data-account-id="${ids.Checking}"]`).waitFor();
});

after(() => endServedPage(served ?? {}, dir, 'review-edits-end.png'));

const call = (command, args = {}) => served.page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const idOf = async (description) => (await call('pending_list')).find((r) => r.description === description).id;

/** The category of each entered transaction of Checking, by payee (the bank's wording). */
async function enteredCategories() {
  const { rows } = await call('register', { accountId: ids.Checking, offset: 0, limit: 50 });
  return Object.fromEntries(rows.filter((r) => r.transaction_id).map((r) => [r.payee, JSON.stringify(r.other)]));
}

test('a category typed just before the accept is the one entered', async () => {
  const { page } = served;
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] button.waiting`).click();
  const online = page.locator('.online-review');
  const row = async (description) => online.locator(`tr.online-row[data-row-id="${await idOf(description)}"]`);
  const accept = online.locator('.online-foot button.primary');

  // A known category, the button pressed the moment the text is in.
  const shell = await row('SHELL OIL 5531');
  await shell.locator('input[type=checkbox]').check();
  await shell.locator('input.edit-category').fill('Groceries');
  await accept.click();
  await shell.waitFor({ state: 'detached' });

  // A new category (made before the row is saved), the row ticked after the edit.
  const coffee = await row('COFFEE SHOP');
  await coffee.locator('input.edit-category').fill('Auto:Fuel');
  await coffee.locator('input[type=checkbox]').check();
  await accept.click();
  await coffee.waitFor({ state: 'detached' });

  // The register's panel: Accept all right after the edit.
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] .account-name`).click();
  const panel = page.getByRole('region', { name: 'Downloaded, waiting for you' });
  const green = panel.locator(`tr[data-row-id="${await idOf('GREEN GROCER')}"]`);
  await green.getByLabel('Category').fill('Groceries');
  await panel.getByRole('button', { name: 'Accept all' }).click();
  await panel.waitFor({ state: 'detached' });

  const entered = await enteredCategories();
  for (const [payee, category] of [
    ['SHELL OIL 5531', 'Groceries'],
    ['COFFEE SHOP', 'Auto:Fuel'],
    ['GREEN GROCER', 'Groceries'],
  ]) {
    const key = Object.keys(entered).find((p) => p.toUpperCase() === payee);
    assert.ok(key, `${payee} entered: ${JSON.stringify(entered)}`);
    assert.ok(entered[key].includes(category), `${payee}: ${entered[key]}`);
  }
  assert.equal(await call('pending_count'), 0);
});
