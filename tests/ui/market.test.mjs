// Prices and rates on the page, against the fake services program: a security's chart fetches its
// history once per page load, shows the continuous contract of an expired future and the Treasury
// note, forgets and fetches afresh, and puts a failing service's text in its error line; a ticker
// corrected and set back draws its first line again from the store; a past holding's chart
// switched to another draws nothing of the one left while the span loads; the ticker chart
// against a second symbol; a rate section's note; "Update now" at start-up with current rates,
// then pressed. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

let dir;
let fake;
let services;
let served;
let page;

const utcDay = (back) => new Date(Date.now() - back * 86_400_000).toISOString().slice(0, 10);

function startFake() {
  fake = spawn(process.env.TESSARY_FAKE_SERVICES, [], { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, TZ: 'UTC' } });
  return new Promise((resolve, reject) => {
    let seen = '';
    fake.stdout.setEncoding('utf8');
    fake.stdout.on('data', (text) => {
      seen += text;
      const m = seen.match(/^fake services: api=(\S+) scripts=(\S+) ca=(\S+)\n/m);
      if (m) resolve({ api: m[1], scripts: m[2], ca: m[3] });
    });
    fake.on('exit', () => reject(new Error(`fake services ended: ${seen}`)));
  });
}

/** What the services were asked so far: the chart symbols in order and the count of rate requests. */
async function fakeLog() {
  return (await fetch(`${services.scripts}/log`)).json();
}
const chartAsks = async (symbol) => (await fakeLog()).chart.filter((s) => s === symbol).length;

before(async () => {
  dir = tempDir('tessary-market-');
  services = await startFake();
  const ledger = join(dir.path, 'home.db');
  execFileSync(
    process.env.TESSARY_SEED,
    [
      ledger,
      'Brokerage=brokerage',
      'Checking=checking',
      'Euro=checking:EUR',
      'Euro Gifts=income:EUR',
      // A foreign account that holds nothing: the Currencies report has nothing of it to show.
      'Yen=savings:JPY',
      `@rate=EUR:900000000:${utcDay(40)}`,
      `@rate=EUR:950000000:${utcDay(0)}`,
      `@rate=JPY:150000000000:${utcDay(0)}`,
      '+Brokerage|2020-01-02|Funding|Checking|5000000',
      `+Euro|${utcDay(40)}|Opening|Euro Gifts|100000`,
    ],
    { encoding: 'utf8' },
  );
  const site = services.api;
  served = await servePage(dir, {
    TESSARY_DB: ledger,
    TZ: 'UTC',
    TESSARY_QUOTES_SITE: site,
    TESSARY_ECB_SITE: site,
    TESSARY_BOI_SITE: site,
    TESSARY_TREASURY_SITE: site,
    TESSARY_SERVICES_CA_FILE: services.ca,
  });
  page = served.page;
});

after(async () => {
  await endServedPage(served ?? {}, null, 'market-last.png');
  fake?.kill('SIGTERM');
  dir?.remove();
});

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const status = () => page.locator('.status-bar .status-text');
const holding = (name) => page.locator('.holding-row', { hasText: name });
const securityId = async (name) => (await call('securities')).find((s) => s.name === name).id;

/** Books one share of `name` at `price` in the Brokerage: a Buy or a Sell on `date`. */
async function trade(action, name, date, price = 100) {
  const brokerage = (await call('accounts')).find((a) => a.name === 'Brokerage').id;
  const amount = (action === 'Buy' ? -100 : 100) * price;
  await call('save_invest_transaction', {
    input: { id: null, account_id: brokerage, date, action, security: name, quantity_e8: 1e8, price_e6: price * 1e6, amount, commission: 0, other_account_id: null, category: null, payee: null, memo: null, exit_price_e6: null, open_date: null },
  });
}

/** Gives the security `name` the ticker `symbol`. */
async function setTicker(name, symbol) {
  await call('rename_security', { id: await securityId(name), name, symbol, kind: null });
}

test('at start-up with current rates "Update now" says so and asks no rate service', async () => {
  await status().filter({ hasText: 'Rates: already current' }).waitFor();
  assert.equal((await fakeLog()).rates, 0);
});

