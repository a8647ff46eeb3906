// The pure parts of the investment account screen: action labels, split ratios and cell texts,
// the CSV file, the editor's derivations and refusals, futures roots, and the merge field.
// The TypeScript sources are bundled by esbuild for the test.
import { build } from 'esbuild';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tessary-invest-'));
after(() => rmSync(out, { recursive: true, force: true }));
const file = join(out, 'logic.mjs');
await build({ entryPoints: [join(here, '..', 'src', 'invest', 'logic.ts')], outfile: file, bundle: true, format: 'esm', logLevel: 'error' });
const logic = await import(pathToFileURL(file).href);

const SHARE = 100000000;
const row = (fields) => ({
  transaction_id: 't',
  posting_id: 'p',
  date: '2024-03-01',
  action: 'Buy',
  security: null,
  symbol: null,
  quantity_e8: null,
  price_e6: null,
  cash: 0,
  share_value: 0,
  cash_balance: 0,
  payee: null,
  memo: null,
  status: 'None',
  other: 'None',
  shares_before: null,
  flagged: false,
  ...fields,
});

test('action labels, futures fills and cash moves turned by their sign', () => {
  const cases = [
    // action, quantity, share value, cash, label, tooltip
    ['Buy', 2 * SHARE, 100, -100, 'Buy', null],
    ['Buy', 2 * SHARE, 0, -5, 'Buy futures', 'A futures fill (recorded as Buy)'],
    ['Sell', -2 * SHARE, 0, 5, 'Sell futures', 'A futures fill (recorded as Sell)'],
    ['FutFill', -1 * SHARE, 0, 0, 'Sell futures', 'A futures fill (recorded as FutFill)'],
    ['FutFill', null, 0, 0, 'Buy/Sell futures', null],
    ['XOut', null, 0, 500, 'Cash in', null],
    ['XIn', null, 0, -500, 'Cash out', null],
    ['WithdrwX', null, 0, 500, 'Contribution', null],
    ['ContribX', null, 0, -500, 'Withdrawal', null],
    ['XIn', null, 0, 500, 'Cash in', null],
    ['Assign', null, 0, 0, 'Option assigned', null],
    ['ReinvMd', 1, 5, 0, 'Reinvest MT gain', null],
    ['Gift', null, 0, 0, 'Gift', null],
    ['', null, 0, 0, '', null],
  ];
  for (const [action, q, value, cash, label, title] of cases) {
    assert.deepEqual(logic.actionLabel({ action, quantity_e8: q, share_value: value, cash }), { label, title }, action);
  }
});

test('split ratios read as whole numbers of new for old, else the shares', () => {
  const cases = [
    // shares before, change, text
    [100 * SHARE, 100 * SHARE, '2:1'],
    [100 * SHARE, -90 * SHARE, '1:10'],
    [3 * SHARE, 0.5 * SHARE, '0.5'], // 7 for 6: no whole ratio, the change shows
    [100 * SHARE, -100 * SHARE, '-100'], // nothing left after
    [0, 10 * SHARE, '10'],
    [null, 10 * SHARE, '10'],
    [300 * SHARE, 0.000001 * SHARE + 300 * SHARE, '2:1'], // within the tolerance
  ];
  for (const [before, change, text] of cases) {
    assert.equal(logic.sharesText({ action: 'StkSplit', quantity_e8: change, shares_before: before }), text, `${before} ${change}`);
  }
  assert.equal(logic.sharesText({ action: 'Buy', quantity_e8: 123456789, shares_before: null }), '1.2346');
  assert.equal(logic.sharesText({ action: 'Buy', quantity_e8: null, shares_before: null }), '');
  assert.equal(logic.priceText(12500000), '12.50');
  assert.equal(logic.priceText(12345678), '12.3457');
  assert.equal(logic.moneyText(-123456789, 2), '-1,234,567.89');
  assert.equal(logic.moneyText(0, 2, true), '');
});

