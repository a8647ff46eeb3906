// The Bills table and the schedule editor's fields in page mode: a schedule whose stored next date
// does not read is listed, marked and deleted; the table sorts, and keeps its sort and its fitted
// widths under its key; the editor books a blank category to Uncategorized, picks dates on the
// date field's calendar and steps them with its keys, and asks for the whole payee list with 80.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { tempDir, endServedPage, servePage } from './support.mjs';

let dir;
let served;
let page;
let ids;

const pad = (n) => String(n).padStart(2, '0');
const iso = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const now = new Date();
const today = iso(now);
const inDays = (n) => iso(new Date(now.getFullYear(), now.getMonth(), now.getDate() + n));
const short = (d) => `${Number(d.slice(5, 7))}/${Number(d.slice(8, 10))}/${d.slice(2, 4)}`;
const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const setting = (key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key);

before(async () => {
  dir = tempDir('tessary-bills-table-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger, 'Checking=checking', 'Rent=expense', 'Power=expense',
        '*Broken|Checking|Rent|-5000|2024-02-30',
        `*Power|Checking|Power|-8000|${today}`,
        `*Rent|Checking|Rent|-125000|${inDays(20)}`,
        '+Checking|2025-01-02|Corner Shop|Power|-100',
      ],
      { encoding: 'utf8' },
    ),
  );
  served = await servePage(dir, { TESSARY_DB: ledger }, { height: 900 });
  page = served.page;
  await page.getByRole('tab', { name: /^Bills/ }).click();
  await page.locator('.bills-table tbody tr.sched-later').waitFor();
});

after(() => endServedPage(served ?? {}, dir, 'bills-table-last.png'));

const names = () => page.locator('.bills-table tbody tr td:nth-child(2)').allTextContents();

test('an unreadable schedule is listed marked and can be deleted; the table sorts and fits under its key', async () => {
  const broken = page.locator('.bills-table tbody tr.sched-unreadable');
  assert.match(await broken.textContent(), /2024-02-30 unreadable date/);
  assert.equal(
    await broken.locator('[title^="schedule"]').getAttribute('title'),
    'schedule "Broken" has an unreadable next date "2024-02-30"',
  );
  for (const button of ['Enter', 'Skip', 'Edit']) assert.ok(await broken.getByRole('button', { name: button }).isDisabled(), button);
  // It is never due and adds nothing to the month's net.
  assert.match(await page.locator('.bills .view-head').textContent(), /3 schedules · 1 due · about -1,330 a month net/);

  // Earliest first, then by name, then by name the other way; the choice is kept under the key.
  assert.deepEqual(await names(), ['Broken', 'Power', 'Rent']);
  await page.locator('.bills-table th', { hasText: 'Name' }).click();
  await page.locator('.bills-table th', { hasText: 'Name' }).click();
  assert.deepEqual(await names(), ['Rent', 'Power', 'Broken']);
  assert.deepEqual(await setting('tessary.scheduled.cols.sort'), { key: 'name', desc: true });

  // A double-click on a heading's edge fits the column to its widest cell, within its limits.
  const col = page.locator('.bills-table col').nth(1);
  assert.equal(await col.evaluate((c) => c.style.width), '200px');
  await page.getByRole('separator', { name: 'Resize Name' }).dblclick();
  const fitted = (await setting('tessary.scheduled.cols.fit')).name;
  assert.ok(fitted >= 120 && fitted < 200, `fitted to ${fitted}`);
  assert.equal(await col.evaluate((c) => c.style.width), `${fitted}px`);

  await page.reload();
  await page.getByRole('tab', { name: /^Bills/ }).click();
  await page.locator('.bills-table tbody tr.sched-later').waitFor();
  assert.deepEqual(await names(), ['Rent', 'Power', 'Broken']);
  assert.equal(await page.locator('.bills-table col').nth(1).evaluate((c) => c.style.width), `${fitted}px`);

  await page.locator('.bills-table tbody tr.sched-unreadable').getByRole('button', { name: '×' }).click();
  await page.getByRole('button', { name: 'Yes' }).click();
  await page.locator('.bills-table tbody tr.sched-unreadable').waitFor({ state: 'detached' });
  assert.deepEqual((await call('schedules')).map((s) => s.name).sort(), ['Power', 'Rent']);
});

