// The Budget view, the credit-score section and the home Bills tile end to end in page mode: the
// suggestions taken, an amount set and cleared (a bad one refused in the banner), an option
// changed, Year mode, the drill-down (a stubbed answer); two readings
// added and one removed; and a JPY ledger whose budget and tile show 12000 yen as 12,000.
// Screenshots of Month, Year, Set budget, the credit section and the tile go to test-artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts, tempDir, endServedPage, servePage } from './support.mjs';

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const iso = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const monthsAgo = (n, day) => iso(new Date(now.getFullYear(), now.getMonth() - n, day));
const thisMonth = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;

function seed(ledger, args) {
  return JSON.parse(execFileSync(process.env.TESSARY_SEED, [ledger, ...args], { encoding: 'utf8' }));
}

async function open(prefix, args, beforeLoad) {
  const dir = tempDir(prefix);
  const ledger = join(dir.path, 'ledger.db');
  const ids = seed(ledger, args);
  const served = await servePage(dir, { TESSARY_DB: ledger }, { height: 900, beforeLoad });
  await served.page.getByRole('tab', { name: /^Budget/ }).waitFor();
  return { dir, ids, ...served };
}

const call = (page, command, args) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
// The view is busy from a load or change until it has answered; once the test has seen one start,
// this waits until every answer on its way has been dealt with.
const settled = (page) => page.locator('.budget-view[aria-busy="false"]').waitFor();
const shot = (page, name) => {
  mkdirSync(artifacts, { recursive: true });
  return page.screenshot({ path: join(artifacts, name), fullPage: true });
};

test('a budget from the suggestions, edited, in Year mode and drilled into', async () => {
  const history = [];
  for (let i = 1; i <= 12; i++) {
    history.push(`+Groceries|${monthsAgo(i, 3)}|Corner Shop|Checking|${9000 + 100 * (i - 1)}`);
    history.push(`+Rent|${monthsAgo(i, 1)}|Landlord|Checking|150000`);
  }
  const s = await open('tessary-budget-', ['Checking=checking', 'Groceries=expense', 'Rent=expense', ...history, `+Groceries|${iso(now)}|Corner Shop|Checking|4000`]);
  const { page, ids } = s;
  try {
    await page.getByRole('tab', { name: /^Budget/ }).click();
    const view = page.getByRole('region', { name: 'Budget' });
    await view.getByText('No budget yet').waitFor();
    await view.getByRole('button', { name: 'Use the suggestions' }).click();
    await view.getByText('A few times a year', { exact: false }).or(view.locator('.budget-summary')).first().waitFor();
    const month = await call(page, 'budget_month', { month: thisMonth });
    const groceries = month.lines.find((l) => l.category_id === ids.Groceries);
    assert.equal(groceries.set, 9600);
    assert.equal(month.lines.find((l) => l.category_id === ids.Rent).set, 150000);
    await view.locator('.budget-line', { hasText: 'Groceries' }).waitFor();
    await shot(page, 'budget-month.png');

    // The drill-down with a stubbed answer in the dialog: more rows than it shows.
    let sent = null;
    await page.route('**/invoke/report_rows', async (route) => {
      sent = JSON.parse(route.request().postData());
      const row = {
        date: iso(now), payee: 'Corner Shop', category_path: 'Groceries', memo: null, account_name: 'Checking',
        amount: 4000, transaction_id: 't1', category_id: ids.Groceries, account_id: ids.Checking,
      };
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ total: 501, rows: [row] }) });
    });
    await view.locator('.budget-line', { hasText: 'Groceries' }).click();
    const dialog = page.getByRole('dialog', { name: /^Groceries, .* · 501 transactions$/ });
    await dialog.getByText('Showing the first 1.').waitFor();
    // Spending reads positive, as beside the line's "spent".
    assert.equal(await dialog.getByRole('row', { name: /Corner Shop/ }).locator('td').last().textContent(), '$40');
    assert.deepEqual(sent.filter.category_ids, [ids.Groceries]);
    assert.equal(sent.filter.from, `${thisMonth}-01`);
    assert.equal(sent.limit, 500);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.unroute('**/invoke/report_rows');

    // Set budget: a bad amount is refused in the banner, and stays there when it was typed while
    // the mode's reload was still on its way; an amount set, then cleared.
    let reloaded;
    const reloadDone = new Promise((resolve) => (reloaded = resolve));
    await page.route('**/invoke/budget_month', async (route) => {
      await new Promise((r) => setTimeout(r, 1500));
      await route.continue();
      reloaded();
    });
    await view.getByRole('button', { name: 'Set budget' }).click();
    const field = view.getByLabel('Budget of Groceries');
    await field.fill('12.345');
    await field.press('Enter');
    await view.getByText('"12.345" is not an amount').waitFor();
    await reloadDone;
    await page.unroute('**/invoke/budget_month');
    await settled(page);
    assert.ok(await view.getByText('"12.345" is not an amount').isVisible(), 'the refusal outlives the reload');
    assert.equal((await call(page, 'budget_month', { month: thisMonth })).lines.find((l) => l.category_id === ids.Groceries).set, 9600);
    await field.fill('250');
    await field.press('Enter');
    await page.waitForFunction(
      async ([m, id]) => (await window.__tessary.invoke('budget_month', { month: m })).lines.find((l) => l.category_id === id)?.set === 25000,
      [thisMonth, ids.Groceries],
    );
    await view.locator('tr', { hasText: 'Groceries' }).getByLabel('Roll over').check();
    await page.waitForFunction(
      async ([m, id]) => (await window.__tessary.invoke('budget_month', { month: m })).lines.find((l) => l.category_id === id)?.rollover,
      [thisMonth, ids.Groceries],
    );
    await shot(page, 'budget-set.png');
    await field.fill('');
    await field.press('Enter');
    await page.waitForFunction(
      async ([m, id]) => (await window.__tessary.invoke('budget_month', { month: m })).lines.find((l) => l.category_id === id)?.set === null,
      [thisMonth, ids.Groceries],
    );

    await view.getByRole('button', { name: 'Year' }).click();
    await view.getByRole('table', { name: 'Year' }).getByText('Rent').waitFor();
    await view.getByText(`${now.getFullYear()}, budget against actual by month`).waitFor();
    await shot(page, 'budget-year.png');
  } finally {
    await endServedPage(s, s.dir);
  }
});

