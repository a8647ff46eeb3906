// The QIF import in chromium against the real program in page mode: "Bring your history" on an
// empty ledger imports a two-account file, three files picked at once with a bad one last import
// the two good ones and name the bad one, and a nameless file handed to the program shows the
// card that asks for its register, then imports into the chosen one, or, in a ledger without
// registers, into a new one named after the file, of the file's kind; a file whose transfers
// disagree in amount asks each group's currency, and a register is written out from its Export
// menu. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { PAGE_LINE, artifacts, endServedPage, launchChromium, servePage, startProgram, tempDir } from './support.mjs';

let dir;
let ledger;

before(() => {
  dir = tempDir('tessary-qif-');
  ledger = join(dir.path, 'home.db');
});
after(() => dir.remove());

const call = (page, command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);

test('"Bring your history" imports two files picked at once, one with two accounts', async () => {
  const file = join(dir.path, 'history.qif');
  writeFileSync(
    file,
    '!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5.00\nPCorner Shop\nLFood\n^\n' +
      'D1/3/24\nT-100.00\nL[Savings]\n^\n' +
      '!Account\nNSavings\nTBank\n^\n!Type:Bank\nD1/3/24\nT100.00\nL[Checking]\n^\n',
  );
  const wallet = join(dir.path, 'wallet.qif');
  writeFileSync(wallet, '!Account\nNWallet\nTCash\n^\n!Type:Cash\nD1/4/24\nT-3.00\nPKiosk\n^\n');
  const served = await servePage(dir, { TESSARY_DB: ledger }, { width: 1200, height: 800 });
  const { page } = served;
  try {
    await page.getByRole('button', { name: /^Bring your history/ }).click();
    const chooser = page.getByRole('dialog').filter({ hasText: 'Import QIF files' });
    await chooser.getByRole('textbox').fill(`${file}\n${wallet}`);
    await chooser.getByRole('button', { name: 'OK' }).click();

    const finished = page.getByRole('dialog').filter({ hasText: 'Import finished' });
    await finished.waitFor({ timeout: 30000 });
    const text = await finished.innerText();
    assert.match(text, /3 new transactions added: Checking 2, Wallet 1\./);
    assert.match(text, /New accounts: Checking, Savings, Wallet\./);
    assert.match(text, /1 transfer paired with the other account\./);
    await page.screenshot({ path: join(artifacts, 'qif-import-summary.png') });
    await finished.getByRole('button', { name: 'OK' }).click();
    await page.locator('.status-text').getByText('3 new transactions added: Checking 2, Wallet 1.').waitFor();

    const accounts = await call(page, 'accounts');
    const names = accounts.map((a) => a.name).filter((n) => ['Checking', 'Savings', 'Wallet'].includes(n));
    assert.deepEqual(names.sort(), ['Checking', 'Savings', 'Wallet']);
    assert.equal(await call(page, 'undo_peek'), 'import of 2 files (3 new rows)');
  } finally {
    await endServedPage(served, null, 'qif-import-end.png');
  }
});

