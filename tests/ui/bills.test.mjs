// The Bills view end to end in page mode: a monthly bill scheduled for today shows as due, is
// entered from the Bills view, and the editor opens on it. Screenshots of the view and the editor
// go to the test-artifacts folder.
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

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
const short = (d) => `${Number(d.slice(5, 7))}/${Number(d.slice(8, 10))}/${d.slice(2, 4)}`;

before(async () => {
  dir = tempDir('tessary-bills-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(execFileSync(process.env.TESSARY_SEED, [ledger, 'Checking=checking', 'Rent=expense'], { encoding: 'utf8' }));
  ({ program, browser, page } = await servePage(dir, { TESSARY_DB: ledger }, { height: 800 }));
  await page.getByRole('tab', { name: /^Bills/ }).waitFor();
});

after(() => endServedPage({ program, browser, page }, dir));

function shot(name) {
  mkdirSync(artifacts, { recursive: true });
  return page.screenshot({ path: join(artifacts, name), fullPage: true });
}

test('a monthly bill scheduled in the editor is due, entered and taken back', async () => {
  await page.getByRole('tab', { name: /^Bills/ }).click();
  await page.getByText('No schedules yet.', { exact: false }).waitFor();
  await page.getByRole('button', { name: 'New schedule' }).click();
  const editor = page.getByRole('dialog', { name: 'Schedule editor' });
  await editor.getByLabel('Name').fill('Rent');
  assert.equal(await editor.getByLabel('Account').inputValue(), ids.Checking);
  await editor.getByLabel('Payee').fill('Landlord');
  await editor.getByLabel(/^Payment/).fill('1,250');
  await editor.getByLabel('Category or transfer').fill('Rent');
  assert.equal(await editor.getByLabel('Repeats').inputValue(), 'monthly');
  assert.equal(await editor.getByLabel('Next on', { exact: true }).inputValue(), short(today));
  await editor.getByRole('button', { name: 'Create' }).click();
  await editor.waitFor({ state: 'detached' });
  const [saved] = await page.evaluate(() => window.__tessary.invoke('schedules', {}));
  assert.deepEqual(
    { amount: saved.amount, legs: saved.legs.map((l) => [l.account_id, l.amount]), next: saved.next_date, payee: saved.payee },
    { amount: -125000, legs: [[ids.Rent, 125000]], next: today, payee: 'Landlord' },
  );

  // The frame's refresh finds it due: the Bills tab carries the count.
  await page.reload();
  const tab = page.getByRole('tab', { name: /^Bills/ });
  await tab.locator('.tab-badge', { hasText: '1' }).waitFor();
  assert.equal(await tab.getAttribute('title'), 'Scheduled and recurring transactions');
  await tab.click();

  await page.getByRole('heading', { name: 'Bills' }).waitFor();
  const row = page.locator('.bills-table tbody tr.sched-due');
  await row.waitFor();
  assert.match(await row.textContent(), /today/);
  assert.match(await row.textContent(), /Landlord/);
  assert.match(await row.textContent(), /Monthly/);
  assert.match(await page.locator('.bills .view-head').textContent(), /1 schedule · 1 due · about -1,250 a month net/);
  await shot('bills-view.png');

  await row.getByRole('button', { name: 'Enter' }).click();
  await page.locator('.status-text', { hasText: `Entered Rent for ${short(today)}` }).waitFor();
  // The schedule moved on a month and is no longer due.
  await page.locator('.bills-table tbody tr.sched-later').waitFor();
  await page.locator('.tab-badge').waitFor({ state: 'detached' });
  const after = await page.evaluate(() => window.__tessary.invoke('schedules', {}));
  assert.equal(after.length, 1);
  assert.equal(after[0].last_entered, today);
  assert.notEqual(after[0].next_date, today);

  // The entry is one undo step; taking it back leaves the schedule where entering moved it.
  const steps = await page.evaluate(async () => {
    const t = window.__tessary;
    const before = (await t.invoke('ledger_info', {})).transactions;
    const peek = await t.invoke('undo_peek', {});
    const undone = await t.invoke('undo', {});
    return { before, peek, undone, after: (await t.invoke('ledger_info', {})).transactions, redo: await t.invoke('redo_peek', {}) };
  });
  assert.deepEqual(steps, { before: 1, peek: 'entry of Rent', undone: 'entry of Rent', after: 0, redo: 'entry of Rent' });
  const kept = await page.evaluate(() => window.__tessary.invoke('schedules', {}));
  assert.equal(kept[0].next_date, after[0].next_date);
});

test('the editor shows a listed schedule and creates a new one', async () => {
  await page.locator('.bills-table tbody tr').getByRole('button', { name: 'Edit' }).click();
  let editor = page.getByRole('dialog', { name: 'Schedule editor' });
  await editor.getByRole('heading', { name: 'Edit schedule' }).waitFor();
  assert.equal(await editor.getByLabel('Name').inputValue(), 'Rent');
  assert.equal(await editor.getByLabel('Account').inputValue(), ids.Checking);
  assert.equal(await editor.getByLabel(/^Payment/).inputValue(), '1250.00');
  assert.equal(await editor.getByLabel(/^Deposit/).inputValue(), '');
  assert.equal(await editor.getByLabel('Category or transfer').inputValue(), 'Rent');
  await shot('schedule-editor.png');

  await editor.getByLabel('Name').fill('   ');
  await editor.getByRole('button', { name: 'Save' }).click();
  await editor.getByRole('alert').filter({ hasText: 'Give the schedule a name' }).waitFor();
  await page.keyboard.press('Escape');
  await editor.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'New schedule' }).click();
  editor = page.getByRole('dialog', { name: 'Schedule editor' });
  await editor.getByRole('heading', { name: 'New scheduled transaction' }).waitFor();
  await editor.getByLabel('Name').fill('Power');
  await editor.getByLabel(/^Payment/).fill('80');
  await editor.getByLabel('Category or transfer').fill('Utilities');  // a new category, made on save
  await editor.getByLabel('Remind days ahead').fill('0');
  await editor.getByRole('button', { name: 'Create' }).click();
  await editor.waitFor({ state: 'detached' });
  const row = page.locator('.bills-table tbody tr', { hasText: 'Power' });
  await row.waitFor();
  assert.match(await row.textContent(), /today/);
  const power = (await page.evaluate(() => window.__tessary.invoke('schedules', {}))).find((s) => s.name === 'Power');
  assert.deepEqual(
    { amount: power.amount, legs: power.legs.map((l) => [l.account_name, l.account_kind, l.amount]), next: power.next_date, lead: power.lead_days },
    { amount: -8000, legs: [['Utilities', 'expense', 8000]], next: today, lead: 0 },
  );

  // × asks first; Yes deletes.
  await row.getByRole('button', { name: '×' }).click();
  await page.getByRole('dialog').getByText('Delete the schedule "Power"? Transactions already entered stay.').waitFor();
  await page.getByRole('button', { name: 'Yes' }).click();
  await row.waitFor({ state: 'detached' });
  const left = await page.evaluate(() => window.__tessary.invoke('schedules', {}));
  assert.deepEqual(left.map((s) => s.name), ['Rent']);
});