test('a ledger change reloads the Budget view in place and saves no half-typed amount', async () => {
  // The start-up's automatic entering is held until an amount is half typed; its entry then makes
  // the frame refresh every screen while the field still has the focus.
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const s = await open(
    'tessary-budget-reload-',
    ['Checking=checking', 'Groceries=expense', 'Gym=expense', `+Groceries|${monthsAgo(1, 3)}|Corner Shop|Checking|5000`],
    (page) =>
      page.route('**/invoke/auto_enter_schedules', async (route) => {
        await released;
        await route.continue();
      }),
  );
  const { page, ids } = s;
  try {
    await call(page, 'save_schedule', {
      input: {
        id: null, name: 'Gym', account_id: ids.Checking, payee: null, memo: null, num: null, amount: -3000,
        legs: [{ account_id: ids.Gym, amount: 3000, memo: null }], frequency: 'monthly', next_date: iso(now),
        end_date: null, remaining: null, auto_enter: true, lead_days: 7,
      },
    });
    await page.getByRole('tab', { name: /^Budget/ }).click();
    const view = page.getByRole('region', { name: 'Budget' });
    await view.getByRole('button', { name: 'Set budget' }).click();
    const when = view.locator('.budget-when');
    const current = await when.textContent();
    await view.getByRole('button', { name: 'Later' }).click();
    await page.waitForFunction(([w]) => document.querySelector('.budget-when')?.textContent !== w, [current]);
    const later = await when.textContent();
    const next = new Date(now.getFullYear(), now.getMonth() + 1, 1);
    const nextMonth = `${next.getFullYear()}-${pad(next.getMonth() + 1)}`;
    const field = view.getByLabel('Budget of Groceries');
    await field.click();
    await field.pressSequentially('123');

    const reloads = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/invoke/budget_month')) reloads.push(JSON.parse(r.postData()).month);
    });
    const reloaded = page.waitForRequest((r) => r.url().endsWith('/invoke/budget_month') && r.postDataJSON().month === nextMonth);
    release();
    await page.getByText('Entered 1 scheduled transaction: Gym').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.budget-view').length === 1);
    await reloaded;
    await settled(page);

    assert.ok(reloads.includes(nextMonth), `the shown month loads again in place (${reloads})`);
    assert.equal(await when.textContent(), later);
    assert.equal(await view.getByRole('button', { name: 'Set budget' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await field.inputValue(), '123');
    assert.ok(await field.evaluate((el) => el === document.activeElement), 'the field keeps the focus');
    const stored = await call(page, 'budget_month', { month: nextMonth });
    assert.equal(stored.lines.find((l) => l.category_id === ids.Groceries).set, null);
    assert.equal(stored.has_budget, false);
  } finally {
    await endServedPage(s, s.dir);
  }
});

