// Computers in page mode on one synced ledger, each a home folder and a computer name of its own;
// a crash is a SIGKILL, a close the program's end on SIGTERM. What this computer did stays where
// the user is told to look: the copy kept when a newer synced file replaced the working copy is
// whole by itself and goes along when the backups move; every spelling of the ledger's path works
// on the one working copy; a SIGTERM at any moment of the start still ends with a close.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, symlinkSync, watch } from 'node:fs';
import { basename, join } from 'node:path';
import { after, test } from 'node:test';
import { commandCaller, eventually, PAGE_LINE, startProgram, tempDir } from './support.mjs';

const dir = tempDir('tessary-kept-');
const timings = { TESSARY_LOCK_WAKE_MS: '100', TESSARY_LOCK_CHECK_MS: '300', TESSARY_LOCK_RETRY_MS: '50' };
const running = new Set();

after(async () => {
  for (const p of running) await end(p, 'SIGKILL');
  dir.remove();
});

/** Starts the program as `computer` with its home `home` on the ledger path `ledger` (not waited for). */
function launch(ledger, home, computer) {
  const program = startProgram(['--serve', '--port', '0'], {
    HOME: home,
    COMPUTERNAME: '',
    HOSTNAME: computer,
    TESSARY_DB: ledger,
    ...timings,
  });
  running.add(program);
  return program;
}

/** `launch`, resolving once the program serves, with `invoke` to call its commands. */
async function start(ledger, home, computer) {
  const program = launch(ledger, home, computer);
  const [, url] = await program.waitFor('stdout', PAGE_LINE, 60000);
  program.invoke = commandCaller(url);
  return program;
}

/** Ends the program with `signal` and resolves with its exit code or signal once it is gone. */
async function end(program, signal = 'SIGTERM') {
  if (program.child.exitCode === null && program.child.signalCode === null) program.child.kill(signal);
  const ended = await program.exited;
  running.delete(program);
  return ended;
}

/** The ledger's status once the lock watcher has had its first look. */
async function settled(program) {
  return eventually(async () => {
    const info = await program.invoke('ledger_info');
    return info.settled ? info : null;
  });
}

async function closeAndSend(program) {
  assert.equal(await end(program), 0);
  assert.ok(!program.seen.stderr.includes('ledger: could not send the snapshot'), program.seen.stderr);
}

/** What a ledger file holds when it is opened by itself, in a folder of its own. */
function readAlone(file) {
  const scratch = tempDir('tessary-alone-');
  try {
    const copy = join(scratch.path, 'alone.db');
    copyFileSync(file, copy);
    return JSON.parse(execFileSync(process.env.TESSARY_LEDGER_CHECK, [copy], { encoding: 'utf8' }));
  } finally {
    scratch.remove();
  }
}

function memos(ledger) {
  return Object.values(ledger.transactions).map((t) => t.memo).filter((m) => m?.startsWith('on A ')).sort();
}

function sideFiles(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder).filter((name) => name.endsWith('-wal') || name.endsWith('-shm'));
}

const localData = (home) => join(home, '.local', 'share', 'Tessary');

test('the copy kept when a newer synced file replaces the working copy holds the session by itself', async () => {
  const root = join(dir.path, 'replaced');
  const ledger = join(root, 'Dropbox', 'fam.db');
  mkdirSync(join(root, 'Dropbox'), { recursive: true });
  const homeA = join(root, 'home-a');

  // A enters an account and twenty transactions and is killed before any close.
  const a = await start(ledger, homeA, 'PC-A');
  assert.equal((await settled(a)).blocked, null);
  const account = (name, kind) => a.invoke('create_account', { input: { name, kind, opening_balance: 0 } });
  const spending = await account('on A spending', 'checking');
  const saving = await account('on A saving', 'savings');
  const entered = [];
  for (let i = 1; i <= 20; i += 1) {
    const memo = `on A ${String(i).padStart(2, '0')}`;
    await a.invoke('save_transaction', {
      txn: {
        date: '2025-06-01',
        payee: null,
        memo,
        postings: [
          { account_id: spending, amount: -i * 100 },
          { account_id: saving, amount: i * 100 },
        ],
      },
    });
    entered.push(memo);
  }
  await end(a, 'SIGKILL');

  // B takes over, enters and closes: the synced file is B's.
  const b = await start(ledger, join(root, 'home-b'), 'PC-B');
  assert.equal((await b.invoke('take_over_ledger')).blocked, null);
  await b.invoke('create_account', { input: { name: 'on B', kind: 'checking', opening_balance: 0 } });
  await closeAndSend(b);

  // A starts again: B's file replaces A's working copy, which is kept whole.
  const again = await start(ledger, homeA, 'PC-A');
  const replaced = /ledger: the synced file was newer and replaced the local copy \(kept as (.+)\)\n/;
  const [, kept] = await again.waitFor('stderr', replaced);
  assert.deepEqual(sideFiles(join(kept, '..')), []);
  assert.deepEqual(memos(readAlone(kept)), entered);
  assert.equal(readAlone(kept).integrity, 'ok');
  const names = (await again.invoke('accounts')).map((x) => x.name);
  assert.ok(names.includes('on B') && !names.includes('on A spending'), names.join(', '));

  // The backups move, the kept copy with them, still whole by itself, nothing left beside it.
  const chosen = join(root, 'chosen');
  const moved = await again.invoke('set_backups_folder', { folder: chosen });
  assert.ok(moved.moved >= 1, JSON.stringify(moved));
  const movedCopy = join(chosen, basename(kept));
  assert.ok(existsSync(movedCopy), readdirSync(chosen).join(', '));
  assert.deepEqual(memos(readAlone(movedCopy)), entered);
  assert.deepEqual(sideFiles(chosen), []);
  assert.deepEqual(sideFiles(join(kept, '..')), []);
  await closeAndSend(again);

  // The next open tidies the default folder; the kept copy stands where it went.
  const third = await start(ledger, homeA, 'PC-A');
  await settled(third);
  await closeAndSend(third);
  assert.deepEqual(memos(readAlone(movedCopy)), entered);
  assert.deepEqual(sideFiles(chosen), []);
  assert.deepEqual(sideFiles(join(localData(homeA), 'backups')), []);
});