test('the memo cell joins the other side, payee and memo', () => {
  const cases = [
    [{ other: { Transfer: 'Checking' }, payee: 'Broker', memo: 'wire' }, '[Checking] · Broker · wire'],
    [{ other: { Category: 'Income:Interest' }, payee: null, memo: ' ' }, 'Income:Interest'],
    [{ other: { Split: 3 }, payee: null, memo: null }, 'Split (3)'],
    [{ action: 'StkSplit', other: { Category: 'Shares Transferred' }, payee: null, memo: '2 for 1 split' }, 'Stock split · 2 for 1 split'],
    [{ other: 'None', payee: null, memo: null }, ''],
  ];
  for (const [fields, text] of cases) assert.equal(logic.memoCellText({ action: 'Buy', ...fields }), text);
});

test('the CSV file: mark, header, quoting, blanks and line ends', () => {
  const text = logic.investCsv(
    [
      row({ security: 'Acme, Inc.', symbol: 'ACME', quantity_e8: 10 * SHARE, price_e6: 100500000, cash: -100500, share_value: 100500, cash_balance: 99500, memo: 'say "hi"', status: 'Reconciled' }),
      row({ date: '2024-03-02', action: 'XIn', cash: 250, cash_balance: 99750, other: { Transfer: 'Checking' }, status: 'Cleared' }),
      row({ date: '2024-03-03', action: 'ShrsIn', quantity_e8: 150000000, cash_balance: 99750, memo: 'two\nlines' }),
    ],
    2,
  );
  assert.equal(
    text,
    '\ufeffDate,Action,Security,Symbol,Shares,Price,Cash,Share value,Cash balance,Payee,Memo,Status,Category\r\n' +
      '2024-03-01,Buy,"Acme, Inc.",ACME,10,100.5,-1005.00,1005.00,995.00,,"say ""hi""",R,\r\n' +
      '2024-03-02,Cash in,,,,,2.50,,997.50,,,c,[Checking]\r\n' +
      '2024-03-03,Shares in,,,1.5,,,,997.50,,"two\nlines",,\r\n',
  );
});

test('two of shares, price and amount give the third', () => {
  const cases = [
    // fields, digits, option, expected
    [{ shares: 10, price: 12.345, amount: null }, 2, false, { shares: 10, price: 12.345, amount: 123.45 }],
    [{ shares: 3, price: null, amount: 100 }, 2, false, { shares: 3, price: 33.3333, amount: 100 }],
    [{ shares: null, price: 3, amount: 100 }, 2, false, { shares: 33.33333333, price: 3, amount: 100 }],
    [{ shares: 2, price: 1.5, amount: null }, 2, true, { shares: 2, price: 1.5, amount: 300 }],
    [{ shares: null, price: 1.5, amount: 300 }, 2, true, { shares: 2, price: 1.5, amount: 300 }],
    [{ shares: 0, price: null, amount: 100 }, 2, false, { shares: 0, price: null, amount: 100 }],
    [{ shares: 1, price: 2, amount: 3 }, 2, false, { shares: 1, price: 2, amount: 3 }],
  ];
  for (const [fields, digits, option, expected] of cases) {
    assert.deepEqual(logic.deriveThird(fields, digits, option), expected, JSON.stringify(fields));
  }
  assert.equal(logic.splitChange(100, 2, 1), 100);
  assert.equal(logic.splitChange(100, 1, 3), -66.66666667);
});

test('futures roots and their point values', () => {
  const cases = [
    ['MESM5', 'MES'],
    ['esh25', 'ES'],
    ['6EH5', '6E'],
    ['M2KZ4', 'M2K'],
    ['ZNZ24', 'ZN'],
    ['ES', null],
    ['ES.H5', null],
    ['ESA5', null],
    ['TOOLONGH5', null],
  ];
  for (const [text, root] of cases) assert.equal(logic.futuresRoot(text), root, text);
  assert.equal(logic.POINT_VALUES.MYM, 0.5);
  assert.equal(logic.commissionKey('MES'), 'tessary.futures.commission.MES');
});

