// The Online view's notes and its "Update now" with a bank link, in chromium against the real
// program in page mode with a real Secret Service and the fake services: a ledger that is not the
// home of this computer's bank links says so, downloads nothing, and takes the links when asked;
// "Update now" then downloads through the fake SimpleFIN and the view lists what came; the demo
// ledger says it is the demo, never receives this computer's downloads, and keeps the Bridge's
// demo token from replacing this computer's own SimpleFIN connection, which the own ledger goes
// on downloading from. Screenshots go to test-artifacts/online-*.png.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { PAGE_LINE, artifacts, commandCaller, endServedPage, servePage, startFakeServices, startProgram, tempDir } from './support.mjs';

let fake;
let services;

after(() => fake?.kill('SIGTERM'));

function startFake() {
  const started = startFakeServices();
  fake = started.child;
  return started.services;
}

async function fakeServices() {
  services ??= await startFake();
  return services;
}

// The fake SimpleFIN's "/beta-bridge" stands for the beta bridge's host.
const serviceEnv = (s) => ({
  TESSARY_PLAID_SITE: s.api,
  TESSARY_SERVICES_CA_FILE: s.ca,
  TESSARY_SIMPLEFIN_BETA_SITE: `${new URL(s.api).host}/beta-bridge`,
});

/** Runs `work` with a command caller of the program on the ledger at `ledger`, then ends it. */
async function withProgram(dir, ledger, work) {
  const s = await fakeServices();
  const program = startProgram(['--serve', '--port', '0'], { HOME: dir.path, TESSARY_DB: ledger, ...serviceEnv(s) });
  try {
    const [, url] = await program.waitFor('stdout', PAGE_LINE);
    return await work(commandCaller(url), s);
  } finally {
    program.child.kill('SIGTERM');
    await program.exited;
  }
}

/** Connects SimpleFIN on this computer from the ledger at `ledger`, which becomes the links' home. */
async function connectSimplefinFrom(dir, ledger) {
  await withProgram(dir, ledger, async (call, s) => {
    const token = Buffer.from(`${s.api}/simplefin/claim/ok`).toString('base64');
    assert.equal(await call('simplefin_connect', { setupToken: token }), 1);
  });
}

/** Presses the Online view's own "Update now" and waits until the update has ended. */
async function updateFromView(page) {
  const button = page.locator('.online-review .screen-head button', { hasText: /^Update now$|^Updating…$/ });
  await button.waitFor();
  await page.waitForFunction(() => !document.querySelector('.update-now')?.disabled);
  await button.click();
  // The press starts the update at once, and both buttons wait from then until it has ended.
  await page.waitForFunction(() => !document.querySelector('.update-now')?.disabled, null, { timeout: 60000 });
}

test('links of another ledger are noted, taken over, and Update now downloads into the view', async () => {
  const dir = tempDir('tessary-online-elsewhere-');
  let served;
  try {
    await connectSimplefinFrom(dir, join(dir.path, 'first.db'));
    served = await servePage(dir, { TESSARY_DB: join(dir.path, 'second.db'), ...serviceEnv(await fakeServices()) }, { width: 1300, height: 900 });
    const { page } = served;
    const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
    const checking = await call('create_account', { input: { name: 'Everyday Checking', kind: 'checking', opening_balance: 0 } });
    await page.reload();

    await page.getByRole('tab', { name: /^Online/ }).click();
    const view = page.locator('.bank-connections');
    const elsewhere = view.locator('[data-note="elsewhere"]');
    await elsewhere.getByText("This computer's bank links belong to another ledger. Nothing downloads into this one.").waitFor();
    assert.equal(await view.locator('[data-note="none"]').count(), 0);
    await page.screenshot({ path: join(artifacts, 'online-elsewhere.png') });

    // Update now leaves a ledger that is not the links' home alone, and so does the sync itself.
    await updateFromView(page);
    await call('connect_sync').catch(() => undefined);
    assert.equal((await call('pending_list')).length, 0);
    const before = await call('connect_status');
    assert.equal(before.links_elsewhere, true);
    assert.deepEqual(before.links, []);

    await elsewhere.getByRole('button', { name: "Use this computer's bank links in this ledger too" }).click();
    await elsewhere.waitFor({ state: 'detached' });
    const taken = await call('connect_status');
    assert.equal(taken.links_elsewhere, false);
    assert.equal(taken.simplefin, true);

    // The first download lists the account; nothing waits until it has a register.
    await updateFromView(page);
    // The update's summary line, once its progress items are gone.
    const banks = page.locator('.status-bar .status-text');
    // Statements come through Plaid only: a SimpleFIN download says nothing about them.
    await banks.filter({ hasText: /^Banks: 1 from accounts without a register \(\d+ s\)$/ }).waitFor().catch(async (e) => {
      throw new Error(`${e.message}\nstatus bar: ${await page.locator('.status-bar').innerText()}`);
    });
    const head = view.locator('.bank-card > button');
    if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
    const row = view.locator('tr[data-link="sf-1"]');
    await row.getByText('First Test Bank · Checking').waitFor();
    await view.locator('[data-item="simplefin"]', { hasText: /^simplefin: checked / }).waitFor();
    assert.equal((await call('pending_list')).length, 0);
    await page.screenshot({ path: join(artifacts, 'online-update-listed.png') });

    // Mapped to its register, the next Update now brings its transaction to the review queue.
    await row.getByRole('combobox').selectOption(checking);
    await page.waitForFunction(() => document.querySelector('tr[data-link="sf-1"] input[type=checkbox]')?.checked === true);
    await updateFromView(page);
    await banks.filter({ hasText: /^Banks: 1 new \(\d+ s\)$/ }).waitFor();
    // The review row offers the download's payee, tidied, for editing.
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.online-review input')].some((i) => i instanceof HTMLInputElement && i.value === 'Coffee'),
    );
    assert.match(await page.locator('.online-subtitle').innerText(), /· 1 waiting$/);
    await row.locator('[data-figure]', { hasText: '250.00' }).waitFor();
    await page.screenshot({ path: join(artifacts, 'online-update-downloaded.png') });
    const waiting = await call('pending_list');
    assert.deepEqual(
      waiting.map((r) => [r.description, r.account_id]),
      [['COFFEE', checking]],
    );
  } finally {
    await endServedPage(served ?? {}, dir, 'online-elsewhere-end.png');
  }
});