test('every spelling of the ledger path works on the one working copy', async () => {
  const root = join(dir.path, 'spellings');
  mkdirSync(join(root, 'Dropbox'), { recursive: true });
  mkdirSync(join(root, 'alias'), { recursive: true });
  symlinkSync(join(root, 'Dropbox'), join(root, 'alias', 'Dropbox'));
  const home = join(root, 'home');
  const spellings = [
    join(root, 'Dropbox', 'family.db'),
    `${root}/Dropbox//family.db`,
    `${root}/./Dropbox/family.db`,
    `${root}/alias/Dropbox/family.db`,
  ];
  const entered = [];
  for (const [i, spelt] of spellings.entries()) {
    const program = await start(spelt, home, 'PC-A');
    await settled(program);
    const names = (await program.invoke('accounts')).map((x) => x.name).filter((n) => n.startsWith('on ')).sort();
    assert.deepEqual(names, [...entered].sort(), spelt);
    entered.push(`on ${i}`);
    await program.invoke('create_account', { input: { name: `on ${i}`, kind: 'checking', opening_balance: 0 } });
    await end(program, i < spellings.length - 1 ? 'SIGKILL' : 'SIGTERM');
  }
  assert.equal(readdirSync(join(localData(home), 'mirror')).length, 1);
  const synced = readAlone(join(root, 'Dropbox', 'family.db'));
  assert.deepEqual(Object.values(synced.accounts).filter((n) => n.startsWith('on ')).sort(), [...entered].sort());
});

test('a SIGTERM at any moment of the start ends with the ledger closed', async () => {
  const root = join(dir.path, 'sigterm');
  const ledger = join(root, 'Dropbox', 'family.db');
  mkdirSync(join(root, 'Dropbox'), { recursive: true });
  // A ledger large enough that opening it takes a while.
  execFileSync(process.env.TESSARY_UI_BIG_LEDGER, [ledger, '20000']);
  // Milliseconds after the start, or (null) the moment the start has claimed the ledger: its lock
  // record appears, and the ledger is being opened.
  for (const ms of [0, 50, 500, null]) {
    const when = ms === null ? 'at the claim' : `${ms} ms`;
    const home = join(root, `home-${when}`);
    const claimed = ms === null ? watchFor(join(root, 'Dropbox'), 'family.db.pc-a.lock') : null;
    const program = launch(ledger, home, 'PC-A');
    if (claimed) {
      await claimed.seen;
      claimed.close();
    } else {
      await new Promise((resolve) => setTimeout(resolve, ms));
    }
    const ended = await end(program);
    const locks = readdirSync(join(root, 'Dropbox')).filter((n) => n.startsWith('family.db.pc-a.lock'));
    if (ended === 'SIGTERM' && ms !== null) {
      // Ended before the program had started at all: it must not have touched the ledger.
      assert.deepEqual(locks, [], `${when}: ${program.seen.stderr}`);
      continue;
    }
    assert.equal(ended, 0, `${when}: ${program.seen.stderr}`);
    assert.ok(!program.seen.stderr.includes('ledger: could not send the snapshot'), program.seen.stderr);
    const backups = readdirSync(join(localData(home), 'backups'));
    assert.ok(backups.some((n) => /^family-\d{4}-\d\d-\d\d\.db$/.test(n)), `${when}: ${backups.join(', ')}`);
    // Another computer finds the ledger closed and its last close in the synced file.
    const other = await start(ledger, join(root, `other-${when}`), 'PC-C');
    const info = await other.invoke('ledger_info');
    assert.equal(info.blocked, null, `${when}: ${info.blocked}`);
    await closeAndSend(other);
  }
});

/** Watches `folder` for a file named `name`; `seen` resolves once it is there. */
function watchFor(folder, name) {
  let watcher = null;
  const seen = new Promise((resolve) => {
    watcher = watch(folder, (event, file) => {
      if (file === name) resolve();
    });
  });
  return { seen, close: () => watcher.close() };
}
