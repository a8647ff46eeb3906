// The screens at the window's edges, in page mode on a seeded ledger at 1440×900 and at the
// smallest window (1000×600): a menu opened on the lowest register row lies inside the window with
// all its items in reach, and the columns a task needs stay in view. Screenshots go to
// test-artifacts/window-edges-*.png.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

const SIZES = [
  [1440, 900],
  [1000, 600],
];

let dir;
let served;
let page;
let csvFile;

before(async () => {
  dir = tempDir('tessary-window-edges-');
  const ledger = join(dir.path, 'ledger.db');
  const entries = [];
  for (let day = 1; day <= 24; day++) {
    entries.push(`+Checking|2024-01-${String(day).padStart(2, '0')}|Shop ${day} with the long name the bank gave it|Groceries|-${1000 + day}`);
  }
  execFileSync(
    process.env.TESSARY_SEED,
    [
      ledger,
      'Checking=checking',
      'Groceries=expense',
      'Brokerage=brokerage',
      '+Brokerage|2024-01-02|Funding|Checking|500000',
      ...entries,
      '?Checking|2024-02-04|SHELL OIL 5531 AND A LONG BANK TEXT|-4000',
      '?Checking|2024-02-05|COFFEE SHOP|-450',
    ],
    { encoding: 'utf8' },
  );
  csvFile = join(dir.path, 'spend.csv');
  writeFileSync(csvFile, 'Date,Description,Amount\n2024-03-01,Thing,-12.00\n2024-03-02,Other,-5.00\n');
  served = await servePage(dir, { TESSARY_DB: ledger });
  page = served.page;
  await page.locator('.sidebar').getByText('Checking', { exact: true }).first().click();
  await page.locator('.register-row', { hasText: 'Shop 24' }).waitFor();
});

after(() => endServedPage(served ?? {}, dir));

/** Asserts that `locator` lies wholly inside the window, and inside `within` (a scrolling list) when given. */
async function inWindow(locator, what, within = null) {
  const box = await locator.boundingBox();
  const { width, height } = page.viewportSize();
  const outer = within ? await within.boundingBox() : { x: 0, y: 0, width, height };
  assert.ok(box, `${what} is drawn`);
  const inside = (b, o) => b.x >= o.x - 0.5 && b.y >= o.y - 0.5 && b.x + b.width <= o.x + o.width + 0.5 && b.y + b.height <= o.y + o.height + 0.5;
  assert.ok(inside(box, { x: 0, y: 0, width, height }) && inside(box, outer), `${what} at ${JSON.stringify(box)} is outside ${JSON.stringify(outer)}`);
}

const shot = (name, width, height) => page.screenshot({ path: join(artifacts, `window-edges-${name}-${width}x${height}.png`) });
const sidebarAccount = (name) => page.locator('.sidebar').getByText(name, { exact: true }).first();

/** The lowest register row wholly in view. */
async function lowestRow() {
  const { height } = page.viewportSize();
  const rows = page.locator('.register-row:not(.placeholder)');
  let lowest = null;
  for (let i = 0; i < (await rows.count()); i++) {
    const box = await rows.nth(i).boundingBox();
    if (box && box.y + box.height <= height && (!lowest || box.y > lowest.box.y)) lowest = { row: rows.nth(i), box };
  }
  return lowest;
}

test('menus opened near the edges lie inside the window', async () => {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    const { row, box } = await lowestRow();
    await row.click({ button: 'right', position: { x: box.width - 20, y: box.height / 2 } });
    const menu = page.getByRole('menu');
    await menu.waitFor();
    await inWindow(menu, `the row menu at ${width}×${height}`);
    await menu.getByRole('menuitem', { name: /^Delete/ }).waitFor();
    await shot('row-menu', width, height);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    // The column menu, opened at the right end of the column heads.
    const heads = page.locator('.register-columns');
    const headBox = await heads.boundingBox();
    await heads.click({ button: 'right', position: { x: headBox.width - 10, y: headBox.height / 2 } });
    const columns = page.getByRole('menu', { name: 'Columns' });
    await columns.waitFor();
    await inWindow(columns, `the column menu at ${width}×${height}`);
    await page.keyboard.press('Escape');
    await columns.waitFor({ state: 'detached' });
  }
});

test('the columns and buttons a task needs stay in view', async () => {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await sidebarAccount('Checking').click();
    await page.locator('.register-row', { hasText: 'Shop 24' }).waitFor();

    // The review panel's row buttons.
    const panel = page.getByRole('region', { name: 'Downloaded, waiting for you' });
    for (const name of ['Skip', 'Accept']) {
      await inWindow(panel.getByRole('button', { name, exact: true }).first(), `the panel's ${name} at ${width}×${height}`, panel);
    }
    await shot('register', width, height);

    // The CSV import dialog's buttons, without scrolling.
    await page.locator('.register').getByRole('button', { name: 'Import…' }).click();
    await page.getByRole('menuitem', { name: /CSV…/ }).click();
    const chooser = page.getByRole('dialog').filter({ hasText: 'A CSV or other delimited file' });
    await chooser.getByRole('textbox').fill(csvFile);
    await chooser.getByRole('button', { name: 'OK' }).click();
    const csv = page.getByRole('dialog', { name: 'Import spend.csv' });
    await csv.locator('.csv-section').first().waitFor();
    await inWindow(csv.getByRole('button', { name: 'Cancel', exact: true }), `the CSV dialog's Cancel at ${width}×${height}`, csv);
    await inWindow(csv.getByRole('button', { name: /^Import/ }), `the CSV dialog's Import at ${width}×${height}`, csv);
    await shot('csv-dialog', width, height);
    await csv.getByRole('button', { name: 'Cancel', exact: true }).click();
    await csv.waitFor({ state: 'detached' });

    // Reconcile: the amounts of the rows being ticked.
    await page.locator('.register-head').getByRole('button', { name: 'Reconcile', exact: true }).click();
    await page.getByLabel('Statement ending balance').fill('100');
    await page.keyboard.press('Enter');
    const list = page.locator('.reconcile-list');
    await list.waitFor();
    for (const name of ['Payment', 'Deposit']) {
      await inWindow(page.locator('.reconcile-columns').getByText(name, { exact: true }), `reconcile's ${name} at ${width}×${height}`, list);
    }
    await shot('reconcile', width, height);
    await page.getByRole('button', { name: 'Finish later' }).click();
    await list.waitFor({ state: 'detached' });

    // The brokerage register's cash columns.
    await sidebarAccount('Brokerage').click();
    const heads = page.locator('.invest-heads');
    await heads.waitFor();
    for (const name of ['Cash', 'Cash balance']) {
      await inWindow(heads.getByRole('button', { name, exact: true }), `the brokerage's ${name} at ${width}×${height}`, page.locator('.invest-register'));
    }
    await shot('brokerage', width, height);
  }

  // "Fit columns" on long payees keeps the balance in view (last: it stores the widths).
  for (const [width, height] of SIZES.toReversed()) {
    await page.setViewportSize({ width, height });
    await sidebarAccount('Checking').click();
    await page.locator('.register-row', { hasText: 'Shop 24' }).waitFor();
    await page.getByRole('button', { name: 'Fit columns' }).click();
    const balance = page.locator('.register-columns').getByText('Balance', { exact: true });
    await inWindow(balance, `the balance after Fit columns at ${width}×${height}`, page.locator('.register-columns'));
    await shot('fit-columns', width, height);
  }
});
