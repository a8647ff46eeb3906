// The retirement screen end to end in page mode on a small seeded ledger, with the price-index and
// benchmark sites pointed at the loopback fake services: the birth date and ages entered, the
// summary, "By age" and the history drawn, a salary and a lump sum added, an account made a
// pension with a figure, the guaranteed-income measures and views switched, a section moved and
// folded across a reload, the refusal of "retire at 90, plan to 90", and the Home card opening
// the screen. Screenshots of each section go to the test-artifacts folder.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, dragBy, endServedPage, eventually, servePage, tempDir } from './support.mjs';

let dir;
let fake;
let served;
let page;

const day = (back) => new Date(Date.now() - back * 86_400_000).toISOString().slice(0, 10);

function startFake() {
  fake = spawn(process.env.TESSARY_FAKE_SERVICES, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let seen = '';
    fake.stdout.setEncoding('utf8');
    fake.stdout.on('data', (text) => {
      seen += text;
      const m = seen.match(/^fake services: api=(\S+) scripts=(\S+) ca=(\S+)\n/m);
      if (m) resolve({ api: m[1], ca: m[3] });
    });
    fake.on('exit', () => reject(new Error(`fake services ended: ${seen}`)));
  });
}

before(async () => {
  dir = tempDir('tessary-retire-');
  const services = await startFake();
  const ledger = join(dir.path, 'ledger.db');
  execFileSync(
    process.env.TESSARY_SEED,
    [
      ledger,
      'Checking=checking',
      'Brokerage=brokerage',
      'Pension Fund=retirement',
      'Groceries=expense',
      'Opening=equity',
      '+Brokerage|2023-01-03||Opening|50000000',
      '+Checking|2023-01-03||Opening|3000000',
      '+Pension Fund|2023-01-03||Opening|8000000',
      `+Groceries|${day(60)}||Checking|250000`,
      `+Groceries|${day(30)}||Checking|260000`,
    ],
    { encoding: 'utf8' },
  );
  const site = services.api;
  served = await servePage(dir, {
    TESSARY_DB: ledger,
    TESSARY_QUOTES_SITE: site,
    TESSARY_BLS_SITE: site,
    TESSARY_ECB_SITE: site,
    TESSARY_BOI_SITE: site,
    TESSARY_TREASURY_SITE: site,
    TESSARY_SERVICES_CA_FILE: services.ca,
  }, { height: 1000 });
  page = served.page;
});

after(async () => {
  await endServedPage(served ?? {}, null, 'retire-last.png');
  fake?.kill('SIGTERM');
  dir?.remove();
});

function shot(name, locator) {
  mkdirSync(artifacts, { recursive: true });
  return (locator ?? page).screenshot({ path: join(artifacts, name), ...(locator ? {} : { fullPage: true }) });
}

const plan = () => page.evaluate(() => window.__tessary.invoke('retirement_plan', {}));
const section = (name) => page.getByRole('region', { name, exact: true });