test('a held security\'s chart fetches once, notes proxies and Treasuries, forgets, and shows failures', async () => {
  for (const [name, symbol] of [['Total Market', 'VTI'], ['Expired Future', 'ESZ23'], ['Treasury Note', '912828ZQ6'], ['Boom Inc', 'BOOM']]) {
    await trade('Buy', name, '2020-01-03');
    await setTicker(name, symbol);
  }
  await page.locator('.sidebar').getByText('Brokerage', { exact: true }).first().click();
  const chart = page.locator('.security-chart');
  const idOf = async (name) => (await call('securities')).find((s) => s.name === name).id;
  // A chart's load ends with its last read, the account's fills of the security shown.
  const loadOf = (securityId) =>
    page.waitForResponse((r) => r.url().endsWith('/invoke/security_trades') && r.request().postDataJSON().securityId === securityId);
  const open = async (name) => {
    const loaded = loadOf(await idOf(name));
    await holding(name).click();
    await chart.locator('.chart-head', { hasText: name }).waitFor();
    await loaded;
  };
  const close = () => chart.getByRole('button', { name: 'Close the chart' }).click();

  await open('Total Market');
  await chart.locator('svg.line-chart').waitFor();
  assert.equal(await chartAsks('VTI'), 1);
  await page.screenshot({ path: join(artifacts, 'market-security-chart.png') });
  await close();
  await open('Total Market');
  await chart.locator('svg.line-chart').waitFor();
  assert.equal(await chartAsks('VTI'), 1, 'reopening over the same dates fetches nothing');

  await chart.getByRole('button', { name: 'Edit' }).click();
  await chart.getByRole('button', { name: 'Forget fetched prices' }).click();
  const reloaded = loadOf(await idOf('Total Market'));
  await page.getByRole('dialog').getByRole('button', { name: 'Forget', exact: true }).click();
  await chart.locator('.chart-note', { hasText: /^\d+ fetched prices? forgotten$/ }).waitFor();
  await reloaded;
  assert.equal(await chartAsks('VTI'), 2, 'a forget fetches afresh');
  await close();

  await open('Expired Future');
  await chart.locator('.chart-note', { hasText: 'ESZ23 is no longer quoted; showing the continuous ES=F contract for these dates.' }).waitFor();
  await close();

  await open('Treasury Note');
  await chart.locator('.chart-note', { hasText: /^A Treasury is priced from Treasury's own daily figures/ }).waitFor();
  await close();

  await open('Boom Inc');
  const error = chart.locator('.chart-error');
  await error.waitFor();
  assert.notEqual((await error.innerText()).trim(), '');
  await close();
});

/** The Brokerage's view drawn afresh, with what the calls before booked. */
async function showBrokerage() {
  await page.locator('.sidebar').getByText('Checking', { exact: true }).first().click();
  await page.locator('.sidebar').getByText('Brokerage', { exact: true }).first().click();
}
/** "M/D/YY" of a "YYYY-MM-DD" date, as the date fields take it. */
const typedDate = (iso) => `${+iso.slice(5, 7)}/${+iso.slice(8, 10)}/${iso.slice(2, 4)}`;
/** The chart's head once the card has drawn the figures of `id` and its load has ended. */
const settledHead = (id) => page.locator(`.security-chart[data-security="${id}"][aria-busy="false"] .chart-head`);
/** A locator's text with its white space as one space each. */
const textOf = async (locator) => (await locator.textContent()).replace(/\s+/g, ' ').trim();

test('a ticker corrected and set back draws the first ticker\'s line again, from the store', async () => {
  await trade('Buy', 'Open Co', '2020-01-03');
  await setTicker('Open Co', 'VTI');
  const id = await securityId('Open Co');
  await showBrokerage();
  const card = page.locator('.security-chart');
  const head = settledHead(id);
  await holding('Open Co').click();
  await head.filter({ hasText: 'Open Co · VTI · 250.00 → 254.00' }).waitFor();

  // A week holds the fake service's five closes: enough that a load with them on file fetches nothing.
  await card.getByRole('button', { name: 'Dates' }).click();
  const week = utcDay(7);
  const read = page.waitForResponse((r) => r.url().endsWith('/invoke/price_history') && JSON.parse(r.request().postData()).from === week);
  await card.getByLabel('From', { exact: true }).fill(typedDate(week));
  await read;
  await head.filter({ hasText: 'Open Co · VTI · 250.00 → 254.00' }).waitFor();

  const ticker = async (symbol) => {
    await card.getByRole('button', { name: 'Edit' }).click();
    await card.getByLabel('Ticker', { exact: true }).fill(symbol);
    await card.getByRole('button', { name: 'Save', exact: true }).click();
    await head.filter({ hasText: `Open Co · ${symbol} ·` }).waitFor();
  };
  await ticker('AAPL');
  assert.equal(await textOf(head), `Open Co · AAPL · 190.00 → 194.00 +2.1% · ${utcDay(0)}`);
  const asked = await chartAsks('VTI');
  await ticker('VTI');
  assert.equal(await textOf(head), `Open Co · VTI · 250.00 → 254.00 +1.6% · ${utcDay(0)}`);
  assert.equal(await chartAsks('VTI'), asked, 'the first ticker\'s line comes from the store');

  await card.getByRole('button', { name: '1y' }).click();
  await card.getByRole('button', { name: 'Close the chart' }).click();
});

test('a past holding\'s chart switched to another shows nothing of the one left while the span is on its way', async () => {
  for (const [name, symbol, bought, sold] of [['Old One', 'VTI', 10, 8], ['Old Two', 'AAPL', 9, 7]]) {
    await trade('Buy', name, utcDay(bought));
    await trade('Sell', name, utcDay(sold), 110); // a holding closed at a gain or loss is listed as past
    await setTicker(name, symbol);
  }
  const one = await securityId('Old One');
  const two = await securityId('Old Two');
  await showBrokerage();
  await page.getByRole('button', { name: /^Show past holdings/ }).click();
  const card = page.locator('.security-chart');
  await holding('Old One').click();
  await settledHead(one).filter({ hasText: 'Old One · VTI · 250.00 → 254.00' }).waitFor();

  // The span of the next holding is held back until the card has been looked at.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route('**/invoke/security_span', async (route) => {
    await held;
    await route.continue();
  });
  const asked = page.waitForRequest((r) => r.url().endsWith('/invoke/security_span') && JSON.parse(r.postData()).securityId === two);
  await holding('Old Two').click();
  await asked;
  const head = card.locator('.chart-head');
  await head.filter({ hasText: 'Old Two' }).waitFor();
  assert.equal(await textOf(head), 'Old Two · AAPL · loading…');
  assert.equal(await card.getAttribute('aria-busy'), 'true');
  assert.equal(await card.getAttribute('data-security'), null, 'no figures drawn');
  assert.equal(await card.locator('svg.line-chart').count(), 0);
  release();
  await settledHead(two).waitFor();
  await page.unroute('**/invoke/security_span');
  assert.equal(await textOf(settledHead(two)), `Old Two · AAPL · 190.00 → 194.00 +2.1% · ${utcDay(0)} · 2 fills marked`);
  await card.getByRole('button', { name: 'Close the chart' }).click();
});

