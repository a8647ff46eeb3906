// The investment account screen end to end in page mode, on a ledger seeded through the real
// core: a Buy and a partial Sell entered in the editor show in the register, the holdings and the
// closed trades; Clr cycles through the warning; sorting and filtering; a security renamed and
// merged; the CSV export's bytes; a past holding's chart and the All accounts search; the cash
// reconciled in investment mode; a chart switched to another security, which reads nothing of the
// one left.
// Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, serveSeededAccount } from './support.mjs';

let dir;
let program;
let browser;
let page;
let ids;

before(async () => {
  dir = tempDir('tessary-invest-');
  ({ program, browser, page, ids } = await serveSeededAccount(dir, ['Brokerage=brokerage', 'Checking=checking', '+Brokerage|2024-01-02|Funding|Checking|500000'], 'Brokerage'));
  await page.locator('.invest-head h1', { hasText: 'Brokerage' }).waitFor();
});

after(() => endServedPage({ program, browser, page }, dir, 'invest-last.png'));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const editor = () => page.getByRole('dialog', { name: /investment transaction$/ });
const rowOf = (text) => page.locator('.invest-row', { hasText: text });
const cells = async (text) => (await rowOf(text).first().locator('span').allInnerTexts()).map((t) => t.trim());
const holding = (name) => page.locator('.holding-row', { hasText: name });

/** Enters one trade through the editor. */
async function enter(action, security, shares, price, date) {
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().waitFor();
  await editor().getByLabel('Action', { exact: true }).selectOption(action);
  await editor().getByLabel('Date', { exact: true }).fill(date);
  await editor().getByLabel('Security', { exact: true }).fill(security);
  await editor().getByLabel('Shares', { exact: true }).fill(shares);
  await editor().getByLabel('Price', { exact: true }).fill(price);
  await editor().getByLabel('Price', { exact: true }).blur();
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
}

test('a Buy and a partial Sell show in the register, the holdings and the closed trades', async () => {
  // The editor refuses a Buy without an amount before any call.
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().getByLabel('Security', { exact: true }).fill('ACME');
  await editor().getByLabel('Shares', { exact: true }).fill('10');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().getByText('Enter the price or the cost. Shares received for nothing are Shares in.').waitFor();
  await editor().getByLabel('Price', { exact: true }).fill('100');
  await editor().getByLabel('Price', { exact: true }).blur();
  assert.equal(await editor().getByLabel('Cost of shares', { exact: true }).inputValue(), '1000');
  await page.screenshot({ path: join(artifacts, 'invest-editor.png') });
  await editor().getByLabel('Date', { exact: true }).fill('2024-02-01');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().waitFor({ state: 'detached' });

  await rowOf('Buy').waitFor();
  assert.deepEqual(await cells('Buy'), ['2/1/24', 'Buy', 'ACME', '', '10', '100.00', '', '', '-1,000.00', '4,000.00']);
  await holding('ACME').waitFor();
  assert.match(await holding('ACME').innerText(), /ACME\s+10\s+100\.00\*/);

  await enter('Sell', 'ACME', '4', '120', '2024-03-01');
  await rowOf('Sell').waitFor();
  assert.deepEqual((await cells('Sell')).slice(4), ['-4', '120.00', '', '', '480.00', '4,480.00']);
  const trades = page.locator('.trades-card');
  await trades.getByRole('button', { name: '12 months' }).waitFor();
  await trades.getByRole('button', { name: 'All', exact: true }).click();
  await trades.getByText('1 closed · 1 won · net 80.00').waitFor();
  assert.match(await holding('ACME').innerText(), /ACME\s+6\s/);
  await page.screenshot({ path: join(artifacts, 'invest-register.png') });
  await trades.screenshot({ path: join(artifacts, 'invest-closed-trades.png') });
});