// A change made just before a month step: the view must show the month it names. The answers of
// the month left are slowed, so that a reload of it (from the change) would come in last.
test('a change followed by a quick month step shows the month named, with its own figures', async () => {
  const history = [];
  for (let i = 1; i <= 12; i++) history.push(`+Rent|${monthsAgo(i, 1)}|Landlord|Checking|150000`);
  const s = await open('tessary-budget-step-', [
    'Checking=checking', 'Groceries=expense', 'Gym=expense', 'Rent=expense', ...history,
    `+Groceries|${monthsAgo(1, 3)}|Corner Shop|Checking|5000`,
  ]);
  const { page, ids } = s;
  try {
    const next = new Date(now.getFullYear(), now.getMonth() + 1, 1);
    const nextMonth = `${next.getFullYear()}-${pad(next.getMonth() + 1)}`;
    // Gym has a budget from next month only: its row tells the two months apart.
    await call(page, 'budget_set', { categoryId: ids.Gym, fromMonth: nextMonth, amount: 5000 });
    await page.getByRole('tab', { name: /^Budget/ }).click();
    const view = page.getByRole('region', { name: 'Budget' });
    await view.getByRole('button', { name: 'Set budget' }).click();
    const when = view.locator('.budget-when');
    const gym = view.getByLabel('Budget of Gym');
    await view.getByLabel('Budget of Groceries').waitFor();
    assert.equal(await gym.count(), 0);
    const current = await when.textContent();
    const monthShown = (withGym) =>
      page.waitForFunction(
        ([g]) => document.querySelector('[aria-label="Budget of Groceries"]') && !!document.querySelector('[aria-label="Budget of Gym"]') === g,
        [withGym],
      );

    await page.route('**/invoke/budget_month', async (route) => {
      const month = JSON.parse(route.request().postData()).month;
      if (month === thisMonth) await new Promise((r) => setTimeout(r, 1200));
      await route.continue();
    });
    const sets = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/invoke/budget_set')) sets.push(JSON.parse(r.postData()).fromMonth);
    });

    const cases = [
      {
        name: 'an amount typed without Enter',
        act: () => view.getByLabel('Budget of Groceries').fill('250'),
        stored: (m) => m.lines.find((l) => l.category_id === ids.Groceries).set === 25000,
      },
      {
        name: 'Roll over',
        act: () => view.locator('tr', { hasText: 'Groceries' }).getByLabel('Roll over').check(),
        stored: (m) => m.lines.find((l) => l.category_id === ids.Groceries).rollover,
      },
      {
        name: 'Not budgeted',
        act: () => view.locator('tr', { hasText: 'Groceries' }).getByLabel('Not budgeted').check(),
        stored: (m) => m.lines.find((l) => l.category_id === ids.Groceries).excluded,
      },
      {
        name: 'Use the usual',
        act: () => view.getByRole('button', { name: /^Use the usual for the \d+ left blank$/ }).click(),
        stored: (m) => m.lines.find((l) => l.category_id === ids.Rent).set !== null,
      },
    ];
    for (const c of cases) {
      await c.act();
      await view.getByRole('button', { name: 'Later' }).click();
      await page.waitForFunction(([w]) => document.querySelector('.budget-when')?.textContent !== w, [current]);
      const later = await when.textContent();
      // Every answer has come and been dealt with: the slowed ones and the reload after the change.
      await settled(page);
      assert.ok(c.stored(await call(page, 'budget_month', { month: thisMonth })), `${c.name}: the change was saved`);
      assert.equal(await when.textContent(), later, c.name);
      assert.equal(await gym.count(), 1, `${c.name}: the rows are those of the month named`);
      assert.equal(await gym.inputValue(), '50.00', c.name);
      await view.getByRole('button', { name: 'Earlier' }).click();
      await page.waitForFunction(([w]) => document.querySelector('.budget-when')?.textContent === w, [current]);
      await monthShown(false);
    }
    // The typed amount was saved into the month it was typed in.
    assert.deepEqual(sets, [thisMonth]);

    // An amount committed in the month stepped to goes into that month, compared with its figures.
    await page.unroute('**/invoke/budget_month');
    await view.getByRole('button', { name: 'Later' }).click();
    await monthShown(true);
    await gym.fill('75');
    await gym.press('Enter');
    await page.waitForFunction(
      async ([m, id]) => (await window.__tessary.invoke('budget_month', { month: m })).lines.find((l) => l.category_id === id)?.set === 7500,
      [nextMonth, ids.Gym],
    );
    assert.deepEqual(sets, [thisMonth, nextMonth]);
  } finally {
    await endServedPage(s, s.dir);
  }
});

