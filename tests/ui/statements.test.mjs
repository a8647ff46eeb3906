// The statements card end to end in page mode: a statement PDF chosen by path is read, matched
// to the account whose name holds its ending, filed, shown as its month, opened (no longer new)
// moved with the whole folder to another one, and removed to the _removed folder after the
// question is answered.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';
import { textPdf } from './statements_pdf.mjs';

test('a statement chosen, filed, opened and removed', async () => {
  const dir = tempDir('tessary-statements-');
  const ledger = join(dir.path, 'ledger.db');
  const ids = JSON.parse(execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking 4321=checking', 'Visa=credit', 'Groceries=expense'], { encoding: 'utf8' }));
  const pdfPath = join(dir.path, 'june.pdf');
  writeFileSync(pdfPath, textPdf(['JPMorgan Chase Bank', 'Account ending in 4321', 'Statement Period: 06/05/2026 - 07/04/2026',
    'Beginning balance 100.00 New balance 200.00']));
  const folder = join(dir.path, 'Documents', 'Tessary', 'Statements');
  let served;
  try {
    served = await servePage(dir, { TESSARY_DB: ledger });
    const { page } = served;
    // An entry of June not yet reconciled: the July statement will wait to be reconciled.
    await page.evaluate(([checking, groceries]) => window.__tessary.invoke('save_transaction', {
      txn: { id: null, date: '2026-06-20', num: null, payee: 'Corner Shop', memo: null, postings: [
        { account_id: checking, amount: -2500, memo: null, class: null },
        { account_id: groceries, amount: 2500, memo: null, class: null },
      ] },
    }), [ids['Checking 4321'], ids.Groceries]);
    await page.getByRole('tab', { name: /^Online/ }).click();
    const card = page.getByRole('region', { name: 'Statements' });
    await card.getByRole('heading', { name: 'Statements (0)' }).waitFor();

    await card.getByRole('button', { name: 'Choose files…' }).click();
    await page.getByLabel('File path').fill(pdfPath);
    await page.getByRole('button', { name: 'OK', exact: true }).click();
    const row = card.locator('tbody tr', { hasText: 'june.pdf' });
    await row.waitFor();
    await row.getByText('Chase · ····4321 · 2026-07-04').waitFor();
    await row.getByText('digits in the account name').waitFor();
    assert.equal(await row.getByLabel('Account of june.pdf').inputValue(), ids['Checking 4321']);
    assert.equal(await row.getByLabel('Month of june.pdf').inputValue(), '2026-07');
    assert.equal(await row.getByLabel('File june.pdf').isChecked(), true);

    await card.getByRole('button', { name: 'File 1' }).click();
    await page.getByText('1 statement filed').waitFor();
    await card.getByRole('heading', { name: 'Statements (1)' }).waitFor();
    const filed = join(folder, 'checking-4321', '2026-07.pdf');
    assert.ok(existsSync(filed));
    const month = card.getByRole('button', { name: '2026-07' });
    assert.match(await month.getAttribute('class'), /new/);
    // The side panel marks the account with a statement to reconcile.
    const checkingRow = page.locator('.sidebar li', { hasText: 'Checking 4321' });
    await checkingRow.getByLabel('statement to reconcile').waitFor();

    // The register's menu lists it as new.
    await page.locator('.sidebar').getByText('Checking 4321', { exact: true }).first().click();
    const menuButton = page.getByRole('button', { name: /^Statements ▾/ });
    await menuButton.waitFor();
    assert.equal(await menuButton.getAttribute('title'), 'New statement not opened yet: 2026-07. Time to reconcile?');
    await menuButton.click();
    await page.getByRole('menu', { name: 'Statements' }).getByRole('menuitem', { name: '2026-07' }).waitFor();
    await page.screenshot({ path: join(artifacts, 'statements-register-menu.png') });
    await menuButton.click();
    await page.getByRole('tab', { name: /^Online/ }).click();
    await card.getByRole('heading', { name: 'Statements (1)' }).waitFor();

    // Opening marks it seen.
    await page.route('**/invoke/open_path', (route) => route.fulfill({ status: 200, body: 'null' }));
    await month.click();
    await card.locator('.statements-month:not(.new)', { hasText: '2026-07' }).waitFor();

    // Moving the folder carries the file along.
    const moved = join(dir.path, 'Moved');
    await card.getByRole('button', { name: 'Change folder…' }).click();
    const panel = card.getByRole('dialog', { name: 'Move every statement to another folder' });
    await panel.getByText('Suggested:').waitFor();
    await page.screenshot({ path: join(artifacts, 'statements-folder-panel.png') });
    await panel.getByRole('button', { name: 'Choose a folder…' }).click();
    await page.getByLabel('Folder path').fill(moved);
    await page.getByRole('button', { name: 'OK', exact: true }).click();
    await card.getByRole('dialog', { name: 'Move every statement to this folder?' }).getByRole('button', { name: 'Move' }).click();
    await page.getByText(`Statements now live in ${moved}`).waitFor();
    const movedFile = join(moved, 'checking-4321', '2026-07.pdf');
    assert.ok(existsSync(movedFile));
    assert.ok(!existsSync(filed));

    // Removing asks first and moves the file aside.
    await month.click({ button: 'right' });
    await page.getByText('Remove 2026-07 from Checking 4321?', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Remove' }).click();
    await page.getByText('Checking 4321 2026-07 removed (moved to _removed)').waitFor();
    await card.getByRole('heading', { name: 'Statements (0)' }).waitFor();
    assert.ok(existsSync(join(moved, '_removed', 'checking-4321-2026-07.pdf')));
    assert.ok(!existsSync(movedFile));
  } finally {
    await endServedPage(served ?? {}, dir, 'statements-end.png');
  }
});

test('twelve dropped statements are read in two calls of six and filed together', async () => {
  const dir = tempDir('tessary-statements-drop-');
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking 4321=checking'], { encoding: 'utf8' });
  const pdfs = Array.from({ length: 12 }, (_, i) => {
    const m = String(i + 1).padStart(2, '0');
    return {
      name: `2025-${m}.pdf`,
      base64: Buffer.from(textPdf(['JPMorgan Chase Bank', 'Account ending in 4321', `Statement Period: ${m}/01/2025 - ${m}/28/2025`,
        'Beginning balance 100.00 New balance 200.00'])).toString('base64'),
    };
  });
  let served;
  try {
    served = await servePage(dir, { TESSARY_DB: ledger });
    const { page } = served;
    const inspectCalls = [];
    page.on('request', (req) => {
      if (req.url().endsWith('/invoke/statements_inspect')) inspectCalls.push(JSON.parse(req.postData()).files.length);
    });
    await page.getByRole('tab', { name: /^Online/ }).click();
    const card = page.getByRole('region', { name: 'Statements' });
    await card.getByRole('heading', { name: 'Statements (0)' }).waitFor();
    const transfer = await page.evaluateHandle((files) => {
      const dt = new DataTransfer();
      for (const f of files) {
        const bytes = Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0));
        dt.items.add(new File([bytes], f.name, { type: 'application/pdf' }));
      }
      return dt;
    }, pdfs);
    await card.locator('.statements-drop').dispatchEvent('drop', { dataTransfer: transfer });
    await card.getByRole('button', { name: 'File 12' }).waitFor();
    assert.deepEqual(inspectCalls, [6, 6]);
    await page.screenshot({ path: join(artifacts, 'statements-review.png') });
    await card.getByRole('button', { name: 'File 12' }).click();
    await page.getByText('12 statements filed').waitFor();
    await card.getByRole('heading', { name: 'Statements (12)' }).waitFor();
    assert.ok(existsSync(join(dir.path, 'Documents', 'Tessary', 'Statements', 'checking-4321', '2025-12.pdf')));
  } finally {
    await endServedPage(served ?? {}, dir, 'statements-card.png');
  }
});

