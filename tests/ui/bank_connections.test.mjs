// The bank connections of the Online view in chromium against the real program in page mode,
// with a real Secret Service and the fake services: the note of a ledger without connections,
// SimpleFIN connected through its card, a download, an account mapped to its register through
// the picker and its import switched off and on. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { artifacts, endServedPage, servePage, startFakeServices, tempDir } from './support.mjs';

const dir = tempDir('tessary-bank-connections-');
let fake;
let served;

after(async () => {
  await endServedPage(served ?? {}, dir, 'bank-connections-end.png');
  fake?.kill('SIGTERM');
});

function startFake() {
  const started = startFakeServices();
  fake = started.child;
  return started.services;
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

  // The card is unfolded by itself, as nothing is connected.
  const token = Buffer.from(`${services.api}/simplefin/claim/ok`).toString('base64');
  const card = view.locator('[data-card="simplefin"]');
  await card.getByPlaceholder('One long line of letters and digits').fill(token);
  await card.getByRole('button', { name: 'Connect' }).click();
  await card.locator('[data-told]', { hasText: 'Connected: 1 account at the Bridge.' }).waitFor();
  await card.getByText('connected on this computer · downloads with Update').waitFor();

  const summary = await call('connect_sync');
  assert.equal(summary.items.length, 1);
  assert.equal(summary.items[0].label, 'SimpleFIN');
  assert.equal(summary.items[0].unmapped, 1);
  assert.ok(!JSON.stringify(summary).includes('user:pw'));
  // The download ran outside the page (the frame's "Update now" does this): read the view again.
  await page.reload();
  await page.getByRole('tab', { name: /^Online/ }).click();
  const head = view.locator('.bank-card > button');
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