test('the ticker chart against a second symbol starts both lines at +0.0%', async () => {
  await page.getByRole('tab', { name: 'Reports', exact: true }).click();
  await page.getByRole('navigation', { name: 'Reports' }).getByRole('button', { name: 'Portfolio' }).click();
  const form = page.locator('.ticker-form');
  const chartButton = form.getByRole('button', { name: 'Chart', exact: true });
  await form.getByLabel('Chart a ticker').fill('   ');
  assert.equal(await chartButton.isDisabled(), true, 'a blank ticker keeps Chart disabled');
  await form.getByLabel('Chart a ticker').fill(' vti ');
  await form.getByLabel('against').fill('aapl');
  await chartButton.click();
  const card = page.locator('.ticker-chart');
  await card.locator('.chart-head', { hasText: 'VTI against AAPL' }).waitFor();
  await card.locator('svg.line-chart').waitFor();
  // Hovering the first date shows both lines at their common start.
  await card.locator('svg.line-chart').scrollIntoViewIfNeeded();
  const box = await card.locator('svg.line-chart').boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await card.locator('.chart-hover text', { hasText: '+0.0% / +0.0%' }).waitFor();
  await page.screenshot({ path: join(artifacts, 'market-ticker-chart.png') });
});

test('a rate section notes how the rate moved', async () => {
  // The report's loads start with the click; every one of them is asked before any note is drawn.
  const asked = [];
  const watch = (request) => {
    if (/\/invoke\/(rate_history|report_portfolio_series)$/.test(request.url())) asked.push(request.postData() ?? '');
  };
  page.on('request', watch);
  await page.getByRole('navigation', { name: 'Reports' }).getByRole('button', { name: 'Currencies' }).click();
  const section = page.getByRole('region', { name: '$1 in EUR' });
  // 0.900 forty days ago, 0.950 today: the euro buys less, so euro balances are worth less.
  await section.locator('.rate-note', { hasText: /^Up 5\.6% since \d+\/\d+\/\d+ \(.*0\.900\): the EUR weakened, so what you keep in it is worth less in / }).waitFor();
  page.off('request', watch);
  // The yen account holds nothing: no row, no section, and neither of its calls.
  const yen = (await call('accounts')).find((a) => a.name === 'Yen').id;
  assert.ok(asked.some((body) => body.includes('"EUR"')), JSON.stringify(asked));
  assert.deepEqual(asked.filter((body) => body.includes('JPY') || body.includes(yen)), []);
  assert.equal(await page.getByRole('region', { name: '$1 in JPY' }).count(), 0);
  assert.equal(await page.getByRole('table', { name: 'Currencies' }).getByRole('row', { name: /^JPY/ }).count(), 0);
  await section.screenshot({ path: join(artifacts, 'market-rate-section.png') });
});

