// A purchase paid from checking and a sale paid into it, opened from the checking register and
// saved with nothing changed through the real dialog: the shares stay where they were, and the
// brokerage still holds what it bought less what it sold. Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, endServedPage, serveSeededRegister, tempDir } from './support.mjs';

let dir;
let served;
let ids;

before(async () => {
  dir = tempDir('tessary-bank-side-');
  served = await serveSeededRegister(
    dir,
    ['Brk=brokerage', 'Chk=checking', 'Opening=equity', '+Chk|2024-01-02|Funding|Opening|1000000'],
    'Chk',
    'Funding',
  );
  ids = served.ids;
});

after(() => endServedPage(served, dir, 'resave-bank-side-last.png'));

const call = (command, args = {}) => served.page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);

/** The stored entry as an unchanged save must keep it. */
async function stored(id) {
  const t = await call('transaction', { id });
  return { ...t, postings: t.postings.map(({ id: _, ...rest }) => rest) };
}

test('a purchase and a sale paid through checking keep their shares when saved from its register', async () => {
  const { page } = served;
  const trade = (date, action, quantity_e8, price_e6, amount, payee) =>
    call('save_invest_transaction', {
      input: {
        id: null, account_id: ids.Brk, date, action, security: 'ACME', quantity_e8, price_e6, amount, commission: 495,
        other_account_id: ids.Chk, category: null, payee, memo: null,
      },
    });
  const bought = await trade('2024-02-01', 'Buy', 10e8, 50e6, 50495, 'Bought ACME');
  const sold = await trade('2024-02-05', 'Sell', 2e8, 55e6, 10505, 'Sold ACME');
  await page.reload();
  await page.locator('.sidebar').getByText('Chk', { exact: true }).first().click();
  await page.locator('.register-row', { hasText: 'Sold ACME' }).waitFor();

  for (const [id, payee] of [
    [bought, 'Bought ACME'],
    [sold, 'Sold ACME'],
  ]) {
    const before = await stored(id);
    const row = page.locator('.register-row', { hasText: payee });
    await row.locator('[data-field="payee"]').click();
    await row.locator('[data-field="payee"]').click();
    const dialog = page.getByRole('dialog', { name: 'Edit investment transaction' });
    await dialog.waitFor();
    // The dialog edits the entry where its shares are.
    await dialog.getByText('Entered in Brk', { exact: true }).waitFor();
    assert.equal(await dialog.getByLabel('Shares', { exact: true }).inputValue(), payee === 'Bought ACME' ? '10' : '2');
    await page.screenshot({ path: join(artifacts, `resave-bank-side-${payee.split(' ')[0].toLowerCase()}.png`) });
    const saving = page.waitForResponse((r) => r.url().endsWith('/invoke/save_invest_transaction'));
    await dialog.getByRole('button', { name: 'Save', exact: true }).click();
    assert.equal((await saving).status(), 200, payee);
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await stored(id), before, payee);
  }
  const held = await call('shares_held', { accountId: ids.Brk, security: 'ACME', date: '2024-12-31', exclude: null });
  assert.equal(held, 8e8);
});
