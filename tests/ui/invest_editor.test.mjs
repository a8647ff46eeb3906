// The investment editor re-saves what it opens: every action kind is booked through the core,
// opened in the editor from its register row (and from the other account's register where the
// entry shows in two) and saved unchanged, and its postings, action and memo must come back as
// they were. A split opens with its ratio; an option named in words is closed from the editor.
// Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { artifacts, tempDir, endServedPage, serveSeededAccount } from './support.mjs';

let dir;
let program;
let browser;
let page;
let ids;

before(async () => {
  dir = tempDir('tessary-invest-editor-');
  ({ program, browser, page, ids } = await serveSeededAccount(
    dir,
    ['Brokerage=brokerage', 'Second Brokerage=brokerage', 'Checking=checking', '+Brokerage|2024-01-02|Funding|Checking|5000000'],
    'Brokerage',
  ));
  await page.locator('.invest-head h1', { hasText: 'Brokerage' }).waitFor();
});

after(() => endServedPage({ program, browser, page }, dir, 'invest-editor-last.png'));

const call = (command, args = {}) => page.evaluate(([c, a]) => window.__tessary.invoke(c, a), [command, args]);
const editor = () => page.getByRole('dialog', { name: /investment transaction$/ });
const OPTION = "XYD JAN 17 '27 $10 CALL";

/** Both registers an entry between the two brokerages shows in. */
const BOTH = ['Brokerage', 'Second Brokerage'];

/**
 * One entry per action kind: its input (besides account and date), entered in Brokerage, and the
 * registers it is opened from (Brokerage's alone unless given).
 */
const ENTRIES = [
  ['Buy', { security: 'ACME', quantity_e8: 10e8, price_e6: 100e6, amount: 100500, commission: 500 }],
  ['Buy', { security: 'ACME', quantity_e8: 5e8, price_e6: 100e6, amount: 50500, commission: 500, other: 'Checking' }],
  ['Sell', { security: 'ACME', quantity_e8: 4e8, price_e6: 120e6, amount: 47500, commission: 500 }],
  ['Sell', { security: 'ACME', quantity_e8: 1e8, price_e6: 120e6, amount: 11500, commission: 500, other: 'Checking' }],
  ['ShtSell', { security: 'BETA', quantity_e8: 10e8, price_e6: 50e6, amount: 49500, commission: 500 }],
  ['CvrShrt', { security: 'BETA', quantity_e8: 10e8, price_e6: 40e6, amount: 40500, commission: 500 }],
  ['Div', { security: 'ACME', amount: 1234 }],
  ['IntInc', { security: 'ACME', amount: 500 }],
  ['CGLong', { security: 'ACME', amount: 700 }],
  ['CGShort', { security: 'ACME', amount: 300, category: 'Gains:Short' }],
  ['ReinvDiv', { security: 'ACME', quantity_e8: 0.5e8, price_e6: 100e6, amount: 5000 }],
  ['ReinvInt', { security: 'ACME', quantity_e8: 0.1e8, price_e6: 100e6, amount: 1000 }],
  ['Cash', { security: 'ACME', amount: 2500 }],
  ['MiscInc', { security: 'ACME', amount: 100 }],
  ['MiscExp', { amount: 250 }],
  ['MargInt', { amount: 125 }],
  ['XIn', { amount: 10000, other: 'Checking' }],
  ['XOut', { amount: 5000 }],
  ['ContribX', { amount: 20000 }],
  ['WithdrwX', { amount: 3000, other: 'Checking' }],
  ['ShrsIn', { security: 'ACME', quantity_e8: 3e8, price_e6: 90e6, amount: 27000 }],
  ['ShrsOut', { security: 'ACME', quantity_e8: 2e8, price_e6: 90e6, amount: 18000, other: 'Checking' }],
  ['StkSplit', { security: 'ACME', quantity_e8: 11.6e8, memo: '2 for 1 split' }],
  ['FutFill', { security: 'ESH5', quantity_e8: -2e8, price_e6: 5000e6, amount: 2500, commission: 124 }],
  ['FutTrade', { security: 'ESH5', quantity_e8: 2e8, price_e6: 45e6, exit_price_e6: 46.25e6, commission: 496, open_date: '2024-01-03' }],
  ['Buy', { security: OPTION, quantity_e8: 3e8, price_e6: 1e6, amount: 30000 }],
  ['Expire', { security: OPTION, quantity_e8: 1e8 }],
  ['Exercise', { security: OPTION, quantity_e8: 1e8, commission: 100 }],
  // Income booked back: a negative amount reverses the income, and stays negative.
  ['Div', { security: 'ACME', amount: -1500 }],
  ['Div', { amount: -300 }],
  ['IntInc', { security: 'ACME', amount: -2345 }],
  ['CGLong', { security: 'ACME', amount: -300 }],
  ['CGShort', { security: 'ACME', amount: -300 }],
  ['Cash', { security: 'ACME', amount: -400 }],
  ['MiscInc', { security: 'ACME', amount: -300 }],
  ['ReinvLg', { security: 'ACME', quantity_e8: 0.2e8, price_e6: 100e6, amount: 2000 }],
  ['ReinvSh', { security: 'ACME', quantity_e8: 0.3e8, price_e6: 100e6, amount: 3000 }],
  // Between two brokerages: a share move either way, a purchase paid from and a sale paid to the
  // other, each also opened from the other's register.
  ['ShrsIn', { security: 'GAMMA', quantity_e8: 10e8, price_e6: 40e6, amount: 40000, other: 'Second Brokerage' }, BOTH],
  ['ShrsOut', { security: 'GAMMA', quantity_e8: 4e8, price_e6: 40e6, amount: 16000, other: 'Second Brokerage' }, BOTH],
  ['Buy', { security: 'ACME', quantity_e8: 2e8, price_e6: 100e6, amount: 20500, commission: 500, other: 'Second Brokerage' }, BOTH],
  ['Sell', { security: 'ACME', quantity_e8: 1e8, price_e6: 100e6, amount: 9500, commission: 500, other: 'Second Brokerage' }, BOTH],
  // A two-millionth of a share for 0.01.
  ['Buy', { security: 'ACME', quantity_e8: 50, price_e6: 20000e6, amount: 1 }],
];

