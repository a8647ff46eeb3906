// The bank connections of the Online view in chromium against the real program in page mode,
// with a real Secret Service and the fake services: the note of a ledger without connections,
// SimpleFIN refused and then connected through its card, a download that unfolds "Bank
// connections" for its account without a register, the account mapped to its register through
// the picker and its import switched off and on; and a connection to the Bridge's demo, which
// this ledger does not download from. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { artifacts, endServedPage, servePage, startFakeServices, tempDir } from './support.mjs';

const dir = tempDir('tessary-bank-connections-');
let fake;
let services;
let served;

after(async () => {
  await endServedPage(served ?? {}, dir, 'bank-connections-end.png');
  fake?.kill('SIGTERM');
});

function startFake() {
  if (services) return services;
  const started = startFakeServices();
  fake = started.child;
  services = started.services;
  return services;
}

/** Presses the Online view's own "Update now" and waits until the update has ended. */
async function updateFromView(page) {
  await page.waitForFunction(() => !document.querySelector('.update-now')?.disabled);
  await page.locator('.online-review .screen-head button', { hasText: /^Update now$/ }).click();
  // The press starts the update at once, and both buttons wait from then until it has ended.
  await page.waitForFunction(() => !document.querySelector('.update-now')?.disabled, null, { timeout: 60000 });
}

test('SimpleFIN is connected, downloads, and its account is mapped and switched', async () => {
  const services = await startFake();
  served = await servePage(
    dir,
    {
      TESSARY_DB: join(dir.path, 'ledger.db'),
      TESSARY_PLAID_SITE: services.api,
      TESSARY_SERVICES_CA_FILE: services.ca,
    },
    { width: 1300, height: 900 },
  );
  const { page } = served;
  const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
  const checking = await call('create_account', { input: { name: 'Everyday Checking', kind: 'checking', opening_balance: 0 } });
  await page.reload();

  await page.getByRole('tab', { name: /^Online/ }).click();
  const view = page.locator('.bank-connections');
  await view.locator('[data-note="none"]', { hasText: 'No bank connection on this computer yet.' }).waitFor();
  await view.locator('[data-guide="how"]').waitFor();
  await page.screenshot({ path: join(artifacts, 'bank-connections-none.png') });

  // The card is unfolded by itself, as nothing is connected. A refused token is told in the
  // SimpleFIN card, not in the view's error line.
  const card = view.locator('[data-card="simplefin"]');
  const tokenBox = card.getByPlaceholder('One long line of letters and digits');
  await tokenBox.fill(Buffer.from(`${services.api}/simplefin/claim/spent`).toString('base64'));
  await card.getByRole('button', { name: 'Connect' }).click();
  await card.locator('.error-line').waitFor();
  assert.equal(await view.locator(':scope > .error-line').count(), 0, 'the failure is the card\'s own');
  await page.screenshot({ path: join(artifacts, 'bank-connections-refused.png') });

  const token = Buffer.from(`${services.api}/simplefin/claim/ok`).toString('base64');
  await tokenBox.fill(token);
  await card.getByRole('button', { name: 'Connect' }).click();
  await card.locator('[data-told]', { hasText: 'Connected: 1 account at the Bridge.' }).waitFor();
  await card.getByText('connected on this computer · downloads with Update').waitFor();
  assert.equal(await card.locator('.error-line').count(), 0);
  await page.locator('.online-empty', { hasText: 'Nothing waiting. Update now to look for new transactions.' }).waitFor();

  // Folded by hand, the card unfolds by itself once a download brings an account without a
  // register, although its new row is switched off.
  const head = view.locator('.bank-card > button');
  await head.click();
  assert.equal(await head.getAttribute('aria-expanded'), 'false');
  await updateFromView(page);
  await page.waitForFunction(() => document.querySelector('.bank-card > button')?.getAttribute('aria-expanded') === 'true');
  assert.equal((await call('connect_status')).links[0].enabled, false);

  const summary = await call('connect_sync');
  assert.equal(summary.items.length, 1);
  assert.equal(summary.items[0].label, 'SimpleFIN');
  assert.equal(summary.items[0].unmapped, 1);
  assert.ok(!JSON.stringify(summary).includes('user:pw'));
  // The download ran outside the page (the frame's "Update now" does this): read the view again.
  await page.reload();
  await page.getByRole('tab', { name: /^Online/ }).click();
  await head.waitFor();
  if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();

  const row = view.locator('tr[data-link="sf-1"]');
  await row.getByText('First Test Bank · Checking').waitFor();
  const toggle = row.getByRole('checkbox');
  assert.equal(await toggle.isDisabled(), true, 'no register: the import cannot be switched on');

  await row.getByRole('combobox').selectOption(checking);
  await page.waitForFunction(
    () => document.querySelector('tr[data-link="sf-1"] input[type=checkbox]')?.checked === true,
  );
  await call('connect_sync');
  const waiting = await call('pending_list');
  assert.equal(waiting.filter((r) => r.description === 'COFFEE').length, 1);
  await page.screenshot({ path: join(artifacts, 'bank-connections-mapped.png') });

  // The box follows the stored state, so it changes once the command answered.
  await row.getByRole('checkbox').click();
  await page.waitForFunction(
    () => document.querySelector('tr[data-link="sf-1"] input[type=checkbox]')?.checked === false,
  );
  const status = await call('connect_status');
  assert.equal(status.links[0].enabled, false);
  assert.equal(status.links[0].account_id, checking);
  assert.equal((await call('pending_list')).length, 0, 'switching off drops what waits');
});