test('Clr cycles through cleared and reconciled, asking before un-reconciling', async () => {
  const clr = () => rowOf('Buy').getByRole('button', { name: 'Clr' });
  await clr().click();
  await rowOf('Buy').getByRole('button', { name: 'Clr' }).filter({ hasText: 'c' }).waitFor();
  await clr().click();
  await rowOf('Buy').getByRole('button', { name: 'Clr' }).filter({ hasText: 'R' }).waitFor();
  const question = page.getByRole('dialog');
  for (const [answer, letter] of [
    ['Keep', 'R'],
    ['Un-reconcile', ''],
  ]) {
    await clr().click();
    await question.getByText('Reconciled transaction').waitFor();
    assert.equal(
      await question.locator('.dialog-text').innerText(),
      'This transaction is reconciled. Clearing the mark will throw off the reconciled balance.\n\nUn-reconcile it anyway?',
    );
    await question.getByRole('button', { name: answer }).click();
    await question.waitFor({ state: 'detached' });
    if (letter === 'R') {
      // Kept: nothing is sent, so there is no end to wait for; a mark wrongly cleared gets a
      // moment to show.
      await page.waitForTimeout(200);
    } else {
      // The mark goes once the status is stored: the letter only the un-reconciled row draws.
      await page.waitForFunction(
        (l) => [...document.querySelectorAll('.invest-row')].find((r) => r.textContent.includes('Buy'))?.querySelector('.clr-button')?.textContent.trim() === l,
        letter,
      );
    }
    assert.equal((await clr().innerText()).trim(), letter);
  }
});

test('sorting and filtering the register', async () => {
  const order = async () => (await page.locator('.invest-row .invest-col-action').allInnerTexts()).map((t) => t.trim());
  assert.deepEqual(await order(), ['Sell', 'Buy', 'Cash in']);
  await page.getByRole('button', { name: /^Date/ }).click();
  await page.waitForFunction(() => document.querySelector('.invest-row .invest-col-action')?.textContent === 'Cash in');
  assert.deepEqual(await order(), ['Cash in', 'Buy', 'Sell']);
  await page.getByRole('button', { name: /^Cash$/ }).click();
  await page.waitForFunction(() => document.querySelector('.invest-row .invest-col-action')?.textContent === 'Buy');
  assert.deepEqual(await order(), ['Buy', 'Sell', 'Cash in']);
  // The balance shows only in date order.
  assert.equal((await rowOf('Buy').locator('.invest-col-balance').innerText()).trim(), '');
  await page.getByRole('button', { name: /^Date/ }).click();

  await page.getByLabel('Search', { exact: true }).fill('acme');
  await page.getByText('2 shown').waitFor();
  await page.getByLabel('Search', { exact: true }).fill('480');
  await page.getByText('1 shown').waitFor();
  assert.deepEqual(await order(), ['Sell']);
  await page.getByLabel('Search', { exact: true }).fill('');
  await page.getByLabel('Status', { exact: true }).selectOption('cleared');
  await page.getByText('0 shown').waitFor();
  await page.getByLabel('Status', { exact: true }).selectOption('any');
  await page.waitForFunction(() => document.querySelectorAll('.invest-row:not(.placeholder)').length === 3);
});

test('a security is renamed and merged from its panel', async () => {
  await enter('Buy', 'Widget Co', '5', '10', '2024-03-05');
  await rowOf('Widget Co').waitFor();
  await rowOf('ACME').first().getByRole('link', { name: 'ACME' }).click();
  const panel = page.getByRole('region', { name: 'Security' });
  await panel.getByRole('button', { name: 'Edit' }).click();
  await panel.getByLabel('Name', { exact: true }).fill('Acme Corp');
  await panel.getByLabel('Ticker', { exact: true }).fill('ACME');
  await panel.getByRole('button', { name: 'Save' }).click();
  await rowOf('Acme Corp').first().waitFor();
  await panel.screenshot({ path: join(artifacts, 'invest-security-panel.png') });

  await panel.getByRole('button', { name: 'Edit' }).click();
  await panel.getByLabel('Merge into', { exact: true }).fill('widget co');
  const question = page.getByRole('dialog');
  await panel.getByRole('button', { name: 'Merge', exact: true }).click();
  await question.getByText('Merge securities').waitFor();
  await question.getByRole('button', { name: 'Keep both' }).click();
  await panel.getByRole('button', { name: 'Merge', exact: true }).click();
  await question.getByRole('button', { name: 'Merge', exact: true }).click();
  // Every trade of the merged security now shows under the one kept.
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll('.invest-row')];
    return rows.filter((r) => r.textContent.includes('Widget Co')).length === 3 && !rows.some((r) => r.textContent.includes('Acme Corp'));
  });
  const names = (await call('securities')).map((s) => s.name);
  assert.deepEqual(names, ['Widget Co']);
});

