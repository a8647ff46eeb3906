// The demo ledger end to end: an empty ledger's welcome screen builds and opens the demo, the
// user's own ledger and config.json stay as they were, and every main screen opens on the demo
// without an error banner or a failed command. Screenshots go to test-artifacts/demo-*.png.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

test('the demo opens from the welcome screen and every main screen shows it cleanly', async () => {
  const dir = tempDir('tessary-demo-');
  const mine = join(dir.path, 'mine.db');
  const local = join(dir.path, 'local');
  const roaming = join(dir.path, 'roaming');
  const env = { TESSARY_DB: mine, LOCALAPPDATA: local, APPDATA: roaming };
  let served;
  const failures = [];
  try {
    served = await servePage(dir, env, {
      beforeLoad: (page) =>
        page.on('response', async (r) => {
          // The update check fails against its closed port; that failure is no screen's.
          if (r.url().includes('/invoke/') && !r.url().includes('/invoke/update_check') && r.status() !== 200) {
            failures.push(`${new URL(r.url()).pathname}: ${await r.text().catch(() => '')}`);
          }
        }),
    });
    const { page } = served;
    const shot = (name) => page.screenshot({ path: join(artifacts, `demo-${name}.png`) });
    const clean = async (name) => {
      await shot(name);
      assert.equal(await page.getByRole('alert').count(), 0, `${name}: an error banner shows`);
    };

    await page.getByRole('button', { name: /Look around first/ }).click();
    await page.getByText(/^Opened the demo ledger\. Your own ledger is untouched/).waitFor({ timeout: 30000 });
    const sidebar = page.getByRole('complementary', { name: 'Sidebar' });
    const exactly = (name) => new RegExp(`^${name.replace(/[()]/g, '\\$&')}$`);
    const openAccount = (name) => sidebar.locator('.account-name').filter({ hasText: exactly(name) }).click();
    await sidebar.getByRole('button', { name: /Chase Total Checking/ }).waitFor();
    await page.locator('.home-grid').waitFor();
    await clean('home');

    // The demo sits beside the default ledger; the user's ledger and settings are untouched.
    const demos = readdirSync(join(local, 'Tessary')).filter((n) => /^demo-\d{8}-\d{6}\.db$/.test(n));
    assert.equal(demos.length, 1);
    assert.ok(statSync(mine).isFile());
    assert.equal(existsSync(join(roaming, 'Tessary', 'config.json')), false);

    for (const name of ['Chase Total Checking', 'Bank of America Savings', 'Citi Double Cash', 'BBVA Madrid', 'Home', 'Mortgage']) {
      await openAccount(name);
      await page.getByRole('region', { name: `${name} register` }).locator('.register-head h1').getByText(name).waitFor();
      if (name === 'Mortgage') await page.getByRole('region', { name: 'Loan' }).waitFor();
      await clean(`account-${name.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`);
    }
    for (const name of ['Schwab Brokerage', 'Interactive Brokers', 'Fidelity 401(k)']) {
      await openAccount(name);
      await page.getByRole('heading', { name, exact: true, level: 1 }).waitFor();
      await clean(`account-${name.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`);
    }

    // The checking register's dialogs and screens: the editor, account settings, reconcile and search.
    await openAccount('Chase Total Checking');
    const register = page.getByRole('region', { name: 'Chase Total Checking register' });
    await register.locator('.register-row:not(.placeholder)').first().waitFor();
    await page.getByRole('button', { name: 'New transaction' }).click();
    const editor = page.getByRole('form', { name: 'Transaction editor' });
    await editor.waitFor();
    await clean('editor');
    await editor.getByRole('button', { name: 'Cancel' }).click();
    await editor.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Account settings' }).click();
    const settings = page.getByRole('dialog', { name: 'Account settings' });
    await settings.waitFor();
    await clean('account-settings');
    await settings.getByRole('button', { name: 'Cancel' }).click();
    await settings.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Reconcile', exact: true }).click();
    await page.getByLabel('Statement ending date').waitFor();
    await clean('reconcile');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await register.waitFor();

    // A bank's CSV export opens the CSV dialog over the register; Cancel imports nothing.
    const csv = join(dir.path, 'chase.csv');
    writeFileSync(csv, 'Date,Description,Amount\n12/01/2026,Corner Shop,-12.50\n12/02/2026,Refund,4.00\n');
    await register.getByRole('button', { name: 'Import…' }).click();
    await page.getByRole('menuitem', { name: /CSV…/ }).click();
    const chooser = page.getByRole('dialog').filter({ hasText: 'A CSV or other delimited file' });
    await chooser.getByRole('textbox').fill(csv);
    await chooser.getByRole('button', { name: 'OK' }).click();
    const csvDialog = page.getByRole('dialog', { name: 'Import chase.csv' });
    await csvDialog.getByText('2 rows · 3 columns').waitFor();
    await clean('csv-dialog');
    await csvDialog.getByRole('button', { name: 'Cancel' }).click();
    await csvDialog.waitFor({ state: 'detached' });

    await page.getByPlaceholder('Search payee, memo, category, amount').fill('costco');
    await page.getByRole('button', { name: 'All accounts' }).click();
    await page.getByText('Click a result to open it in its register').waitFor();
    await page.locator('.search-row').first().waitFor();
    await clean('search');
    await page.getByPlaceholder('Search payee, memo, category, amount').fill('');

    await sidebar.getByRole('button', { name: 'All transactions' }).click();
    await page.getByRole('region', { name: 'All transactions' }).waitFor();
    await clean('all-transactions');

    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    await page.getByRole('heading', { name: 'Spending by category' }).first().waitFor();
    await page.getByRole('cell', { name: 'Mortgage Interest' }).first().waitFor();
    await clean('reports');
    // Every built-in report on the demo; a command one of them fails is caught with the rest below.
    // A report's subtitle says "loading…" from the start of its load to its end, so its end is the
    // note going after it came, watched from before the click. The currencies have no such note:
    // their rate sections draw a chart once their rates are in.
    const watchLoad = () =>
      page.evaluate(() => {
        window.__reportLoaded = new Promise((resolve) => {
          const loading = () => [...document.querySelectorAll('.report-subtitle')].some((p) => p.textContent.includes('loading…'));
          let began = false;
          const watch = new MutationObserver(() => {
            if (loading()) began = true;
            else if (began) {
              watch.disconnect();
              resolve();
            }
          });
          watch.observe(document.body, { subtree: true, childList: true, characterData: true });
        });
      });
    const reportList = page.getByRole('navigation', { name: 'Reports' });
    for (const name of ['Income & expense', 'Compare to last year', 'Top payees', 'Net worth over time', 'Portfolio', 'Currencies', 'Custom report']) {
      const noted = name !== 'Currencies';
      if (noted) await watchLoad();
      await reportList.getByRole('button', { name, exact: true }).click();
      await page.locator('.report-head h1, h1').filter({ hasText: name }).first().waitFor();
      if (noted) await page.evaluate(() => window.__reportLoaded);
      else await page.locator('.rate-section svg').first().waitFor();
      await clean(`report-${name.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`);
    }

    await page.getByRole('tab', { name: 'Retire', exact: true }).click();
    await page.getByRole('heading', { name: 'Retirement planner' }).waitFor();
    await page.getByRole('region', { name: 'Asset mix and rebalancing' }).waitFor();
    await clean('retirement');

    await page.getByRole('tab', { name: /^Budget/ }).click();
    // The demo keeps no budget: the month shows its offer to make one.
    await page.getByRole('region', { name: 'Budget' }).getByRole('heading', { name: 'No budget yet' }).waitFor();
    await clean('budget');

    await page.getByRole('tab', { name: /^Bills/ }).click();
    await page.getByRole('heading', { name: 'Bills' }).waitFor();
    await clean('bills');

    for (const [item, heading] of [['Categories…', 'Categories'], ['Payees…', 'Payees']]) {
      await page.getByRole('button', { name: 'Tessary' }).click();
      await page.getByRole('menuitem', { name: item }).click();
      await page.getByRole('heading', { name: heading }).first().waitFor();
      await clean(heading.toLowerCase());
    }

    await page.getByRole('tab', { name: /^Online/ }).click();
    await page.getByRole('heading', { name: 'Online', level: 1 }).waitFor();
    await page.getByText('STARBUCKS #2210 SEATTLE').first().waitFor();
    await page.getByRole('region', { name: 'Statements' }).getByRole('heading', { name: /^Statements \(/ }).waitFor();
    await clean('online');

    assert.deepEqual(failures, []);
  } finally {
    await endServedPage(served ?? {}, dir, 'demo-last.png');
  }
});
