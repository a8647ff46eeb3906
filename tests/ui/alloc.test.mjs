// The asset-mix block end to end in page mode: a ledger with holdings shows the block on the
// Retire view; switching the target to "Fixed" keeps the figures, setting the stock fund to Bonds
// changes the classes and the moves, and Home shows the Investments card and the off-target tile.
// Screenshots go to the test-artifacts folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let program;
let browser;
let page;
let ids;

before(async () => {
  dir = tempDir('tessary-alloc-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [ledger, 'Checking=checking', 'Brokerage=brokerage', 'IRA=retirement', 'Opening=equity', '+Checking|2024-01-02||Opening|500000'],
      { encoding: 'utf8' },
    ),
  );
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }, { height: 1100 }));
  // A stock fund in the brokerage and a bond fund in the IRA, both paid from the checking account.
  const buy = (account, security, shares, price) =>
    page.evaluate((input) => window.__tessary.invoke('save_invest_transaction', { input }), {
      account_id: account,
      date: '2024-03-01',
      action: 'Buy',
      security,
      quantity_e8: shares * 100000000,
      price_e6: price * 1000000,
      amount: shares * price * 100,
      commission: 0,
      other_account_id: ids.Checking,
    });
  await buy(ids.Brokerage, 'Stock Index Fund', 90, 100);
  await buy(ids.IRA, 'Total Bond Market', 20, 50);
  await page.reload();
});

after(() => endServedPage({ program, browser, page }, dir));

function shot(name) {
  mkdirSync(artifacts, { recursive: true });
  return page.screenshot({ path: join(artifacts, name), fullPage: true });
}

const classRow = (block, label) => block.getByRole('table', { name: 'Classes' }).getByRole('row', { name: new RegExp(`^${label}\\b`) });

test('the block shows the mix, takes a fixed target and a class, and Home flags the drift', async () => {
  // Home first: 9000 in stocks, 1000 in bonds against 60/35/5.
  const tile = page.locator('.home-invest-tile');
  await tile.waitFor();
  assert.match(await tile.textContent(), /Stocks 90%, target 60% · \d+ moves? suggested/);
  const card = page.locator('.home-invest');
  await card.getByText('off target').waitFor();
  await card.getByText('invested').waitFor();
  await shot('alloc-home.png');

  await tile.click();
  const block = page.getByRole('region', { name: 'Asset mix and rebalancing' });
  await block.getByText('stocks 90% · bonds 10% · target 60/35/5 · off by 30 points').waitFor();
  await classRow(block, 'Stocks').getByText('90%').waitFor();
  await block.getByRole('heading', { name: 'Suggested moves' }).waitFor();
  await block.getByText('(no birth date yet, so the fixed figures stand in)', { exact: false }).waitFor();
  await shot('alloc-block.png');

  await block.getByTitle('How the target mix is chosen').selectOption('fixed');
  await block.getByLabel('Target percent in stocks').waitFor();
  assert.equal(await block.getByLabel('Target percent in stocks').inputValue(), '60');
  assert.equal(await block.getByLabel('Target percent in bonds').inputValue(), '35');
  const stored = await page.evaluate(() => window.__tessary.invoke('allocation', {}));
  assert.equal(stored.target.mode, 'fixed');
  assert.deepEqual([stored.target.stocks_bps, stored.target.bonds_bps, stored.target.cash_bps], [6000, 3500, 500]);

  await block.getByRole('button', { name: 'Show holdings (2)' }).click();
  await block.getByLabel('Class of Stock Index Fund').selectOption('bonds');
  await classRow(block, 'Bonds').getByText('100%').waitFor();
  await block.getByRole('button', { name: 'guess' }).waitFor();
  const after = await page.evaluate(() => window.__tessary.invoke('allocation', {}));
  assert.equal(after.classes[1].pct_bps, 10000);
  assert.ok(after.moves.some((m) => m.sell && m.class === 'bonds'));
  await block.locator('.alloc-move', { hasText: 'Sell' }).first().waitFor();
  await shot('alloc-block-fixed-bonds.png');

  // Back to the guess: the select turns italic again after the reload.
  await block.getByRole('button', { name: 'guess' }).click();
  await block.getByRole('button', { name: 'guess' }).waitFor({ state: 'detached' });
  await classRow(block, 'Stocks').getByText('90%').waitFor();
});

test('Escape in the Mixed… box puts the texts back and saves nothing', async () => {
  const block = page.getByRole('region', { name: 'Asset mix and rebalancing' });
  const picker = block.getByLabel('Class of Stock Index Fund');
  await picker.waitFor();
  assert.equal(await picker.inputValue(), 'stocks');
  const saves = [];
  const count = (request) => {
    if (request.url().includes('/invoke/set_security_mix')) saves.push(request.postData());
  };
  page.on('request', count);
  try {
    await picker.selectOption('mixed');
    const stocks = block.getByLabel('Percent in stocks', { exact: true });
    await stocks.fill('55');
    // Bonds past what stocks leave: cut to 45, with the note.
    await block.getByLabel('Percent in bonds', { exact: true }).fill('70');
    await block.getByText("Stocks and bonds can't add up to more than 100%. Bonds set to 45.").waitFor();
    await block.getByLabel('Percent in bonds', { exact: true }).press('Escape');
    await stocks.waitFor({ state: 'detached' });
    assert.equal(await picker.inputValue(), 'stocks');
    // Opening the box again shows the stored mix and no note.
    await picker.selectOption('mixed');
    assert.equal(await stocks.inputValue(), '100');
    assert.equal(await block.getByLabel('Percent in bonds', { exact: true }).inputValue(), '0');
    assert.equal(await block.getByText("can't add up to more than 100%").count(), 0);
    await stocks.press('Escape');
    await stocks.waitFor({ state: 'detached' });
    assert.equal(await picker.inputValue(), 'stocks');
  } finally {
    page.off('request', count);
  }
  assert.deepEqual(saves, []);
  const view = await page.evaluate(() => window.__tessary.invoke('allocation', {}));
  const fund = view.lines.find((l) => l.name === 'Stock Index Fund');
  assert.equal(fund.chosen, false);
  assert.equal(fund.mix.stocks_bps, 10000);
});
