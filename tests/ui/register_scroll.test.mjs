// The busiest register of a large generated ledger, scrolled from its top to its end in page
// mode: only the pages in view are asked for, and every jump fills its rows in. How long a page
// takes is bench/'s business (a shared machine makes wall times here noise); for a look by hand,
// TESSARY_SCROLL_LIMIT_MS=100 also fails on any `register` call slower than that at the server
// (timed by the program's own command trace). The ledger has 100,000 transactions by
// default; TESSARY_SCROLL_TRANSACTIONS=1000000 runs the same test on a million. A ledger generated
// before (bench/ keeps one) can stand in with TESSARY_SCROLL_LEDGER=<file>, and TESSARY_SCROLL_TIMES=1
// prints every call's time (TESSARY_SCROLL_TRACE=1 the program's whole command trace).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, statfsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { tempDir, endServedPage, servePage } from './support.mjs';

const transactions = Number(process.env.TESSARY_SCROLL_TRANSACTIONS ?? 100000);
const LIMIT_MS = process.env.TESSARY_SCROLL_LIMIT_MS ? Number(process.env.TESSARY_SCROLL_LIMIT_MS) : null;

// The ledger takes about 1.1 kB a transaction, and the program's daily backup copies it once more
// (a ledger generated here is made once more before that).
const given = process.env.TESSARY_SCROLL_LEDGER;
const needed = transactions * 1100 * (given ? 2 : 3);
const free = (() => {
  const fs = statfsSync(tmpdir());
  return fs.bavail * fs.bsize;
})();
const skip =
  given && !existsSync(given)
    ? `no generated ledger at ${given} (its fixture said why)`
    : free < needed
      ? `${Math.round(free / 1e9)} GB free in ${tmpdir()}, ${Math.round(needed / 1e9)} GB wanted`
      : false;

/** Commands the page has asked for and not yet had answered. */
let pending = 0;
const watchCommands = (p) => {
  const ours = (request) => new URL(request.url()).pathname.startsWith('/invoke/');
  p.on('request', (request) => ours(request) && pending++);
  for (const end of ['requestfinished', 'requestfailed']) p.on(end, (request) => ours(request) && pending--);
};

let dir;
let program;
let browser;
let page;

before(async () => {
  if (skip) return;
  dir = tempDir('tessary-scroll-');
  const ledger = join(dir.path, 'big.db');
  // A ledger generated earlier can stand in for a new one (copied, so the original stays as it was).
  if (given) copyFileSync(given, ledger);
  else execFileSync(process.env.TESSARY_UI_BIG_LEDGER, [ledger, String(transactions)], { stdio: 'inherit' });
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger, TESSARY_TRACE_COMMANDS: '1' }, { startMs: 120000, beforeLoad: watchCommands }));
});

after(() => endServedPage({ program, browser, page }, dir));

/**
 * Waits until no command of the page has been open for `quietMs`: the page's start-up work (the
 * Home cards' reports, the automatic update) shares the ledger with the register, and the test
 * times the register alone.
 */
async function settled(quietMs = 1500) {
  let quietSince = Date.now();
  while (Date.now() - quietSince < quietMs) {
    if (pending > 0) quietSince = Date.now();
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** The times of the `register` calls traced so far, in ms. */
const registerTimes = () => [...program.seen.stderr.matchAll(/tessary: command register ok in (\d+) ms/g)].map((m) => Number(m[1]));

/** Jumps down `list` in `steps` even steps to its end, waiting each time for the rows in view. */
async function scrollThrough(list, steps) {
  for (let i = 1; i <= steps; i++) {
    await list.evaluate((el, part) => {
      el.scrollTop = (el.scrollHeight - el.clientHeight) * part;
      el.dispatchEvent(new Event('scroll'));
    }, i / steps);
    await page.waitForFunction(() => {
      const el = document.querySelector('.register-list');
      const rect = el.getBoundingClientRect();
      const rows = [...el.querySelectorAll('.register-row')].filter((r) => {
        const box = r.getBoundingClientRect();
        return box.bottom > rect.top && box.top < rect.bottom;
      });
      return rows.length > 0 && rows.every((r) => !r.classList.contains('placeholder'));
    }, null, { timeout: 120000 });
  }
}

test('the busiest register scrolls to its end, asking only for the pages in view', { timeout: 600000, skip }, async () => {
  await settled();
  const accounts = await page.evaluate(() => window.__tessary.invoke('accounts', {}));
  const busiest = accounts.reduce((a, b) => (b.postings > a.postings ? b : a));
  assert.ok(busiest.postings > transactions / 10, `${busiest.name} holds ${busiest.postings} postings`);

  await page.locator('.sidebar').getByText(busiest.name, { exact: true }).first().click();
  const list = page.locator('.register-list');
  await list.locator('.register-row:not(.placeholder)').first().waitFor({ timeout: 60000 });
  assert.equal(await list.getAttribute('aria-rowcount'), String(busiest.postings));

  // Twenty jumps down the list and then its end; each time the rows in view fill in.
  const before = registerTimes().length;
  const steps = 20;
  await scrollThrough(list, steps);
  const last = list.locator(`.register-row[data-position="${busiest.postings - 1}"]`);
  await last.waitFor();

  let times = registerTimes();
  const asked = times.length - before;
  // Each jump touches at most two pages of 200 rows (plus the overscan's neighbour).
  assert.ok(asked <= steps * 3, `${asked} page requests for ${steps} jumps`);

  // Sorted by amount (the Payment heading), and then searched for a word of many payees: each
  // order and filter scrolls the same way, its rows filling in at every jump.
  await list.evaluate((el) => {
    el.scrollTop = 0;
    el.dispatchEvent(new Event('scroll'));
  });
  await page.locator('.register-columns [role="columnheader"]', { hasText: 'Payment' }).getByRole('button').click();
  await page.locator('.register-columns .col-head.sorted', { hasText: 'Payment' }).waitFor();
  await list.locator('.register-row:not(.placeholder)').first().waitFor({ timeout: 120000 });
  assert.equal(await list.getAttribute('aria-rowcount'), String(busiest.postings));
  await scrollThrough(list, 8);

  await page.getByPlaceholder('Search payee, memo, category, amount').fill('grocer');
  await page.waitForFunction((all) => Number(document.querySelector('.register-list')?.getAttribute('aria-rowcount')) < all, busiest.postings, { timeout: 120000 });
  const found = Number(await list.getAttribute('aria-rowcount'));
  assert.ok(found > 1000, `${found} lines found for "grocer"`);
  await scrollThrough(list, 8);
  await list.locator(`.register-row[data-position="${found - 1}"]`).waitFor({ timeout: 60000 });
  times = registerTimes();
  if (process.env.TESSARY_SCROLL_TIMES || LIMIT_MS !== null) console.log(`register call times (ms): ${times.join(' ')}`);
  if (process.env.TESSARY_SCROLL_TRACE) console.log(program.seen.stderr);
  if (LIMIT_MS !== null) {
    const slow = times.filter((ms) => ms > LIMIT_MS);
    assert.deepEqual(slow, [], `register calls over ${LIMIT_MS} ms: ${slow.join(', ')} (of ${times.length})`);
  }
});