const fields = (f) => ({
  action: 'Buy', date: '2024-03-01', security: 'ACME', shares: '10', price: '', amount: '1000', commission: '',
  other: '', category: '', payee: '', memo: '', ratioNew: '', ratioOld: '', side: 'long', entry: '', exit: '',
  perContract: '', openDate: undefined, ...f,
});
const editorCtx = (c = {}) => ({
  id: null, accountId: 'b', digits: 2, held: null,
  accounts: [{ id: 'c', name: 'Checking' }],
  securities: [{ name: 'Acme Corp', symbol: 'ACME' }],
  ...c,
});

test('the editor builds the input: commission folded in, names matched, split change', () => {
  const buy = logic.buildInvestInput(fields({ commission: '5', other: '[checking]', payee: '  ' }), editorCtx());
  assert.deepEqual(buy.input, {
    id: null, account_id: 'b', date: '2024-03-01', action: 'Buy', security: 'Acme Corp', quantity_e8: 10 * SHARE,
    price_e6: null, amount: 100500, commission: 500, other_account_id: 'c', category: null, payee: null, memo: null,
    exit_price_e6: null, open_date: null,
  });
  const sell = logic.buildInvestInput(fields({ action: 'Sell', commission: '5', price: '100' }), editorCtx());
  assert.equal(sell.input.amount, 99500);
  assert.equal(sell.input.price_e6, 100000000);
  // A sale of a name that matches no security, or of one the account does not hold, is refused
  // and names what the account holds; a short sale stays possible.
  for (const [name, action, security, held, refusal] of [
    ['a half-typed name', 'Sell', 'Acm', 10 * SHARE, 'No Acm held in this account on that date'],
    ['a name the ledger does not know', 'Sell', 'Nothing Inc', null, 'No Nothing Inc held in this account on that date'],
    ['a known security not held', 'Sell', 'ACME', 0, 'No ACME held in this account on that date'],
    ['held', 'Sell', 'ACME', 10 * SHARE, undefined],
    ['held not yet known', 'Sell', 'acme corp', null, undefined],
    ['a short sale', 'ShtSell', 'Acm', null, undefined],
  ]) {
    const built = logic.buildInvestInput(fields({ action, security, price: '100' }), editorCtx({ held }));
    assert.equal(built.refusal, refusal, name);
  }
  const split = logic.buildInvestInput(fields({ action: 'StkSplit', ratioNew: '3', ratioOld: '1', amount: '' }), editorCtx({ held: 10 * SHARE }));
  assert.equal(split.input.quantity_e8, 20 * SHARE);
  assert.equal(split.input.memo, '3 for 1 split');
  assert.equal(split.input.amount, 0);
  // A stored split keeps its memo (or its lack of one), and the change it was stored with while
  // its ratio gives that change within the millionth a file's split is rounded to.
  const resplit = (ratioNew, ratioOld) =>
    logic.buildInvestInput(fields({ action: 'StkSplit', ratioNew, ratioOld, amount: '' }), editorCtx({ id: 't1', held: 7.75 * SHARE, storedSplit: -516666700 })).input;
  assert.deepEqual([resplit('1', '3').quantity_e8, resplit('1', '3').memo], [-516666700, null]);
  assert.equal(resplit('1', '2').quantity_e8, -387500000);
  const fut = logic.buildInvestInput(
    fields({ action: 'FutTrade', security: 'MESM5', shares: '2', side: 'short', entry: '5000.25', exit: '4990', perContract: '1.25', amount: '' }),
    editorCtx(),
  );
  assert.equal(fut.input.quantity_e8, -2 * SHARE);
  assert.equal(fut.input.commission, 250);
  assert.equal(fut.input.price_e6, 5000250000);
  assert.equal(fut.input.exit_price_e6, 4990000000);
});

