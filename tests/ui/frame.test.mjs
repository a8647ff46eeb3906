// The frame against the real program alone (no answers given by the test): saved reports, a
// failing command in the error banner, and two programs on one ledger.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { launchChromium, startProgram } from './support.mjs';
import { openFrame } from './frame_support.mjs';

test('saved reports come from the ledger, a new one first, built-in kinds in the stored order', async () => {
  const f = await openFrame('tessary-reports-');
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

test('a failed command shows its own text in the error banner until it is clicked', async () => {
  const f = await openFrame('tessary-banner-');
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
  } finally {
    await f.close();
  }
});

test('a second program on the same ledger is blocked, and takes it over', async (t) => {
  const first = await openFrame('tessary-two-');
  try {
    const status = await first.page.evaluate(() =>
      window.__tessary.invoke('ledger_info', {}).then(
        (value) => value,
        (error) => ({ error }),
      ),
    );
    if (status.error === 'Command ledger_info not found') {
      t.skip('the ledger status is not in this build yet');
      return;
    }
    const second = startProgram(['--serve', '--port', '0'], { TESSARY_DB: join(first.dir.path, 'ledger.db') });
    const [, url] = await second.waitFor('stdout', /^Tessary page: (http:\/\/\S+)\n/m);
    const browser = await launchChromium(join(first.dir.path, 'profile-2'));
    try {
      const page = await browser.newPage();
      await page.goto(url);
      await page.getByRole('heading', { name: 'Ledger in use' }).waitFor();
      await page.getByRole('button', { name: 'Try again' }).click();
      await page.getByRole('button', { name: 'Try again' }).waitFor();
      await page.getByRole('heading', { name: 'Ledger in use' }).waitFor();
      await page.getByRole('button', { name: 'Take it over here…' }).click();
      await page.getByRole('button', { name: 'Take over' }).click();
      await page.getByRole('complementary', { name: 'Sidebar' }).waitFor();

      // The first program learns that it lost the ledger.
      await first.page.reload();
      await first.page.getByText(/^Another computer has taken this ledger over\./).waitFor({ timeout: 15000 });
    } finally {
      await browser.close();
      second.child.kill('SIGTERM');
      await second.exited;
    }
  } finally {
    await first.close();
  }
});
