// Page mode end to end: the program serves its page on 127.0.0.1, chromium loads it, and the
// page's own command wrapper reaches the dispatcher.
import assert from 'node:assert/strict';
import { writeFileSync, existsSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, startProgram, tempDir } from './support.mjs';

let dir;
let program;
let address;
let browser;
let page;

before(async () => {
  dir = tempDir('tessary-page-');
  const statement = join(dir.path, 'bank.qfx');
  writeFileSync(statement, 'OFXHEADER:100\n');
  program = startProgram(['--serve', '--port', '0', statement], { TESSARY_DB: join(dir.path, 'ledger.db') });
  const [, url] = await program.waitFor('stdout', /^Tessary page: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})\n/m);
  address = new URL(url);
  browser = await launchChromium(join(dir.path, 'profile'));
  page = await browser.newPage();
  await page.goto(url);
});

after(async () => {
  await browser?.close();
  if (program && program.child.exitCode === null) {
    program.child.kill('SIGTERM');
    await program.exited;
  }
  dir?.remove();
});

test('the page loads with its title and frame', async () => {
  assert.equal(await page.title(), 'Tessary');
  await page.waitForSelector('#root .brand-word');
  assert.equal(await page.locator('#root .brand-word').textContent(), 'Tessary');
});

test('a file given on the command line is handed out once', async () => {
  // The frame takes it as soon as the ledger is settled and names it on screen; otherwise the
  // test takes it first.
  const first = await page.evaluate(() => window.__tessary.invoke('take_opened_file', {}));
  if (first === null) await page.waitForFunction(() => document.body.textContent.includes('bank.qfx'));
  else assert.equal(first, join(dir.path, 'bank.qfx'));
  assert.equal(await page.evaluate(() => window.__tessary.invoke('take_opened_file', {})), null);
});

test('commands answer through the page wrapper', async () => {
  const ledger = join(dir.path, 'ledger.db');
  assert.ok(existsSync(ledger), 'the ledger file was created');
  const results = await page.evaluate(async (ledgerPath) => {
    const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
    const t = window.__tessary;
    return {
      file: await settle(t.invoke('path_exists', { path: ledgerPath })),
      folder: await settle(t.invoke('path_exists', { path: '/' })),
      missingArg: await settle(t.invoke('path_exists', {})),
      unknown: await settle(t.invoke('Undo', {})),
      sidebar: await settle(t.invoke('set_sidebar_shown', { shown: 'yes' })),
    };
  }, ledger);
  assert.deepEqual(results, {
    file: { value: true },
    folder: { value: false },
    missingArg: { error: 'invalid args `path` for command `path_exists`: command path_exists missing required key path' },
    unknown: { error: 'Command Undo not found' },
    sidebar: { error: 'invalid args `shown` for command `set_sidebar_shown`: invalid type: string "yes", expected a boolean' },
  });
});

test('dialogs are in-page in page mode', async () => {
  const asked = page.evaluate(() => window.__tessary.dialogs.confirm('Delete 2 transactions?', { okLabel: 'Delete' }));
  await page.getByRole('dialog').getByText('Delete 2 transactions?').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
  assert.equal(await asked, true);

  const declined = page.evaluate(() => window.__tessary.dialogs.confirm('Take it over?'));
  await page.getByRole('dialog').getByRole('button', { name: 'No' }).click();
  assert.equal(await declined, false);

  const chosen = page.evaluate(() => window.__tessary.dialogs.pickPath('open', { title: 'Import QIF' }));
  await page.getByRole('dialog').getByRole('textbox').fill('/tmp/cards.qif');
  await page.getByRole('dialog').getByRole('button', { name: 'OK' }).click();
  assert.equal(await chosen, '/tmp/cards.qif');
  assert.equal(await page.getByRole('dialog').count(), 0);
});

test('requests without the token or from a foreign host are refused', async () => {
  const status = (path, headers) =>
    new Promise((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port: address.port, path, method: 'POST', headers }, (res) => {
        res.resume();
        resolve(res.statusCode);
      });
      req.on('error', reject);
      req.end('{"path":"/"}');
    });
  const token = address.searchParams.get('token');
  assert.equal(await status('/invoke/path_exists', {}), 403);
  assert.equal(await status('/invoke/path_exists', { 'X-Tessary-Token': 'nope' }), 403);
  assert.equal(await status('/invoke/path_exists', { 'X-Tessary-Token': token, Host: `evil.example:${address.port}` }), 403);
  assert.equal(await status('/invoke/path_exists', { 'X-Tessary-Token': token }), 200);

  // The browser itself: a page of another origin cannot read the answers (no CORS headers).
  const other = await browser.newPage();
  await other.goto('about:blank');
  const outcome = await other.evaluate(async (origin) => {
    try {
      const res = await fetch(`${origin}/invoke/path_exists`, { method: 'POST', body: '{"path":"/"}' });
      return `status ${res.status}`;
    } catch {
      return 'blocked';
    }
  }, address.origin);
  assert.equal(outcome, 'blocked');
  await other.close();
});

test('SIGTERM ends page mode cleanly', async () => {
  program.child.kill('SIGTERM');
  assert.equal(await program.exited, 0);
});
