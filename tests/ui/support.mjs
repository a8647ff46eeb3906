// Helpers of the browser and window tests: temporary folders, starting the program and reading
// its output, Debian's chromium through playwright-core, and a page served by the program.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const bin = process.env.TESSARY_BIN;
export const uiDir = process.env.TESSARY_UI_DIR;
export const artifacts = process.env.TESSARY_ARTIFACTS;

/** A fresh folder removed by the returned cleanup. */
export function tempDir(prefix) {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

/**
 * The web services, pointed at a closed port on this machine unless a test names its own fake:
 * the page's automatic "Update now" and update check, the price charts, icon look-ups and bank
 * links must never reach out of a test.
 */
const offlineServices = {
  ...Object.fromEntries(
    ['QUOTES', 'ECB', 'BOI', 'BLS', 'TREASURY', 'FAVICON', 'S2_FAVICON', 'UPDATE', 'PLAID', 'IBKR'].map((name) => [
      `TESSARY_${name}_SITE`,
      'https://127.0.0.1:9',
    ]),
  ),
  // Icon look-ups also read websites themselves: every site's https port leads to a closed port.
  TESSARY_ICON_CONNECT_TO: ':443:127.0.0.1:9',
};

/**
 * Starts the program with `args` and `env` added to ours; with `through`, a command and its
 * arguments that start the program in turn (`['setpriv', '--reuid=65534', ...]`). Returns the
 * child, a promise of its exit code, and `waitFor(stream, pattern, ms)` which resolves with the
 * first match of `pattern` in everything that stream printed.
 */
export function startProgram(args, env, { through = [] } = {}) {
  const [command, ...before] = [...through, bin];
  const child = spawn(command, [...before, ...args], { env: { ...process.env, ...offlineServices, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const seen = { stdout: '', stderr: '' };
  const waiters = [];
  for (const name of ['stdout', 'stderr']) {
    child[name].setEncoding('utf8');
    child[name].on('data', (text) => {
      seen[name] += text;
      for (const w of [...waiters]) w();
    });
  }
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
  function waitFor(stream, pattern, ms = 30000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const m = seen[stream].match(pattern);
        if (!m) return;
        clearTimeout(timer);
        waiters.splice(waiters.indexOf(check), 1);
        resolve(m);
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(check), 1);
        reject(new Error(`no ${pattern} on ${stream} within ${ms} ms; got:\n${seen[stream]}`));
      }, ms);
      waiters.push(check);
      check();
    });
  }
  return { child, exited, waitFor, seen };
}

/** playwright-core from the page's own packages (it never downloads a browser). */
export function playwright() {
  const require = createRequire(join(uiDir, 'package.json'));
  return require('playwright-core');
}

/** Debian's chromium, headless, with a fresh profile in `profileDir`. */
export async function launchChromium(profileDir) {
  const { chromium } = playwright();
  return chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

/** The line the program prints in page mode, with the page's address. */
export const PAGE_LINE = /^Tessary page: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})\n/m;

/**
 * Calls commands of the program serving the page at `url` (its printed address) as the page
 * does, over HTTP with the token in the header: `invoke(command, args)` resolves with the result
 * or rejects with the error text (or, when the program is gone, with fetch's own failure).
 */