test('a register opens the statements alone, which name a bank link whose statements stopped', async () => {
  const dir = tempDir('tessary-statements-only-');
  const ledger = join(dir.path, 'ledger.db');
  const now = new Date();
  const lastMonth = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const recent = `${lastMonth.getFullYear()}-${String(lastMonth.getMonth() + 1).padStart(2, '0')}`;
  // Checking's bank last listed a statement in January 2025, Savings's last month.
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking 4321=checking', 'Savings=savings',
    '$Checking 4321|100000|2026-01-05', '&Checking 4321|2024-12', '&Checking 4321|2025-01',
    '$Savings|5000|2026-01-05', '&Savings|2024-01', `&Savings|${recent}`], { encoding: 'utf8' });
  let served;
  try {
    served = await servePage(dir, { TESSARY_DB: ledger });
    const { page } = served;
    const consent = [];
    await page.route('**/invoke/plaid_link', (route) => {
      consent.push(JSON.parse(route.request().postData()));
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ label: 'seed', message: 'seed can share statements again' }) });
    });

    await page.locator('.sidebar').getByText('Checking 4321', { exact: true }).first().click();
    const menuButton = page.getByRole('button', { name: /^Statements ▾/ });
    await menuButton.waitFor();
    assert.equal(await menuButton.getAttribute('title'), 'No statements on file for this account yet');
    await menuButton.click();
    await page.getByRole('menu', { name: 'Statements' }).getByRole('menuitem', { name: 'Add statement PDFs…' }).click();

    const only = page.getByRole('region', { name: 'Statements only' });
    await only.getByRole('heading', { name: 'Statements for Checking 4321' }).waitFor();
    await only.getByText("The bank's monthly PDFs, for reconciling").waitFor();
    assert.equal(await page.getByRole('region', { name: 'Downloads waiting for review' }).count(), 0);
    const stopped = only.getByRole('note', { name: 'Statements stopped arriving' });
    await stopped.getByText('Checking 4321 (last January 2025)').waitFor();
    await page.screenshot({ path: join(artifacts, 'statements-only.png') });

    await stopped.getByRole('button', { name: 'statements consent for seed' }).click();
    await page.getByText('seed can share statements again').waitFor();
    assert.deepEqual(consent, [{ mode: 'update', label: 'seed', products: ['statements'], pickAccounts: false }]);

    // The whole view lists every account's links; Savings's statements still arrive.
    await only.getByRole('button', { name: 'Show everything on Online' }).click();
    await page.getByRole('region', { name: 'Downloads waiting for review' }).waitFor();
    const card = page.getByRole('region', { name: 'Statements' });
    const all = card.getByRole('note', { name: 'Statements stopped arriving' });
    await all.getByText('Checking 4321 (last January 2025)').waitFor();
    assert.equal(await all.getByText(/Savings/).count(), 0);

    // The consent is a sign-in like re-link: the whole view waits for it, and a refusal is Plaid's.
    let asked;
    const arrived = new Promise((resolve) => (asked = resolve));
    let answer;
    const answered = new Promise((resolve) => (answer = resolve));
    await page.unroute('**/invoke/plaid_link');
    await page.route('**/invoke/plaid_link', async (route) => {
      consent.push(JSON.parse(route.request().postData()));
      asked();
      await answered;
      await route.fulfill({
        status: 422, contentType: 'application/json', body: JSON.stringify('the bank said no (ITEM_LOCKED)'),
      });
    });
    const signIn = 'Waiting for the browser… finish the bank sign-in there';
    await all.getByRole('button', { name: 'statements consent for seed' }).click();
    await arrived;
    const waiting = page.getByRole('button', { name: signIn, exact: true });
    await waiting.nth(1).waitFor();
    assert.equal(await waiting.count(), 2, 'both "Update now" buttons show the sign-in');
    for (const button of await waiting.all()) assert.equal(await button.isDisabled(), true);
    assert.equal(await all.getByRole('button', { name: 'statements consent for seed' }).isDisabled(), true);
    assert.equal(await card.getByRole('button', { name: 'Choose files…' }).isDisabled(), true);
    await page.screenshot({ path: join(artifacts, 'statements-consent-waiting.png') });
    answer();
    await card.getByText('Plaid Link: the bank said no (ITEM_LOCKED)').waitFor();
    await page.getByRole('button', { name: 'Update now', exact: true }).nth(1).waitFor();
    assert.equal(await all.getByRole('button', { name: 'statements consent for seed' }).isDisabled(), false);
    assert.equal(consent.length, 2);
  } finally {
    await endServedPage(served ?? {}, dir, 'statements-only-end.png');
  }
});

