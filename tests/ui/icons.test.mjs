// Icons against the fake favicon service: an account named after a bank shows its logo as the
// side panel's badge from the start; opening the Payees screen sweeps the few payees whose names
// say where to look until "All looked up", their icons show in the list, and a picked payee
// without a single guess gets one through "Find at"; the register shows those icons in its Icon
// column, and its pop-over hands a fetched icon on to another payee of the same shop with "Use
// for all"; the reconcile list shows them too, a renamed payee keeps its icon, and a payee whose
// icon was removed gets its first one again from its empty cell. Screenshots go to
// test-artifacts/.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

let dir;
let fake;
let served;
let page;

function startFake() {
  fake = spawn(process.env.TESSARY_FAKE_SERVICES, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let seen = '';
    fake.stdout.setEncoding('utf8');
    fake.stdout.on('data', (text) => {
      seen += text;
      const m = seen.match(/^fake services: api=(\S+) scripts=(\S+) ca=(\S+)\n/m);
      if (m) resolve({ api: m[1], ca: m[3] });
    });
    fake.on('exit', () => reject(new Error(`fake services ended: ${seen}`)));
  });
}

before(async () => {
  dir = tempDir('tessary-icons-');
  const services = await startFake();
  const ledger = join(dir.path, 'home.db');
  execFileSync(
    process.env.TESSARY_SEED,
    [
      ledger,
      'Checking=checking',
      'Chase Visa=credit',
      'Groceries=expense',
      '+Checking|2024-03-01|Costco Wholesale #12|Groceries|-5000',
      '+Checking|2024-03-02|COSTCO GAS|Groceries|-3000',
      '+Checking|2024-03-03|Corner Shop|Groceries|-800',
      '+Checking|2024-03-04||Chase Visa|-2000',
      // Same shop word as Corner Shop, and no single guess, so the sweep leaves it alone.
      '+Checking|2024-03-05|The Corner Shop|Groceries|-700',
      // A download waiting in the card's account, so that its review card carries the bank's logo.
      '?Chase Visa|2024-03-06|CARD PURCHASE|-1500',
    ],
    { encoding: 'utf8' },
  );
  served = await servePage(dir, {
    TESSARY_DB: ledger,
    TESSARY_FAVICON_SITE: `${services.api}/icons/g1`,
    TESSARY_S2_FAVICON_SITE: `${services.api}/icons/g2`,
    TESSARY_SERVICES_CA_FILE: services.ca,
  });
  page = served.page;
});

after(async () => {
  await endServedPage(served ?? {}, null, 'icons-last.png');
  fake?.kill('SIGTERM');
  dir?.remove();
});

const row = (name) => page.locator('ul[aria-label="Payees"] li', { hasText: new RegExp(`^${name}`) });

test('an account named after a bank shows its logo in the side panel', async () => {
  const badge = page.locator('.sidebar', { hasText: 'Chase Visa' }).locator('img.badge');
  await badge.waitFor();
  assert.match(await badge.getAttribute('src'), /^data:image\/png;base64,/);
  // Checking names no bank: no badge, just the empty mark.
  assert.equal(await page.locator('.sidebar img.badge').count(), 1);
});

test('account settings fetch a typed website as the account\'s icon', async () => {
  await page.locator('.sidebar').getByText('Checking', { exact: true }).click();
  await page.getByRole('button', { name: 'Account settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Account settings' });
  await dialog.getByPlaceholder(/^or a website, e\.g\./).fill('none.example');
  await dialog.getByRole('button', { name: 'Fetch', exact: true }).click();
  await dialog.getByText('No icon found for none.example').waitFor();
  await dialog.getByPlaceholder(/^or a website, e\.g\./).fill('mybank.example');
  await dialog.getByRole('button', { name: 'Fetch', exact: true }).click();
  await dialog.locator('.icon-preview img').waitFor();
  await dialog.getByRole('button', { name: 'Remove' }).waitFor();
  await page.screenshot({ path: join(artifacts, 'icons-account-settings.png') });
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await page.locator('.sidebar img.badge').nth(1).waitFor();
  await page.locator('.register-head h1 img.badge').waitFor();
  // A transfer to Chase Visa carries that account's logo beside its link.
  await page.locator('.register-row a.link[title="Open Chase Visa at this transaction"] img.badge-transfer').waitFor();
});

