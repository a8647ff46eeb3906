// The reports screen end to end in page mode on a seeded ledger: spending, income and expense
// (by total, by month and what changed), the comparison with last year and the top payees, each with its chart;
// "Clear" in the accounts picker; the drill-down and its "Save as report…"; the side list's order
// kept after a reload; and Delete asking Yes or No. The tables sort by a heading and keep the sort
// and a dragged width across a reload, subcategories sit under their head and a folded head stays
// folded, and "Print…" zooms only a view too wide for the page. Screenshots go to test-artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts, dragBy, endServedPage, servePage, tempDir } from './support.mjs';

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const year = now.getFullYear();
// Dates early in this year and the same days a year earlier, all inside "Year to date".
const day = (y, m, d) => `${y}-${pad(m)}-${pad(d)}`;

const call = (page, command, args) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const shot = (page, name) => {
  mkdirSync(artifacts, { recursive: true });
  return page.screenshot({ path: join(artifacts, name), fullPage: true });
};

test('the four kinds, Clear, the drill-down, the saved list order and Delete', async () => {
  const dir = tempDir('tessary-reports-');
  const ledger = join(dir.path, 'ledger.db');
  const entries = [
    `+Groceries|${day(year, 1, 1)}|Corner Shop|Checking|4000`,
    `+Groceries|${day(year, 1, 1)}|Market|Checking|2500`,
    `+Rent|${day(year, 1, 1)}|Landlord|Checking|150000`,
    `+Salary|${day(year, 1, 1)}|Employer|Checking|-300000`,
    `+Groceries|${day(year - 1, 1, 1)}|Corner Shop|Checking|3000`,
    `+Rent|${day(year - 1, 1, 1)}|Landlord|Checking|140000`,
  ];
  const ids = JSON.parse(
    execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking=checking', 'Groceries=expense', 'Rent=expense', 'Salary=income', ...entries], {
      encoding: 'utf8',
    }),
  );
  const served = await servePage(dir, { TESSARY_DB: ledger }, { height: 1000 });
  const { page } = served;
  try {
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    const list = page.getByRole('navigation', { name: 'Reports' });
    const subtitle = page.locator('.report-subtitle');

    // Spending by category: the tree table, shares and the donut.
    await list.getByRole('button', { name: 'Spending by category' }).click();
    const expenses = page.getByRole('table', { name: 'Expenses by category' });
    await expenses.getByRole('row', { name: /Groceries/ }).waitFor();
    await expenses.getByRole('row', { name: /Rent/ }).waitFor();
    await page.locator('.donut-chart svg path').first().waitFor();
    assert.match(await subtitle.innerText(), /all accounts except separate$/);
    await shot(page, 'reports-spending.png');

    // A heading sorts (a second press turns it over), and the sort and a dragged width are kept.
    const firstRow = async () => (await expenses.locator('tbody tr').first().innerText()).split('\t')[0].trim();
    assert.equal(await firstRow(), 'Groceries');
    const amountHead = expenses.getByRole('columnheader', { name: /^Amount/ });
    await amountHead.click();
    await amountHead.click();
    assert.equal(await firstRow(), 'Rent');
    assert.deepEqual(
      await page.evaluate(() => JSON.parse(localStorage.getItem('tessary.report.expense.cols.sort'))),
      { key: 'amount', desc: true },
    );
    await dragBy(page, expenses.getByRole('separator', { name: 'Resize Category' }), 40);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tessary.report.expense.cols')));
    assert.equal(stored.category, 320, JSON.stringify(stored));
    await page.reload();
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    await list.getByRole('button', { name: 'Spending by category' }).click();
    await expenses.getByRole('row', { name: /Rent/ }).waitFor();
    assert.equal(await firstRow(), 'Rent');
    assert.equal(await expenses.locator('col').first().evaluate((c) => c.style.width), '320px');

    // "Print…" leaves a view that fits the page as it is.
    await page.evaluate(() => {
      window.print = () => {
        window.printedZoom = document.querySelector('.report-view').style.zoom;
      };
    });
    await page.getByRole('button', { name: 'Print…' }).click();
    assert.equal(await page.evaluate(() => window.printedZoom), '');

    // Income & expense by total has the Net line; by month a grid, and bars when asked for. The
    // amounts read in whole units until "Cents" is pressed, which is kept.
    await list.getByRole('button', { name: 'Income & expense' }).click();
    await page.getByRole('table', { name: 'Income by category' }).getByRole('row', { name: /Salary/ }).waitFor();
    const cents = page.getByRole('button', { name: 'Cents', exact: true });
    assert.equal(await cents.getAttribute('aria-pressed'), 'false');
    assert.doesNotMatch(await page.locator('.report-net').innerText(), /1,435\.00/);
    await page.locator('.report-net').getByText(/1,435/).waitFor();
    await cents.click();
    await page.locator('.report-net').getByText('1,435.00').waitFor();
    await page.waitForFunction(() => localStorage.getItem('tessary.report.cents') === 'true');
    await page.getByRole('button', { name: 'Monthly', exact: true }).click();
    const grid = page.getByRole('table', { name: 'Categories by period' });
    await grid.getByRole('columnheader', { name: `Jan ${String(year).slice(2)}` }).waitFor();
    // By period the chart waits to be asked for.
    assert.equal(await page.locator('.bar-chart').count(), 0);
    await page.getByRole('button', { name: 'Chart', exact: true }).click();
    await page.locator('.bar-chart .bar').first().waitFor();
    await shot(page, 'reports-income-expense-monthly.png');
    // Twelve months do not fit a printed page: the print is zoomed down, and back after it.
    await page.getByRole('button', { name: 'Print…' }).click();
    const zoom = Number(await page.evaluate(() => window.printedZoom));
    assert.ok(zoom > 0.3 && zoom < 1, `zoom ${zoom}`);
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    assert.equal(await page.locator('.report-view').evaluate((v) => v.style.zoom), '');
    // "What changed" from January to February (once the year has a February), by category and by
    // account.
    if (now.getMonth() > 0) {
      await page.locator(`.bar-group[data-key="${year}-02"]`).click();
      const changed = page.getByRole('region', { name: 'What changed' });
      await changed.getByRole('row', { name: /Rent/ }).waitFor();
      await changed.getByRole('button', { name: 'By account' }).click();
      await changed.getByRole('row', { name: /Checking/ }).waitFor();
      await changed.getByRole('button', { name: 'Close' }).click();
      await changed.waitFor({ state: 'detached' });
    }

    // Compare to last year: both periods by category.
    await list.getByRole('button', { name: 'Compare to last year' }).click();
    const compared = page.getByRole('table', { name: 'Compared with a year earlier' });
    await compared.getByRole('row', { name: /Groceries.*65\.00.*30\.00.*35\.00.*\+116\.7%/ }).waitFor();
    await page.locator('.bar-chart .bar').first().waitFor();
    await shot(page, 'reports-compare.png');

    // Top payees: the table and the bars.
    await list.getByRole('button', { name: 'Top payees' }).click();
    const payees = page.getByRole('table', { name: 'Top payees' });
    await payees.getByRole('row', { name: /Landlord/ }).waitFor();
    await page.locator('.bar-chart .bar').first().waitFor();
    await shot(page, 'reports-payees.png');

    // "Clear" in the accounts picker: nothing is picked and the report is empty.
    await list.getByRole('button', { name: 'Spending by category' }).click();
    await expenses.getByRole('row', { name: /Groceries/ }).waitFor();
    await page.getByRole('button', { name: 'All accounts ▾' }).click();
    await page.getByRole('dialog', { name: 'Accounts' }).getByRole('button', { name: 'Clear' }).click();
    await page.waitForFunction(() => document.querySelector('.report-subtitle')?.textContent?.includes('no accounts picked'));
    await expenses.getByText('Nothing in this range.').waitFor();
    await page.getByRole('dialog', { name: 'Accounts' }).getByRole('button', { name: 'All', exact: true }).click();
    await page.getByRole('dialog', { name: 'Accounts' }).getByRole('button', { name: 'Done' }).click();
    await expenses.getByRole('row', { name: /Groceries/ }).waitFor();

    // The drill-down: the transactions behind Groceries, then saved as a custom report.
    await expenses.getByRole('row', { name: /Groceries/ }).click();
    const drill = page.getByRole('dialog', { name: 'Groceries' });
    await drill.getByRole('row', { name: /Corner Shop/ }).waitFor();
    await drill.getByRole('row', { name: /Market/ }).waitFor();
    await shot(page, 'reports-drill.png');
    await drill.getByRole('button', { name: 'Save as report…' }).click();
    await drill.getByRole('textbox', { name: 'Report name' }).fill('Groceries only');
    await drill.getByRole('textbox', { name: 'Report name' }).press('Enter');
    await page.getByRole('heading', { name: 'Groceries only' }).waitFor();
    const saved = await call(page, 'saved_reports', {});
    const definition = JSON.parse(saved.find((r) => r.name === 'Groceries only').definition);
    assert.equal(definition.kind, 'custom');
    assert.deepEqual(definition.categories, [ids.Groceries]);
    assert.equal(definition.bySub, true);

    // A second saved report from the header, then the first dragged above it.
    await list.getByRole('button', { name: 'Spending by category' }).click();
    await page.getByRole('button', { name: 'Save as report' }).click();
    await page.getByRole('textbox', { name: 'Report name' }).fill('Second');
    await page.getByRole('textbox', { name: 'Report name' }).press('Enter');
    await page.getByRole('heading', { name: 'Second' }).waitFor();
    const savedNames = () => page.locator('.report-list li[data-group="saved"] button').allInnerTexts();
    assert.deepEqual(await savedNames(), ['Second', 'Groceries only']);
    const from = await list.getByRole('button', { name: 'Groceries only' }).boundingBox();
    const to = await list.getByRole('button', { name: 'Second' }).boundingBox();
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y + from.height / 2 - 8);
    await page.mouse.move(to.x + 20, to.y + 3);
    await page.mouse.up();
    await page.waitForFunction(
      () => [...document.querySelectorAll('.report-list li[data-group="saved"] button')].map((b) => b.textContent).join('|') === 'Groceries only|Second',
    );
    // A built-in kind moved down with Ctrl+Down.
    await list.getByRole('button', { name: 'Spending by category' }).focus();
    await page.keyboard.press('Control+ArrowDown');
    await page.waitForFunction(() => document.querySelector('.report-list li[data-group="builtin"] button')?.textContent === 'Income & expense');

    await page.reload();
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    await list.getByRole('button', { name: 'Second' }).waitFor();
    assert.deepEqual(await savedNames(), ['Groceries only', 'Second']);
    await page.waitForFunction(() => document.querySelector('.report-list li[data-group="builtin"] button')?.textContent === 'Income & expense');

    // Delete asks first: No keeps the report, Yes removes it.
    await list.getByRole('button', { name: 'Second' }).click();
    await page.getByRole('heading', { name: 'Second' }).waitFor();
    const ask = page.getByRole('dialog').filter({ hasText: 'Delete the saved report "Second"?' });
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    await ask.getByRole('heading', { name: 'Delete report' }).waitFor();
    await ask.getByRole('button', { name: 'No' }).click();
    await ask.waitFor({ state: 'detached' });
    assert.deepEqual(await savedNames(), ['Groceries only', 'Second']);
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    await ask.getByRole('button', { name: 'Yes' }).click();
    await page.waitForFunction(
      () => [...document.querySelectorAll('.report-list li[data-group="saved"] button')].map((b) => b.textContent).join('|') === 'Groceries only',
    );
    assert.deepEqual(
      (await call(page, 'saved_reports', {})).map((r) => r.name),
      ['Groceries only'],
    );
  } finally {
    await endServedPage(served, dir, 'reports-last.png');
    dir.remove();
  }
});