test('the Dates fields are the shared date field: typed, stepped and picked dates are passed on', async () => {
  const section = page.getByRole('region', { name: '$1 in EUR' });
  await section.getByRole('button', { name: 'Dates' }).click();
  // The period is written to local storage after the render that shows it.
  const stored = async (key, expected) => {
    await page.waitForFunction(([k, e]) => JSON.parse(localStorage.getItem(k) ?? 'null') === e, [key, expected]).catch(() => {});
    return page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key);
  };
  const from = section.getByLabel('From', { exact: true });
  await from.fill('1/2/25');
  await from.press('Tab');
  assert.equal(await from.inputValue(), '1/2/25');
  assert.equal(await stored('tessary.currency.from', '2025-01-02'), '2025-01-02');
  await from.press('PageUp');
  assert.equal(await from.inputValue(), '2/2/25');
  assert.equal(await stored('tessary.currency.from', '2025-02-02'), '2025-02-02');
  // The calendar opens on today's month while the field is empty; its first day is picked.
  await section.getByRole('button', { name: 'Calendar for To' }).click();
  await section.getByRole('dialog').getByRole('button', { name: '1', exact: true }).click();
  const first = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-01`;
  });
  assert.equal(await stored('tessary.currency.to', first), first);
  await section.getByRole('button', { name: '1y' }).click();
});

test('"Update now" shows its running items, then the summary', async () => {
  await page.getByRole('button', { name: 'Update now' }).click();
  await status().getByRole('img', { name: 'working' }).first().waitFor();
  await page.screenshot({ path: join(artifacts, 'market-update-running.png') });
  const summary = status().filter({ hasText: /^Rates: .* · Prices: \d+ updated \(\d+ no quote: .*BOOM.*\) \(\d+ s\)$/ });
  await summary.waitFor({ timeout: 30000 });
  assert.ok((await fakeLog()).rates > 0, 'pressed, it asks for rates even when current');

  // The Online view offers the same run, and shows it busy while it runs.
  const asked = (await fakeLog()).rates;
  await page.getByRole('tab', { name: /^Online/ }).click();
  const online = page.locator('.online-review');
  await online.getByRole('button', { name: 'Update now' }).click();
  await online.getByRole('button', { name: 'Updating…' }).waitFor();
  await summary.waitFor({ timeout: 30000 });
  await online.getByRole('button', { name: 'Update now' }).waitFor();
  assert.ok((await fakeLog()).rates > asked, 'the Online view runs the same update');
});
