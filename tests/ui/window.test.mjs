// The real window under Xvfb: the page inside the web view answers a command, a screenshot is
// saved to test-artifacts/, and a second start hands its .qfx file to the first as "open-file".
// Run by CTest inside xvfb-run, which provides DISPLAY; xdotool plays the mouse and keyboard.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync, existsSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, startProgram, tempDir } from './support.mjs';

let dir;
let env;
let first;

/** The commands of the frame's refresh, which ends with a settled ledger status stored. */
const REFRESH = ['ledger_info', 'accounts', 'undo_peek', 'due_schedules', 'redo_peek'];

before(() => {
  assert.ok(process.env.DISPLAY, 'runs under xvfb-run');
  dir = tempDir('tessary-window-');
  const runtime = join(dir.path, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  chmodSync(runtime, 0o700);
  env = {
    TESSARY_DB: join(dir.path, 'ledger.db'),
    TESSARY_TRACE_COMMANDS: '1',
    XDG_RUNTIME_DIR: runtime,
    HOME: dir.path,
    XDG_CACHE_HOME: join(dir.path, 'cache'),
    XDG_DATA_HOME: join(dir.path, 'data'),
    XDG_CONFIG_HOME: join(dir.path, 'config'),
    // Software rendering: Xvfb has no GPU.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
    NO_AT_BRIDGE: '1',
  };
});

after(async () => {
  if (first && first.child.exitCode === null) {
    first.child.kill('SIGTERM');
    await first.exited;
  }
  dir?.remove();
});

test('the window shows the page and the page answers a command', async () => {
  first = startProgram([], env);
  // A start-up load of the frame, made through the web view's message handler, then the rest of
  // the frame's refresh, which the first screen is drawn from.
  await first.waitFor('stderr', /tessary: command saved_reports ok/, 90000);
  for (const command of REFRESH) await first.waitFor('stderr', new RegExp(`tessary: command ${command} ok`), 90000);
  mkdirSync(artifacts, { recursive: true });
  const shot = join(artifacts, 'window.png');
  const taken = spawnSync('import', ['-window', 'root', shot], { env: process.env, timeout: 30000 });
  assert.equal(taken.status, 0, String(taken.stderr));
  assert.ok(existsSync(shot) && statSync(shot).size > 0, 'screenshot saved');
});

test('mouse buttons 8 and 9 and the Back key become "nav" events', async () => {
  const xdotool = (...args) => {
    const r = spawnSync('xdotool', args, { env: process.env, timeout: 10000 });
    assert.equal(r.status, 0, String(r.stderr));
  };
  xdotool('mousemove', '600', '400');
  xdotool('click', '8');
  await first.waitFor('stderr', /tessary: event nav/, 10000);
  xdotool('click', '9');
  await first.waitFor('stderr', /event nav[\s\S]*event nav/, 10000);
  xdotool('key', 'XF86Back');
  await first.waitFor('stderr', /event nav[\s\S]*event nav[\s\S]*event nav/, 10000);
  // Consumed: the page is still the program's own and still answers.
  assert.doesNotMatch(first.seen.stderr, /command take_opened_file failed/);
});

test('a second start hands its .qfx file to the first as "open-file"', async () => {
  const statement = join(dir.path, 'Bank Statement.QFX');
  writeFileSync(statement, 'OFXHEADER:100\n');
  const second = startProgram(['--unknown-flag-ignored', statement], env);
  // The second start ends at once, without opening any ledger.
  assert.equal(await second.exited, 0);
  assert.equal(second.seen.stderr, '');
  await first.waitFor('stderr', /tessary: event open-file/, 30000);
  // The page collects the file on the event once its refresh has stored a settled ledger status,
  // or else as soon as it has: either way after the event.
  await first.waitFor('stderr', /event open-file[\s\S]*take_opened_file ok/, 30000);
});

test('closing by SIGTERM runs the exit and ends with 0', async () => {
  first.child.kill('SIGTERM');
  assert.equal(await first.exited, 0);
  assert.ok(!existsSync(join(env.XDG_RUNTIME_DIR, 'tessary', 'instance.sock')), 'socket removed');
});
