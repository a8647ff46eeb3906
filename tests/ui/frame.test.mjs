// The frame against the real program: saved reports, a failing command in the error banner, the
// ledger menu's file and backup flows, and two programs on one ledger. Commands of the refresh
// that other parts of the program have not delivered yet answer as an empty ledger would.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { artifacts, tempDir } from './support.mjs';
import { openFrame } from './frame_support.mjs';

const gaps = {
  accounts: () => [],
  undo_peek: () => null,
  redo_peek: () => null,
  due_schedules: () => [],
  auto_enter_schedules: () => [],
};

test('saved reports come from the ledger, a new one first, built-in kinds in the stored order', async () => {
  const f = await openFrame('tessary-reports-', {}, [], { gaps });
  try {
    const { page } = f;
    await page.locator('.brand-word').waitFor();
    await page.evaluate(async () => {
      const t = window.__tessary;
      await t.invoke('save_report', { id: null, name: 'Zoo trips', definition: '{"kind":"payees"}' });
      await t.invoke('save_report', { name: '  Annual ', definition: 'not json' });
      await t.invoke('set_report_order', { order: { builtin: ['portfolio', 'payees'] } });
    });
    await page.reload();
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    const list = page.getByRole('navigation', { name: 'Reports' });
    await list.getByRole('button', { name: 'Annual' }).waitFor();
    // The order arrives after the list.
    await list.locator('button').first().getByText('Portfolio').waitFor();
    const names = await list.locator('button').allInnerTexts();
    assert.deepEqual(names.slice(0, 3), ['Portfolio', 'Top payees', 'Spending by category']);
    assert.deepEqual(names.slice(-2), ['Annual', 'Zoo trips']);

    // A saved report opens over the spending default, an unreadable definition as that default.
    await list.getByRole('button', { name: 'Annual' }).click();
    await page.getByRole('heading', { name: 'Annual' }).waitFor();
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('tessary.ui.report')));
    assert.equal(stored.kind, 'spending');
    await page.waitForFunction(() => localStorage.getItem('tessary.ui.report.saved') !== 'null');
  } finally {
    await f.close();
  }
});

test('a failed command shows its own text in the error banner until it is clicked; the undo keys', async () => {
  const f = await openFrame('tessary-banner-', {}, [], { gaps });
  try {
    const { page, dir } = f;
    await page.locator('.brand-word').waitFor();
    const banner = page.getByRole('alert');
    if (await banner.count()) {
      await banner.click(); // a start-up load of a part not in this build
      await banner.waitFor({ state: 'detached' });
    }
    const answer = page.waitForResponse((r) => r.url().includes('/invoke/open_ledger'));
    await page.getByRole('button', { name: 'Tessary' }).click();
    await page.getByRole('menuitem', { name: 'Open a ledger…' }).click();
    // Under a plain file no ledger can be made.
    await page.getByRole('dialog').getByRole('textbox').fill(join(dir.path, 'ledger.db', 'inside.db'));
    await page.getByRole('dialog').getByRole('button', { name: 'OK' }).click();
    const response = await answer;
    assert.equal(response.status(), 422);
    const text = await response.json();
    await banner.getByText(text, { exact: true }).waitFor();
    await banner.click();
    await banner.waitFor({ state: 'detached' });

    // The undo and redo keys reach the ledger's own stacks.
    await page.keyboard.press('Control+z');
    await page.locator('.status-text').getByText('Nothing to undo', { exact: true }).waitFor();
    await page.keyboard.press('Control+Shift+Z');
    await page.locator('.status-text').getByText('Nothing to redo', { exact: true }).waitFor();
  } finally {
    await f.close();
  }
});