test('files picked at once are imported one by one: a bad one is named and left out, the others stay', async () => {
  const shop = join(dir.path, 'shop.qif');
  writeFileSync(shop, '!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-5.00\nPCorner Shop\n^\n');
  const cash = join(dir.path, 'cash.qif');
  writeFileSync(cash, '!Account\nNWallet\nTCash\n^\n!Type:Cash\nD1/4/24\nT-3.00\nPKiosk\n^\n');
  const broken = join(dir.path, 'broken.qif');
  writeFileSync(broken, '!Account\nNCard\nTCCard\n^\n!Type:CCard\nD1/5/24\nT-8.00\n^\nD1/6/24\nTeight\n^\n');
  const served = await servePage(dir, { TESSARY_DB: join(dir.path, 'three.db') }, { width: 1200, height: 800 });
  const { page } = served;
  try {
    await page.getByRole('button', { name: /^Bring your history/ }).click();
    const chooser = page.getByRole('dialog').filter({ hasText: 'Import QIF files' });
    await chooser.getByRole('textbox').fill(`${shop}\n${cash}\n${broken}`);
    await chooser.getByRole('button', { name: 'OK' }).click();

    const finished = page.getByRole('dialog').filter({ hasText: 'Import finished' });
    await finished.waitFor({ timeout: 30000 });
    const text = await finished.innerText();
    assert.match(text, /broken\.qif was not imported: QIF error at line 9: invalid amount 'eight'/);
    assert.doesNotMatch(text, /imported before/);
    assert.match(text, /Imported: shop\.qif, cash\.qif\./);
    assert.match(text, /2 new transactions added: Checking 1, Wallet 1\./);
    await page.screenshot({ path: join(artifacts, 'qif-import-one-failed.png') });
    await finished.getByRole('button', { name: 'OK' }).click();
    await page.locator('.status-text').getByText('broken.qif was not imported', { exact: false }).waitFor();

    const names = (await call(page, 'accounts')).map((a) => a.name);
    assert.ok(names.includes('Checking') && names.includes('Wallet'));
    assert.ok(!names.includes('Card'));
    assert.equal(await call(page, 'undo_peek'), 'import of 3 files (2 new rows)');
  } finally {
    await endServedPage(served, null, 'qif-import-one-failed-end.png');
  }
});

test('a nameless file handed to the program is imported into the register the user picks', async () => {
  const file = join(dir.path, 'Card.QIF');
  writeFileSync(file, '!Type:Bank\nD1/5/24\nT-7.50\nPBakery\n^\n');
  const program = startProgram(['--serve', '--port', '0', file], { HOME: dir.path, TESSARY_DB: ledger });
  const [, url] = await program.waitFor('stdout', PAGE_LINE);
  const browser = await launchChromium(join(dir.path, 'profile-2'));
  const page = await browser.newPage();
  try {
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.goto(url);
    const card = page.getByRole('region', { name: 'Which register does this file feed?' });
    await card.waitFor({ timeout: 30000 });
    assert.match(await card.innerText(), /Card\.QIF · 1 transaction\b/);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'qif-handed-card.png') });
    await card.getByRole('combobox').selectOption('Savings');
    await card.getByRole('button', { name: 'Import' }).click();

    const finished = page.getByRole('dialog').filter({ hasText: 'Import finished' });
    await finished.waitFor({ timeout: 30000 });
    assert.match(await finished.innerText(), /1 new transaction added: Savings 1\./);
    await finished.getByRole('button', { name: 'OK' }).click();
    await card.waitFor({ state: 'detached' });
  } finally {
    await browser.close();
    if (program.child.exitCode === null) {
      program.child.kill('SIGTERM');
      await program.exited;
    }
  }
});

test('a nameless file handed to a ledger without registers offers a new one, named after the file', async () => {
  const file = join(dir.path, 'Visa card.qif');
  writeFileSync(file, '!Type:CCard\nD2/5/24\nT-12.25\nPBookshop\n^\n');
  const program = startProgram(['--serve', '--port', '0', file], { HOME: dir.path, TESSARY_DB: join(dir.path, 'first.db') });
  const [, url] = await program.waitFor('stdout', PAGE_LINE);
  const browser = await launchChromium(join(dir.path, 'profile-first'));
  const page = await browser.newPage();
  try {
    await page.setViewportSize({ width: 1000, height: 600 });
    await page.goto(url);
    const card = page.getByRole('region', { name: 'Which register does this file feed?' });
    await card.waitFor({ timeout: 30000 });
    const choices = await card.getByRole('combobox').locator('option').allInnerTexts();
    assert.deepEqual(choices, ['— pick a register —', 'A new register: Visa card']);
    await card.getByRole('combobox').selectOption({ label: 'A new register: Visa card' });
    await card.getByRole('button', { name: 'Import' }).click();

    const finished = page.getByRole('dialog').filter({ hasText: 'Import finished' });
    await finished.waitFor({ timeout: 30000 });
    assert.match(await finished.innerText(), /1 new transaction added: Visa card 1\.\s+New account: Visa card\./);
    await finished.getByRole('button', { name: 'OK' }).click();
    // A card's file makes a card register.
    const accounts = await call(page, 'accounts');
    assert.deepEqual(accounts.map((a) => [a.name, a.kind]), [['Visa card', 'credit']]);
  } finally {
    await browser.close();
    if (program.child.exitCode === null) {
      program.child.kill('SIGTERM');
      await program.exited;
    }
  }
});

