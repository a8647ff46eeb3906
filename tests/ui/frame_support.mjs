// Helpers of the frame's browser tests: a program in page mode with chromium on its page, and
// answers for chosen commands given by the test instead of the program.
import { mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, startProgram, tempDir } from './support.mjs';

/** Resolves once `check()` is true, polling for up to `ms`. */
export async function until(check, ms = 30000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`not true within ${ms} ms: ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/**
 * Starts `--serve` on a fresh ledger and opens its page. `answers` maps command names to
 * functions (args) => result that answer instead of the program (throw a string to fail the
 * command); every other command reaches the program. `options.gaps` answers the same way, but
 * only for commands the program does not have yet; `options.dir` and `options.env` share a
 * folder and add variables. Returns { page, browser, program, dir,
 * calls, close }, where `calls` lists every command the page called, in order.
 */
export async function openFrame(prefix, answers = {}, extraArgs = [], options = {}) {
  const dir = options.dir ?? tempDir(prefix);
  const program = startProgram(['--serve', '--port', '0', ...extraArgs], {
    TESSARY_DB: join(dir.path, 'ledger.db'),
    HOME: join(dir.path, 'home'),
    ...options.env,
  });
  const [, url] = await program.waitFor('stdout', /^Tessary page: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})\n/m);
  const browser = await launchChromium(mkdtempSync(join(dir.path, 'profile-')));
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const calls = [];
  let closing = false;
  await page.route('**/invoke/*', (route) =>
    handle(route).catch((e) => {
      if (!closing) throw e; // requests cut off by the close are of no interest
    }),
  );
  async function handle(route) {
    const name = decodeURIComponent(new URL(route.request().url()).pathname.split('/').pop());
    const args = JSON.parse(route.request().postData() || '{}');
    calls.push({ name, args });
    let answer = answers[name];
    const gap = options.gaps?.[name];
    if (!answer && gap) {
      // The program answers first; the gap is filled only while the command is not built.
      const response = await route.fetch();
      const body = await response.text();
      if (response.status() !== 422 || JSON.parse(body) !== `Command ${name} not found`) {
        return route.fulfill({ response, body });
      }
      answer = gap;
    }
    if (!answer) return route.continue();
    try {
      const value = await answer(args);
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value ?? null) });
    } catch (e) {
      await route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify(String(e)) });
    }
  }
  await page.goto(url);
  const close = async () => {
    closing = true;
    await browser.close();
    if (program.child.exitCode === null) {
      program.child.kill('SIGTERM');
      await program.exited;
    }
    if (!options.dir) dir.remove();
  };
  return { page, browser, program, dir, calls, url, close };
}

/** A ledger status as the program reports it, with `fields` changed. */
export function ledgerStatus(fields = {}) {
  return {
    path: '/home/ann/Money/tessary.db',
    blocked: null,
    blocked_kind: null,
    lock_lost: false,
    close_problem: null,
    settled: true,
    conflicts: [],
    home_currency: 'USD',
    home_symbol: '$',
    transactions: 0,
    schema_version: 47,
    rates: [],
    last_backup: null,
    backups_dir: '/home/ann/Money/backups',
    backups_chosen: false,
    version: '0.1.0',
    built: '2026-12-01T10:00:00Z',
    ...fields,
  };
}

/** One account row of `accounts`. */
export function accountRow(id, name, kind, balance, fields = {}) {
  const groups = {
    checking: ['Banking', 0], savings: ['Banking', 0], cash: ['Banking', 0], credit: ['Credit cards', 1],
    brokerage: ['Investing', 2], retirement: ['Investing', 2], asset: ['Assets & loans', 3],
    liability: ['Assets & loans', 3], loan: ['Assets & loans', 3],
  };
  return {
    id, name, kind, currency: 'USD', symbol: '$', minor_units: 2, balance, home_balance: balance,
    cleared_balance: balance, reconciled_through: null, reconciled_balance: 0, cash_balance: null,
    cash_cleared: null, closed: false, hidden: false, separate: false, aliases: [], postings: 1,
    credit_limit: null, description: null, group: groups[kind][0], group_order: groups[kind][1], ...fields,
  };
}

/** The answers every screen test needs for the commands of the refresh. */
export function quietLedger(status, accounts = []) {
  return {
    ledger_info: () => status(),
    accounts: () => accounts,
    undo_peek: () => null,
    redo_peek: () => null,
    due_schedules: () => [],
    categories: () => [],
    auto_enter_schedules: () => [],
    statements_tidy: () => ({ rows_merged: 0, files_removed: [], kept_apart: 0, unreadable: 0 }),
  };
}
