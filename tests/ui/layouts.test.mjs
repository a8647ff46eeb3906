// Figures in view at the two window sizes a user works in, 1000×600 and 1440×900: the register
// panel of waiting downloads (a bank account's and a brokerage account's) shows every amount and
// every "What happens" note whole, beside the row buttons and not under them, and the report
// drill-down dialog shows its Amount column inside the dialog. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, seedLedger, servePage, tempDir } from './support.mjs';

const sizes = [
  { width: 1000, height: 600 },
  { width: 1440, height: 900 },
];

const now = new Date();
const pad = (n) => String(n).padStart(2, '0');
const thisYear = (m, d) => `${now.getFullYear()}-${pad(m)}-${pad(d)}`;

let dir;
let served;
let ids;

before(async () => {
  dir = tempDir('tessary-layouts-');
  const ledger = join(dir.path, 'ledger.db');
  ids = seedLedger(ledger, [
    'Checking=checking',
    'Groceries=expense',
    'Brokerage=brokerage',
    `+Checking|${thisYear(1, 1)}|Corner Bakery|Groceries|-123456`,
    `?Checking|${thisYear(1, 1)}|CORNER BAKERY|-123456|match`,
    `?Checking|${thisYear(1, 3)}|A VERY LONG MERCHANT NAME FROM THE BANK 55312|-3199`,
    `?Checking|${thisYear(1, 4)}|SHELL OIL|-850`,
    `?Brokerage|${thisYear(1, 4)}|DIVIDEND ACME HOLDINGS INTERNATIONAL|1234567`,
    `+Groceries|${thisYear(1, 2)}|A supermarket with a long name|Checking|987654`,
  ]);
  served = await servePage(dir, { TESSARY_DB: ledger });
  await served.page.locator(`.account-row[data-account-id="${ids.Checking}"]`).waitFor();
});

after(() => endServedPage(served ?? {}, dir));

/**
 * What of each cell matching `cells` lies outside `box` or under `cover` (cells drawn over the
 * row, such as the sticky buttons), and each cell whose text is cut, as lines saying which.
 */
function hidden(page, box, cells, cover) {
  return page.evaluate(
    ([box, cells, cover]) => {
      const frame = document.querySelector(box).getBoundingClientRect();
      const covers = cover ? [...document.querySelectorAll(cover)].map((c) => c.getBoundingClientRect()) : [];
      const faults = [];
      for (const cell of document.querySelectorAll(cells)) {
        const r = cell.getBoundingClientRect();
        const text = cell.textContent.trim();
        if (r.left < frame.left - 0.5 || r.right > frame.right + 0.5) faults.push(`${text}: outside its box`);
        if (cell.scrollWidth > cell.clientWidth) faults.push(`${text}: cut (${cell.scrollWidth} in ${cell.clientWidth})`);
        for (const c of covers) {
          const overlap = Math.min(r.right, c.right) - Math.max(r.left, c.left);
          if (overlap > 0.5 && Math.min(r.bottom, c.bottom) > Math.max(r.top, c.top)) faults.push(`${text}: under the buttons`);
        }
      }
      return faults;
    },
    [box, cells, cover],
  );
}

/**
 * Resolves after the page's next two frames. A table fits its columns to the width it measures,
 * and a width that changes is measured in the frame that lays it out: drawn by the frame after.
 */
const framesDrawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));

/** Whether the element of `selector` needs a sideways scroll. */
const scrollsSideways = (page, selector) =>
  page.evaluate((s) => {
    const e = document.querySelector(s);
    return e.scrollWidth > e.clientWidth ? `${e.scrollWidth} in ${e.clientWidth}` : null;
  }, selector);

test('the register panels show every amount and note beside the buttons', async () => {
  const { page } = served;
  const panels = [
    // the account, the amount of a download only its panel lists, the cells to see and what covers them
    { account: 'Checking', row: '31.99', cells: '.waiting-rows td.num, .waiting-rows td.note', cover: '.waiting-rows td.action' },
    { account: 'Brokerage', row: '12,345.67', cells: '.waiting-rows td.num, .waiting-rows td.note', cover: '.waiting-rows td.action' },
  ];
  for (const size of sizes) {
    await page.setViewportSize(size);
    for (const panel of panels) {
      const label = `${panel.account} at ${size.width}×${size.height}`;
      await page.locator(`.account-row[data-account-id="${ids[panel.account]}"] .account-main`).click();
      await page.locator('.waiting-rows tr', { has: page.locator('td.num', { hasText: panel.row }) }).locator('td.note').waitFor();
      // The columns settle once the panel's width is measured.
      await framesDrawn(page);
      await page.screenshot({ path: join(artifacts, `layout-panel-${panel.account}-${size.width}.png`) });
      assert.equal(await scrollsSideways(page, '.waiting-table'), null, label);
      assert.deepEqual(await hidden(page, '.waiting-table', panel.cells, panel.cover), [], label);
    }
  }
});