test('the editor refuses what cannot be saved, with its texts', () => {
  const cases = [
    [fields({ date: null }), {}, 'Date should look like 9/2/26'],
    [fields({ action: 'StkSplit', ratioNew: 'x', ratioOld: '1' }), {}, 'Enter the split as new shares for old, like 2 for 1 or 1 for 50'],
    [fields({ action: 'StkSplit', ratioNew: '2', ratioOld: '1' }), { held: 0 }, 'No ACME held in this account on that date'],
    [fields({ action: 'StkSplit', security: '', ratioNew: '2', ratioOld: '1' }), { held: 0 }, 'No shares held in this account on that date'],
    [fields({ action: 'StkSplit', ratioNew: '2', ratioOld: '2' }), { held: SHARE }, 'That ratio changes nothing'],
    [fields({ action: 'Expire', security: 'ACME' }), {}, '"ACME" is not an option symbol (like AAPL250117C00200000)'],
    [fields({ action: 'Expire', security: '' }), {}, '"This" is not an option symbol (like AAPL250117C00200000)'],
    [fields({ action: 'FutTrade', shares: '' }), {}, 'Enter the number of contracts'],
    [fields({ shares: '' }), {}, 'Enter the number of shares'],
    [fields({ action: 'FutTrade', security: '', shares: '1' }), {}, 'Name the contract by its symbol, like ESH5 or MESM5'],
    [fields({ action: 'FutTrade', security: 'XXH5', shares: '1' }), {}, 'No contract size known for "XXH5": name it by its symbol (ESH5, MESM5, CLF5)'],
    [fields({ action: 'FutTrade', security: 'ESH5', shares: '1' }), {}, 'Enter the entry price'],
    [fields({ action: 'FutTrade', security: 'ESH5', shares: '1', entry: '1', exit: 'abc' }), {}, 'Exit price is not a number'],
    [fields({ action: 'FutTrade', security: 'ESH5', shares: '1', entry: '1', openDate: null }), {}, 'Open date should look like 9/2/26'],
    [fields({ action: 'FutTrade', security: 'ESH5', shares: '1', entry: '1', perContract: 'x' }), {}, 'Commission per contract is not a number'],
    [fields({ action: 'FutFill', security: '', shares: '1' }), {}, 'Name the contract, like MESM5'],
    [fields({ amount: '12x' }), {}, 'Cost of shares is not a valid amount'],
    [fields({ amount: '' }), {}, 'Enter the price or the cost. Shares received for nothing are Shares in.'],
    [fields({ action: 'Sell', amount: '' }), {}, 'Enter the price or the proceeds. Shares that went for nothing are Shares out.'],
    [fields({ commission: 'abc' }), {}, 'Commission is not a valid amount'],
    [fields({ other: '[Savings]' }), {}, 'No account named "Savings"'],
  ];
  for (const [f, c, refusal] of cases) {
    assert.deepEqual(logic.buildInvestInput(f, editorCtx(c)), { refusal }, refusal);
  }
  // A blank amount on an edit is no refusal: the amount goes as 0.
  assert.equal(logic.buildInvestInput(fields({ amount: '' }), editorCtx({ id: 't1' })).input.amount, 0);
});

test('the merge field names another security by entry or by name', () => {
  const others = [
    { id: '1', name: 'Acme Corp', symbol: 'ACME', kind: null },
    { id: '2', name: 'Widget', symbol: null, kind: null },
  ];
  assert.deepEqual(logic.securityChoices(others), ['Acme Corp (ACME)', 'Widget']);
  const cases = [
    ['Acme Corp (ACME)', '1'],
    [' acme corp ', '1'],
    ['widget', '2'],
    ['ACME', null],
    ['', null],
  ];
  for (const [typed, id] of cases) assert.equal(logic.mergeTarget(typed, others)?.id ?? null, id, typed);
  assert.equal(
    logic.mergeText('Old', 'New'),
    'Fold "Old" into "New"?\n\nEvery transaction and price of "Old" moves to "New", and "Old" is removed. Reports and holdings will show them as one security.',
  );
});