test('credit readings are added and removed in the retirement view', async () => {
  const s = await open('tessary-credit-', ['Checking=checking']);
  const { page } = s;
  try {
    await page.getByRole('tab', { name: /^Retire/ }).click();
    const section = page.getByRole('region', { name: 'Credit score' });
    await section.getByText('Nothing recorded yet.', { exact: false }).waitFor();
    const add = async (source, score, date) => {
      await section.getByRole('button', { name: 'Add a reading' }).click();
      await section.getByLabel('Date', { exact: true }).fill(date);
      await section.getByLabel('Read on').selectOption(source);
      await section.getByLabel('Score', { exact: true }).fill(String(score));
      await section.getByRole('button', { name: 'Add', exact: true }).click();
      await section.locator('.credit-form').waitFor({ state: 'detached' });
    };
    await section.getByRole('button', { name: 'Add a reading' }).click();
    await section.getByLabel('Read on').selectOption('Credit Karma');
    assert.equal(await section.getByLabel('Bureau', { exact: true }).inputValue(), 'transunion');
    assert.equal(await section.getByLabel('Model', { exact: true }).inputValue(), 'VantageScore 3.0');
    await section.getByLabel('Score', { exact: true }).fill('299');
    assert.equal(await section.getByRole('button', { name: 'Add', exact: true }).isDisabled(), true);
    await section.getByRole('button', { name: 'Cancel' }).click();

    await add('Credit Karma', 780, '3/4/25');
    await section.getByText('A second reading draws the chart.').waitFor();
    await add('Experian', 765, '2/28/25');
    await section.locator('svg.dot-chart').waitFor();
    await section.getByText('780 TransUnion (Credit Karma, 3/4/25) · 765 Experian (Experian, 2/28/25)').waitFor();
    const readings = await call(page, 'credit_scores', {});
    assert.deepEqual(readings.map((r) => [r.source, r.bureau, r.score, r.as_of]), [
      ['Credit Karma', 'transunion', 780, '2025-03-04'],
      ['Experian', 'experian', 765, '2025-02-28'],
    ]);
    await shot(page, 'credit-section.png');

    await section.getByRole('row', { name: /Experian/ }).getByTitle('Remove this reading').click();
    await section.getByText('A second reading draws the chart.').waitFor();
    assert.equal((await call(page, 'credit_scores', {})).length, 1);
  } finally {
    await endServedPage(s, s.dir);
  }
});

test('a JPY ledger shows 12000 yen as 12,000 in its budget and its Bills tile', async () => {
  const s = await open('tessary-budget-jpy-', ['@home=JPY', 'Wallet=cash', 'Food=expense', `+Food|${iso(now)}||Wallet|12000`]);
  const { page, ids } = s;
  try {
    const soon = iso(new Date(now.getFullYear(), now.getMonth(), now.getDate() + 3));
    await call(page, 'save_schedule', {
      input: {
        id: null, name: 'Rice', account_id: ids.Wallet, payee: null, memo: null, num: null, amount: -12000,
        legs: [{ account_id: ids.Food, amount: 12000, memo: null }], frequency: 'monthly', next_date: soon,
        end_date: null, remaining: null, auto_enter: false, lead_days: 7,
      },
    });
    await call(page, 'budget_set', { categoryId: ids.Food, fromMonth: thisMonth, amount: 12000 });
    const twelve = (12000).toLocaleString();

    // The tile lists the schedules once, when the home view opens.
    await page.getByRole('tab', { name: /^Budget/ }).click();
    await page.getByRole('button', { name: 'Home' }).click();
    const tile = page.getByRole('button', { name: 'Bills', exact: true });
    await tile.getByText(`${twelve} due`, { exact: false }).waitFor();
    await tile.locator('.bills-tile-line', { hasText: 'Rice' }).getByText(twelve).waitFor();
    await shot(page, 'bills-tile.png');
    await tile.click();
    await page.getByRole('button', { name: 'New schedule' }).waitFor();

    await page.getByRole('tab', { name: /^Budget/ }).click();
    const view = page.getByRole('region', { name: 'Budget' });
    const figure = view.locator('.budget-line', { hasText: 'Food' }).first().locator('.budget-figure');
    await figure.waitFor();
    assert.match(await figure.textContent(), new RegExp(`${twelve} of \\D*${twelve}$`));
    await view.getByRole('button', { name: 'Set budget' }).click();
    assert.equal(await view.getByLabel('Budget of Food').inputValue(), '12000');
  } finally {
    await endServedPage(s, s.dir);
  }
});
