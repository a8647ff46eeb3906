// Schedules with damaged dates in page mode: at start-up the automatic entering enters the due
// schedules beside a reminder whose next date does not read and one whose end date does not read,
// and says so; the Bills view marks both, offers only deletion for the first and Enter, Skip and
// Edit for the second, whose editor repairs it. A run that stops on a failing entry still shows
// what it entered before it: the sidebar's balances are read again.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { tempDir, endServedPage, seedLedger, servePage } from './support.mjs';

let dir;
let served;
let page;

const pad = (n) => String(n).padStart(2, '0');
const iso = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const now = new Date();
const today = iso(now);
const inDays = (n) => iso(new Date(now.getFullYear(), now.getMonth(), now.getDate() + n));
const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const row = (name) => page.locator('.bills-table tbody tr', { hasText: name });

before(async () => {
  dir = tempDir('tessary-bills-damaged-');
  const ledger = join(dir.path, 'ledger.db');
  seedLedger(ledger, [
    'Checking=checking', 'Rent=expense', 'Power=expense', 'Water=expense',
    `*Rent|Checking|Rent|-125000|${inDays(-1)}||auto`,
    '*Old reminder|Checking|Power|-5000|2024-02-30',
    `*Water|Checking|Water|-3000|${inDays(-1)}|2024-13-01|auto`,
  ]);
  served = await servePage(dir, { TESSARY_DB: ledger }, { height: 900 });
  page = served.page;
});

after(() => endServedPage(served ?? {}, dir, 'bills-damaged-last.png'));

test('the start-up entering enters the others beside damaged schedules, and the Bills view marks them', async () => {
  await page.locator('.status-text', { hasText: 'Entered 1 scheduled transaction: Rent' }).waitFor();
  assert.equal(await page.locator('.banner-error').count(), 0, 'no failure is shown');
  await page.locator('.sidebar .account-row', { hasText: 'Checking' }).getByText(/1,250\.00/).waitFor();

  await page.getByRole('tab', { name: /^Bills/ }).click();
  const reminder = row('Old reminder');
  await reminder.waitFor();
  assert.ok(await reminder.evaluate((r) => r.classList.contains('sched-unreadable')));
  for (const button of ['Enter', 'Skip', 'Edit']) assert.ok(await reminder.getByRole('button', { name: button }).isDisabled(), button);

  // The end date alone does not read: marked, but entered, skipped and edited by hand.
  const water = row('Water');
  const tag = water.locator('.due-tag.unreadable');
  assert.equal(await tag.getAttribute('title'), 'schedule "Water" has an unreadable end date "2024-13-01"');
  assert.ok(!(await water.evaluate((r) => r.classList.contains('sched-unreadable'))));
  for (const button of ['Enter', 'Skip', 'Edit']) assert.ok(await water.getByRole('button', { name: button }).isEnabled(), button);
  await water.getByRole('button', { name: 'Enter' }).click();
  await page.locator('.status-text', { hasText: /^Entered Water for / }).waitFor();
  const stored = (await call('schedules')).find((s) => s.name === 'Water');
  assert.ok(stored.next_date > today, `it moved on (${stored.next_date})`);
  assert.equal(stored.unreadable_end_date, 'schedule "Water" has an unreadable end date "2024-13-01"');

  // Its editor opens without an end; a new end date repairs it.
  await water.getByRole('button', { name: 'Edit' }).click();
  const editor = page.getByRole('dialog', { name: 'Schedule editor' });
  await editor.getByLabel('Name').waitFor();
  assert.equal(await editor.getByLabel('Name').inputValue(), 'Water');
  await editor.locator('label', { hasText: /^Ends/ }).locator('select').selectOption('on');
  await editor.getByLabel('End date', { exact: true }).fill('12/31/40');
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await editor.waitFor({ state: 'detached' });
  const repaired = (await call('schedules')).find((s) => s.name === 'Water');
  assert.equal(repaired.end_date, '2040-12-31');
  assert.equal(repaired.unreadable_end_date, undefined);
  await water.locator('.due-tag.unreadable').waitFor({ state: 'detached' });
});

test('a run that stops on a failing entry still shows what it entered before it', async () => {
  const other = tempDir('tessary-bills-failing-');
  const ledger = join(other.path, 'ledger.db');
  seedLedger(ledger, [
    'Checking=checking', 'Power=expense',
    `*Gas|Checking|Power|-8000|${inDays(-2)}||auto`,
    `*Club|Checking|-|-2000|${inDays(-1)}||auto`,
  ]);
  const s = await servePage(other, { TESSARY_DB: ledger }, { height: 900 });
  try {
    await s.page.locator('.banner-error', { hasText: 'a transaction needs at least two postings' }).waitFor();
    await s.page.locator('.sidebar .account-row', { hasText: 'Checking' }).getByText(/80\.00/).waitFor();
  } finally {
    await endServedPage(s, other);
  }
});