test('cash actions go to the line editor unless the entry holds shares, keeping a stored entry without action as it was', () => {
  const posting = (fields) => ({ account_id: 'b', account_name: 'Brokerage', account_kind: 'brokerage', amount: -500, status: '', ...fields });
  const cashOnly = { action: null, postings: [posting({}), posting({ account_id: 'c', account_name: 'Checking', account_kind: 'checking', amount: 500 })] };
  const withSecurity = { action: 'Div', postings: [posting({ security_id: 's1', security_name: 'ACME' })] };
  const withQuantity = { action: 'XIn', postings: [posting({ quantity_e8: 0 })] };
  const cases = [
    // action, stored entry, line editor?
    ['IntInc', null, true],
    ['XIn', null, true],
    ['WithdrwX', null, true],
    ['Cash', cashOnly, true],
    ['MargInt', withSecurity, false],
    ['XIn', withQuantity, false],
    ['Buy', null, false],
    ['Div', null, false],
    ['ReinvDiv', cashOnly, false],
  ];
  for (const [action, stored, line] of cases) {
    assert.equal(logic.usesLineEditor(action, stored), line, `${action} ${JSON.stringify(stored?.postings.map((p) => p.security_id ?? p.quantity_e8 ?? '-'))}`);
  }
  assert.equal(logic.holdsShares(null), false);
  // An income or expense whose cash came to this account from another is typed there too, under
  // its own word: the dialog's other account cannot name the account it is opened in.
  const received = (action) => ({ action, postings: [posting({ account_id: 'i', account_name: 'Dividend Income', account_kind: 'income' }), posting({ amount: 500 })] });
  for (const [action, stored, line] of [
    ['Div', received('DivX'), true],
    ['CGShort', received('CGShortX'), true],
    ['CGLong', received('CGShortX'), false],
    ['Div', received('Div'), false],
    ['Div', { ...withSecurity, action: 'DivX' }, false],
  ]) {
    assert.equal(logic.usesLineEditor(action, stored), line, `${action} of ${stored.action}`);
  }

  // The action handed over: none while the entry's own stays chosen (it keeps its word, or its
  // lack of one), else the chosen one; a new entry's always.
  assert.equal(logic.lineEditorAction(cashOnly, 'XOut', 'XOut'), undefined);
  assert.equal(logic.lineEditorAction(cashOnly, 'XOut', 'MargInt'), 'MargInt');
  assert.equal(logic.lineEditorAction({ action: 'XOut' }, 'XOut', 'XOut'), undefined);
  assert.equal(logic.lineEditorAction({ action: 'MiscExpX' }, 'MiscExp', 'MiscExp'), undefined);
  assert.equal(logic.lineEditorAction({ action: 'MiscExpX' }, 'MiscExp', 'MargInt'), 'MargInt');
  assert.equal(logic.lineEditorAction(null, 'IntInc', 'IntInc'), 'IntInc');
});

test('an entry stored without an action opens on the word the register derives for it', () => {
  const own = (amount) => ({ account_id: 'b', account_name: 'Brokerage', account_kind: 'brokerage', amount, status: '' });
  const other = (kind, amount) => ({ account_id: 'o', account_name: 'Other', account_kind: kind, amount, status: '' });
  const cases = [
    // postings, opening action
    [[own(500), other('checking', -500)], 'XIn'],
    [[own(-500), other('checking', 500)], 'XOut'],
    [[own(300), other('income', -300)], 'MiscInc'],
    [[own(-300), other('expense', 300)], 'MiscExp'],
    // shares come in for cash, go out for cash, come or go alone, or come in at a value
    [[{ ...own(1000), quantity_e8: 100000000, security_name: 'ACME' }, own(-1000)], 'Buy'],
    [[{ ...own(-4400), quantity_e8: -200000000, security_name: 'SIGMA' }, own(4400)], 'Sell'],
    [[{ ...own(-1000), quantity_e8: 100000000, security_name: 'ACME' }, other('checking', 1000)], 'ShrsIn'],
    [[{ ...own(-2200), quantity_e8: -100000000, security_name: 'SIGMA' }, other('checking', 2200)], 'ShrsOut'],
    [[{ ...own(500), quantity_e8: 25000000, security_name: 'SIGMA' }, other('income', -500)], 'ReinvDiv'],
  ];
  for (const [postings, action] of cases) {
    const stored = { date: '2024-03-01', payee: null, memo: null, action: null, postings };
    assert.equal(logic.fieldsFromStored(stored, 'b', 2).action, action, action);
  }
  const stored = { date: '2024-03-01', payee: null, memo: null, action: 'Div', postings: [own(10), other('income', -10)] };
  assert.equal(logic.fieldsFromStored(stored, 'b', 2).action, 'Div');
});

