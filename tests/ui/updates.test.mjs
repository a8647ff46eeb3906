// Program updates in page mode against an update folder served here, with the page's clock in
// the test's hands: a check that finds nothing says so, and once a version is published the next
// background check offers it without that stale word. Installing it from this build, which no
// installer may replace, fails before anything is downloaded, says how such a copy is updated,
// and leaves the ledger open.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { endServedPage, servePage, startFakeServices, tempDir } from './support.mjs';

/** The page's first check comes after 8 s, the next ones every 4 hours. */
const FIRST_CHECK_MS = 8_000;
const CHECK_EVERY_MS = 4 * 3600 * 1000;

let dir;
let fake;
let services;
let served;

before(async () => {
  dir = tempDir('tessary-updates-');
  const started = startFakeServices();
  fake = started.child;
  services = await started.services;
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking=checking']);
  served = await servePage(
    dir,
    { TESSARY_DB: ledger, TESSARY_UPDATE_SITE: `${services.api}/tessary/`, TESSARY_UPDATE_CA_FILE: services.ca },
    { beforeLoad: (page) => page.clock.install() },
  );
  await served.page.getByRole('complementary', { name: 'Sidebar' }).waitFor();
});

after(async () => {
  await endServedPage(served ?? {}, dir, 'updates-end.png');
  fake?.kill();
});

const call = (command, args = {}) => served.page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);

test('a later offer drops the stale status, and a copy no installer may replace says so with its ledger open', async () => {
  const { page } = served;
  await page.clock.fastForward(FIRST_CHECK_MS);
  await page.waitForResponse((r) => r.url().includes('/invoke/update_check'));

  await page.locator('.brand-button').click();
  const menu = page.getByRole('menu', { name: 'Ledger' });
  await menu.getByRole('menuitem', { name: 'Check for updates' }).click();
  await menu.getByRole('menuitem', { name: 'This is the latest version' }).waitFor();

  await fetch(`${services.scripts}/updates/publish?version=99.0.0`, { method: 'POST' });
  await page.clock.fastForward(CHECK_EVERY_MS);
  const block = menu.locator('.update-block');
  await block.getByRole('button', { name: 'Install and restart' }).waitFor();
  assert.equal(await block.getAttribute('title'), null, 'no tooltip left from the check before');
  assert.match(await block.innerText(), /^Tessary 99\.0\.0 is ready\s+Install and restart$/);

  await block.getByRole('button', { name: 'Install and restart' }).click();
  const failed = block.locator('p.muted');
  await failed.waitFor();
  assert.match(
    await failed.innerText(),
    /^Update failed: this copy of Tessary \(.+\) was not installed by \.\/install, so it cannot replace itself: it is updated by installing the next package the way it was installed \(for the Debian package, sudo apt install \.\/tessary_VERSION_ARCH\.deb\)$/,
  );
  assert.equal(await block.getAttribute('title'), await failed.innerText());
  await block.getByRole('button', { name: 'Install and restart' }).waitFor();
  assert.deepEqual(await (await fetch(`${services.scripts}/updates/log`)).json(), { package: 0 });
  // The ledger was never let go: its commands answer as before.
  const info = await call('ledger_info');
  assert.equal(info.path, join(dir.path, 'ledger.db'));
  assert.equal((await call('accounts')).length, 1);
});

test("a check refused for its address shows the whole reason inside the menu's edges", async () => {
  const own = tempDir('tessary-updates-http-');
  const ledger = join(own.path, 'ledger.db');
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking=checking']);
  const mine = await servePage(own, { TESSARY_DB: ledger, TESSARY_UPDATE_SITE: 'http://127.0.0.1:9/tessary/' }, { width: 1000, height: 600 });
  try {
    const { page } = mine;
    await page.locator('.brand-button').click();
    const menu = page.getByRole('menu', { name: 'Ledger' });
    await menu.getByRole('menuitem', { name: 'Check for updates' }).click();
    const status = menu.getByRole('menuitem', { name: /^Could not check for updates: only https addresses are accepted: http:/ });
    await status.waitFor();
    const fits = await status.evaluate((item) => {
      const edge = item.closest('.menu').getBoundingClientRect();
      const r = item.getBoundingClientRect();
      return { cut: item.scrollWidth > item.clientWidth, past: r.right > edge.right + 0.5 || r.left < edge.left - 0.5 };
    });
    assert.deepEqual(fits, { cut: false, past: false });
  } finally {
    await endServedPage(mine, own, 'updates-http-refused.png');
  }
});