// The Bridge's demo serves the demo ledger only: connected in this ledger, the card says so
// instead of listing accounts this ledger will never download.
test("a connection to the Bridge's demo is named as one this ledger does not use", async () => {
  const services = await startFake();
  const demoDir = tempDir('tessary-bank-connections-beta-');
  let beta;
  try {
    beta = await servePage(
      demoDir,
      {
        TESSARY_DB: join(demoDir.path, 'ledger.db'),
        TESSARY_PLAID_SITE: services.api,
        TESSARY_SERVICES_CA_FILE: services.ca,
        // The fake SimpleFIN's address stands for the beta bridge's host.
        TESSARY_SIMPLEFIN_BETA_SITE: '127.0.0.1',
      },
      { width: 1300, height: 900 },
    );
    const { page } = beta;
    const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
    await call('create_account', { input: { name: 'Everyday Checking', kind: 'checking', opening_balance: 0 } });
    await page.reload();
    await page.getByRole('tab', { name: /^Online/ }).click();
    const card = page.locator('.bank-connections [data-card="simplefin"]');
    await card.getByPlaceholder('One long line of letters and digits').fill(Buffer.from(`${services.api}/simplefin/claim/ok`).toString('base64'));
    await card.getByRole('button', { name: 'Connect', exact: true }).click();
    const told = card.locator('[data-told]');
    await told.waitFor();
    assert.equal(
      await told.textContent(),
      "That token is the Bridge's demo (1 account, made up): only the demo ledger downloads from it. For your own banks, make a setup token at bridge.simplefin.org.",
    );
    await card.locator('[data-state]', { hasText: "connected to the Bridge's demo (made-up accounts): only the demo ledger downloads from it" }).waitFor();
    const status = await call('connect_status');
    assert.deepEqual([status.simplefin, status.simplefin_unused], [false, true]);
    await page.screenshot({ path: join(artifacts, 'bank-connections-beta.png') });

    // Disconnect forgets it, after asking.
    await card.getByRole('button', { name: 'Disconnect' }).click();
    await page.getByRole('button', { name: 'Disconnect' }).last().click();
    await card.locator('[data-state]', { hasText: /^not set up$/ }).waitFor();
  } finally {
    await endServedPage(beta ?? {}, demoDir);
  }
});