test('an option is read in words, with a date, or compact, as the ledger reads it', () => {
  const cases = [
    // text, expected underlying/put/strike/expiry or null
    ["XYD JAN 17 '27 $10 CALL", ['XYD', false, 10, '2027-01-17']],
    ['aapl jan 17 25 150.5 put', ['AAPL', true, 150.5, '2025-01-17']],
    ['AAPL 01/17/2025 150 C', ['AAPL', false, 150, '2025-01-17']],
    ['AAPL 17JAN25 150 P', ['AAPL', true, 150, '2025-01-17']],
    ['AAPL250117C00200000', ['AAPL', false, 200, '2025-01-17']],
    ['-SPY 250117 P 450.5', ['SPY', true, 450.5, '2025-01-17']],
    ["XYD FEB 30 '27 $10 CALL", null],
    ["XYD JAN 17 '27 $0 CALL", null],
    ['AAPL 17JAN25 150 X', null],
    ['1AAPL250117C00200000', null],
    ['ACME', null],
  ];
  for (const [text, expected] of cases) {
    const got = logic.readOptionContract(text);
    assert.deepEqual(got && [got.underlying, got.put, got.strike, got.expiry], expected, text);
  }
  // The editor takes a worded option for Expire, and multiplies its price by the contract size.
  const worded = fields({ action: 'Expire', security: "XYD JAN 17 '27 $10 CALL", shares: '' });
  assert.equal(logic.buildInvestInput(worded, editorCtx({})).input.security, "XYD JAN 17 '27 $10 CALL");
  assert.ok(logic.namesAnOption('xyd', [{ name: "XYD JAN 17 '27 $10 CALL", symbol: 'XYD' }]));
  assert.ok(!logic.namesAnOption('ACME', [{ name: 'ACME', symbol: null }]));
});

test('a stored split reads back as the small ratio whose change gives the same shares', () => {
  const cases = [
    // before, after (shares), ratio
    [100, 200, [2, 1]],
    [11.6, 23.2, [2, 1]],
    [100, 150, [3, 2]],
    [150, 3, [1, 50]],
    [9, 3, [1, 3]],
    [100, 100.123, null],
    // A split read from a file: 7.75 shares by 1 for 3 are stored to the millionth.
    [7.75, 2.583333, [1, 3]],
  ];
  for (const [before, after, ratio] of cases) {
    const got = logic.splitRatio(Math.round(before * SHARE), Math.round(after * SHARE));
    assert.deepEqual(got && [got.newShares, got.oldShares], ratio, `${before} -> ${after}`);
  }
});

