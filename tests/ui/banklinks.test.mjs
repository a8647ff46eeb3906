// The Plaid sign-in end to end: the program (page mode, a real Secret Service) asks the fake
// Plaid for a link token, "opens" its local sign-in page through a stand-in xdg-open, chromium
// loads the page, the stubbed Link script reports success, and plaid_link answers the new label.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { PAGE_LINE, artifacts, fakeOpener, launchChromium, startFakeServices, startProgram, tempDir } from './support.mjs';

const dir = tempDir('tessary-banklinks-');
let fake;
let program;
let browser;

after(async () => {
  await browser?.close();
  if (program && program.child.exitCode === null) {
    program.child.kill('SIGTERM');
    await program.exited;
  }
  fake?.kill('SIGTERM');
  dir.remove();
});

function startFake() {
  const started = startFakeServices();
  fake = started.child;
  return started.services;
}

test('a new bank is linked through the local sign-in page', async () => {
  const services = await startFake();
  // The desktop's opener, replaced: it notes the address the program asks to open.
  const opener = fakeOpener(dir.path);

  program = startProgram(['--serve', '--port', '0'], {
    HOME: dir.path,
    TESSARY_DB: join(dir.path, 'ledger.db'),
    PATH: `${opener.path}:${process.env.PATH}`,
    TESSARY_PLAID_SITE: services.api,
    TESSARY_PLAID_LINK_SITE: services.scripts,
    TESSARY_SERVICES_CA_FILE: services.ca,
    TESSARY_TRACE_COMMANDS: '1',
  });
  const [, url] = await program.waitFor('stdout', PAGE_LINE);
  const address = new URL(url);
  const invoke = (command, args) =>
    fetch(`${address.origin}/invoke/${command}`, {
      method: 'POST',
      headers: { 'X-Tessary-Token': address.searchParams.get('token'), 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    }).then(async (res) => ({ status: res.status, body: await res.json() }));

  assert.deepEqual(await invoke('plaid_keys_save', { clientId: ' client-1 ', secret: ' secret-1 ' }), {
    status: 200,
    body: null,
  });
  const linking = invoke('plaid_link', { mode: 'new', products: [] });
  const signIn = await opener.opened();
  assert.match(signIn, /^http:\/\/127\.0\.0\.1:897[4-8]\/$/);

  browser = await launchChromium(join(dir.path, 'profile'));
  const page = await browser.newPage();
  await page.setViewportSize({ width: 900, height: 600 });
  await page.goto(signIn);
  assert.equal(await page.title(), 'Tessary · Link a new bank');
  await page.waitForFunction(() => document.getElementById('msg').textContent.startsWith('Done.'));
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, 'banklinks-sign-in.png') });

  const linked = await linking;
  assert.deepEqual(linked, {
    status: 200,
    body: { label: 'first test bank', message: 'first test bank linked; download to list its accounts' },
  });
  const here = await invoke('connection_here', {});
  assert.deepEqual(here.body, { links: ['first test bank'], has_keys: true, has_ibkr: false, added: [] });
  // The secrets stay in the secret store: the program's output (traced) shows none of them.
  await program.waitFor('stderr', /command plaid_link ok/);
  for (const secret of ['access-test-secret-1', 'secret-1', 'public-test-1', 'link-test-token-1']) {
    assert.ok(!program.seen.stdout.includes(secret), secret);
    assert.ok(!program.seen.stderr.includes(secret), secret);
  }
});