test('subcategories sit under their head, sorted among themselves, and a folded head stays folded', async () => {
  const dir = tempDir('tessary-reports-tree-');
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(
    process.env.TESSARY_SEED,
    [
      ledger,
      'Checking=checking',
      'Food=expense',
      'Food:Dining=expense',
      'Food:Groceries=expense',
      'Travel=expense',
      `+Food:Dining|${day(year, 1, 1)}|Cafe|Checking|2000`,
      `+Food:Groceries|${day(year, 1, 1)}|Market|Checking|9000`,
      `+Travel|${day(year, 1, 1)}|Airline|Checking|5000`,
    ],
    { encoding: 'utf8' },
  );
  const served = await servePage(dir, { TESSARY_DB: ledger }, { height: 1000 });
  const { page } = served;
  try {
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    const list = page.getByRole('navigation', { name: 'Reports' });
    await list.getByRole('button', { name: 'Spending by category' }).click();
    const expenses = page.getByRole('table', { name: 'Expenses by category' });
    const drawn = async () => (await expenses.locator('tbody tr td:first-child').allInnerTexts()).map((t) => t.trim());
    await expenses.getByRole('row', { name: /Dining/ }).waitFor();
    assert.deepEqual(await drawn(), ['▾ Food', 'Dining', 'Groceries', 'Travel']);
    await expenses.getByRole('columnheader', { name: /^Amount/ }).click();
    await expenses.getByRole('columnheader', { name: /^Amount/ }).click();
    assert.deepEqual(await drawn(), ['▾ Food', 'Groceries', 'Dining', 'Travel'], 'largest first, children under their head');

    await expenses.getByRole('row', { name: /Food/ }).first().click();
    assert.deepEqual(await drawn(), ['▸ Food', 'Travel']);
    await page.reload();
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    await list.getByRole('button', { name: 'Spending by category' }).click();
    await expenses.getByRole('row', { name: /Travel/ }).waitFor();
    assert.deepEqual(await drawn(), ['▸ Food', 'Travel']);
    await shot(page, 'reports-tree-folded.png');
  } finally {
    await endServedPage(served, dir, 'reports-tree-last.png');
    dir.remove();
  }
});
