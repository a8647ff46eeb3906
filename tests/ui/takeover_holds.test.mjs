// Three computers in page mode on one synced ledger, each a home folder and a computer name of its
// own; a crash is a SIGKILL, a close is the program's end on SIGTERM. A take-over ends the old
// holder's hold for the computer that took over, in all its later sessions, and for nobody else.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { commandCaller, eventually, PAGE_LINE, startProgram, tempDir } from './support.mjs';

const dir = tempDir('tessary-takeover-');
const timings = { TESSARY_LOCK_WAKE_MS: '100', TESSARY_LOCK_CHECK_MS: '300', TESSARY_LOCK_RETRY_MS: '50' };
const running = new Set();

after(async () => {
  for (const p of running) await end(p, 'SIGKILL');
  dir.remove();
});

/** Starts the program as `computer` (its own home folder) on `ledger`; resolves once it serves. */
async function start(ledger, computer) {
  const program = startProgram(['--serve', '--port', '0'], {
    HOME: join(dir.path, ledger.folder, `home-${computer}`),
    COMPUTERNAME: '',
    HOSTNAME: computer,
    TESSARY_DB: ledger.path,
    ...timings,
  });
  running.add(program);
  const [, url] = await program.waitFor('stdout', PAGE_LINE);
  program.invoke = commandCaller(url);
  return program;
}

/** Ends the program with `signal` and waits for it to be gone. */
async function end(program, signal = 'SIGTERM') {
  if (program.child.exitCode === null && program.child.signalCode === null) program.child.kill(signal);
  await program.exited;
  running.delete(program);
}

/** The ledger's status once the lock watcher has had its first look and one lock check since. */
async function settledInfo(program) {
  await eventually(async () => (await program.invoke('ledger_info')).settled);
  await new Promise((resolve) => setTimeout(resolve, 800));
  return program.invoke('ledger_info');
}

function assertOpenOn(info, computer) {
  assert.equal(info.blocked_kind, 'in_use');
  assert.ok(info.blocked.startsWith(`This ledger is open on ${computer} (since `), info.blocked);
}

async function enter(program, name) {
  await program.invoke('create_account', { input: { name, kind: 'checking', opening_balance: 0 } });
}

async function accountNames(program) {
  const names = (await program.invoke('accounts')).map((a) => a.name);
  return names.filter((name) => name.startsWith('on ')).sort();
}

function syncedLedger(folder) {
  return { folder, path: join(dir.path, folder, 'Dropbox', 'family.db') };
}

/** Ends the program on SIGTERM; its close must have reached the synced folder. */
async function closeAndSend(program) {
  await end(program);
  assert.ok(!program.seen.stderr.includes('ledger: could not send the snapshot'), program.seen.stderr);
}

/** PC-B starts, is told the ledger is open on PC-A, takes it over, enters "on B" and closes. */
async function bTakesOverFromA(ledger) {
  const b = await start(ledger, 'PC-B');
  assertOpenOn(await b.invoke('ledger_info'), 'PC-A');
  assert.equal((await b.invoke('take_over_ledger')).blocked, null);
  await enter(b, 'on B');
  await closeAndSend(b);
}

test('the computer that took over from a crashed one is never blocked again; another one is', async () => {
  const ledger = syncedLedger('crashed');
  const a = await start(ledger, 'PC-A');
  assert.equal((await settledInfo(a)).blocked, null);
  await enter(a, 'on A');
  await end(a, 'SIGKILL');

  await bTakesOverFromA(ledger);

  const entered = ['on B'];
  for (const session of [1, 2, 3]) {
    const again = await start(ledger, 'PC-B');
    const info = await settledInfo(again);
    assert.equal(info.blocked, null, `session ${session}: ${info.blocked}`);
    assert.equal(info.lock_lost, false, `session ${session}`);
    await enter(again, `on B ${session}`);
    entered.push(`on B ${session}`);
    await closeAndSend(again);
  }

  const c = await start(ledger, 'PC-C');
  assertOpenOn(await c.invoke('ledger_info'), 'PC-A');
  assert.equal((await c.invoke('take_over_ledger')).blocked, null);
  assert.deepEqual(await accountNames(c), entered.sort());
  await closeAndSend(c);
});

test('a holder still running after the taker closed holds the ledger for the others until it closes', async () => {
  const ledger = syncedLedger('running');
  const a = await start(ledger, 'PC-A');
  assert.equal((await settledInfo(a)).blocked, null);

  await bTakesOverFromA(ledger);
  await enter(a, 'on A');  // A still writes

  const c = await start(ledger, 'PC-C');
  assertOpenOn(await c.invoke('ledger_info'), 'PC-A');

  // A's close finds B's in the synced file and is written beside it: nothing is lost.
  await end(a);
  assert.match(a.seen.stderr, /ledger: could not send the snapshot to .*another computer closed this ledger/);
  const beside = readdirSync(join(dir.path, ledger.folder, 'Dropbox')).filter((name) => name.startsWith('family.db.from-'));
  assert.equal(beside.length, 1, beside.join(', '));

  const retried = await c.invoke('retry_ledger');
  assert.equal(retried.blocked, null, retried.blocked);
  const info = await settledInfo(c);
  assert.equal(info.blocked, null, info.blocked);
  assert.deepEqual(await accountNames(c), ['on B']);
  await closeAndSend(c);
});