test('the rows are exported as CSV', async () => {
  const path = join(dir.path, 'brokerage.csv');
  await page.getByRole('button', { name: 'Export CSV' }).click();
  const save = page.locator('.dialog', { hasText: 'Save the rows shown as CSV' });
  // In the page the name is offered in the home folder.
  assert.equal(await save.locator('input').inputValue(), join(dir.path, 'Brokerage.csv'));
  await save.locator('input').fill(path);
  await save.getByRole('button', { name: 'OK' }).click();
  await page.getByText(`4 rows saved to ${path}`).waitFor();
  const bytes = readFileSync(path);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(
    bytes.toString('utf8'),
    '\ufeffDate,Action,Security,Symbol,Shares,Price,Cash,Share value,Cash balance,Payee,Memo,Status,Category\r\n' +
      '2024-03-05,Buy,Widget Co,ACME,5,10,-50.00,50.00,4430.00,,,,\r\n' +
      '2024-03-01,Sell,Widget Co,ACME,-4,120,480.00,-480.00,4480.00,,,,\r\n' +
      '2024-02-01,Buy,Widget Co,ACME,10,100,-1000.00,1000.00,4000.00,,,,\r\n' +
      '2024-01-02,Cash in,,,,,5000.00,,5000.00,Funding,,,[Checking]\r\n',
  );
});

test('column widths dragged in the register, holdings and closed trades are kept', async () => {
  const drag = async (grip, by) => {
    await grip.scrollIntoViewIfNeeded();
    const box = await grip.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + by, box.y + box.height / 2, { steps: 4 });
    await page.mouse.up();
  };
  const lists = [
    // where the grip is, the stored key, the column
    ['.invest-heads', 'tessary.invest.cols', 'security'],
    ['.holdings-card', 'tessary.holdings.cols', 'security'],
    ['.trades-card', 'tessary.trades.cols', 'contract'],
  ];
  const gripOf = (where, column) => page.locator(where).getByRole('separator', { name: column === 'contract' ? 'Resize Contract' : 'Resize Security' });
  const widths = {};
  for (const [where, key, column] of lists) {
    const grip = gripOf(where, column);
    await grip.scrollIntoViewIfNeeded();
    const before = (await grip.locator('..').boundingBox()).width;
    await drag(grip, 60);
    const stored = await page.evaluate((k) => JSON.parse(window.localStorage.getItem(k)), key);
    assert.ok(Math.abs(stored[column] - (before + 60)) <= 2, `${key}: ${JSON.stringify(stored)} after ${before}`);
    widths[where] = stored[column];
  }
  // Back on the account after a reload, each column has its dragged width.
  await page.reload();
  await page.locator('.sidebar').getByText('Brokerage', { exact: true }).first().click();
  await page.locator('.trades-card').getByRole('separator').first().waitFor();
  for (const [where, , column] of lists) {
    const grip = gripOf(where, column);
    await grip.scrollIntoViewIfNeeded();
    assert.ok(Math.abs((await grip.locator('..').boundingBox()).width - widths[where]) <= 2, where);
  }
});

