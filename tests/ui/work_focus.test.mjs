// Where the keys go once a dialog's work is done and what held the focus went with it: after the
// first account made from "Start empty", and after each import of a register's Import menu (a QIF
// file's "Import finished", a CSV file's dialog, a QFX statement), the register's list holds the
// focus, so that Ctrl+N and the arrow keys work without a click.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { endServedPage, seedLedger, servePage, tempDir } from './support.mjs';

/** Answers the "Import finished" box. */
async function finishImport(page) {
  const finished = page.getByRole('dialog').filter({ hasText: 'Import finished' });
  await finished.waitFor({ timeout: 30000 });
  await finished.getByRole('button', { name: 'OK' }).click();
  await finished.waitFor({ state: 'detached' });
}

/** Home and ArrowDown, from the keyboard alone, move the register's cursor: to the first row, then the next. */
async function arrowsMoveTheCursor(page) {
  await page.locator('.register-row[data-position="1"]:not(.placeholder)').waitFor();
  await page.keyboard.press('Home');
  await page.locator('.register-row.cursor[data-position="0"]').waitFor();
  await page.keyboard.press('ArrowDown');
  await page.locator('.register-row.cursor[data-position="1"]').waitFor();
}

test('the first account made from "Start empty" takes the keys: Ctrl+N opens a new entry', async () => {
  const dir = tempDir('tessary-focus-first-');
  const served = await servePage(dir, { TESSARY_DB: join(dir.path, 'ledger.db') }, { width: 1000, height: 600 });
  try {
    const { page } = served;
    await page.getByRole('button', { name: /^Start empty/ }).click();
    const dialog = page.getByRole('dialog', { name: 'New account' });
    await dialog.getByLabel('Name').fill('Everyday');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await page.locator('.register h1', { hasText: 'Everyday' }).waitFor();
    await page.locator('.register-list:focus').waitFor();
    const newEntry = page.getByRole('button', { name: 'New transaction' });
    assert.equal(await newEntry.isEnabled(), true);
    await page.keyboard.press('Control+n');
    // The new entry is open: its button waits until it is saved or dropped.
    await page.waitForFunction(() => document.querySelector('.register-buttons button.primary')?.disabled === true);
  } finally {
    await endServedPage(served, dir, 'focus-first-account.png');
  }
});

test("after each import of a register's Import menu the register's list takes the keys", async () => {
  const dir = tempDir('tessary-focus-import-');
  const ledger = join(dir.path, 'ledger.db');
  // Named with the statement's last digits, which link the file's account to it.
  const ids = seedLedger(ledger, ['Checking 1234=checking', 'Food=expense', '+Checking 1234|2024-01-02|Corner Shop|Food|-500']);
  const qif = join(dir.path, 'more.qif');
  writeFileSync(qif, '!Type:Bank\nD1/5/24\nT-3.10\nPKiosk\n^\n');
  const csv = join(dir.path, 'bank.csv');
  writeFileSync(csv, 'Date,Description,Amount\n2024-01-06,Bakery,-4.20\n');
  const ofx = join(dir.path, 'statement.qfx');
  writeFileSync(
    ofx,
    'OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>000123451234' +
      '<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><DTSTART>20240101<DTEND>20240131' +
      '<STMTTRN><DTPOSTED>20240107<TRNAMT>-12.50<FITID>A1<NAME>CORNER BAKERY</STMTTRN>' +
      '</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>',
  );
  const served = await servePage(dir, { TESSARY_DB: ledger }, { width: 1000, height: 600 });
  try {
    const { page } = served;
    await page.locator(`.account-row[data-account-id="${ids['Checking 1234']}"] .account-main`).click();
    await page.locator('.register-row', { hasText: 'Corner Shop' }).waitFor();
    const rows = [
      // menu item, chooser's words, file, how the import ends
      ['QIF…', 'Import QIF files', qif, async () => finishImport(page)],
      ['CSV…', 'A CSV or other delimited file', csv, async () => {
        await page.getByRole('dialog', { name: 'Import bank.csv' }).getByRole('button', { name: 'Import 1' }).click();
        await page.locator('.status-text').getByText('bank.csv: 1 row waiting for review').waitFor({ timeout: 30000 });
      }],
      ['QFX or OFX…', "A statement saved from your bank's web site", ofx, async () => {
        await page.locator('.status-text').getByText('Checking 1234: 1 to review').waitFor({ timeout: 30000 });
      }],
    ];
    for (const [item, words, file, ended] of rows) {
      await page.locator('.register').getByRole('button', { name: 'Import…' }).click();
      await page.getByRole('menuitem', { name: new RegExp(`^${item.replace('…', '')}`) }).click();
      const chooser = page.getByRole('dialog').filter({ hasText: words });
      await chooser.getByRole('textbox').fill(file);
      await chooser.getByRole('button', { name: 'OK' }).click();
      await ended();
      await page.locator('.register-list:focus').waitFor();
      await arrowsMoveTheCursor(page);
    }
  } finally {
    await endServedPage(served, dir, 'focus-after-import.png');
  }
});
