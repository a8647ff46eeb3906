// The bank's and the broker's figures on the page, in chromium against the real program in page
// mode, on a ledger with three bank links: a checking account whose bank reports less than the
// register, a brokerage account whose broker reports its whole value and its cash (the cash
// agreeing), and a second brokerage account whose broker's cash is below the register's. The
// guide names the Bridge's own site; the downloaded accounts compare each broker's cash with the
// account's cash; each investment register's head shows the broker's figure; and Home lists the
// two accounts that disagree as tiles to act on. Screenshots go to test-artifacts/bank-figures-*.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, servePage, tempDir } from './support.mjs';

const AS_OF = '2026-03-07T12:00:00Z';
let dir;
let served;
let ids;

before(async () => {
  dir = tempDir('tessary-bank-figures-');
  const ledger = join(dir.path, 'ledger.db');
  ids = JSON.parse(
    execFileSync(
      process.env.TESSARY_SEED,
      [
        ledger,
        'Checking=checking',
        'Brokerage=brokerage',
        'Trading=brokerage',
        'Salary=income',
        '+Checking|2026-03-01|Pay|Salary|100000',
        '+Brokerage|2026-03-01|Deposit|Salary|140010',
        '+Trading|2026-03-01|Deposit|Salary|50000',
        // The bank: 950.00 against 1,000.00 in the register.
        `$Checking|95000|${AS_OF}`,
        // The broker: 125,500.75 in all, 1,400.10 of it cash, as the register's cash.
        `$Brokerage|12550075|${AS_OF}|140010`,
        // The broker: 90,000.00 in all, 450.00 of it cash, against 500.00 in the register.
        `$Trading|9000000|${AS_OF}|45000`,
      ],
      { encoding: 'utf8' },
    ),
  );
  served = await servePage(dir, { TESSARY_DB: ledger }, { width: 1300, height: 900 });
  await served.page.locator(`.account-row[data-account-id="${ids.Checking}"]`).waitFor();
});

after(() => endServedPage(served ?? {}, dir, 'bank-figures-end.png'));

test("the guide names the Bridge's own site and the broker's row compares cash with cash", async () => {
  const { page } = served;
  await page.getByRole('tab', { name: /^Online/ }).click();
  const view = page.locator('.bank-connections');
  // Bank links on record but no connection on this computer: Update now would find nothing.
  await page.locator('.online-empty', { hasText: /^Nothing waiting\.$/ }).waitFor();
  const guide = view.locator('[data-guide="how"]');
  await guide.getByRole('button', { name: /^SimpleFIN Bridge/ }).click();
  const step = guide.locator('.guide-steps li').first();
  assert.equal(
    await step.textContent(),
    'Open an account at the SimpleFIN Bridge (bridge.simplefin.org) and connect your banks there.',
  );
  assert.ok(!(await guide.textContent()).includes('beta-bridge'), 'the beta bridge serves the demo ledger only');

  // Nothing is connected, so the card is open by itself.
  const figure = (account) => view.locator(`tr[data-link="${ids[account]}"] [data-figure]`);
  assert.equal(await figure('Brokerage').textContent(), "broker's cash 1,400.10 · agrees");
  assert.equal(await figure('Trading').textContent(), "broker's cash 450.00 · register 50.00");
  assert.equal(await figure('Checking').textContent(), 'bank says 950.00 · register 50.00');
  assert.match(await figure('Brokerage').locator('span[title]').first().getAttribute('title'), /^broker's cash 1,400\.10 · register 1,400\.10 · 2026-03-07$/);

  // The register picker: "— not imported —", then the balance-sheet accounts by kind.
  const groups = await view
    .locator(`tr[data-link="${ids.Brokerage}"] select`)
    .evaluate((s) => [...s.children].map((c) => (c.tagName === 'OPTGROUP' ? `${c.label}: ${[...c.children].map((o) => o.textContent).join(', ')}` : c.textContent)));
  assert.deepEqual(groups, ['— not imported —', 'Checking: Checking', 'Brokerage: Brokerage, Trading']);
  await view.locator('table.bank-links').scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(artifacts, 'bank-figures-online.png') });
});

test("each investment register's head shows the broker's figure", async () => {
  const { page } = served;
  const rows = [
    ['Brokerage', '1,400.10', 'good', / · agrees$/],
    ['Trading', '450.00', 'bad', / · register 50\.00 more$/],
  ];
  for (const [name, value, tone, ending] of rows) {
    await page.locator(`.account-row[data-account-id="${ids[name]}"] .account-main`).click();
    const chip = page.locator(`.invest-head .chip[data-chip="Broker's cash"]`);
    await chip.locator('.chip-value', { hasText: value }).waitFor();
    assert.match(await chip.getAttribute('class'), new RegExp(`\\b${tone}\\b`), name);
    const title = await chip.getAttribute('title');
    assert.ok(title.startsWith(`Broker's cash ${value} on `), title);
    assert.match(title, ending, name);
    if (name === 'Trading') await page.locator('.invest-head').screenshot({ path: join(artifacts, 'bank-figures-invest-head.png') });
  }
});

test('Home lists the accounts whose bank disagrees as tiles to act on', async () => {
  const { page } = served;
  await page.getByRole('button', { name: 'Home', exact: true }).click();
  const tiles = page.locator('.bank-tile');
  await tiles.first().waitFor();
  const shown = await tiles.evaluateAll((all) => all.map((t) => [t.dataset.accountId, t.querySelector('h3').textContent, t.querySelector('p:last-child').textContent]));
  assert.deepEqual(shown, [
    [ids.Checking, 'Checking', 'Bank says $950.00, here $1,000.00: $50.00 off'],
    [ids.Trading, 'Trading', "Broker's cash $450.00, cash here $500.00: $50.00 off"],
  ]);
  assert.ok((await page.locator('.home-grid').textContent()).includes('To act on'));
  await page.screenshot({ path: join(artifacts, 'bank-figures-home.png'), fullPage: true });

  // A tile opens that account's downloads in Online.
  await tiles.filter({ hasText: 'Trading' }).click();
  await page.getByText('Showing Trading only').waitFor();
});