test('the ledger menu makes a new ledger, backs it up and moves its backups', async () => {
  const f = await openFrame('tessary-files-', {}, [], { gaps });
  try {
    const { page, dir } = f;
    const status = page.locator('.status-text');
    await page.getByRole('heading', { name: 'Welcome to Tessary' }).waitFor();
    await status.getByText(join(dir.path, 'ledger.db'), { exact: true }).waitFor();

    const menu = async (item) => {
      await page.getByRole('button', { name: 'Tessary' }).click();
      await page.getByRole('menuitem', { name: item }).click();
    };
    const answerPath = async (path) => {
      await page.getByRole('dialog').getByRole('textbox').fill(path);
      await page.getByRole('dialog').getByRole('button', { name: 'OK' }).click();
    };

    const made = join(dir.path, 'second.db');
    await menu('New ledger…');
    await answerPath(made);
    await status.getByText(`Made ${made}, an empty ledger; it opens at the next start too`).waitFor();
    assert.ok(existsSync(made));
    await page.getByRole('button', { name: 'Tessary' }).click();
    assert.match(await page.locator('.menu-facts').innerText(), /Ledger\s+second\.db/);
    await page.keyboard.press('Escape');

    // An account made in the new ledger appears in the sidebar, selected, once the ledger is
    // announced as changed (as the new-account dialog does).
    await page.evaluate(async () => {
      await window.__tessary.invoke('create_account', {
        input: { name: 'Everyday', kind: 'checking', currency: null, opening_balance: 123456, opening_date: '2026-01-02' },
      });
      window.dispatchEvent(new Event('tessary:ledger-changed'));
    });
    const sidebar = page.getByRole('complementary', { name: 'Sidebar' });
    await sidebar.locator('.account-row', { hasText: 'Everyday' }).getByText('1,234.56').waitFor();
    await page.getByRole('tab', { name: 'Accounts', exact: true }).click();
    await page.getByRole('heading', { name: 'Everyday' }).waitFor();
    await page.locator('.status-count').getByText('1 transactions').waitFor();
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'frame-sidebar-real-account.png') });

    // Choosing the first ledger again opens it.
    await menu('New ledger…');
    await answerPath(join(dir.path, 'ledger.db'));
    await status.getByText(`Opened ${join(dir.path, 'ledger.db')}`, { exact: true }).waitFor();

    await menu('Back up now');
    await status.getByText(/^Backup done at \d{1,2}:\d\d: .+/).waitFor();
    await page.getByRole('button', { name: 'Tessary' }).click();
    assert.doesNotMatch(await page.locator('.menu-facts').innerText(), /none yet/);
    await page.keyboard.press('Escape');

    const folder = join(dir.path, 'elsewhere');
    await menu('Backups folder…');
    await answerPath(folder);
    await status.getByText(new RegExp(`^Backups now go to ${folder.replace(/[/.]/g, '\\$&')}`)).waitFor();
    await menu('Backups to the usual place');
    await status.getByText(/^Backups now go to /).waitFor();

    // The password dialog on the real lock commands: putting a password on is refused for now.
    await menu('Password on this ledger…');
    const dialog = page.getByRole('dialog', { name: 'Password on this ledger' });
    await dialog.getByText(/^This ledger is an ordinary file\./).waitFor();
    await dialog.getByRole('button', { name: 'Put a password on…' }).click();
    await dialog.getByLabel('Password', { exact: true }).fill('secret one');
    await dialog.getByLabel('Password again').fill('secret two');
    await dialog.getByRole('button', { name: 'Encrypt the ledger' }).click();
    await dialog.getByText('the two passwords are not the same').waitFor();
    await dialog.getByLabel('Password again').fill('secret one');
    await dialog.getByRole('button', { name: 'Encrypt the ledger' }).click();
    await dialog.getByText(/^Putting a password on is not finished yet/).waitFor();
  } finally {
    await f.close();
  }
});

test('a second program on the same ledger is blocked, and takes it over', async () => {
  const shared = tempDir('tessary-two-');
  const env = { TESSARY_LOCK_WAKE_MS: '100', TESSARY_LOCK_CHECK_MS: '300', TESSARY_LOCK_RETRY_MS: '50' };
  const first = await openFrame('', {}, [], { gaps, dir: shared, env });
  let second;
  try {
    await first.page.locator('.status-count').waitFor();
    second = await openFrame('', {}, [], { gaps, dir: shared, env });
    const page = second.page;
    await page.getByRole('heading', { name: 'Ledger in use' }).waitFor();
    await page.getByText(/^This ledger is open on .+\. Close Tessary there, or take it over here\.$/).waitFor();
    assert.equal(await page.getByRole('complementary', { name: 'Sidebar' }).count(), 0);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'frame-blocked-two-programs.png') });

    await page.getByRole('button', { name: 'Try again' }).click();
    await page.waitForFunction(() => !document.querySelector('.blocked button:disabled'));
    await page.getByRole('heading', { name: 'Ledger in use' }).waitFor();
    await page.getByRole('button', { name: 'Take it over here…' }).click();
    await page.getByRole('button', { name: 'Take over' }).click();
    await page.getByRole('complementary', { name: 'Sidebar' }).waitFor();

    // The first program's lock watcher notices; its page shows it at the next refresh.
    await first.page.waitForFunction(
      () => window.__tessary.invoke('ledger_info', {}).then((info) => info.lock_lost),
      null,
      { timeout: 20000, polling: 200 },
    );
    // The page polls a settled ledger only every 60 s; loaded again now, its first status read
    // comes after the watcher's finding and shows it.
    await first.page.reload();
    await first.page.getByText(/^Another computer has taken this ledger over\./).waitFor();
  } finally {
    await second?.close();
    await first.close();
    shared.remove();
  }
});
