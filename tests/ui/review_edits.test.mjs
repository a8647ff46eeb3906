// The payee boxes of the review complete from the ledger's payees as the register's editor does.
// A category typed into a waiting row and the accept pressed at once: the row is entered with the
// category typed, on the Online screen (a known category; a new one, made first, with the tick box
// between the edit and the button) and in the register's panel with Accept all. Categories typed
// into the panel's rows that its list lacks (made elsewhere since it loaded, or new) are found or
// made before Accept all reads the rows.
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

test('the review payee boxes ask for 15 names while typing and 80 when the list is opened', async () => {
  const { page } = served;
  const asked = async (act) => {
    const request = page.waitForRequest((r) => r.url().includes('/invoke/payees'));
    await act();
    return JSON.parse((await request).postData());
  };
  await page.locator(`.account-row[data-account-id="${ids.Checking}"] .account-name`).click();
  const panel = page.getByRole('region', { name: 'Downloaded, waiting for you' });
  const payee = panel.locator(`tr[data-row-id="${await idOf('MARKET HALL')}"]`).getByLabel('Payee', { exact: true });
  assert.deepEqual(await asked(() => payee.fill('Mark')), { prefix: 'Mark', limit: 15 });
  assert.deepEqual(await asked(() => payee.press('Alt+ArrowDown')), { prefix: 'Mark', limit: 80 });
  await payee.press('Escape');
  await payee.fill('MARKET HALL');

  // The category box's suggestions show below the last row, not cut off by the panel.
  const category = panel.locator('tr').last().getByLabel('Category');
  await category.fill('Gro');
  const first = panel.locator('.completion-list li').first();
  await first.waitFor();
  assert.equal(await first.innerText(), 'Groceries');
  const drawn = await first.evaluate((li) => {
    const r = li.getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === li;
  });
  assert.ok(drawn, 'the first suggestion is what is drawn at its place');
  await category.press('Escape');
  await category.fill('');
});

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

test('categories typed into the panel that its list lacks are found or made, never dropped, before Accept all', async () => {
  const own = tempDir('tessary-review-typed-');
  const ledger = join(own.path, 'ledger.db');
  const seeded = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger,
        'Checking=checking',
        'Groceries=expense',
        '?Checking|2026-03-04|CITY POWER|-6120',
        '?Checking|2026-03-05|SALON 12|-3500',
        '?Checking|2026-03-06|CORNER STORE|-899',
        '?Checking|2026-03-07|HARDWARE BARN|-4210',
        '?Checking|2026-03-08|REFUND DESK|1500',
      ],
      { encoding: 'utf8' },
    ),
  );
  const mine = await servePage(own, { TESSARY_DB: ledger }, { width: 1000, height: 600 });
  try {
    const { page } = mine;
    const ask = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
    await page.locator(`.account-row[data-account-id="${seeded.Checking}"] .account-name`).click();
    const panel = page.getByRole('region', { name: 'Downloaded, waiting for you' });
    await panel.getByRole('button', { name: 'Accept all' }).waitFor();
    // Categories that exist but that the page's list does not hold yet: made behind its back.
    for (const path of ['Utilities:Electric', 'Personal Care', 'Miscellaneous', 'Home:Repairs']) {
      await ask('ensure_category', { path, income: false });
    }
    const typed = [
      ['CITY POWER', 'Utilities:Electric'],
      ['SALON 12', 'personal care'],
      ['CORNER STORE', 'Miscellaneous'],
      ['HARDWARE BARN', 'Home:Repairs'],
      // Not there at all: made, as income for money coming in.
      ['REFUND DESK', 'Refunds:Shop'],
    ];
    const queued = await ask('pending_list');
    for (const [description, category] of typed) {
      const id = queued.find((r) => r.description === description).id;
      await panel.locator(`tr[data-row-id="${id}"]`).getByLabel('Category').fill(category);
    }
    await panel.getByRole('button', { name: 'Accept all' }).click();
    await panel.waitFor({ state: 'detached' });

    const { rows } = await ask('register', { accountId: seeded.Checking, offset: 0, limit: 50 });
    // A row saved from the panel keeps the bank's words as its payee; one never saved, as its memo.
    const entered = Object.fromEntries(rows.filter((r) => r.transaction_id).map((r) => [r.payee ?? r.memo, JSON.stringify(r.other)]));
    for (const [description, category] of typed) {
      assert.ok(entered[description]?.toLowerCase().includes(category.toLowerCase()), `${description}: ${entered[description]}`);
    }
    // The existing categories were found, not made a second time; the new one is income.
    const categories = await ask('categories');
    for (const [, category] of typed) {
      assert.equal(categories.filter((c) => c.path.toLowerCase() === category.toLowerCase()).length, 1, category);
    }
    assert.equal(categories.find((c) => c.path === 'Refunds:Shop').kind, 'income');
  } finally {
    await endServedPage(mine, own, 'review-typed-categories-end.png');
  }
});
