// The balance reports, the custom report and the Home view end to end in page mode on a seeded
// ledger with a foreign account: net worth as a line and by account (the periods' sort kept across
// a reload), the portfolio, the currencies, a custom report by payee compared with last year (its
// drill-down and its CSV checked byte for byte through the save dialog, a cancelled dialog writing
// nothing), and the Home view's two cards. Screenshots go to test-artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

const pad = (n) => String(n).padStart(2, '0');
const year = new Date().getFullYear();
const day = (y, m, d) => `${y}-${pad(m)}-${pad(d)}`;

const shot = (page, name) => {
  mkdirSync(artifacts, { recursive: true });
  return page.screenshot({ path: join(artifacts, name), fullPage: true });
};

test('net worth, portfolio, currencies, the custom report with its CSV, and the Home view', async () => {
  const dir = tempDir('tessary-reports-more-');
  const ledger = join(dir.path, 'ledger.db');
  const entries = [
    `+Groceries|${day(year, 1, 5)}|Corner Shop|Checking|4000`,
    `+Groceries|${day(year, 1, 6)}|Market|Checking|2500`,
    `+Groceries|${day(year, 1, 7)}|Smith, J|Checking|1000`,
    `+Rent|${day(year, 1, 2)}|Landlord|Checking|150000`,
    `+Salary|${day(year, 1, 3)}|Employer|Checking|-300000`,
    `+Groceries|${day(year - 1, 1, 5)}|Corner Shop|Checking|3000`,
    `+Rent|${day(year - 1, 1, 2)}|Landlord|Checking|140000`,
    `+Salary|${day(year - 1, 1, 3)}|Employer|Euro Savings|-500000`,
    `+Brokerage|${day(year - 1, 1, 10)}|Funding|Checking|500000`,
  ];
  const ids = JSON.parse(execFileSync(
    process.env.TESSARY_SEED,
    [
      ledger,
      'Checking=checking',
      'Euro Savings=savings:EUR',
      'Brokerage=brokerage',
      'Groceries=expense',
      'Rent=expense',
      'Salary=income',
      `@rate=EUR:900000000:${day(year - 1, 1, 1)}`,
      ...entries,
    ],
    { encoding: 'utf8' },
  ));
  // The custom report opens on January of this year by payee, compared with last year.
  const custom = {
    kind: 'custom',
    preset: 'custom',
    from: day(year, 1, 1),
    to: day(year, 1, 31),
    accounts: [],
    categories: [],
    includeSeparate: false,
    chart: 'pie',
    rows: 'payee',
    cols: 'total',
    compare: 'lastyear',
  };
  const served = await servePage(dir, { TESSARY_DB: ledger }, { height: 1000 });
  const { page } = served;
  try {
    // Ten shares bought in the brokerage last year, through the investment register's command.
    await page.evaluate(
      (input) => window.__tessary.invoke('save_invest_transaction', { input }),
      { account_id: ids.Brokerage, date: day(year - 1, 6, 1), action: 'Buy', security: 'ACME', quantity_e8: 1000000000, price_e6: 100000000, amount: 100500, commission: 500 },
    );
    // The figures below read with cents, which the reports show only when asked.
    await page.evaluate(() => localStorage.setItem('tessary.report.cents', 'true'));
    await page.reload();
    // The Home view: both cards, the month's figures and the net-worth total.
    const month = page.getByRole('region', { name: 'Income and spending' });
    await month.getByText('Earned').waitFor();
    await month.getByRole('combobox', { name: 'Compare with' }).waitFor();
    const worth = page.getByRole('region', { name: 'Net worth' });
    await worth.locator('.home-net strong').first().waitFor();
    await shot(page, 'home-cards.png');

    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    const list = page.getByRole('navigation', { name: 'Reports' });

    // Net worth over time: the line, then stacked bars by account.
    await list.getByRole('button', { name: 'Net worth over time' }).click();
    const periods = page.getByRole('table', { name: 'Net worth by period' });
    await periods.getByRole('row').nth(1).waitFor();
    await page.locator('.line-chart .chart-series path').first().waitFor();
    await page.getByRole('table', { name: 'Change by account' }).getByRole('row', { name: /Euro Savings/ }).waitFor();
    await shot(page, 'reports-net-worth.png');
    // "Totals by period" runs oldest first, its dates in the page's form (m/d/yy); a press on Date
    // turns it over, and that is kept.
    const dates = async () => (await periods.locator('tbody tr').allInnerTexts()).map((t) => t.split('\t')[0].trim());
    const oldestFirst = await dates();
    assert.ok(oldestFirst.length > 1, JSON.stringify(oldestFirst));
    assert.ok(oldestFirst.every((d) => /^\d{1,2}\/\d{1,2}\/\d{2}$/.test(d)), JSON.stringify(oldestFirst));
    const dayOf = (d) => {
      const [m, dd, yy] = d.split('/').map(Number);
      return (2000 + yy) * 10000 + m * 100 + dd;
    };
    assert.deepEqual(oldestFirst, [...oldestFirst].sort((a, b) => dayOf(a) - dayOf(b)));
    assert.match(await page.locator('.report-summary').innerText(), /on \d{1,2}\/\d{1,2}\/\d{2}\b/);
    await periods.getByRole('columnheader', { name: /^Date/ }).click();
    assert.deepEqual(await dates(), [...oldestFirst].reverse());
    assert.deepEqual(
      await page.evaluate(() => JSON.parse(localStorage.getItem('tessary.report.networth.periods.cols.sort'))),
      { key: 'date', desc: true },
    );
    await page.reload();
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    await periods.getByRole('row').nth(1).waitFor();
    assert.deepEqual(await dates(), [...oldestFirst].reverse());
    await page.getByRole('button', { name: 'By account', exact: true }).click();
    await page.locator('.bar-chart.stacked .bar.part').first().waitFor();
    await page.locator('.chart-legend').getByText('Euro Savings').waitFor();
    await shot(page, 'reports-net-worth-accounts.png');

    // The portfolio: the holding, the periods, and the drill of last year's period with the money
    // that came in from the checking account.
    await list.getByRole('button', { name: 'Portfolio' }).click();
    await page.getByRole('table', { name: 'Holdings' }).getByRole('row', { name: /ACME\s.*Brokerage/ }).waitFor();
    await page.getByRole('table', { name: 'Performance by period' }).getByRole('row', { name: new RegExp(`^${year - 1}\\s`) }).click();
    const period = page.getByRole('region', { name: 'Period drill' });
    await period.getByRole('row', { name: /Brokerage.*Checking/ }).waitFor();
    // A reload of the same view (another screen changed the ledger; the start's price update does
    // the same) keeps the drill open on its period and reads its figures again.
    const reloaded = page.waitForResponse((r) => r.url().endsWith('/invoke/report_portfolio'));
    const drillAgain = page.waitForResponse((r) => r.url().endsWith('/invoke/report_flow_sources'));
    await page.evaluate(() => window.dispatchEvent(new Event('tessary:ledger-changed')));
    await reloaded;
    await drillAgain;
    await period.getByRole('row', { name: /Brokerage.*Checking/ }).waitFor();
    assert.match(await period.locator('h3').innerText(), new RegExp(`^${year - 1} 1/1/${String(year - 1).slice(2)} to 12/31/${String(year - 1).slice(2)}\\b`));
    await shot(page, 'reports-portfolio.png');

    // Currencies: the home currency and the euro, each with its accounts' balance.
    await list.getByRole('button', { name: 'Currencies' }).click();
    const currencies = page.getByRole('table', { name: 'Currencies' });
    await currencies.getByRole('row', { name: /^EUR 1/ }).waitFor();
    await currencies.getByRole('row', { name: /^USD 2/ }).waitFor();
    // The home currency opens the table although the euro account holds more.
    assert.match(await currencies.locator('tbody tr').first().innerText(), /^USD\t/);
    await shot(page, 'reports-currencies.png');

    // The custom report by payee against last January.
    await page.evaluate((d) => localStorage.setItem('tessary.ui.report', JSON.stringify(d)), custom);
    await page.reload();
    // The reload runs the start's automatic update again; its summary line must be in before the
    // export's notice, which it would otherwise replace.
    await page.locator('.status-bar .status-text', { hasText: /Rates: / }).waitFor();
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    const table = page.getByRole('table', { name: 'Custom report' });
    // Spending reads negative and income positive, as the grid answers them.
    await table.getByRole('row', { name: /Landlord\s+−1,400\.00\s+−1,500\.00\s+−100\.00\s+-7%/ }).waitFor();
    await table.getByRole('row', { name: /Market\s+−25\.00\s+−25\.00/ }).waitFor();
    await page.getByText(`Comparing with 1/1/${String(year - 1).slice(2)} to 1/31/${String(year - 1).slice(2)}`).waitFor();
    await table.getByRole('row', { name: /Total · 5 entries\s+4,125\.56\s+1,425\.00\s+−2,700\.56\s+-65%/ }).waitFor();
    // Its chart waits to be asked for: lying bars of the row totals, the largest first.
    assert.equal(await page.locator('.bar-chart').count(), 0);
    await page.getByRole('button', { name: 'Chart', exact: true }).click();
    const lying = page.getByRole('img', { name: 'Custom report chart' });
    await lying.locator('.bar').first().waitFor();
    assert.equal(await lying.locator('.bar-group').count(), 5);
    await shot(page, 'reports-custom.png');

    // A cell's transactions.
    await table.getByRole('row', { name: /Corner Shop/ }).getByText('−40.00').click();
    const drill = page.getByRole('dialog', { name: 'Corner Shop' });
    // Date, Payee, Category, Memo, Account, Amount; the amount reads as the cell it came from.
    await drill.getByRole('row', { name: /Corner Shop\s+Groceries\s+Checking\s+−40\.00/ }).waitFor();
    assert.deepEqual(
      (await drill.getByRole('columnheader').allInnerTexts()).map((t) => t.replace(/[▾▴]/g, '').trim()),
      ['Date', 'Payee', 'Category', 'Memo', 'Account', 'Amount'],
    );
    await drill.getByText('1 transaction').waitFor();
    await drill.getByRole('button', { name: 'Close' }).click();
    await drill.waitFor({ state: 'detached' });

    // A cancelled save dialog writes nothing; an accepted one writes every row. The name is
    // offered in the home folder (the page knows no other), and the notice names the whole path.
    const target = join(dir.path, 'Custom report.csv');
    const save = page.getByRole('dialog').filter({ hasText: 'Export report as CSV' });
    await page.getByRole('button', { name: 'Export CSV' }).click();
    assert.equal(await save.getByRole('textbox').inputValue(), target);
    await save.getByRole('button', { name: 'Cancel' }).click();
    await save.waitFor({ state: 'detached' });
    assert.equal(existsSync(target), false);
    // A failed export names the file; the success after it clears the failure and says where.
    const missing = join(dir.path, 'no-such-folder', 'report.csv');
    await page.getByRole('button', { name: 'Export CSV' }).click();
    await save.getByRole('textbox').fill(missing);
    await save.getByRole('button', { name: 'OK' }).click();
    await page.getByText(`${missing}: No such file or directory (os error 2)`).waitFor();
    await page.getByRole('button', { name: 'Export CSV' }).click();
    await save.getByRole('button', { name: 'OK' }).click();
    await save.waitFor({ state: 'detached' });
    await page.getByText(`Report saved to ${target}`).waitFor();
    assert.equal(await page.getByText(missing).count(), 0, 'the old failure is gone');
    // The notice comes once the file is written.
    const expected = [
      `Payee,Jan ${year - 1},Jan ${year},Change,Change %`,
      'Corner Shop,-30.00,-40.00,-10.00,-33.3',
      'Employer,5555.56,3000.00,-2555.56,-46.0',
      'Landlord,-1400.00,-1500.00,-100.00,-7.1',
      'Market,0.00,-25.00,-25.00,',
      '"Smith, J",0.00,-10.00,-10.00,',
      'Total,4125.56,1425.00,-2700.56,-65.5',
    ];
    assert.equal(readFileSync(target, 'utf8'), `\uFEFF${expected.map((l) => `${l}\r\n`).join('')}`);
  } finally {
    await endServedPage(served, dir, 'reports-more-last.png');
    dir.remove();
  }
});