test('the retirement screen plans, edits what counts and keeps its sections', async () => {
  await page.getByRole('tab', { name: /^Retire/ }).click();
  await page.getByText('Retirement planner').waitFor();
  // Without a birth date there is no projection.
  await page.getByText('needed for the projection').waitFor();
  await page.getByText('Enter a birth date to project the plan.').first().waitFor();
  assert.equal(await section('By age').count(), 0);

  // A two-digit year after today is read a century back.
  await page.getByLabel('Birth date').fill('1/1/69');
  await page.getByLabel('Birth date').press('Enter');
  await page.getByText(/^age 5\d\.\d$/).waitFor();
  assert.equal((await plan()).settings.birth_date, '1969-01-01');
  assert.equal(await page.getByLabel('Birth date').inputValue(), '1/1/69');
  // A text that does not read as a date returns to the stored one and sends nothing.
  const sent = [];
  const watch = (request) => request.url().includes('/invoke/set_retirement_settings') && sent.push(request.url());
  page.on('request', watch);
  await page.getByLabel('Birth date').fill('someday');
  await page.getByLabel('Birth date').press('Enter');
  await page.waitForFunction(() => document.querySelector('[aria-label="Birth date"]')?.value === '1/1/69');
  page.off('request', watch);
  assert.deepEqual(sent, []);
  await page.getByLabel('Retire at').fill('60');
  await page.getByLabel('Retire at').press('Enter');
  await page.waitForFunction(() => document.querySelector('[aria-label="Retire at"]')?.value === '60');
  await page.getByText(/^in \d\.\d years$/).waitFor();
  const summary = page.getByLabel('Summary');
  await summary.getByText('If retirement started today').waitFor();
  await summary.getByText(/a month$/).first().waitFor();

  const byAge = section('By age');
  await byAge.getByText('Income, spending and estate by age').waitFor();
  const table = byAge.getByRole('table', { name: 'By age' });
  assert.ok((await table.locator('tbody tr').count()) > 20);
  await byAge.getByRole('button', { name: 'Yearly' }).click();
  await byAge.getByRole('columnheader', { name: /Pensions \+ other \/yr/ }).waitFor();
  await shot('retire-byage.png', byAge);

  const history = section('How you did');
  await history.getByText('How you actually did').waitFor();
  // The table stands only once the returns are worked out.
  const years = history.getByRole('table', { name: 'How you did' });
  await years.waitFor();
  // The shared table: newest year first; a press on Year turns it over, a year's row opens its
  // accounts, and the sort and a dragged width are kept across a reload.
  const yearsShown = async () => (await years.locator('tbody tr:not(.retire-history-account)').allInnerTexts()).map((t) => t.split('\t')[0].trim());
  const newestFirst = await yearsShown();
  assert.ok(newestFirst.length >= 2, JSON.stringify(newestFirst));
  assert.deepEqual(newestFirst.map((t) => Number(t.slice(0, 4))), newestFirst.map((t) => Number(t.slice(0, 4))).sort((a, b) => b - a));
  await years.locator('tbody tr').filter({ hasText: '2023' }).first().click();
  await years.locator('tr.retire-history-account').filter({ hasText: 'Brokerage' }).waitFor();
  // An open year lists its accounts as the history orders them (largest gain first), whichever
  // way the years run.
  const accountsShown = async () => (await years.locator('tr.retire-history-account').allInnerTexts()).map((t) => t.split('\t')[0].trim());
  const told = await page.evaluate(() => window.__tessary.invoke('retirement_history', { years: 10 }));
  const inOrder = told.years.find((y) => y.year === 2023).by_account.map((a) => a.name);
  assert.ok(inOrder.length >= 2, JSON.stringify(inOrder));
  assert.deepEqual(await accountsShown(), inOrder);
  await years.getByRole('columnheader', { name: /^Year/ }).click();
  await years.getByRole('columnheader', { name: /^Year.*▴/ }).waitFor();
  assert.deepEqual(await accountsShown(), inOrder);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('tessary.retire.history.cols.sort'))), { key: 'year', desc: false });
  await dragBy(page, years.getByRole('separator', { name: 'Resize Start' }), 30);
  assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('tessary.retire.history.cols')))).start, 140);
  await page.reload();
  await page.getByRole('tab', { name: /^Retire/ }).click();
  // The returns are worked out again after the reload and the rows drawn anew: wait for the
  // years to stand in the kept order rather than read them once mid-draw.
  const oldestFirst = [...newestFirst].reverse();
  await years.locator('tbody tr').nth(1).waitFor();
  await eventually(async () => JSON.stringify(await yearsShown()) === JSON.stringify(oldestFirst)).catch(() => undefined);
  assert.deepEqual(await yearsShown(), oldestFirst);
  assert.equal(await years.locator('col').nth(1).evaluate((c) => c.style.width), '140px');
  await years.getByRole('columnheader', { name: /^Year/ }).click();
  await shot('retire-history.png', history);
  await shot('retire-top.png');

  // What counts: a salary, a lump sum, and the pension fund made a pension with a figure.
  const counts = section('What counts');
  await counts.getByRole('button', { name: '+ Add salary' }).click();
  await counts.locator('[data-stream="Salary"]').waitFor();
  await counts.getByRole('button', { name: '+ Add lump sum' }).click();
  await counts.locator('[data-stream="Inheritance"]').waitFor();
  const streams = (await plan()).streams;
  assert.deepEqual(streams.map((s) => [s.name, s.work, s.lump, s.end_age]).sort(), [['Inheritance', false, true, null], ['Salary', true, false, 60]]);

  await counts.getByLabel('Treatment of Pension Fund').selectOption('pension');
  const monthly = counts.getByLabel('Monthly of Pension Fund');
  await monthly.waitFor();
  await monthly.fill('1500');
  await monthly.press('Enter');
  await page.waitForFunction(async () => {
    const p = await window.__tessary.invoke('retirement_plan', {});
    return p.accounts.some((a) => a.account.name === 'Pension Fund' && a.treatment === 'pension' && a.monthly === 150000);
  });
  // A claiming age outside 62 to 70 is saved as none, and the field keeps what was typed.
  await counts.getByLabel('Claim at').fill('66');
  await counts.getByLabel('Claim at').press('Enter');
  await page.waitForFunction(async () => (await window.__tessary.invoke('retirement_plan', {})).settings.ss_claim_age === 66);
  // The screen reads the plan again after each save and refills the fields from it; it is busy
  // from the save until that read is in, so let it land before the next age.
  const saved = () => page.locator('.retire-screen[aria-busy="false"]').waitFor();
  await saved();
  await counts.getByLabel('Claim at').fill('71');
  await counts.getByLabel('Claim at').press('Enter');
  await page.waitForFunction(async () => (await window.__tessary.invoke('retirement_plan', {})).settings.ss_claim_age === null);
  await saved();
  assert.equal(await counts.getByLabel('Claim at').inputValue(), '71');
  await shot('retire-counts.png', counts);

  // Guaranteed income: both measures and the three views.
  const pension = section('Guaranteed income');
  await pension.getByRole('button', { name: 'If retiring then' }).click();
  await pension.getByText('If retirement started then', { exact: false }).waitFor();
  await pension.getByRole('button', { name: 'Table' }).click();
  assert.equal(await pension.getByRole('button', { name: 'Table' }).getAttribute('aria-pressed'), 'true');
  await pension.getByRole('button', { name: 'Guaranteed', exact: true }).click();
  await pension.getByText('Guaranteed monthly and savings', { exact: false }).waitFor();
  await pension.getByRole('button', { name: 'Line' }).click();
  assert.equal(await pension.getByRole('button', { name: 'Line' }).getAttribute('aria-pressed'), 'true');
  await shot('retire-guaranteed.png', pension);

  // Move "By age" up and fold "How you did"; both survive a reload.
  await byAge.getByRole('button', { name: 'Move up' }).click();
  await section('How you did').locator('.fold-title').click();
  const order = () => page.locator('.retire-section').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
  const before = await order();
  assert.ok(before.indexOf('By age') < before.indexOf('Asset mix'));
  await page.reload();
  await page.getByRole('tab', { name: /^Retire/ }).click();
  await page.getByText('Retirement planner').waitFor();
  await section('By age').waitFor();
  assert.deepEqual(await order(), before);
  assert.equal(await section('How you did').locator('.retire-history').isVisible(), false);
  assert.equal(await page.getByRole('button', { name: 'How you did' }).getAttribute('class'), 'chip dimmed');

  // Retiring at the plan-to age is refused; the field keeps what was typed.
  await page.getByLabel('Retire at').fill('90');
  await page.getByLabel('Retire at').press('Enter');
  await page.getByRole('alert').getByText('plan-to age must be after retirement age').waitFor();
  assert.equal(await page.getByLabel('Retire at').inputValue(), '90');
  assert.equal((await plan()).settings.retire_age, 60);
  await shot('retire-refused.png');

  // The Home card opens the screen.
  await page.getByRole('button', { name: 'Home' }).click();
  const card = page.getByRole('button', { name: /^Retirement/ });
  await card.getByText('lifetime').first().waitFor();
  await shot('retire-home-card.png', card);
  await card.click();
  await page.getByText('Retirement planner').waitFor();
});
