// Two computers in page mode on one synced ledger, each with a home folder and a computer name of
// its own. B takes the ledger over from A and switches away, which sends B's session; A, still
// working, then switches away too: its close finds B's close in the synced file, writes A's
// session beside it, and A's page says so in a banner until it is dismissed.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { commandCaller, eventually, endServedPage, PAGE_LINE, servePage, startProgram, tempDir } from './support.mjs';

const dir = tempDir('tessary-close-');
const ledger = join(dir.path, 'Dropbox', 'family.db');
const timings = { TESSARY_LOCK_WAKE_MS: '100', TESSARY_LOCK_CHECK_MS: '300', TESSARY_LOCK_RETRY_MS: '50' };
let a = null;
let b = null;

after(async () => {
  if (b && b.child.exitCode === null) {
    b.child.kill('SIGTERM');
    await b.exited;
  }
  await endServedPage(a ?? {}, dir, 'close_problem.png');
});

test('a close written beside the synced ledger is shown on the page that closed it', async () => {
  const home = (name) => ({ path: join(dir.path, name) });
  a = await servePage(home('home-a'), { COMPUTERNAME: 'PC-A', TESSARY_DB: ledger, ...timings });
  const [, aUrl] = a.program.seen.stdout.match(PAGE_LINE);
  const invokeA = commandCaller(aUrl);
  await eventually(async () => (await invokeA('ledger_info')).settled);

  b = startProgram(['--serve', '--port', '0'], {
    HOME: join(dir.path, 'home-b'),
    COMPUTERNAME: 'PC-B',
    TESSARY_DB: ledger,
    ...timings,
  });
  const [, bUrl] = await b.waitFor('stdout', PAGE_LINE);
  const invokeB = commandCaller(bUrl);
  assert.equal((await invokeB('ledger_info')).blocked_kind, 'in_use');
  assert.equal((await invokeB('take_over_ledger')).blocked, null);
  const bAway = await invokeB('open_ledger', { path: join(dir.path, 'books', 'b.db'), remember: false });
  assert.equal(bAway.close_problem, null);

  const aAway = await invokeA('open_ledger', { path: join(dir.path, 'books', 'a.db'), remember: false });
  const beside = `${ledger}.from-`;
  assert.match(aAway.close_problem, /^another computer closed this ledger while yours was working from its local copy/);
  assert.ok(aAway.close_problem.includes(`This session was written beside it as ${beside}`), aAway.close_problem);
  const written = aAway.close_problem.match(/written beside it as (.+?)\. Open that copy/)[1];
  assert.ok(existsSync(written), written);

  await a.page.reload();
  const banner = a.page.locator('.close-problem');
  await banner.waitFor();
  assert.match(await banner.innerText(), /The ledger closed here did not reach the synced folder\./);
  assert.ok((await banner.innerText()).includes(written));
  await banner.getByRole('button', { name: 'Dismiss' }).click();
  await banner.waitFor({ state: 'detached' });
});