export function commandCaller(url) {
  const address = new URL(url);
  const token = address.searchParams.get('token');
  return async function invoke(command, args = {}) {
    const response = await fetch(new URL(`/invoke/${command}`, address.origin), {
      method: 'POST',
      headers: { 'X-Tessary-Token': token, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const body = await response.json();
    if (response.status !== 200) throw new Error(`${command}: ${body}`);
    return body;
  };
}

/** Resolves with the first truthy value of `check()`, asked every 100 ms for up to `ms`. */
export async function eventually(check, ms = 30000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/**
 * The desktop's opener, replaced in the folder `dir`: an "xdg-open" that notes each address the
 * program asks to open and opens nothing. Returns `path`, to put before PATH, and `opened()`,
 * which resolves with the first address noted within `ms`.
 */
export function fakeOpener(dir, ms = 20000) {
  const path = join(dir, 'bin');
  mkdirSync(path, { recursive: true });
  const noted = join(dir, 'opened.txt');
  writeFileSync(join(path, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${noted}'\n`);
  chmodSync(join(path, 'xdg-open'), 0o755);
  const opened = () =>
    eventually(() => existsSync(noted) && readFileSync(noted, 'utf8').includes('\n') && readFileSync(noted, 'utf8').trim(), ms);
  return { path, opened };
}

/** Makes the ledger at `ledger` with the seed program (TESSARY_SEED); returns its account ids by name. */
export function seedLedger(ledger, seed) {
  return JSON.parse(execFileSync(process.env.TESSARY_SEED, [ledger, ...seed], { encoding: 'utf8' }));
}

/**
 * The program in page mode (its home in `dir`, `env` added) and a browser page loaded from it.
 * `beforeLoad(page)` runs (and is waited for) before the page loads, to watch its requests or
 * put in a clock of the test's own; `startMs` bounds the wait for the program to serve. Ends with
 * `endServedPage`.
 */
export async function servePage(dir, env, { width = 1400, height = 900, beforeLoad, startMs } = {}) {
  const program = startProgram(['--serve', '--port', '0'], { HOME: dir.path, ...env });
  const [, url] = await program.waitFor('stdout', PAGE_LINE, startMs);
  const browser = await launchChromium(join(dir.path, 'profile'));
  const page = await browser.newPage();
  await page.setViewportSize({ width, height });
  await beforeLoad?.(page);
  await page.goto(url);
  mkdirSync(artifacts, { recursive: true });
  return { program, browser, page };
}

/**
 * A ledger made by the seed program (TESSARY_SEED) from `seed` (its arguments after the ledger's
 * path), served with `servePage` at `size`, and the page showing the account named `account`.
 * Returns what `servePage` does plus `ids`, the seed's account ids by name.
 */
export async function serveSeededAccount(dir, seed, account, size = {}) {
  const ledger = join(dir.path, 'home.db');
  const ids = seedLedger(ledger, seed);
  const served = await servePage(dir, { TESSARY_DB: ledger }, size);
  await served.page.locator('.sidebar').getByText(account, { exact: true }).first().click();
  return { ...served, ids };
}

/**
 * `serveSeededAccount` with the register of `account` open once a row holding `rowText` shows.
 * Ends with `endServedPage`.
 */
export async function serveSeededRegister(dir, seed, account, rowText, size = {}) {
  const served = await serveSeededAccount(dir, seed, account, size);
  await served.page.locator('.register-row', { hasText: rowText }).waitFor();
  return served;
}

/** Ends what `servePage` started, keeping the page's last state as the screenshot `shot` when given. */
export async function endServedPage({ program, browser, page }, dir, shot) {
  if (page && shot) await page.screenshot({ path: join(artifacts, shot) }).catch(() => undefined);
  await browser?.close();
  if (program && program.child.exitCode === null) {
    program.child.kill('SIGTERM');
    await program.exited;
  }
  dir?.remove();
}

/**
 * The fake services program (TESSARY_FAKE_SERVICES) on 127.0.0.1, `env` added to ours. Returns
 * the child, to end it, and a promise of the addresses it prints: `api`, `scripts` and the `ca`
 * file its certificates are signed with.
 */
export function startFakeServices(env = {}) {
  const child = spawn(process.env.TESSARY_FAKE_SERVICES, [], { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const services = new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (text) => {
      seen += text;
      const m = seen.match(/^fake services: api=(\S+) scripts=(\S+) ca=(\S+)\n/m);
      if (m) resolve({ api: m[1], scripts: m[2], ca: m[3] });
    });
    child.on('exit', () => reject(new Error(`fake services ended: ${seen}`)));
  });
  return { child, services };
}

/** Drags `locator` from its middle `dx` pixels sideways with the primary button (a column grip). */
export async function dragBy(page, locator, dx) {
  const box = await locator.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, { steps: 4 });
  await page.mouse.up();
}