/**
 * What an unchanged save must keep: the postings without their own ids, the action and the memo.
 * The register's line editor, which the cash actions without shares open, writes its own account's
 * posting first: for those only the set of postings is compared.
 */
async function storedShape(id, lineEditor = false) {
  const t = await call('transaction', { id });
  let postings = t.postings.map(({ id: _, ...rest }) => rest);
  if (lineEditor) {
    postings = postings.map(({ seq: _, ...rest }) => rest).sort((a, b) => a.account_id.localeCompare(b.account_id));
  }
  return { date: t.date, payee: t.payee, memo: t.memo, action: t.action, postings };
}

test('every action kind saved unchanged from the editor keeps its postings', async () => {
  const opens = [];
  for (const [i, [action, fields, registers = ['Brokerage']]] of ENTRIES.entries()) {
    const { other, ...rest } = fields;
    const payee = `case ${String(i).padStart(2, '0')} ${action}`;
    const input = {
      id: null,
      account_id: ids.Brokerage,
      date: new Date(Date.UTC(2024, 2, 1 + i)).toISOString().slice(0, 10),
      action,
      amount: 0,
      commission: 0,
      payee,
      other_account_id: other ? ids[other] : null,
      ...rest,
    };
    const id = await call('save_invest_transaction', { input });
    for (const register of registers) opens.push([register, payee, id]);
  }
  await page.reload();
  let shown = null;
  for (const [register, payee, id] of opens.sort((a, b) => a[0].localeCompare(b[0]))) {
    if (register !== shown) {
      await page.locator('.sidebar').getByText(register, { exact: true }).first().click();
      await page.locator('.invest-head h1', { hasText: new RegExp(`^${register}$`) }).waitFor();
      shown = register;
    }
    const row = page.locator('.invest-row', { hasText: payee });
    // The reload's automatic update may draw the rows again under the scroll: try once more.
    await row.first().scrollIntoViewIfNeeded().catch(() => row.first().scrollIntoViewIfNeeded());
    await row.first().dblclick();
    await editor().waitFor();
    const line = editor().getByRole('form', { name: 'Transaction editor' });
    const lineEditor = (await line.count()) > 0;
    const before = await storedShape(id, lineEditor);
    // A split's ratio is asked of the ledger; the save waits for it to show.
    if (payee.endsWith('StkSplit')) await editor().getByText(/shares become/).waitFor();
    if (lineEditor) await line.getByRole('button', { name: 'Save', exact: true }).click();
    else await editor().getByRole('button', { name: 'Save', exact: true }).click();
    const refused = editor().getByRole('alert');
    await Promise.race([editor().waitFor({ state: 'detached' }), refused.waitFor()]);
    const what = `${payee} from ${register}`;
    assert.equal(await editor().count(), 0, `${what}: ${(await refused.count()) ? await refused.innerText() : ''}`);
    assert.deepEqual(await storedShape(id, lineEditor), before, what);
  }
});

