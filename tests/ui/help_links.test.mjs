// Links out of the page and the schedule editor's keys, in page mode on a seeded ledger: "Help and
// guides…" and "Send feedback…" open their pages in a new tab of this browser (the site answered
// here, nothing goes out), a tab the browser refuses to open is told to the user, and the schedule
// editor saves on Enter and closes on Escape from the keyboard alone.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { endServedPage, servePage, tempDir } from './support.mjs';

let dir;
let served;
let page;

before(async () => {
  dir = tempDir('tessary-help-links-');
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking=checking', 'Rent=expense'], { encoding: 'utf8' });
  served = await servePage(dir, { TESSARY_DB: ledger });
  page = served.page;
  // The maker's site, answered in the browser itself.
  await served.browser.route(/^https:\/\/tessary\.app\//, (route) => route.fulfill({ contentType: 'text/html', body: '<title>Help</title>' }));
  await page.locator('.sidebar').getByText('Checking', { exact: true }).first().waitFor();
});

after(() => endServedPage(served ?? {}, dir, 'help-links-end.png'));

async function chooseHelp() {
  await page.getByRole('button', { name: 'Tessary' }).click();
  await page.getByRole('menu', { name: 'Ledger' }).getByText('Help and guides…').click();
}

test('"Send feedback…" opens the contact form with the program\'s description in a new tab', async () => {
  const { version } = await page.evaluate(() => window.__tessary.invoke('ledger_info', {}));
  const arch = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? 'unknown';
  const app = `Tessary%20${version.replaceAll('+', '%2B')}%20on%20Linux%20%28${arch}%29`;
  const address = `https://tessary.app/tessary/contact.html?topic=problem&app=${app}`;
  const chooseFeedback = async () => {
    await page.getByRole('button', { name: 'Tessary' }).click();
    await page.getByRole('menu', { name: 'Ledger' }).getByText('Send feedback…').click();
  };

  const opened = served.browser.waitForEvent('page');
  await chooseFeedback();
  const tab = await opened;
  await tab.waitForLoadState();
  assert.equal(tab.url(), address);
  assert.equal(await tab.evaluate(() => window.opener), null, 'the contact page cannot reach back into the ledger');
  await tab.close();

  // A browser that blocks the tab: the user hears of it, with the address to open by hand.
  await page.evaluate(() => {
    window.openAsBuilt = window.open;
    window.open = () => null;
  });
  await chooseFeedback();
  await page.getByText(`The browser did not open a new tab for ${address}. Allow pop-ups for this page, or open the address yourself.`).waitFor();
  await page.evaluate(() => {
    window.open = window.openAsBuilt;
  });
  await page.getByRole('button', { name: /^The browser did not open a new tab/ }).click(); // the banner goes
});

test('"Help and guides…" opens a new tab, and a refused tab is told', async () => {
  const opened = served.browser.waitForEvent('page');
  await chooseHelp();
  const tab = await opened;
  await tab.waitForLoadState();
  assert.equal(tab.url(), 'https://tessary.app/tessary/support.html');
  assert.equal(await tab.evaluate(() => window.opener), null, 'the help page cannot reach back into the ledger');
  await tab.close();

  // A browser that blocks the tab: the user hears of it.
  await page.evaluate(() => {
    window.open = () => null;
  });
  await chooseHelp();
  await page
    .getByText('The browser did not open a new tab for https://tessary.app/tessary/support.html. Allow pop-ups for this page, or open the address yourself.')
    .waitFor();
});

test('the schedule editor saves on Enter and closes on Escape', async () => {
  await page.getByRole('tab', { name: /^Bills/ }).click();
  await page.getByRole('button', { name: 'New schedule' }).click();
  const editor = page.getByRole('dialog', { name: 'Schedule editor' });
  await editor.waitFor();
  await editor.getByLabel('Name').focus();
  await page.keyboard.type('Rent');
  await editor.getByLabel(/^Payment/).focus();
  await page.keyboard.type('1250');
  await editor.getByLabel('Category or transfer').focus();
  await page.keyboard.type('Rent');
  await editor.getByLabel('Memo').focus();
  await page.keyboard.press('Enter');
  await editor.waitFor({ state: 'detached' });
  const schedules = await page.evaluate(() => window.__tessary.invoke('schedules', {}));
  assert.deepEqual(
    schedules.map((s) => [s.name, s.amount]),
    [['Rent', -125000]],
  );

  await page.getByRole('button', { name: 'New schedule' }).click();
  await editor.waitFor();
  await page.keyboard.press('Escape');
  await editor.waitFor({ state: 'detached' });
  assert.equal((await page.evaluate(() => window.__tessary.invoke('schedules', {}))).length, 1);
});