test('the drill-down dialog shows its Amount column inside the dialog', async () => {
  const { page } = served;
  await page.getByRole('tab', { name: 'Reports', exact: true }).click();
  const list = page.getByRole('navigation', { name: 'Reports' });
  await list.getByRole('button', { name: 'Spending by category' }).click();
  const expenses = page.getByRole('table', { name: 'Expenses by category' });
  for (const size of sizes) {
    const label = `${size.width}×${size.height}`;
    await page.setViewportSize(size);
    await expenses.getByRole('row', { name: /Groceries/ }).click();
    const drill = page.getByRole('dialog', { name: 'Groceries' });
    await drill.getByRole('row', { name: /supermarket/ }).waitFor();
    await framesDrawn(page);
    await page.screenshot({ path: join(artifacts, `layout-drill-${size.width}.png`) });
    assert.equal(await scrollsSideways(page, '.report-drill-rows'), null, label);
    assert.deepEqual(await hidden(page, '.report-drill-rows', '.report-drill-rows td.num, .report-drill-rows th.num'), [], label);
    assert.match(await drill.locator('th.num').innerText(), /^Amount/);
    await drill.getByRole('button', { name: 'Close' }).click();
    await drill.waitFor({ state: 'detached' });
  }
});

// ---- the register beside many waiting downloads ----

/** A ledger of Checking with eight entries and `waiting` downloads, the largest a billion. */
function besideDownloadsSeed(waiting) {
  const seed = ['Checking=checking', 'Groceries=expense'];
  for (let i = 1; i <= 8; i++) seed.push(`+Checking|${thisYear(2, i)}|Entry ${i}|Groceries|-${1000 + i}`);
  const amounts = [987654321, -99999999999, -3199];
  for (let i = 0; i < waiting; i++) {
    const amount = amounts[i] ?? -(100 + i);
    seed.push(`?Checking|${thisYear(3, 1 + (i % 28))}|DOWNLOAD ${i + 1}|${amount}`);
  }
  return seed;
}

/** The register rows wholly inside both the register's list and the window. */
const rowsInView = (page) =>
  page.evaluate(() => {
    const list = document.querySelector('.register-list').getBoundingClientRect();
    const top = Math.max(list.top, 0);
    const bottom = Math.min(list.bottom, window.innerHeight);
    return [...document.querySelectorAll('.register-row:not(.placeholder)')].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.top >= top - 0.5 && r.bottom <= bottom + 0.5;
    }).length;
  });

test('the register keeps five rows in view beside 3, 12 or 40 waiting downloads, their amounts whole', async () => {
  for (const waiting of [3, 12, 40]) {
    const own = tempDir(`tessary-beside-${waiting}-`);
    const ledger = join(own.path, 'ledger.db');
    const seeded = seedLedger(ledger, besideDownloadsSeed(waiting));
    const mine = await servePage(own, { TESSARY_DB: ledger });
    try {
      const { page } = mine;
      await page.locator(`.account-row[data-account-id="${seeded.Checking}"] .account-main`).click();
      for (const size of sizes) {
        const label = `${waiting} waiting at ${size.width}×${size.height}`;
        await page.setViewportSize(size);
        await page.locator('.waiting-rows tbody tr').nth(waiting - 1).waitFor();
        await page.locator('.register-row[data-position="7"]:not(.placeholder)').waitFor();
        // The columns are fitted to the panel's width as it is now, the figures measured.
        await page.waitForFunction(() => {
          const table = document.querySelector('.waiting-table');
          return table !== null && table.dataset.fittedTo === String(table.clientWidth);
        });
        await page.screenshot({ path: join(artifacts, `layout-beside-${waiting}-${size.width}.png`) });
        const main = page.locator('.main-area');
        for (const end of [false, true]) {
          await main.evaluate((area, toEnd) => area.scrollTo(0, toEnd ? area.scrollHeight : 0), end);
          const at = `${label}, main area ${end ? 'at its end' : 'at its top'}`;
          assert.ok((await rowsInView(page)) >= 5, `${at}: ${await rowsInView(page)} register rows in view`);
        }
        // The panel's head, and with it Accept all, stays in view above its scrolling rows.
        const accept = await page.getByRole('button', { name: 'Accept all' }).boundingBox();
        assert.ok(accept && accept.y >= 0 && accept.y + accept.height <= size.height, `${label}: Accept all out of view`);
        assert.equal(await scrollsSideways(page, '.waiting-table'), null, label);
        assert.deepEqual(await hidden(page, '.waiting-table', '.waiting-rows td.num', '.waiting-rows td.action'), [], label);
        const amounts = await page.locator('.waiting-rows td[data-col="amount"]').allInnerTexts();
        for (const figure of ['9,876,543.21', '\u2212999,999,999.99']) assert.ok(amounts.includes(figure), `${label}: ${figure} in ${amounts}`);
      }
    } finally {
      await endServedPage(mine, own);
    }
  }
});
