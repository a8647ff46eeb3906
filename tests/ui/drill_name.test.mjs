// The drill-down's "Save as report…" offers the figure's category as the report's name, selected
// whole: what the user types replaces it, and the report is saved under the typed name alone.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { endServedPage, seedLedger, servePage, tempDir } from './support.mjs';

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const thisYear = (m, d) => `${now.getFullYear()}-${pad(m)}-${pad(d)}`;

test('the suggested report name is selected, so that typing replaces it', async () => {
  const dir = tempDir('tessary-drill-name-');
  const ledger = join(dir.path, 'ledger.db');
  seedLedger(ledger, ['Checking=checking', 'Repairs=expense', `+Repairs|${thisYear(1, 1)}|Garage|Checking|48000`]);
  const served = await servePage(dir, { TESSARY_DB: ledger }, { width: 1440, height: 900 });
  try {
    const { page } = served;
    const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
    await page.getByRole('tab', { name: 'Reports', exact: true }).click();
    await page.getByRole('navigation', { name: 'Reports' }).getByRole('button', { name: 'Spending by category' }).click();
    await page.getByRole('table', { name: 'Expenses by category' }).getByRole('row', { name: /Repairs/ }).click();
    const drill = page.getByRole('dialog', { name: 'Repairs' });
    await drill.getByRole('row', { name: /Garage/ }).waitFor();
    await drill.getByRole('button', { name: 'Save as report…' }).click();

    // Open and focused: the whole suggestion is the selection.
    const name = drill.locator('input.report-name:focus');
    await name.waitFor();
    assert.deepEqual(
      await name.evaluate((box) => [box.value, box.selectionStart, box.selectionEnd]),
      ['Repairs', 0, 'Repairs'.length],
    );
    await page.keyboard.type('Biggest November expense');
    assert.equal(await name.inputValue(), 'Biggest November expense');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Biggest November expense' }).waitFor();
    assert.deepEqual((await call('saved_reports')).map((r) => r.name), ['Biggest November expense']);
  } finally {
    await endServedPage(served, dir, 'drill-name-end.png');
  }
});