test('the editor books a blank category to Uncategorized, with the date field\'s calendar and keys', async () => {
  const asked = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke/payees')) asked.push(JSON.parse(r.postData()));
  });
  await page.getByRole('button', { name: 'New schedule' }).click();
  const editor = page.getByRole('dialog', { name: 'Schedule editor' });
  await editor.getByLabel('Name').fill('Gym');
  await editor.getByLabel(/^Payment/).fill('20');
  const payee = editor.getByLabel('Payee', { exact: true });
  const suggested = page.waitForResponse((r) => r.url().endsWith('/invoke/payees') && r.request().postDataJSON().prefix === 'Cor');
  await payee.fill('Cor');
  await suggested;
  await payee.fill('');

  // Next on: Up a day, Page Up a month, then a day picked on the calendar of the month after.
  const next = editor.getByLabel('Next on', { exact: true });
  assert.equal(await next.inputValue(), short(today));
  await next.press('ArrowUp');
  assert.equal(await next.inputValue(), short(inDays(1)));
  await next.press('ArrowDown');
  await next.press('PageUp');
  const monthOn = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  const last = new Date(monthOn.getFullYear(), monthOn.getMonth() + 1, 0).getDate();
  const expectedMonthOn = iso(new Date(monthOn.getFullYear(), monthOn.getMonth(), Math.min(now.getDate(), last)));
  assert.equal(await next.inputValue(), short(expectedMonthOn));
  await editor.getByRole('button', { name: 'Calendar for Next on' }).click();
  const calendar = editor.getByRole('dialog', { name: /^\w+ \d{4}$/ });
  await calendar.getByRole('button', { name: 'Later month' }).click();
  await calendar.getByRole('button', { name: '15', exact: true }).click();
  await calendar.waitFor({ state: 'detached' });
  const picked = iso(new Date(monthOn.getFullYear(), monthOn.getMonth() + 1, 15));
  assert.equal(await next.inputValue(), short(picked));

  // Escape closes an open calendar, not the editor.
  await editor.getByRole('button', { name: 'Calendar for Next on' }).click();
  await calendar.locator('button').first().press('Escape');
  await calendar.waitFor({ state: 'detached' });
  assert.ok(await editor.isVisible());

  await editor.getByLabel('Ends').selectOption('on');
  const end = editor.getByLabel('End date', { exact: true });
  await end.fill('12/31/30');
  await end.press('Tab');
  await editor.getByRole('button', { name: 'Create' }).click();
  await editor.waitFor({ state: 'detached' });

  const gym = (await call('schedules')).find((s) => s.name === 'Gym');
  assert.deepEqual(
    { legs: gym.legs.map((l) => [l.account_name, l.account_kind, l.amount]), next: gym.next_date, end: gym.end_date },
    { legs: [['Uncategorized', 'expense', 2000]], next: picked, end: '2030-12-31' },
  );
  // A second blank category finds the category made the first time.
  await page.getByRole('button', { name: 'New schedule' }).click();
  await editor.getByLabel('Name').fill('Pool');
  await editor.getByLabel(/^Payment/).fill('5');
  await editor.getByRole('button', { name: 'Create' }).click();
  await editor.waitFor({ state: 'detached' });
  const listed = await call('schedules');
  const uncategorized = listed.filter((s) => ['Gym', 'Pool'].includes(s.name)).map((s) => s.legs[0].account_id);
  assert.equal(new Set(uncategorized).size, 1);

  assert.ok(asked.some((a) => a.prefix === '' && a.limit === 80), JSON.stringify(asked));
  assert.ok(asked.some((a) => a.prefix === 'Cor' && a.limit === 15), JSON.stringify(asked));
});