// The page tidies the statement rows once it is open; a tidy that merged rows or moved copies
// aside leaves the rows read before it stale, so the frame reads them again.
test('the frame reads the statement rows again after a tidy that changed them', async () => {
  const dir = tempDir('tessary-statements-tidy-');
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking 4321=checking'], { encoding: 'utf8' });
  let served;
  try {
    served = await servePage(dir, { TESSARY_DB: ledger });
    const { page } = served;
    let tidied = false;
    let readsAfter = 0;
    await page.route('**/invoke/statements_tidy', (route) => {
      tidied = true;
      route.fulfill({ status: 200, contentType: 'application/json',
        body: JSON.stringify({ rows_merged: 1, files_removed: ['checking-4321 2026-07'], kept_apart: 0, unreadable: 0 }) });
    });
    page.on('request', (request) => {
      if (tidied && request.url().endsWith('/invoke/statements_list')) readsAfter += 1;
    });
    const readAgain = page.waitForRequest((request) => tidied && request.url().endsWith('/invoke/statements_list'));
    await page.reload();
    await page.locator('.sidebar').getByText('Checking 4321', { exact: true }).first().waitFor();
    await readAgain.catch(() => undefined);
    assert.ok(tidied, 'the page asked for no tidy');
    assert.ok(readsAfter > 0, 'the statement rows were not read again after the tidy');
  } finally {
    await endServedPage(served ?? {}, dir, 'statements-tidy-end.png');
  }
});