test('the review card of an account with a logo carries it at 15 pixels', async () => {
  await page.getByRole('tab', { name: /^Online/ }).click();
  const logo = page.locator('.online-card', { hasText: 'Chase Visa' }).locator('img.badge');
  await logo.waitFor();
  const box = await logo.boundingBox();
  assert.equal(Math.round(box.width), 15);
  assert.equal(Math.round(box.height), 15);
});

test('the Payees screen sweeps icons and finds one for a picked payee', async () => {
  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menuitem', { name: 'Payees…' }).click();
  // Two payees say where to look (both Costco), so the screen sweeps them by itself.
  await page.getByRole('button', { name: 'All looked up' }).waitFor();
  assert.ok(await page.getByRole('button', { name: 'All looked up' }).isDisabled());
  await row('Costco Wholesale #12').locator('img.payee-icon').waitFor();
  await row('COSTCO GAS').locator('img.payee-icon').waitFor();
  assert.equal(await row('Corner Shop').locator('img.payee-icon').count(), 0);
  const src = await row('COSTCO GAS').locator('img.payee-icon').getAttribute('src');
  assert.match(src, /^data:image\/png;base64,/);

  await row('Corner Shop').click();
  const find = page.getByRole('button', { name: 'Find at cornershop.com' });
  await find.click();
  await row('Corner Shop').locator('img.payee-icon').waitFor();
  await page.locator('.icon-preview img.payee-icon').waitFor();
  await page.screenshot({ path: join(artifacts, 'icons-payees.png') });

  // A typed website the service does not know says so, and the icon stays.
  await page.getByPlaceholder(/^or a website, e\.g\./).fill('none.example');
  await page.getByRole('button', { name: 'Fetch', exact: true }).click();
  await page.getByText('No icon found at none.example').waitFor();
  assert.equal(await row('Corner Shop').locator('img.payee-icon').count(), 1);
});

const registerRow = (payee) =>
  page.locator('.register-row', { has: page.locator('[data-field="payee"]', { hasText: new RegExp(`^${payee}$`) }) });

test('the register shows payee icons, and its pop-over offers a fetched one to the same shop', async () => {
  await page.locator('.sidebar').getByText('Checking', { exact: true }).click();
  const heading = page.locator('.register-columns [role="columnheader"]', { hasText: 'Icon' });
  assert.equal(await heading.getAttribute('title'), "The payee's mark, from the Payees screen");
  // The icons found on the Payees screen, by sweep and by "Find at", stand beside the names.
  for (const payee of ['Costco Wholesale #12', 'COSTCO GAS', 'Corner Shop']) {
    const img = registerRow(payee).locator('[data-field="payee_icon"] img.payee-icon');
    await img.waitFor();
    assert.match(await img.getAttribute('src'), /^data:image\/png;base64,/, payee);
  }
  const other = registerRow('The Corner Shop').locator('[data-field="payee_icon"]');
  assert.equal(await other.locator('img').count(), 0);

  await registerRow('Corner Shop').locator('[data-field="payee_icon"]').click();
  const popup = page.getByRole('dialog', { name: 'Icon for Corner Shop' });
  await popup.getByRole('button', { name: 'Find at cornershop.com' }).waitFor();
  await popup.getByRole('button', { name: 'Remove' }).waitFor();
  await popup.getByPlaceholder(/^or a website or name, e\.g\./).fill('corner.example');
  await popup.getByRole('button', { name: 'Fetch', exact: true }).click();
  await popup.getByText('Use the same icon for 1 other payee of this shop?').waitFor();
  await popup.getByText('The Corner Shop', { exact: true }).waitFor();
  await page.screenshot({ path: join(artifacts, 'icons-same-shop.png') });
  await popup.getByRole('button', { name: 'Use for all' }).click();
  await popup.waitFor({ state: 'detached' });
  await other.locator('img.payee-icon').waitFor();

  // A web address that gives nothing keeps the pop-over open with the reason.
  await registerRow('The Corner Shop').locator('[data-field="payee_icon"]').click();
  const again = page.getByRole('dialog', { name: 'Icon for The Corner Shop' });
  await again.getByPlaceholder(/^or a website or name, e\.g\./).fill('none.example');
  await again.getByRole('button', { name: 'Fetch', exact: true }).click();
  await again.getByText('No icon found at none.example').waitFor();
  await page.keyboard.press('Escape');
  await again.waitFor({ state: 'detached' });
});

