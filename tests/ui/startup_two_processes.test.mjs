// Two programs in page mode on one ledger: the second finds the ledger held, takes it over, and
// the first one's status then says its lock was lost. The lock watcher's clock is shortened
// through its environment variables.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { commandCaller, eventually, startProgram, tempDir } from './support.mjs';

const dir = tempDir('tessary-two-');
const programs = [];

after(async () => {
  for (const p of programs) {
    if (p.child.exitCode === null) {
      p.child.kill('SIGTERM');
      await p.exited;
    }
  }
  dir.remove();
});

/** Starts `tessary --serve` on the shared ledger; resolves with a command caller. */
async function serve() {
  const program = startProgram(['--serve', '--port', '0'], {
    HOME: join(dir.path, 'home'),
    TESSARY_DB: join(dir.path, 'books', 'family.db'),
    TESSARY_LOCK_WAKE_MS: '100',
    TESSARY_LOCK_CHECK_MS: '300',
    TESSARY_LOCK_RETRY_MS: '50',
  });
  programs.push(program);
  const [, url] = await program.waitFor('stdout', /^Tessary page: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})\n/m);
  const invoke = commandCaller(url);
  return { program, invoke };
}

test('a second program is blocked, takes the ledger over, and the first sees its lock lost', async () => {
  const first = await serve();
  const opened = await first.invoke('ledger_info');
  assert.equal(opened.blocked, null);
  assert.equal(opened.lock_lost, false);

  const second = await serve();
  const blocked = await second.invoke('ledger_info');
  assert.equal(blocked.blocked_kind, 'in_use');
  assert.match(blocked.blocked, /^This ledger is open on .+ \(since .+\)\. Close Tessary there, or take it over here\.$/);
  assert.equal(blocked.transactions, 0);
  assert.equal(blocked.path, join(dir.path, 'books', 'family.db'));

  const taken = await second.invoke('take_over_ledger');
  assert.equal(taken.blocked, null);
  assert.equal(taken.blocked_kind, null);

  const lost = await eventually(async () => {
    const info = await first.invoke('ledger_info');
    return info.lock_lost ? info : null;
  });
  assert.equal(lost.blocked, null);  // the ledger stays open there; the page warns

  const now = await second.invoke('ledger_info');
  assert.equal(now.lock_lost, false);
});