test('a two-currency file asks each group its currency, and a register exports as QIF', async () => {
  const file = join(dir.path, 'travel.qif');
  writeFileSync(
    file,
    '!Account\nNChecking\nTBank\n^\n!Type:Bank\nD1/2/24\nT-110.00\nL[Euro]\n^\n' +
      '!Account\nNEuro\nTBank\n^\n!Type:Bank\nD1/3/24\nT100.00\nL[Checking]\n^\nD1/4/24\nT-20.00\nPCafe\nLFood\n^\n',
  );
  const served = await servePage(dir, { TESSARY_DB: join(dir.path, 'travel.db') }, { width: 1200, height: 800 });
  const { page } = served;
  try {
    await page.getByRole('button', { name: /^Bring your history/ }).click();
    const chooser = page.getByRole('dialog').filter({ hasText: 'Import QIF files' });
    await chooser.getByRole('textbox').fill(file);
    await chooser.getByRole('button', { name: 'OK' }).click();

    const question = page.getByRole('dialog', { name: 'Which currency is each group in?' });
    await question.waitFor({ timeout: 30000 });
    assert.match(await question.innerText(), /Its transfers show 2 groups/);
    assert.match(await question.innerText(), /Main group · 1 account/);
    const importButton = question.getByRole('button', { name: 'Import', exact: true });
    assert.equal(await importButton.isDisabled(), true);
    const open = question.locator('select').nth(1);
    await open.selectOption('EUR');
    await page.screenshot({ path: join(artifacts, 'qif-currency-dialog.png') });
    assert.equal(await importButton.isDisabled(), false);
    await importButton.click();

    const finished = page.getByRole('dialog').filter({ hasText: 'Import finished' });
    await finished.waitFor({ timeout: 30000 });
    const text = await finished.innerText();
    assert.match(text, /1 account in EUR\./);
    assert.match(text, /Exchange rates failed|foreign entries have no exchange rate yet|Currency Exchange/);
    await page.screenshot({ path: join(artifacts, 'qif-currency-summary.png') });
    await finished.getByRole('button', { name: 'OK' }).click();
    const accounts = await call(page, 'accounts');
    assert.equal(accounts.find((a) => a.name === 'Checking')?.currency, 'EUR');

    await page.locator('.sidebar').getByText('Euro', { exact: true }).first().click();
    await page.getByRole('button', { name: 'Export ▾' }).click();
    await page.getByRole('menuitem', { name: /^Quicken \(QIF\)/ }).click();
    const save = page.getByRole('dialog').filter({ hasText: 'Export Euro as QIF' });
    const target = join(dir.path, 'euro-out.qif');
    await save.getByRole('textbox').fill(target);
    await save.getByRole('button', { name: 'OK' }).click();
    const done = page.getByRole('dialog').filter({ hasText: 'Export finished' });
    await done.waitFor({ timeout: 30000 });
    assert.match(await done.innerText(), /Euro exported to/);
    await page.screenshot({ path: join(artifacts, 'qif-export-finished.png') });
    await done.getByRole('button', { name: 'OK' }).click();
    await page.locator('.status-text').getByText(/^Wrote .*euro-out\.qif \(0 KB\)$/).waitFor();
    const written = readFileSync(target, 'utf8');
    assert.match(written, /^!Account\r\nNEuro\r\nTBank\r\n\^\r\n!Type:Bank\r\n/);
    assert.match(written, /PCafe\r\nLFood\r\n/);
  } finally {
    await endServedPage(served, null, 'qif-currency-end.png');
  }
});