test('a stored trade opens with the figures it holds', () => {
  const own = (amount, extra = {}) => ({ account_id: 'b', account_name: 'Brokerage', account_kind: 'brokerage', amount, status: '', ...extra });
  const cat = (name, kind, amount) => ({ account_id: name, account_name: name, account_kind: kind, amount, status: '' });
  const commission = (amount) => cat('Commissions', 'expense', amount);
  const stored = (action, postings, memo = null) => ({ date: '2024-03-01', payee: null, memo, action, postings });
  const pick = (f, keys) => Object.fromEntries(keys.map((k) => [k, f[k]]));
  const cases = [
    // name, stored entry, fields expected
    [
      'a Buy shows the shares cost without the commission',
      stored('Buy', [own(100000, { quantity_e8: 10 * SHARE, price_e6: 100e6, security_name: 'ACME' }), commission(500), own(-100500)]),
      { action: 'Buy', shares: '10', amount: '1000', commission: '5' },
    ],
    [
      'a Sell shows the proceeds before the commission',
      stored('Sell', [own(-100000, { quantity_e8: -10 * SHARE, price_e6: 100e6, security_name: 'ACME' }), commission(500), own(99500)]),
      { action: 'Sell', shares: '10', amount: '1000', commission: '5' },
    ],
    [
      'a commission in the older income category is the commission of a Buy',
      stored('Buy', [own(50000, { quantity_e8: 10 * SHARE, price_e6: 50e6, security_name: 'LEG' }), cat('Investment Income:Commissions', 'income', 495), own(-50495)]),
      { action: 'Buy', amount: '500', commission: '4.95', category: '' },
    ],
    [
      'and of a Sell, whatever the letter case of its name',
      stored('Sell', [own(-11000, { quantity_e8: -2 * SHARE, price_e6: 55e6, security_name: 'LEG' }), cat('Fees:commissions', 'expense', 495), own(10505)]),
      { action: 'Sell', amount: '110', commission: '4.95', category: '' },
    ],
    [
      'a Buy of shares at their commission stays a Buy',
      stored('Buy', [own(0, { quantity_e8: SHARE, price_e6: 1e6, security_name: 'ACME' }), commission(500), own(-500)]),
      { action: 'Buy', amount: '0', commission: '5' },
    ],
    [
      'a futures fill opens with its side, result and commission',
      stored('Sell', [
        own(0, { quantity_e8: -2 * SHARE, price_e6: 5000e6, security_name: 'ESH5' }),
        own(2376),
        cat('Investment Income:Futures', 'income', -2500),
        commission(124),
      ]),
      { action: 'FutFill', side: 'short', shares: '2', price: '5000', amount: '25', commission: '1.24', category: 'Investment Income:Futures' },
    ],
    [
      'a futures round trip opens with entry, exit, commission per contract and open date',
      stored(
        'FutTrade',
        [
          own(0, { quantity_e8: 2 * SHARE, price_e6: 45e6, security_name: 'ESH5' }),
          own(0, { quantity_e8: -2 * SHARE, price_e6: 46.25e6, security_name: 'ESH5' }),
          cat('Investment Income:Futures', 'income', -12500),
          own(12004),
          commission(496),
        ],
        '2 ESH5 long 45 → 46.25 (1.25 pts × 50), opened 1/3/24',
      ),
      { action: 'FutTrade', side: 'long', shares: '2', entry: '45', exit: '46.25', perContract: '2.48', openDate: '2024-01-03' },
    ],
    [
      'an assigned option opens as an exercise',
      stored('Assign', [own(50000, { quantity_e8: SHARE, price_e6: 0, security_name: 'AAPL250117C00200000' }), own(0)]),
      { action: 'Exercise', shares: '1' },
    ],
  ];
  for (const [name, entry, expected] of cases) {
    assert.deepEqual(pick(logic.fieldsFromStored(entry, 'b', 2), Object.keys(expected)), expected, name);
  }
});

test("the Total row's gain % leaves money-market funds out of the invested cost", () => {
  const holding = (kind, cost, value) => ({
    security: { id: kind ?? 'x', name: kind ?? 'x', symbol: null, kind },
    quantity_e8: SHARE,
    cost_basis: cost,
    market_value: value,
    multiplier: null,
    unrealized: null,
    realized_gain: 0,
    cost_sold: 0,
  });
  assert.equal(logic.totalGainPercent([holding('Stock', 1000, 1100), holding(' money market ', 9000, 9000)]), '10.0%');
  assert.equal(logic.totalGainPercent([holding(null, 1000, 900)]), '-10.0%');
  assert.equal(logic.totalGainPercent([holding('Money Market', 1000, 1000)]), '');
});