test('skipping the last occurrence finishes the schedule', async () => {
  const [s] = await page.evaluate(() => window.__tessary.invoke('schedules', {}));
  await page.evaluate((input) => window.__tessary.invoke('save_schedule', { input }), {
    id: s.id, name: s.name, account_id: s.account_id, payee: s.payee, memo: null, num: null, amount: s.amount,
    legs: s.legs.map((l) => ({ account_id: l.account_id, amount: l.amount, memo: l.memo })),
    frequency: 'once', next_date: s.next_date, end_date: null, remaining: null, auto_enter: false, lead_days: 7,
  });
  await page.getByRole('tab', { name: /^Bills/ }).click();
  await page.reload();
  await page.getByRole('tab', { name: /^Bills/ }).click();
  await page.locator('.bills-table tbody tr').getByRole('button', { name: 'Skip' }).click();
  await page.locator('.status-text', { hasText: 'Rent finished' }).waitFor();
  await page.getByText('No schedules yet.', { exact: false }).waitFor();
  assert.match(await page.locator('.bills .view-head').textContent(), /Bills, paychecks and transfers that repeat/);
});

test('opening the page enters the automatic schedules left behind', async () => {
  const back = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 14);
  const start = `${back.getFullYear()}-${pad(back.getMonth() + 1)}-${pad(back.getDate())}`;
  await page.evaluate(
    ({ checking, rent, next }) =>
      window.__tessary.invoke('save_schedule', {
        input: {
          name: 'Gym', account_id: checking, amount: -2000, legs: [{ account_id: rent, amount: 2000 }],
          frequency: 'weekly', next_date: next, auto_enter: true, lead_days: 7,
        },
      }),
    { checking: ids.Checking, rent: ids.Rent, next: start },
  );
  await page.reload();  // a new page life: the start-up entering runs once
  await page.locator('.status-text', { hasText: 'Entered 3 scheduled transactions: Gym, Gym, Gym' }).waitFor();
  const [gym] = await page.evaluate(() => window.__tessary.invoke('schedules', {}));
  assert.equal(gym.last_entered, today);
  // The badge goes with the refresh that follows the entering.
  await page.locator('.tab-badge').waitFor({ state: 'detached' });
});