test("the demo ledger says so and takes nothing from this computer's bank links", async () => {
  const dir = tempDir('tessary-online-demo-');
  let served;
  try {
    await connectSimplefinFrom(dir, join(dir.path, 'mine.db'));
    const env = {
      TESSARY_DB: join(dir.path, 'empty.db'),
      LOCALAPPDATA: join(dir.path, 'local'),
      APPDATA: join(dir.path, 'roaming'),
      ...serviceEnv(await fakeServices()),
    };
    served = await servePage(dir, env, { width: 1300, height: 900 });
    const { page } = served;
    const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
    await page.getByRole('button', { name: /Look around first/ }).click();
    await page.getByText(/^Opened the demo ledger\. Your own ledger is untouched/).waitFor({ timeout: 30000 });

    await page.getByRole('tab', { name: /^Online/ }).click();
    const view = page.locator('.bank-connections');
    await view
      .locator('[data-note="demo"]', { hasText: /^This is the demo ledger: it takes nothing from this computer's bank connections/ })
      .waitFor();
    // The demo's token cannot be connected over this computer's own connection, and the note says so.
    assert.equal(
      await view.locator('[data-note="demo"]').textContent(),
      "This is the demo ledger: it takes nothing from this computer's bank connections (Plaid, IBKR, statements), which " +
        "belong to your own ledger. This computer's own SimpleFIN connection is kept for your ledgers.",
    );
    assert.equal(await view.locator('[data-note="elsewhere"], [data-note="none"]').count(), 0);
    const head = view.locator('.bank-card > button');
    if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
    // Only the SimpleFIN card is offered, and it says that this computer's own connection is kept.
    const simplefin = view.locator('[data-card="simplefin"]');
    await simplefin.locator('[data-state]', { hasText: /^this computer's own connection is kept for your ledgers$/ }).waitFor();
    for (const card of ['plaid', 'ibkr', 'connection']) {
      assert.equal(await view.locator(`[data-card="${card}"]`).count(), 0, card);
    }
    await page.screenshot({ path: join(artifacts, 'online-demo.png') });

    // The demo's token would replace the own connection, whose setup token is spent: refused.
    const demoToken = Buffer.from(`${(await fakeServices()).api}/beta-bridge/claim/demo`).toString('base64');
    await simplefin.getByPlaceholder('One long line of letters and digits').fill(demoToken);
    await simplefin.getByRole('button', { name: 'Connect', exact: true }).click();
    await simplefin
      .locator('.error-line', {
        hasText: "This computer's own SimpleFIN connection is kept for your ledgers: the Bridge's demo token would replace it, so it was not connected.",
      })
      .waitFor();
    await page.screenshot({ path: join(artifacts, 'online-demo-kept.png') });
    const kept = await call('connect_status');
    assert.deepEqual([kept.simplefin, kept.simplefin_unused], [false, true]);

    await updateFromView(page);
    const status = await call('connect_status');
    assert.equal(status.demo, true);
    assert.equal(status.simplefin, false);
    assert.ok(!status.links.some((l) => l.source_account_id === 'sf-1'));
    assert.ok(!(await call('pending_list')).some((r) => r.description === 'COFFEE'));
    await endServedPage(served, null, 'online-demo-end.png');
    served = undefined;

    // Back in the own ledger, its connection is there and downloads.
    await withProgram(dir, join(dir.path, 'mine.db'), async (own) => {
      const status = await own('connect_status');
      assert.equal(status.simplefin, true);
      const summary = await own('connect_sync');
      assert.deepEqual(summary.items.map((i) => [i.label, i.error]), [['SimpleFIN', null]]);
    });
  } finally {
    await endServedPage(served ?? {}, dir, 'online-demo-end.png');
  }
});