test('income and expense booked back open with their negative amount', () => {
  const own = (amount, extra = {}) => ({ account_id: 'b', account_name: 'Brokerage', account_kind: 'brokerage', amount, status: '', ...extra });
  const cat = (name, kind, amount) => ({ account_id: name, account_name: name, account_kind: kind, amount, status: '' });
  const other = (amount) => ({ account_id: 'b2', account_name: 'Second', account_kind: 'brokerage', amount, status: '' });
  const stored = (action, postings) => ({ date: '2024-03-01', payee: null, memo: null, action, postings });
  const cases = [
    // name, stored entry, amount shown
    ['a dividend booked back', stored('Div', [cat('Dividend Income', 'income', 1500), own(-1500, { security_id: 's', security_name: 'ACME' })]), '-15'],
    ['a dividend without a security', stored('Div', [cat('Dividend Income', 'income', 300), own(-300)]), '-3'],
    ['a dividend to another account', stored('DivX', [cat('Dividend Income', 'income', 300), other(-300)]), '-3'],
    ['accrued interest paid', stored('IntInc', [cat('Interest Income', 'income', 2345), own(-2345, { security_id: 's' })]), '-23.45'],
    ['a dividend as paid', stored('Div', [cat('Dividend Income', 'income', -1234), own(1234)]), '12.34'],
    ['an expense refunded', stored('MiscExp', [cat('Fees', 'expense', -250), own(250)]), '-2.5'],
    ['a transfer is by its size', stored('XOut', [own(-5000), cat('Opening Balances', 'equity', 5000)]), '50'],
  ];
  for (const [name, entry, amount] of cases) assert.equal(logic.fieldsFromStored(entry, 'b', 2).amount, amount, name);
});

test('an entry is edited in the account it was entered in', () => {
  const p = (account_id, amount, quantity_e8) => ({ account_id, account_name: account_id, account_kind: 'brokerage', amount, status: '', quantity_e8 });
  const stored = (action, postings) => ({ action, postings });
  const cases = [
    // name, stored entry, register opened, account edited in
    ['shares in, from the receiving side', stored('ShrsIn', [p('b', 40000, 10 * SHARE), p('b2', -40000, -10 * SHARE)]), 'b', 'b'],
    ['shares in, from the giving side', stored('ShrsIn', [p('b', 40000, 10 * SHARE), p('b2', -40000, -10 * SHARE)]), 'b2', 'b'],
    ['shares out, from the receiving side', stored('ShrsOut', [p('b', -16000, -4 * SHARE), p('b2', 16000, 4 * SHARE)]), 'b2', 'b'],
    ['a purchase, from the paying account', stored('BuyX', [p('b', 20000, 2 * SHARE), p('b2', -20000)]), 'b2', 'b'],
    ['a cash move stays where it is opened', stored('XIn', [p('b', 5000), p('b2', -5000)]), 'b2', 'b2'],
    ['shares from outside stay where they are opened', stored('ShrsIn', [p('b', 400, SHARE), p('eq', -400)]), 'b', 'b'],
  ];
  for (const [name, entry, opened, expected] of cases) assert.equal(logic.entryAccountOf(entry, opened), expected, name);
});

test('figures are written as plain decimals the fields read back', () => {
  const cases = [
    // number, places, text
    [5e-7, 8, '0.0000005'],
    [100, 8, '100'],
    [1.5, 6, '1.5'],
    [-0.000001, 2, '0'],
    [-15, 2, '-15'],
    [20000, 6, '20000'],
  ];
  for (const [n, places, text] of cases) {
    assert.equal(logic.decimalText(n, places), text, String(n));
    assert.equal(logic.readNumber(text), Number(text), text);
  }
  // A stored tiny quantity opens as a decimal.
  const tiny = { date: '2024-03-01', payee: null, memo: null, action: 'Buy', postings: [
    { account_id: 'b', account_name: 'Brokerage', account_kind: 'brokerage', amount: 1, status: '', quantity_e8: 50, price_e6: 20000e6, security_name: 'ACME' },
    { account_id: 'b', account_name: 'Brokerage', account_kind: 'brokerage', amount: -1, status: '' },
  ] };
  assert.equal(logic.fieldsFromStored(tiny, 'b', 2).shares, '0.0000005');
});