test('a split opens with its ratio and an option named in words opens as an option', async () => {
  await page.locator('.sidebar').getByText('Brokerage', { exact: true }).first().click();
  await page.locator('.invest-head h1', { hasText: /^Brokerage$/ }).waitFor();
  await page.locator('.invest-row', { hasText: 'StkSplit' }).first().dblclick();
  await editor().waitFor();
  await editor().getByText(/shares become/).waitFor();
  assert.equal(await editor().getByLabel('New shares', { exact: true }).inputValue(), '2');
  assert.equal(await editor().getByLabel('Old shares', { exact: true }).inputValue(), '1');
  await page.screenshot({ path: join(artifacts, 'invest-editor-split.png') });
  await editor().getByRole('button', { name: 'Cancel', exact: true }).click();
  await editor().waitFor({ state: 'detached' });

  // A new Expire of the worded option goes through the editor's checks to the core.
  await page.getByRole('button', { name: 'New transaction' }).click();
  await editor().waitFor();
  await editor().getByLabel('Action', { exact: true }).selectOption('Expire');
  await editor().getByLabel('Date', { exact: true }).fill('2024-05-01');
  await editor().getByLabel('Security', { exact: true }).fill(OPTION);
  await editor().getByLabel('Payee', { exact: true }).fill('worded expiry');
  await editor().getByRole('button', { name: 'Save', exact: true }).click();
  await editor().waitFor({ state: 'detached' });
  await page.locator('.invest-row', { hasText: 'worded expiry' }).waitFor();
});

test('an entry opens with its own figures, also from the register of its other account', async () => {
  const cases = [
    // register, payee of the row, fields shown
    ['Brokerage', 'case 28 Div', { Action: 'Div', Amount: '-15' }],
    ['Brokerage', 'case 35 ReinvLg', { Action: 'ReinvLg', Shares: '0.2', 'Amount reinvested': '20' }],
    ['Brokerage', 'case 41 Buy', { Shares: '0.0000005', Price: '20000', 'Cost of shares': '0.01' }],
    ['Second Brokerage', 'case 37 ShrsIn', { Action: 'ShrsIn', Shares: '10', 'Other account': 'Second Brokerage' }],
    ['Second Brokerage', 'case 39 Buy', { Action: 'Buy', Security: 'ACME', Shares: '2', 'Other account': 'Second Brokerage' }],
  ];
  for (const [register, payee, expected] of cases) {
    await page.locator('.sidebar').getByText(register, { exact: true }).first().click();
    await page.locator('.invest-head h1', { hasText: new RegExp(`^${register}$`) }).waitFor();
    await page.locator('.invest-row', { hasText: payee }).first().dblclick();
    await editor().waitFor();
    const shown = {};
    for (const label of Object.keys(expected)) shown[label] = await editor().getByLabel(label, { exact: true }).inputValue();
    assert.deepEqual(shown, expected, `${payee} from ${register}`);
    // Opened from the other account's register, the dialog says which account the entry is in.
    const note = editor().getByText('Entered in Brokerage', { exact: true });
    assert.equal(await note.count(), register === 'Brokerage' ? 0 : 1, `${payee} from ${register}`);
    await editor().getByRole('button', { name: 'Cancel', exact: true }).click();
    await editor().waitFor({ state: 'detached' });
  }
});
