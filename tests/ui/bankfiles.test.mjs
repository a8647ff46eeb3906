// Bank files in chromium against the real program in page mode: a QFX statement brought in through
// a register's "Import…" menu lands in the review queue, and the CSV commands look at, preview and
// import a bank's CSV export, remembering its mapping. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, eventually, servePage, tempDir } from './support.mjs';

let dir;
let served;
let page;
let checking;

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);

before(async () => {
  dir = tempDir('tessary-bankfiles-');
  served = await servePage(dir, { TESSARY_DB: join(dir.path, 'ledger.db') }, { width: 1300, height: 850 });
  page = served.page;
  checking = await call('create_account', { input: { name: 'Everyday Checking 1234', kind: 'checking', opening_balance: 0 } });
  await page.reload();
});

after(() => endServedPage(served, dir, 'bankfiles-end.png'));

test('a QFX statement from the register Import menu waits in the review queue', async () => {
  const file = join(dir.path, 'statement.qfx');
  writeFileSync(
    file,
    'OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><SIGNONMSGSRSV1><SONRS><FI><ORG>WF<FID>3000</FI></SONRS></SIGNONMSGSRSV1>' +
      '<BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>000123451234<ACCTTYPE>CHECKING</BANKACCTFROM>' +
      '<BANKTRANLIST><DTSTART>20240101<DTEND>20240131' +
      '<STMTTRN><DTPOSTED>20240105<TRNAMT>-12.50<FITID>A1<NAME>CORNER BAKERY</STMTTRN>' +
      '<STMTTRN><DTPOSTED>20240110<TRNAMT>1000.00<FITID>A2<NAME>PAYROLL</STMTTRN>' +
      '</BANKTRANLIST><LEDGERBAL><BALAMT>987.50<DTASOF>20240131</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>',
  );
  await page.locator('.sidebar').getByText('Everyday Checking 1234', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Everyday Checking 1234' }).waitFor();

  await page.locator('.register').getByRole('button', { name: 'Import…' }).click();
  const item = page.getByRole('menuitem', { name: /QFX or OFX…/ });
  await item.waitFor();
  await page.screenshot({ path: join(artifacts, 'bankfiles-import-menu.png') });
  await item.click();
  const chooser = page.getByRole('dialog').filter({ hasText: "A statement saved from your bank's web site" });
  await chooser.getByRole('textbox').fill(file);
  await chooser.getByRole('button', { name: 'OK' }).click();
  await page.locator('.status-text').getByText('Everyday Checking 1234: 2 to review').waitFor({ timeout: 30000 });

  const queued = await call('pending_list');
  const ours = queued.filter((r) => r.source === 'ofx').map((r) => [r.account_id, r.date, r.amount]);
  assert.deepEqual(ours.sort(), [[checking, '2024-01-05', -1250], [checking, '2024-01-10', 100000]]);

  // The same file again adds nothing.
  const again = await call('ofx_import', { path: file });
  assert.deepEqual(again.accounts.map((a) => [a.account_name, a.added, a.already]), [['Everyday Checking 1234', 0, 2]]);
  // A file that is not OFX is refused with the reader's sentence.
  const csv = join(dir.path, 'export.ofx');
  writeFileSync(csv, 'Date,Amount\n2024-01-01,5\n');
  const refused = await page.evaluate((p) => window.__tessary.invoke('ofx_import', { path: p }).then(() => null, (e) => String(e)), csv);
  assert.match(refused, /not an OFX or QFX file: there is no <OFX> in it/);
});

test('the CSV commands look at a file, preview it and import it once', async () => {
  const file = join(dir.path, 'export.csv');
  writeFileSync(file, 'Date,Description,Amount\n01/02/2024,Coffee,-3.50\n01/03/2024,Refund,"1,20"\n01/04/2024,Broken,abc\n');
  const look = await call('csv_look', { path: file, accountId: checking });
  assert.equal(look.signature, 'date|description|amount');
  assert.equal(look.remembered, false);
  assert.equal(look.dates_ambiguous, true);
  assert.deepEqual([look.mapping.date, look.mapping.payee, look.mapping.amount], [0, 1, 2]);
  assert.deepEqual(look.columns.map((c) => c.name), ['Date', 'Description', 'Amount']);

  const preview = await call('csv_preview', { path: file, accountId: checking, mapping: look.mapping, limit: 10 });
  assert.deepEqual(preview.entries.map((e) => [e.date, e.amount, e.payee]), [['2024-01-02', -350, 'Coffee'], ['2024-01-03', 120, 'Refund']]);
  assert.deepEqual(preview.problems, [{ row: 3, column: 'Amount', value: 'abc', what: 'not an amount I can read' }]);

  const first = await call('csv_import', { path: file, accountId: checking, mapping: look.mapping, again: false });
  assert.deepEqual([first.added, first.already, first.problems.length], [2, 0, 1]);
  const second = await call('csv_import', { path: file, accountId: checking, mapping: look.mapping, again: false });
  assert.deepEqual([second.added, second.already], [0, 2]);

  const remembered = await call('csv_look', { path: file, accountId: checking });
  assert.deepEqual([remembered.remembered, remembered.from_elsewhere], [true, false]);
  assert.equal(await call('csv_forget_mapping', { accountId: checking, signature: look.signature }), null);
  assert.equal((await call('csv_look', { path: file, accountId: checking })).remembered, false);
});

/** Picks `file` in the in-page chooser titled `title`. */
async function choose(title, file) {
  const chooser = page.getByRole('dialog').filter({ hasText: title });
  await chooser.getByRole('textbox').fill(file);
  await chooser.getByRole('button', { name: 'OK' }).click();
}

/** Opens the CSV dialog on `file` (named `name`) from the register's Import menu. */
async function openCsvDialog(file, name = 'spend.csv') {
  await page.locator('.register').getByRole('button', { name: 'Import…' }).click();
  await page.getByRole('menuitem', { name: /CSV…/ }).click();
  await choose('A CSV or other delimited file', file);
  const dialog = page.getByRole('dialog', { name: `Import ${name}` });
  await dialog.waitFor();
  return dialog;
}

test('the CSV dialog maps the columns, previews, imports to review and remembers the mapping', async () => {
  const file = join(dir.path, 'spend.csv');
  writeFileSync(file, 'When,Who,Value,Ref\n2024-02-01,Coffee,-3.50,R1\n2024-02-02,Books,-20.00,R2\n2024-02-03,Salary,900,\n2024-02-04,Odd,n/a,R4\n');
  await page.locator('.sidebar').getByText('Everyday Checking 1234', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Everyday Checking 1234' }).waitFor();

  const dialog = await openCsvDialog(file);
  await dialog.getByText('4 rows · 4 columns').waitFor();
  const role = (name) => dialog.getByRole('combobox', { name: `What ${name} means` });
  // A role belongs to one column: giving Date to a second column leaves the first ignored.
  await role('When').selectOption('date');
  await role('Who').selectOption('date');
  assert.deepEqual([await role('When').inputValue(), await role('Who').inputValue()], ['none', 'date']);
  await role('When').selectOption('date');
  await role('Who').selectOption('payee');
  // Money out takes the signed amount away; amount takes money out away.
  await role('Value').selectOption('amount');
  await role('Ref').selectOption('debit');
  assert.equal(await role('Value').inputValue(), 'none');
  await role('Value').selectOption('amount');
  assert.equal(await role('Ref').inputValue(), 'none');
  await role('Ref').selectOption('extra');
  await dialog.getByText('4 of 4 used: Date, Payee, Amount, Add to memo').waitFor();

  const importButton = dialog.getByRole('button', { name: 'Import 3' });
  await importButton.waitFor({ timeout: 30000 });
  await dialog.getByText('Row 4, Value: “n/a” is not an amount I can read').waitFor();
  await dialog.getByText('3 rows would be entered.').waitFor();
  await dialog.getByRole('cell', { name: 'Ref: R2' }).waitFor();
  await page.screenshot({ path: join(artifacts, 'bankfiles-csv-dialog.png') });

  await importButton.click();
  await page.locator('.status-text').getByText('spend.csv: 3 rows waiting for review · 1 could not be read').waitFor({ timeout: 30000 });
  assert.equal(await dialog.count(), 0);
  const queued = (await call('pending_list')).filter((r) => r.source === 'csv' && r.date >= '2024-02-01');
  assert.deepEqual(queued.map((r) => [r.account_id, r.date, r.amount]).sort(), [
    [checking, '2024-02-01', -350],
    [checking, '2024-02-02', -2000],
    [checking, '2024-02-03', 90000],
  ]);

  // The next time the same layout opens with the mapping kept, and the same rows are not taken twice.
  const again = await openCsvDialog(file);
  await again.getByText('using the mapping from last time').waitFor();
  // The preview counts the rows taken in last time apart, and the button what is left to enter.
  const remembered = again.getByRole('button', { name: 'Import 0' });
  await remembered.waitFor({ timeout: 30000 });
  await again.getByText('3 rows already taken in, 0 to enter, 1 could not be read', { exact: true }).waitFor();
  await remembered.click();
  await page.locator('.status-text').getByText('spend.csv: 0 rows waiting for review · 3 already taken in · 1 could not be read').waitFor({ timeout: 30000 });
});

test('the CSV dialog asks for one preview per burst of edits and drops an answer that comes too late', async () => {
  const file = join(dir.path, 'burst.csv');
  writeFileSync(file, 'Day,Shop,Sum,Note\n2024-03-01,Tea,-2.00,Q1\n2024-03-02,Lamp,-30.00,Q2\n');
  await page.locator('.sidebar').getByText('Everyday Checking 1234', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Everyday Checking 1234' }).waitFor();
  const dialog = await openCsvDialog(file, 'burst.csv');
  await dialog.getByText('2 rows · 4 columns').waitFor();
  const role = (name) => dialog.getByRole('combobox', { name: `What ${name} means` });
  await role('Day').selectOption('date');
  await role('Shop').selectOption('payee');
  await role('Sum').selectOption('amount');
  await role('Note').selectOption('extra');
  const noteCell = dialog.getByRole('cell', { name: 'Note: Q2' });
  await noteCell.waitFor({ timeout: 30000 });

  // Every preview the dialog asks for goes to the program; an answer can be held back.
  const asked = [];
  const answered = [];
  let holdNext = false;
  let release = () => {};
  await page.route('**/invoke/csv_preview', async (route) => {
    const n = asked.push(JSON.parse(route.request().postData()).mapping) - 1;
    const held = holdNext ? new Promise((resolve) => (release = resolve)) : null;
    holdNext = false;
    const answer = await route.fetch();
    if (held) await held;
    await route.fulfill({ response: answer });
    answered.push(n);
  });
  const reach = (list, n) => eventually(() => list.length >= n, 60000);
  // The dialog's wait before it asks runs on the page's clock, held still here and moved on by the
  // test: a burst stays a burst however busy the machine is, and a step well past the wait lets
  // every preview due go before the count is read.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  const pastTheWait = () => page.clock.runFor(1000);
  try {
    // A burst of five edits, each well inside the wait, gives one preview of the last mapping.
    const select = dialog.locator('select[aria-label="What Note means"]');
    for (const value of ['none', 'extra', 'none', 'memo', 'extra']) {
      await select.evaluate((el, v) => {
        el.value = v;
        el.dispatchEvent(new Event('change', { bubbles: true }));
      }, value);
      await page.clock.runFor(15);
    }
    await pastTheWait();
    await reach(answered, 1);
    await noteCell.waitFor();
    assert.equal(asked.length, 1, 'one preview for the burst');
    assert.deepEqual([asked[0].memo, asked[0].extras], [null, [3]]);

    // The first of two previews answers after the second: its answer is dropped.
    holdNext = true;
    await role('Note').selectOption('none');
    await pastTheWait();
    await reach(asked, 2);
    assert.equal(asked.length, 2);
    await role('Note').selectOption('extra');
    await pastTheWait();
    await reach(answered, 2);
    assert.deepEqual([asked.length, answered], [3, [0, 2]]);
    release();
    await reach(answered, 3);
    assert.deepEqual(answered, [0, 2, 1], 'the held answer reached the page');
    // Nothing marks an answer dropped: the late one gets a moment to do wrong before the look.
    await page.waitForTimeout(300);
    assert.equal(await noteCell.count(), 1, 'the late answer, without the note, did not replace the newer one');
  } finally {
    await page.clock.resume();
  }
  await page.unroute('**/invoke/csv_preview');
  // The focus stays in the dialog, and Escape cancels it.
  assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), 'the focus is in the dialog');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
});

test('the Online view has the same Import menu for statement files, CSV and QIF', async () => {
  await page.getByRole('tab', { name: /^Online/ }).click();
  await page.locator('.online-review').getByRole('button', { name: 'Import…' }).click();
  await page.getByRole('menuitem', { name: /QFX or OFX…/ }).waitFor();
  await page.screenshot({ path: join(artifacts, 'bankfiles-online-import-menu.png') });
  await page.getByRole('menuitem', { name: /CSV…/ }).click();
  const chooser = page.getByRole('dialog').filter({ hasText: 'A CSV or other delimited file' });
  await chooser.getByRole('button', { name: 'Cancel' }).click();
  assert.equal(await page.getByRole('dialog').count(), 0);
  // A QIF is taken in from a register; here the menu says so and imports nothing.
  await page.locator('.online-review').getByRole('button', { name: 'Import…' }).click();
  await page.getByRole('menuitem', { name: /QIF…/ }).click();
  await page
    .locator('.status-text')
    .getByText("Open the account's register and import the QIF there: a QIF carries whole accounts, not one statement.")
    .waitFor();
});

/** A QFX file of `statements`, each [ACCTTYPE, ACCTID, [[date, amount, id, name]…]]. */
function qfx(statements) {
  const bank = statements
    .map(([type, id, rows]) =>
      '<STMTTRNRS><STMTRS><CURDEF>USD<BANKACCTFROM><ACCTID>' + id + '<ACCTTYPE>' + type + '</BANKACCTFROM>' +
      '<BANKTRANLIST><DTSTART>20240201<DTEND>20240229' +
      rows.map(([date, amount, fitid, name]) => `<STMTTRN><DTPOSTED>${date}<TRNAMT>${amount}<FITID>${fitid}<NAME>${name}</STMTTRN>`).join('') +
      '</BANKTRANLIST></STMTRS></STMTTRNRS>',
    )
    .join('');
  return 'OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><SIGNONMSGSRSV1><SONRS><FI><ORG>WF<FID>3000</FI></SONRS></SIGNONMSGSRSV1>' +
    `<BANKMSGSRSV1>${bank}</BANKMSGSRSV1></OFX>`;
}

test("an account without a register is linked through the pick panel, starting on the menu's register", async () => {
  const savings = await call('create_account', { input: { name: 'Rainy Day', kind: 'savings', opening_balance: 0 } });
  await page.reload();
  const file = join(dir.path, 'savings.qfx');
  writeFileSync(file, qfx([['SAVINGS', '99887766', [['20240205', '25.00', 'S1', 'INTEREST']]]]));

  await page.locator('.sidebar').getByText('Rainy Day', { exact: true }).first().click();
  await page.locator('.register h1', { hasText: 'Rainy Day' }).waitFor();
  await page.locator('.register').getByRole('button', { name: 'Import…' }).click();
  await page.getByRole('menuitem', { name: /QFX or OFX…/ }).click();
  await choose("A statement saved from your bank's web site", file);

  const panel = page.getByRole('dialog', { name: 'Which register does this file feed?' });
  await panel.getByText('remembered, so the next file from the same account goes straight in').waitFor({ timeout: 30000 });
  await panel.getByText('Wells Fargo ····7766 · savings · 1 transaction, 2/1/24 to 2/29/24').waitFor();
  assert.equal(await panel.getByRole('combobox').inputValue(), savings, 'the lone account starts on the register');
  await page.screenshot({ path: join(artifacts, 'bankfiles-pick-panel.png') });
  await panel.getByRole('button', { name: 'Import' }).click();
  await page.locator('.status-text').getByText('Rainy Day: 1 to review').waitFor({ timeout: 30000 });

  const link = (await call('connect_status')).links.find((l) => l.source === 'ofx' && l.source_account_id === '99887766');
  assert.deepEqual([link.account_id, link.enabled], [savings, true]);
  // Remembered: the next file of that account goes straight in.
  const again = await call('ofx_import', { path: file });
  assert.deepEqual(again.accounts.map((a) => [a.account_name, a.already]), [['Rainy Day', 1]]);
});

test('from the Online view, a file with a placed and an unplaced account: the notice and the panel split them', async () => {
  const file = join(dir.path, 'two.qfx');
  writeFileSync(
    file,
    qfx([
      ['CHECKING', '000123451234', [['20240206', '-4.00', 'T1', 'KIOSK']]],
      ['CHECKING', '55554444', [['20240207', '-9.00', 'T2', 'DINER'], ['20240208', '-1.00', 'T3', 'PARKING']]],
    ]),
  );
  await page.getByRole('tab', { name: /^Online/ }).click();
  await page.locator('.online-review').getByRole('button', { name: 'Import…' }).click();
  await page.getByRole('menuitem', { name: /QFX or OFX…/ }).click();
  await choose("A statement saved from your bank's web site", file);
  await page.locator('.status-text').getByText('Everyday Checking 1234: 1 to review').waitFor({ timeout: 30000 });

  const panel = page.getByRole('dialog', { name: 'Which register does this file feed?' });
  await panel.getByText('Wells Fargo ····4444 · checking · 2 transactions, 2/1/24 to 2/29/24').waitFor();
  assert.equal(await panel.getByRole('combobox').inputValue(), '', 'no register is offered first from the Online view');
  assert.equal(await panel.getByRole('button', { name: 'Import' }).isDisabled(), true, 'nothing chosen yet');
  await panel.getByRole('button', { name: 'Cancel' }).click();
  await panel.waitFor({ state: 'detached' });
  const link = (await call('connect_status')).links.find((l) => l.source === 'ofx' && l.source_account_id === '55554444');
  assert.equal(link.account_id, null, 'cancelled: still without a register');
});