test('the reconcile list shows the payees\' icons', async () => {
  await page.getByRole('button', { name: 'Reconcile', exact: true }).click();
  await page.getByLabel('Statement ending date').fill('2024-03-31');
  await page.getByLabel('Statement ending balance').fill('-115');
  await page.getByRole('button', { name: 'Start' }).click();
  await page.getByText('Statement through 3/31/24').waitFor();
  const reconcileRow = (payee) =>
    page.locator('.reconcile-row', { has: page.locator('[data-field="payee"]', { hasText: new RegExp(`^${payee}$`) }) });
  for (const payee of ['COSTCO GAS', 'Corner Shop', 'The Corner Shop']) {
    await reconcileRow(payee).locator('[data-field="payee_icon"] img.payee-icon').waitFor();
  }
  // The transfer has no payee and so no mark.
  assert.equal(await page.locator('.reconcile-row [data-field="payee_icon"] img').count(), 4);
  await page.getByRole('button', { name: 'Finish later' }).click();
  await page.locator('.register h1', { hasText: 'Checking' }).waitFor();
});

test('a payee renamed on the Payees screen keeps its icon in the register', async () => {
  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menuitem', { name: 'Payees…' }).click();
  await row('The Corner Shop').click();
  await page.locator('.tree-detail').getByRole('button', { name: 'Rename', exact: true }).click();
  await page.getByLabel('New name').fill('Corner Shop Deli');
  await page.locator('form.pane').getByRole('button', { name: 'Rename', exact: true }).click();
  await row('Corner Shop Deli').waitFor();
  await page.locator('.sidebar').getByText('Checking', { exact: true }).click();
  await registerRow('Corner Shop Deli').locator('[data-field="payee_icon"] img.payee-icon').waitFor();
});

test('a payee without an icon gets its first one from the register', async () => {
  const cell = registerRow('Corner Shop Deli').locator('[data-field="payee_icon"]');
  await cell.click();
  const removing = page.getByRole('dialog', { name: 'Icon for Corner Shop Deli' });
  await removing.getByRole('button', { name: 'Remove' }).click();
  await cell.locator('img').waitFor({ state: 'detached' });
  if (await removing.count()) {
    await page.keyboard.press('Escape');
    await removing.waitFor({ state: 'detached' });
  }
  // The empty cell is as high as its row and opens the pop-over.
  const cellBox = await cell.boundingBox();
  const rowBox = await registerRow('Corner Shop Deli').boundingBox();
  assert.ok(cellBox.height >= rowBox.height - 2, `cell ${cellBox.height}px in a row of ${rowBox.height}px`);
  await cell.click();
  const popup = page.getByRole('dialog', { name: 'Icon for Corner Shop Deli' });
  await popup.getByPlaceholder(/^or a website or name, e\.g\./).fill('corner.example');
  await popup.getByRole('button', { name: 'Fetch', exact: true }).click();
  await cell.locator('img.payee-icon').waitFor();
  await page.screenshot({ path: join(artifacts, 'icons-first-from-register.png') });
});
