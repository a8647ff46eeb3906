// A page load against the real program with the update folder served on 127.0.0.1: every call
// the page makes on its own, the automatic update check 8 s after the sidebar shows included,
// is answered 200, and the console stays free of errors.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { endServedPage, eventually, servePage, startFakeServices, tempDir } from './support.mjs';

const dir = tempDir('tessary-page-load-');
let fake;
let served;

after(async () => {
  await endServedPage(served ?? {}, dir, 'page-load-end.png');
  fake?.kill('SIGTERM');
});

test('a page load makes no failing call and logs no error, the update check included', async () => {
  const started = startFakeServices();
  fake = started.child;
  const services = await started.services;
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking=checking', 'Groceries=expense']);
  const calls = [];
  const errors = [];
  served = await servePage(
    dir,
    {
      TESSARY_DB: ledger,
      TESSARY_UPDATE_SITE: `${services.api}/tessary/`,
      TESSARY_UPDATE_CA_FILE: services.ca,
      TESSARY_SERVICES_CA_FILE: services.ca,
    },
    {
      beforeLoad: (page) => {
        page.on('response', async (r) => {
          if (r.status() >= 400) errors.push(`${r.status()} ${r.url()}`);
          if (!r.url().includes('/invoke/')) return;
          const name = new URL(r.url()).pathname.slice('/invoke/'.length);
          calls.push({ name, status: r.status(), args: r.request().postData(), body: await r.text().catch(() => '') });
        });
        page.on('console', (m) => m.type() === 'error' && errors.push(`${m.text()} ${m.location().url}`));
        page.on('pageerror', (e) => errors.push(String(e)));
      },
    },
  );
  const { page } = served;
  await page.getByRole('complementary', { name: 'Sidebar' }).waitFor();
  // The update check is the last call the page makes on its own: wait until it is noted with its
  // answer.
  await eventually(() => calls.some((c) => c.name === 'update_check'), 60000);

  const check = calls.find((c) => c.name === 'update_check');
  assert.deepEqual(JSON.parse(check.args), { test: false });
  assert.equal(check.body, 'null', 'no newer version is published');
  assert.deepEqual(
    calls.filter((c) => c.status !== 200).map((c) => `${c.name} ${c.status}: ${c.body}`),
    [],
  );
  assert.deepEqual(errors, []);
});
