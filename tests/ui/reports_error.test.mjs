// A report command that fails while a report is on screen: its text shows in the report's error
// line and the body keeps what it showed; the next answer clears the line. Checked for a report
// the view loads itself (spending) and one whose body loads its own series (net worth), on a
// seeded ledger in page mode; the failures come from the page's requests being answered with the
// program's failure status.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

const pad = (n) => String(n).padStart(2, '0');
const year = new Date().getFullYear();
const day = (y, m, d) => `${y}-${pad(m)}-${pad(d)}`;

test('a failed report command shows in the error line and the last body stays', async () => {
  const dir = tempDir('tessary-reports-error-');
  const ledger = join(dir.path, 'ledger.db');
  const entries = [
    `+Groceries|${day(year, 1, 1)}|Corner Shop|Checking|4000`,
    `+Rent|${day(year, 1, 1)}|Landlord|Checking|150000`,
    `+Salary|${day(year, 1, 1)}|Employer|Checking|-300000`,
    `+Rent|${day(year - 1, 1, 1)}|Landlord|Checking|140000`,
  ];
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking=checking', 'Groceries=expense', 'Rent=expense', 'Salary=income', ...entries], {
    encoding: 'utf8',
  });
  const served = await servePage(dir, { TESSARY_DB: ledger }, { height: 1000 });
  const { page } = served;
  try {
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    const list = page.getByRole('navigation', { name: 'Reports' });
    const errorLine = page.locator('.report-error');
    const dates = page.getByRole('combobox', { name: 'Dates' });

    const cases = [
      { report: 'Spending by category', table: 'Expenses by category', command: 'report_category_tree', row: /Rent/, whole: /2,900/ },
      { report: 'Net worth over time', table: 'Net worth by period', command: 'report_net_worth', row: /./, whole: new RegExp(`^\\d{1,2}/\\d{1,2}/${String(year - 1).slice(2)}\\s`) },
    ];
    for (const c of cases) {
      await list.getByRole('button', { name: c.report }).click();
      const body = page.getByRole('table', { name: c.table });
      await body.getByRole('row', { name: c.row }).first().waitFor();
      // Wait for the whole history (last year's rent, last year's dates) to be on screen before
      // the failing request, so the body kept is the one the user saw.
      await dates.selectOption('all');
      await body.getByRole('row', { name: c.whole }).first().waitFor();
      const before = await body.innerText();

      const failure = `${c.command} failed for this test`;
      await page.route(`**/invoke/${c.command}`, (route) =>
        route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify(failure) }),
      );
      await dates.selectOption('lastyear');
      await errorLine.getByText(failure).waitFor();
      assert.equal(await body.innerText(), before, `${c.report}: the body keeps what it showed`);
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `reports-error-${c.command}.png`), fullPage: true });

      // The next answer replaces the body and clears the line.
      await page.unroute(`**/invoke/${c.command}`);
      await dates.selectOption('ytd');
      await errorLine.waitFor({ state: 'detached' });
      await body.getByRole('row').first().waitFor();
    }
  } finally {
    await endServedPage(served, dir);
  }
});
