// The exports as an ordinary user writes them: the text export (write_text_file) and the QIF
// export (export_qif) over a read-only file, into a locked folder, over another owner's 0666
// file, over a file with a second hard link, through links and into a missing folder, each
// refused or written as the user's own rights say, never by the folder's alone. Root may write
// anything, so where the tests run as root the program runs under setpriv as uid 65534.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync, linkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { commandCaller, PAGE_LINE, startProgram, tempDir } from './support.mjs';

const NOBODY = 65534;
const asRoot = process.getuid() === 0;
const setpriv = (() => {
  try {
    execFileSync('setpriv', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
const cannotRun = asRoot && !setpriv ? 'the tests run as root and setpriv is missing: no ordinary user to run the program as' : false;

let dir;
let program;
let invoke;
let qifBytes; // what the QIF export of this ledger writes to a new file

/** Gives `path` to the user the program runs as (a no-op when that is us). */
function own(path) {
  if (asRoot) chownSync(path, NOBODY, NOBODY);
}

before(async () => {
  if (cannotRun) return;
  dir = tempDir('tessary-protected-');
  own(dir.path);
  const run = join(dir.path, 'run');
  mkdirSync(run, { mode: 0o700 });
  own(run);
  const through = asRoot ? ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--'] : [];
  program = startProgram(['--serve', '--port', '0'], { HOME: dir.path, XDG_RUNTIME_DIR: run, TESSARY_DB: join(dir.path, 'ledger.db') }, { through });
  const [, url] = await program.waitFor('stdout', PAGE_LINE);
  invoke = commandCaller(url);
  // A new file is written as the program makes any: the QIF cases compare with it.
  const fresh = join(dir.path, 'fresh.qif');
  const written = await invoke('export_qif', { path: fresh, accountId: null });
  qifBytes = readFileSync(fresh);
  assert.equal(written, qifBytes.length);
  assert.equal(statSync(fresh).uid, asRoot ? NOBODY : process.getuid());
});

after(async () => {
  if (program && program.child.exitCode === null) {
    program.child.kill('SIGTERM');
    await program.exited;
  }
  dir?.remove();
});

const TEXT = '\uFEFFDate,Amount\r\n2024-01-02,"1,200.00"\r\n';
const EXPORTS = [
  { name: 'text export', command: 'write_text_file', args: (path) => ({ path, text: TEXT }), bytes: () => Buffer.from(TEXT) },
  { name: 'QIF export', command: 'export_qif', args: (path) => ({ path, accountId: null }), bytes: () => qifBytes },
];

const OLD = 'an older export, longer than either new one so that a kept tail would show';

/** A file of `OLD` at `path`, the user's own unless `owner` says otherwise, with `mode`. */
function oldFile(path, mode = 0o644, owner = 'user') {
  writeFileSync(path, OLD);
  if (owner === 'user') own(path);
  chmodSync(path, mode);
  return path;
}

/** A folder of the user's in `folder` that they may not write, holding their writable file `name`. */
function lockedFolderWith(folder, name) {
  const locked = join(folder, 'locked');
  mkdirSync(locked);
  own(locked);
  const file = oldFile(join(locked, name));
  chmodSync(locked, 0o555);
  return { locked, file };
}

/**
 * Each case builds its files in `folder` (the user's own, writable) and returns the path the
 * export is given, the file that must hold the result (`file`), the folders that must hold
 * nothing new afterwards (`locked` folders are opened again for the clean-up), and the error
 * text when the export is refused (the file then keeps `OLD`, or stays missing).
 */
const CASES = [
  {
    name: 'a read-only file is refused and kept',
    build(folder) {
      const file = oldFile(join(folder, 'out'), 0o444);
      return { path: file, file, refused: 'Permission denied (os error 13)' };
    },
  },
  {
    name: 'a writable file in a locked folder is written where it is',
    build(folder) {
      const { locked, file } = lockedFolderWith(folder, 'out');
      return { path: file, file, locked: [locked] };
    },
  },
  {
    name: "another owner's 0666 file is written and stays theirs",
    needsRoot: 'needs root to give a file to another owner',
    build(folder) {
      const file = oldFile(join(folder, 'out'), 0o666, 'root');
      return { path: file, file };
    },
  },
  {
    name: 'a file with a second name: both names read the new bytes',
    build(folder) {
      const file = oldFile(join(folder, 'out'));
      const second = join(folder, 'second');
      linkSync(file, second);
      return { path: file, file, also: second };
    },
  },
  {
    name: 'a link to a read-only file is refused and the file kept',
    build(folder) {
      const file = oldFile(join(folder, 'target'), 0o444);
      const link = join(folder, 'link');
      symlinkSync(file, link);
      return { path: link, file, link, refused: 'Permission denied (os error 13)' };
    },
  },
  {
    name: 'a link into a locked folder writes the file it names',
    build(folder) {
      const { locked, file } = lockedFolderWith(folder, 'target');
      const link = join(folder, 'link');
      symlinkSync(file, link);
      return { path: link, file, link, locked: [locked] };
    },
  },
  {
    name: 'a missing folder is refused and nothing is made',
    build(folder) {
      const file = join(folder, 'missing', 'out');
      return { path: file, file, refused: 'No such file or directory (os error 2)', missing: true };
    },
  },
];

/** Every name in `folder` and its folders, with each file's owner and mode. */
function listing(folder) {
  return readdirSync(folder, { recursive: true }).sort().map((name) => {
    const st = lstatSync(join(folder, name));
    return `${name} ${st.uid} ${(st.mode & 0o7777).toString(8)}`;
  });
}

test('the exports refuse what the user may not write and write what they may', { skip: cannotRun }, async (t) => {
  let n = 0;
  for (const exp of EXPORTS) {
    for (const c of CASES) {
      await t.test(`${exp.name}: ${c.name}`, { skip: c.needsRoot && !asRoot ? c.needsRoot : false }, async () => {
        const folder = join(dir.path, `case-${++n}`);
        mkdirSync(folder);
        own(folder);
        const setUp = c.build(folder);
        const owner = setUp.missing ? null : statSync(setUp.file).uid;
        const before = listing(folder);
        try {
          if (setUp.refused) {
            await assert.rejects(invoke(exp.command, exp.args(setUp.path)), { message: `${exp.command}: ${setUp.refused}` });
            if (setUp.missing) {
              assert.equal(existsSync(setUp.file), false);
            } else {
              assert.equal(readFileSync(setUp.file, 'utf8'), OLD);
            }
          } else {
            const want = exp.bytes();
            assert.equal(await invoke(exp.command, exp.args(setUp.path)), want.length);
            assert.deepEqual(readFileSync(setUp.file), want);
            if (setUp.also) assert.deepEqual(readFileSync(setUp.also), want);
            assert.equal(statSync(setUp.file).uid, owner);
          }
          if (setUp.link) assert.ok(lstatSync(setUp.link).isSymbolicLink());
          // No file was made or left beside any of them, and none changed owner or mode.
          assert.deepEqual(listing(folder), before);
        } finally {
          for (const locked of setUp.locked ?? []) chmodSync(locked, 0o755);
        }
      });
    }
  }
});