test('cash actions are typed in the register line editor, the date, payee and memo carried over', async () => {
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().waitFor();
  // Typed under Buy, then carried into the line editor when the action becomes a cash one.
  await editor().getByLabel('Date', { exact: true }).fill('2024-03-15');
  await editor().getByLabel('Payee', { exact: true }).fill('Broker Bank');
  await editor().getByLabel('Memo', { exact: true }).fill('March interest');
  await editor().getByLabel('Action', { exact: true }).selectOption('IntInc');
  const line = editor().getByRole('form', { name: 'Transaction editor' });
  await line.waitFor();
  assert.equal(await editor().getByLabel('Shares', { exact: true }).count(), 0);
  assert.equal(await line.getByLabel('Date', { exact: true }).inputValue(), '3/15/24');
  assert.equal(await line.getByLabel('Payee', { exact: true }).inputValue(), 'Broker Bank');
  assert.equal(await line.getByLabel('Memo', { exact: true }).inputValue(), 'March interest');
  await line.getByLabel('Category', { exact: true }).fill('Interest Income');
  await line.getByLabel('Deposit', { exact: true }).fill('12.34');
  await page.screenshot({ path: join(artifacts, 'invest-line-editor.png') });
  await line.getByRole('button', { name: 'Add', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
  await rowOf('March interest').waitFor();
  const saved = await cells('March interest');
  assert.equal(saved[0], '3/15/24');
  assert.equal(saved[1], 'Interest');
  assert.equal(saved[8], '12.34');
  assert.match(saved[6], /Interest Income · Broker Bank · March interest/);

  // Editing it opens the line editor again; the Buy, which holds shares, opens the dialog's own fields.
  await rowOf('March interest').dblclick();
  await editor().getByRole('form', { name: 'Transaction editor' }).waitFor();
  assert.equal(await editor().getByLabel('Action', { exact: true }).inputValue(), 'IntInc');
  await editor().getByRole('form', { name: 'Transaction editor' }).getByRole('button', { name: 'Cancel', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
  await rowOf('Buy').first().dblclick();
  await editor().getByLabel('Shares', { exact: true }).waitFor();
  await editor().getByLabel('Action', { exact: true }).selectOption('XIn');
  assert.equal(await editor().getByRole('form', { name: 'Transaction editor' }).count(), 0);
  assert.equal(await editor().getByLabel('Amount', { exact: true }).count(), 1);
  await editor().getByRole('button', { name: 'Cancel', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
});

test("a past holding's chart spans its trades and marks its fills; the scope All accounts searches every account", async () => {
  await enter('Buy', 'Gone Co', '3', '10', '2024-03-06');
  await enter('Sell', 'Gone Co', '3', '12', '2024-03-08');
  await page.getByRole('button', { name: /^Show past holdings/ }).click();
  await holding('Gone Co').click();
  const panel = page.getByRole('region', { name: 'Security' });
  await panel.getByText('held 2024-03-06 to 2024-03-08').waitFor();
  await panel.getByText(/2 fills marked/).waitFor();
  assert.equal(await panel.getByRole('group', { name: 'Period' }).locator('[aria-pressed="true"]').count(), 0);
  await panel.screenshot({ path: join(artifacts, 'invest-past-holding-chart.png') });

  // The sold security's name in the register closes the open panel, and opens it again on its trades.
  const link = rowOf('Gone Co').first().getByRole('link', { name: 'Gone Co' });
  await link.click();
  await panel.waitFor({ state: 'detached' });
  await link.click();
  await panel.getByText('held 2024-03-06 to 2024-03-08').waitFor();
  await panel.getByRole('button', { name: 'Close the chart' }).click();

  // Closed trades: newest close first, a head sorts, and the picked row is kept for the account.
  const trades = page.locator('.trades-card');
  const contracts = async () => (await trades.locator('tbody tr td:nth-child(3)').allInnerTexts()).map((t) => t.trim());
  assert.deepEqual(await contracts(), ['Gone Co', 'ACME']);
  await trades.getByRole('columnheader', { name: /^Contract/ }).click();
  await page.waitForFunction(() => document.querySelector('.trades-card tbody tr td:nth-child(3)')?.textContent === 'ACME');
  await trades.getByRole('columnheader', { name: /^Closed/ }).click();
  await trades.getByRole('columnheader', { name: /^Closed/ }).click();
  assert.deepEqual(await contracts(), ['Gone Co', 'ACME']);
  await trades.locator('tbody tr', { hasText: 'ACME' }).click();
  const place = await page.evaluate(() => JSON.parse(window.localStorage.getItem('tessary.trades.place')));
  assert.match(place[ids.Brokerage].row, /\|/);
  assert.equal(place[ids.Brokerage].scroll, 0);
  await page.reload();
  await page.locator('.sidebar').getByText('Brokerage', { exact: true }).first().click();
  await trades.locator('tbody tr.selected', { hasText: 'ACME' }).waitFor();

  // All accounts with a search text lists the hits of every account; This account brings the register back.
  await page.getByLabel('Search', { exact: true }).fill('Funding');
  await page.getByRole('button', { name: 'All accounts', exact: true }).click();
  await page.getByText('Click a result to open it in its register').waitFor();
  // The funding transfer, found from both of its accounts.
  await page.waitForFunction(() => document.querySelectorAll('.search-row:not(.placeholder)').length === 2);
  const hits = (await page.locator('.search-row').allInnerTexts()).join('\n');
  assert.match(hits, /Checking/);
  assert.match(hits, /Brokerage/);
  assert.equal(await page.locator('.invest-row').count(), 0);
  await page.getByRole('button', { name: 'This account', exact: true }).click();
  await page.getByLabel('Search', { exact: true }).fill('');
  await rowOf('Gone Co').first().waitFor();
});

test('the cash is reconciled in investment mode', async () => {
  const reconcile = page.getByRole('button', { name: 'Reconcile', exact: true });
  assert.equal(
    await reconcile.getAttribute('title'),
    'Reconcile the cash balance against the statement; the share legs of reconciled entries follow',
  );
  await reconcile.click();
  await page.getByLabel('Statement ending date').fill('3/31/24');
  await page.getByLabel('Statement ending cash balance').fill('4430.00');
  await page.getByRole('button', { name: 'Start' }).click();
  await page.getByText('Statement through 3/31/24').waitFor();
  await page.screenshot({ path: join(artifacts, 'invest-reconcile.png') });
});

test('a chart switched to another security loads nothing of the one left, nor a past holding before its span', async () => {
  await call('create_account', { input: { name: 'Second Brokerage', kind: 'brokerage', opening_balance: 0 } });
  await page.reload();
  await page.locator('.sidebar').getByText('Second Brokerage', { exact: true }).first().click();
  await page.locator('.invest-head h1', { hasText: 'Second Brokerage' }).waitFor();
  await enter('Buy', 'Left Co', '2', '10', '2024-06-10');
  await enter('Sell', 'Left Co', '2', '11', '2024-06-12');
  await enter('Buy', 'Gone Two', '2', '10', '2024-09-02');
  await enter('Sell', 'Gone Two', '2', '9', '2024-09-04');
  await enter('Buy', 'Kept Co', '5', '20', '2024-05-01');
  const idOf = async (name) => (await call('securities')).find((s) => s.name === name).id;
  const panel = page.getByRole('region', { name: 'Security' });
  // A chart's load ends with its last read, the account's fills of the security shown, and with
  // those fills counted in its head. Taken before the click that starts the load.
  const loadOf = (securityId) =>
    page.waitForResponse((r) => r.url().endsWith('/invoke/security_trades') && r.request().postDataJSON().securityId === securityId);
  const drawn = async (load, name, fills) => {
    await load;
    await panel.locator('.chart-head', { hasText: name }).filter({ hasText: `${fills} fill${fills === 1 ? '' : 's'} marked` }).waitFor();
  };
  // The chart's reads from now on, with their arguments.
  const record = () => {
    const asked = [];
    const note = (r) => {
      const command = /\/invoke\/(price_history|fetch_price_history|security_trades)$/.exec(r.url());
      if (command) asked.push({ command: command[1], ...JSON.parse(r.postData()) });
    };
    page.on('request', note);
    return { asked, stop: () => page.off('request', note) };
  };
  const day = (text, days) => new Date(Date.parse(`${text}T00:00:00Z`) + days * 86_400_000).toISOString().slice(0, 10);

  // One past holding to another, the span slowed: nothing loads until it is in, then only the
  // new holding's months.
  await page.getByRole('button', { name: /^Show past holdings/ }).click();
  const leftLoaded = loadOf(await idOf('Left Co'));
  await holding('Left Co').click();
  await panel.getByText('held 2024-06-10 to 2024-06-12').waitFor();
  await drawn(leftLoaded, 'Left Co', 2);
  await page.route('**/invoke/security_span', async (route) => {
    await new Promise((r) => setTimeout(r, 800));
    await route.continue();
  });
  const gone = await idOf('Gone Two');
  const goneLoaded = loadOf(gone);
  const past = record();
  await holding('Gone Two').click();
  await panel.getByText('held 2024-09-02 to 2024-09-04').waitFor();
  await drawn(goneLoaded, 'Gone Two', 2);
  past.stop();
  await page.unroute('**/invoke/security_span');
  assert.ok(past.asked.some((a) => a.command === 'price_history'), 'the new holding loads');
  for (const a of past.asked) {
    assert.deepEqual([a.command, a.securityId, a.from, a.to], [a.command, gone, day('2024-09-02', -45), day('2024-09-04', 45)]);
  }
  await panel.getByRole('button', { name: 'Close the chart' }).click();

  // In the portfolio, from a holding of one account to one of another: only the new one is read.
  // The charts there span every date, so that each marks its account's fills.
  await page.evaluate(() => window.localStorage.setItem('tessary.chart.range', JSON.stringify('max')));
  await page.getByRole('tab', { name: 'Reports', exact: true }).click();
  await page.getByRole('navigation', { name: 'Reports' }).getByRole('button', { name: 'Portfolio' }).click();
  const holdings = page.getByRole('table', { name: 'Holdings' });
  const widgetLoaded = loadOf(await idOf('Widget Co'));
  await holdings.getByRole('row', { name: /ACME/ }).click();
  await drawn(widgetLoaded, 'ACME', 3);
  const kept = await idOf('Kept Co');
  const keptLoaded = loadOf(kept);
  const switched = record();
  await holdings.getByRole('row', { name: /Kept Co/ }).click();
  await drawn(keptLoaded, 'Kept Co', 1);
  switched.stop();
  assert.ok(switched.asked.length > 0, 'the new security loads');
  assert.deepEqual([...new Set(switched.asked.map((a) => a.securityId))], [kept], JSON.stringify(switched.asked));
});
