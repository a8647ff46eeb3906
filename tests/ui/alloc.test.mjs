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
