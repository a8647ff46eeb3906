// The downloaded accounts of the Online view and its view-wide commands, in chromium against the
// real program in page mode with a real Secret Service and the fake services, on a ledger with
// bank links: each row shows its register's icon; a bank account that feeds a closed register
// shows that register, marked closed; a row's figure gives way to a dash exactly when another
// enabled row of its register is newer; and while a bank sign-in runs, every control of the view
// waits and both "Update now" buttons show what runs. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, fakeOpener, seedLedger, servePage, startFakeServices, tempDir } from './support.mjs';

const SIGN_IN = 'Waiting for the browser… finish the bank sign-in there';
let dir;
let fake;
let served;
let ids;
let opener;

const call = (command, args = {}) => served.page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);

before(async () => {
  dir = tempDir('tessary-bank-accounts-');
  const started = startFakeServices();
  fake = started.child;
  const services = await started.services;
  // The desktop's opener, replaced: it opens nothing, so that the sign-in waits until the test
  // opens the page itself.
  opener = fakeOpener(dir.path);

  const ledger = join(dir.path, 'ledger.db');
  ids = seedLedger(ledger, [
    'Checking=checking',
    'Old Savings=savings',
    'Salary=income',
    '+Checking|2026-03-01|Pay|Salary|100000',
    '$Checking|95000|2026-03-07T12:00:00Z',
    // Newer than Checking's own figure but switched off: it does not stand for the register.
    '~Checking|Joint card|90000|2026-03-08T12:00:00Z|off',
    // Switched off and older than the enabled row: the register's figure is Checking's.
    '~Checking|Old card|80000|2026-03-01T12:00:00Z|off',
    '$Old Savings|0|2026-03-07T12:00:00Z',
  ]);
  served = await servePage(
    dir,
    {
      TESSARY_DB: ledger,
      PATH: `${opener.path}:${process.env.PATH}`,
      TESSARY_PLAID_SITE: services.api,
      TESSARY_PLAID_LINK_SITE: services.scripts,
      TESSARY_SERVICES_CA_FILE: services.ca,
    },
    { width: 1300, height: 900 },
  );
  await served.page.locator(`.account-row[data-account-id="${ids.Checking}"]`).waitFor();
  // Checking gets a logo of its own; the savings account is closed while its link still feeds it.
  const png = join(dir.path, 'logo.png');
  writeFileSync(png, Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64'));
  await call('set_account_icon_file', { accountId: ids.Checking, path: png });
  await call('update_account', { id: ids['Old Savings'], update: { closed: true } });
  await served.page.reload();
  await served.page.getByRole('tab', { name: /^Online/ }).click();
});

after(async () => {
  await endServedPage(served ?? {}, dir, 'bank-accounts-end.png');
  fake?.kill('SIGTERM');
});

/** The "Bank connections" card, unfolded. */
async function bankCard() {
  const view = served.page.locator('.bank-connections');
  const head = view.locator('.bank-card > button');
  await head.waitFor();
  if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
  await view.locator('table.bank-links').waitFor();
  return view;
}

test('each row shows its register with its icon, a closed one marked, and the dash only for a newer enabled row', async () => {
  const view = await bankCard();
  const row = (id) => view.locator(`tr[data-link="${id}"]`);
  await row(ids.Checking).locator('img.badge').waitFor();
  assert.match(await row(ids.Checking).locator('img.badge').getAttribute('src'), /^data:image\/png;base64,/);

  // The closed register is the one shown, not "— not imported —"; the other rows' pickers offer
  // only open registers.
  const picked = (id) => row(id).locator('select').evaluate((s) => s.selectedOptions[0]?.textContent ?? '');
  assert.equal(await picked(ids['Old Savings']), 'Old Savings (closed)');
  const offered = await row(ids.Checking)
    .locator('select option')
    .evaluateAll((options) => options.map((o) => o.textContent));
  assert.deepEqual(offered, ['— not imported —', 'Checking']);
  assert.equal(await picked(ids.Checking), 'Checking');

  const figure = (id) => row(id).locator('[data-figure]');
  assert.equal(await figure(ids.Checking).textContent(), 'bank says 950.00 · register 50.00');
  assert.match(await figure('Joint card').textContent(), /^bank says 900\.00 · register /);
  assert.equal(await figure('Old card').textContent(), '–');
  assert.equal(await figure('Old card').locator('span').getAttribute('title'), 'The figure of Checking is compared instead');
  await view.locator('table.bank-links').scrollIntoViewIfNeeded();
  await served.page.screenshot({ path: join(artifacts, 'bank-accounts-rows.png') });
});

test('while a bank sign-in runs every control of the view waits and both Update now buttons say so', async () => {
  const { page, browser } = served;
  assert.equal(await call('plaid_keys_save', { clientId: 'client-1', secret: 'secret-1' }), null);
  await page.reload();
  await page.getByRole('tab', { name: /^Online/ }).click();
  const view = await bankCard();
  const bar = page.locator('.status-bar .update-now');
  const head = page.locator('.online-review .screen-head > button').first();
  const importMenu = page.locator('.online-review .screen-head').getByRole('button', { name: 'Import…' });
  await page.waitForFunction(() => !document.querySelector('.update-now')?.disabled);

  await view.getByRole('button', { name: '+ link a new bank…' }).click();
  await page.getByRole('button', { name: 'Open Plaid' }).click();
  // The sign-in ends in the browser, also when a check below fails, so that the program can end.
  const finishSignIn = async () => {
    const signIn = await browser.newPage();
    await signIn.goto(await opener.opened());
    await signIn.waitForFunction(() => document.getElementById('msg').textContent.startsWith('Done.'));
    await signIn.close();
  };
  try {
    await bar.filter({ hasText: SIGN_IN }).waitFor();
    assert.equal(await head.textContent(), SIGN_IN);
    for (const [name, control] of [
      ["the status bar's Update now", bar],
      ["the view's Update now", head],
      ['Import…', importMenu],
    ]) {
      assert.equal(await control.isDisabled(), true, name);
    }
    const live = await view
      .locator('select, input, .new-links button, [data-card] button:not(.online-card-head)')
      .evaluateAll((controls) => controls.filter((c) => !c.disabled).map((c) => c.outerHTML));
    assert.deepEqual(live, [], 'every control of the cards waits');
    assert.equal(await view.getByText(SIGN_IN).count(), 0, 'the busy text is the caption, not a line under the cards');
    await page.screenshot({ path: join(artifacts, 'bank-accounts-signing-in.png') });
  } finally {
    await finishSignIn();
  }
  // Signed in: the view is free again.
  await bar.filter({ hasText: /^Update now$/ }).waitFor({ timeout: 20000 });
  assert.equal(await head.textContent(), 'Update now');
  assert.equal(await importMenu.isDisabled(), false);
  await page.locator('.status-bar .status-text', { hasText: 'first test bank linked; download to list its accounts' }).waitFor();
});
