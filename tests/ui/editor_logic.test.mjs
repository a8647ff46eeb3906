// The transaction editor's pure parts under Node's runner: the home currency it assumes,
// conversions at a booked rate and at a rate of the day, each split line's home value, the
// postings of a split whose lines are in several currencies, the rate text, the first word the
// whole payee list is asked for, and the boxes' first values for a stored entry. The modules are
// bundled with esbuild first.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { before, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let fx;
let entryMod;
let saveMod;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const dir = tempDir('tessary-editor-logic-');
  const out = join(dir.path, 'foreign.mjs');
  await build({ entryPoints: [join(uiDir, 'src/editor/foreign.ts')], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
  fx = await import(pathToFileURL(out).href);
  const entryOut = join(dir.path, 'entry.mjs');
  await build({ entryPoints: [join(uiDir, 'src/editor/entry.ts')], outfile: entryOut, bundle: true, format: 'esm', logLevel: 'warning' });
  entryMod = await import(pathToFileURL(entryOut).href);
  const saveOut = join(dir.path, 'save.mjs');
  await build({ entryPoints: [join(uiDir, 'src/editor/save.ts')], outfile: saveOut, bundle: true, format: 'esm', logLevel: 'warning' });
  saveMod = await import(pathToFileURL(saveOut).href);
  dir.remove();
});

/** Entry facts for valuing lines: a USD ledger, EUR at 0.92 and JPY at 150 per dollar. */
function entry(fields = {}) {
  const rates = { USD: 1, EUR: 0.92, JPY: 150, ...(fields.rates ?? {}) };
  const digits = { USD: 2, EUR: 2, JPY: 0 };
  return {
    currency: 'USD',
    digits: 2,
    home: 'USD',
    homeDigits: 2,
    booked: null,
    digitsOf: (code) => digits[code] ?? 2,
    dayRate: (code) => rates[code] ?? null,
    ...fields,
  };
}

test('the home currency is the first stored posting without a home amount, else the ledger\'s', () => {
  const cases = [
    ['new entry', null, 'ILS', 'ILS'],
    ['first posting foreign', [{ currency: 'EUR', amount: -100, home_amount: -109 }, { currency: 'USD', amount: 109, home_amount: null }], 'ILS', 'USD'],
    ['every posting has one', [{ currency: 'EUR', amount: -100, home_amount: -109 }, { currency: 'GBP', amount: 80, home_amount: 109 }], 'ILS', 'ILS'],
  ];
  for (const [name, stored, ledger, expected] of cases) assert.equal(fx.editorHomeCurrency(stored, ledger), expected, name);
});

test('the booked rate needs a home amount and a non-zero amount', () => {
  assert.deepEqual(fx.bookedRate({ amount: -10000, home_amount: -10870, currency: 'EUR' }), { amount: -10000, home: -10870 });
  assert.equal(fx.bookedRate({ amount: 0, home_amount: 0, currency: 'EUR' }), null);
  assert.equal(fx.bookedRate({ amount: -10000, home_amount: null, currency: 'EUR' }), null);
  assert.equal(fx.bookedRate(undefined), null);
});

test('conversions round half away from zero like the ledger\'s own', () => {
  const cases = [
    // amount, rate, from digits, home digits, home minor units or null
    [10000, 0.92, 2, 2, 10870], // 10000 euro cents -> 10869.57 dollar cents
    [-10000, 0.92, 2, 2, -10870],
    [15000, 150, 0, 2, 10000], // 15000 yen -> 100.00 dollars
    [1, 2, 2, 2, 1], // a half cent rounds away from zero
    [-1, 2, 2, 2, -1],
    [12345, 1, 2, 0, 123], // to a currency without decimals
    [100, null, 2, 2, null],
    [100, 0, 2, 2, null],
    [100, Number.NaN, 2, 2, null],
  ];
  for (const [amount, rate, from, home, expected] of cases) {
    assert.equal(fx.atDayRate(amount, rate, from, home), expected, `${amount} at ${rate}`);
  }
  assert.equal(fx.atBookedRate(-5000, { amount: -10000, home: -10870 }), -5435);
  assert.equal(fx.atBookedRate(3, { amount: 2, home: 1 }), 2); // 1.5 -> 2
  assert.equal(fx.atBookedRate(-3, { amount: 2, home: 1 }), -2);
  // Beyond double precision the integer arithmetic stays exact.
  assert.equal(fx.scaleRounded(9007199254740991, 3, 3), 9007199254740991);
});

test('a home figure goes back into a line\'s currency by the same rates', () => {
  const eurBooked = entry({ currency: 'EUR', booked: { amount: -9200, home: -10500 } });
  const cases = [
    // name, home figure, currency, entry, figure in that currency or null
    ['home currency as is', 5000, 'USD', entry(), 5000],
    ['account currency at the booked rate', 10500, 'EUR', eurBooked, 9200],
    ['account currency at the rate of the day', 10000, 'EUR', entry({ currency: 'EUR' }), 9200],
    ['another currency at its rate of the day', 10000, 'JPY', entry(), 15000],
    ['no rate', 10000, 'GBP', entry(), null],
  ];
  for (const [name, home, currency, facts, expected] of cases) assert.equal(fx.homeInCurrency(home, currency, facts), expected, name);
  // Back and forth at a rate of the day lands on the same figure.
  assert.equal(fx.atDayRate(fx.fromHomeAtDayRate(12345, 0.92, 2, 2), 0.92, 2, 2), 12345);
});

test('each split line gets its home value by the first rule that applies', () => {
  const eurAccount = entry({ currency: 'EUR', booked: { amount: -10000, home: -11000 } });
  const cases = [
    // name, line, entry, expected home value (sign of the posting, -f)
    ['home-currency line is its own figure', { f: -2500, currency: 'USD', category: true, loaded: null }, eurAccount, 2500],
    [
      'loaded transfer line keeps its home amount while unchanged',
      { f: 5000, currency: 'EUR', category: false, loaded: { amount: -5000, home_amount: -5600, entered_amount: null } },
      eurAccount,
      -5600,
    ],
    [
      'loaded transfer line scales its home amount with its figure',
      { f: 2500, currency: 'EUR', category: false, loaded: { amount: -5000, home_amount: -5600, entered_amount: null } },
      eurAccount,
      -2800,
    ],
    [
      'loaded category line with an unchanged entered figure keeps its stored amount',
      { f: 3000, currency: 'EUR', category: true, loaded: { amount: -3333, home_amount: null, entered_amount: -3000 } },
      eurAccount,
      -3333,
    ],
    [
      'a changed category line converts at the booked rate',
      { f: 1000, currency: 'EUR', category: true, loaded: { amount: -3333, home_amount: null, entered_amount: -3000 } },
      eurAccount,
      -1100,
    ],
    ['line in the account currency without a booked rate uses the rate of the day', { f: 9200, currency: 'EUR', category: true, loaded: null }, entry({ currency: 'EUR' }), -10000],
    ['line in a third currency uses its own rate of the day', { f: 15000, currency: 'JPY', category: false, loaded: null }, entry(), -10000],
    ['no rate, no home value', { f: 100, currency: 'GBP', category: false, loaded: null }, entry(), null],
  ];
  for (const [name, line, facts, expected] of cases) assert.equal(fx.lineHomeValue(line, facts), expected, name);
});

test('the entry\'s own home value', () => {
  assert.equal(fx.entryHomeValue(-5000, entry()), -5000);
  assert.equal(fx.entryHomeValue(-5000, entry({ currency: 'EUR', booked: { amount: -10000, home: -11000 } })), -5500);
  assert.equal(fx.entryHomeValue(-9200, entry({ currency: 'EUR' })), -10000);
  assert.equal(fx.entryHomeValue(-9200, entry({ currency: 'EUR', rates: { EUR: null } })), null);
});

const checkingUsd = { accountId: 'chk', currency: 'USD', q: -20000, digits: 2, symbol: '$', home: 'USD', homeDigits: 2 };
const walletEur = { accountId: 'eur', currency: 'EUR', q: -9200, digits: 2, symbol: '€', home: 'USD', homeDigits: 2 };

test('a split in one currency is checked against the entry in its own figures', () => {
  const lines = [
    { accountId: 'food', category: true, currency: 'USD', f: -3000, home: 3000, memo: null },
    { accountId: 'home', category: true, currency: 'USD', f: -1500, home: 1500, memo: 'bulbs' },
  ];
  assert.deepEqual(fx.splitPostings({ ...checkingUsd, q: -4500 }, lines), {
    postings: [
      { account_id: 'chk', amount: -4500, memo: null, class: null },
      { account_id: 'food', amount: 3000, memo: null, class: null },
      { account_id: 'home', amount: 1500, memo: 'bulbs', class: null },
    ],
  });
  assert.deepEqual(fx.splitPostings(checkingUsd, lines), { error: 'Split lines total -45.00 but the transaction is -200.00' });
  // A foreign account writes its symbol and gives category lines their entered figure.
  const eurLines = [{ accountId: 'food', category: true, currency: 'EUR', f: -4600, home: 5000, memo: null }];
  assert.deepEqual(fx.splitPostings(walletEur, eurLines), { error: 'Split lines total €-46.00 but the transaction is €-92.00' });
  assert.deepEqual(fx.splitPostings({ ...walletEur, q: -4600 }, eurLines).postings[1], {
    account_id: 'food',
    amount: 4600,
    memo: null,
    class: null,
    entered_amount: 4600,
    entered_currency: 'EUR',
  });
});

test('a home-currency account with a line to a euro account books the line\'s home amount', () => {
  // Pay 200.00: 100.00 of groceries and 92.00 euros (worth 100.00) to the euro account.
  const lines = [
    { accountId: 'food', category: true, currency: 'USD', f: -10000, home: 10000, memo: null },
    { accountId: 'eur', category: false, currency: 'EUR', f: -9200, home: 10000, memo: null },
  ];
  assert.deepEqual(fx.splitPostings(checkingUsd, lines), {
    postings: [
      { account_id: 'chk', amount: -20000, memo: null, class: null },
      { account_id: 'food', amount: 10000, memo: null, class: null, home_amount: null },
      { account_id: 'eur', amount: 9200, memo: null, class: null, home_amount: 10000 },
    ],
  });
  const short = [lines[0], { ...lines[1], f: -4600, home: 5000 }];
  assert.deepEqual(fx.splitPostings(checkingUsd, short), { error: 'Split lines are worth -150.00 but the transaction is -200.00' });
  // Without a home value for every line the ledger's own balance check decides.
  const unvalued = [lines[0], { ...lines[1], home: null }];
  assert.equal(fx.splitPostings(checkingUsd, unvalued).postings[2].home_amount, null);
});

test('a foreign account with a line in the home currency gets the balancing home amount', () => {
  // Spend 92.00 euros: a 50.00-dollar line to checking and 46.00 euros of groceries worth 55.00.
  const lines = [
    { accountId: 'chk', category: false, currency: 'USD', f: -5000, home: 5000, memo: null },
    { accountId: 'food', category: true, currency: 'EUR', f: -4600, home: 5500, memo: 'market' },
  ];
  assert.deepEqual(fx.splitPostings(walletEur, lines), {
    postings: [
      { account_id: 'eur', amount: -9200, memo: null, class: null, home_amount: -10500 },
      { account_id: 'chk', amount: 5000, memo: null, class: null, home_amount: null },
      { account_id: 'food', amount: 5500, memo: 'market', class: null, entered_amount: 4600, entered_currency: 'EUR' },
    ],
  });
  // A category line without a home value carries its entered figure; the account gets none.
  const unvalued = [lines[0], { ...lines[1], home: null }];
  const built = fx.splitPostings(walletEur, unvalued).postings;
  assert.equal(built[2].amount, 4600);
  assert.equal(built[0].home_amount, undefined);
});

test('the split panel\'s rate and comparison texts', () => {
  assert.equal(fx.rateText('€', -9200, 2, 'USD', 0.92, 'EUR'), '€92.00 at 1 USD = 0.9200 EUR');
  assert.equal(fx.rateText('¥', 15000, 0, 'USD', 150, 'JPY'), '¥15000 at 1 USD = 150.0000 JPY');
  assert.equal(fx.bookedUnitsPerHome({ amount: -9200, home: -10000 }, 2, 2), 0.92);
  assert.equal(fx.bookedUnitsPerHome({ amount: 15000, home: 10000 }, 0, 2), 150);
  assert.equal(fx.beforeText(-9800, -10000, 2), '(2.00 less than before)');
  assert.equal(fx.beforeText(10350, 10000, 2), '(3.50 more than before)');
  assert.equal(fx.beforeText(-10000, -10000, 2), null);
});

test('the whole payee list is asked for the first word of the text', () => {
  const cases = [
    ['  Joe\'s Diner  ', "Joe's"],
    ['Café Rio', 'Café'],
    ['7-Eleven', '7'],
    ['--odd name', '--odd name'], // no leading word: the whole trimmed text
    ['   ', ''],
    ['', ''],
  ];
  for (const [text, expected] of cases) assert.equal(fx.firstWord(text), expected, JSON.stringify(text));
});

// ---------------------------------------------------------------- stored entries

const account = (id, name, kind, currency, minor_units = 2) => ({ id, name, kind, currency, minor_units, symbol: '' });
const accounts = [account('chk', 'Checking', 'checking', 'USD'), account('eur', 'Euro Wallet', 'cash', 'EUR'), account('yen', 'Yen Cash', 'cash', 'JPY', 0)];
let seq = 0;
const posting = (account_id, account_name, account_kind, currency, amount, more = {}) => ({
  id: `p${seq++}`,
  account_id,
  account_name,
  account_kind,
  currency,
  amount,
  home_amount: null,
  memo: null,
  status: 'None',
  class: null,
  seq: 0,
  entered_amount: null,
  entered_currency: null,
  ...more,
});
const stored = (postings, more = {}) => ({
  id: 't1',
  date: '2026-03-10',
  num: null,
  payee: 'Shop',
  memo: null,
  action: null,
  postings: postings.map((p, i) => ({ ...p, seq: i })),
  ...more,
});
const shown = (v) => [v.category, v.payment, v.deposit, v.lines.map((l) => [l.category, l.amount])];

test('a stored entry\'s first values', () => {
  const cases = [
    [
      'one category',
      stored([posting('chk', 'Checking', 'checking', 'USD', -4510), posting('g', 'Food:Groceries', 'expense', 'USD', 4510)]),
      accounts[0],
      ['Food:Groceries', '45.10', '', []],
    ],
    [
      'a transfer into the account',
      stored([posting('chk', 'Checking', 'checking', 'USD', 20000), posting('eq', 'Opening Balances', 'equity', 'USD', -20000)]),
      accounts[0],
      ['Opening Balances', '', '200.00', []],
    ],
    [
      'a split: each line in its own currency, a category line by its entered figure',
      stored([
        posting('eur', 'Euro Wallet', 'cash', 'EUR', -9200, { home_amount: -10500 }),
        posting('chk', 'Checking', 'checking', 'USD', 5000),
        posting('g', 'Groceries', 'expense', 'USD', 5500, { entered_amount: 4600, entered_currency: 'EUR' }),
      ]),
      accounts[1],
      ['--Split--', '92.00', '', [['[Checking]', '50.00'], ['Groceries', '46.00']]],
    ],
    [
      'a lone transfer to another currency is a split of one line',
      stored([posting('eur', 'Euro Wallet', 'cash', 'EUR', -4600, { home_amount: -5000 }), posting('yen', 'Yen Cash', 'cash', 'JPY', 7500)]),
      accounts[1],
      ['--Split--', '46.00', '', [['[Yen Cash]', '7500']]],
    ],
  ];
  for (const [name, entry, own, expected] of cases) {
    assert.deepEqual(shown(entryMod.startingValues(entry, own, accounts, '2026-12-17')), expected, name);
  }
  const fresh = entryMod.startingValues(null, accounts[0], accounts, '2026-12-17');
  assert.deepEqual([fresh.date, ...shown(fresh)], ['12/17/26', '', '', '', []]);
  const full = entryMod.startingValues(stored([posting('chk', 'Checking', 'checking', 'USD', -100, { memo: 'own' }), posting('g', 'Groceries', 'expense', 'USD', 100)]), accounts[0], accounts, '2026-12-17');
  assert.deepEqual([full.date, full.payee, full.memo], ['3/10/26', 'Shop', 'own'], 'the posting\'s memo stands in for the transaction\'s');
});

test('a line of a split entered in another account is recognised as such', () => {
  const split = stored([
    posting('chk', 'Checking', 'checking', 'USD', -20000),
    posting('g', 'Groceries', 'expense', 'USD', 10000),
    posting('eur', 'Euro Wallet', 'cash', 'EUR', 9200, { home_amount: 10000 }),
  ]);
  assert.deepEqual(entryMod.linkedSplitOf(split, 'eur', accounts), { accountId: 'chk', name: 'Checking', lines: 2 });
  assert.equal(entryMod.linkedSplitOf(split, 'chk', accounts), null, 'the account it was entered in');
  const transfer = stored([posting('chk', 'Checking', 'checking', 'USD', -5000), posting('eur', 'Euro Wallet', 'cash', 'EUR', 4600)]);
  assert.equal(entryMod.linkedSplitOf(transfer, 'eur', accounts), null, 'one other posting is a plain transfer');
  const fromCategory = stored([posting('g', 'Groceries', 'expense', 'USD', 100), posting('eur', 'Euro Wallet', 'cash', 'EUR', -50), posting('chk', 'Checking', 'checking', 'USD', -50)]);
  assert.equal(entryMod.linkedSplitOf(fromCategory, 'eur', accounts), null, 'a first posting in a category');
  const shown2 = entryMod.startingValues(split, accounts[1], accounts, '2026-12-17');
  assert.deepEqual([shown2.category, shown2.deposit, shown2.lines], ['[Checking]', '92.00', []]);
});

// The line editor saving an entry it opened, with nothing typed: the request sends the entry back
// as it stands, whatever the order its postings were written in, the memos and classes the boxes
// do not show, the other side's kind of account, an entry of 0 or the century of its date. The
// resolver refuses every look-up: an untouched box needs none.
test('an untouched entry saved from the line editor goes back as it stands', async () => {
  const kept = (p) => ({ account_id: p.account_id, amount: p.amount, memo: p.memo, class: p.class });
  const cases = [
    // name, stored entry, register account, the txn's date and memo, the postings sent
    [
      'written with the other side first',
      stored([posting('g', 'Groceries', 'expense', 'USD', 4510), posting('chk', 'Checking', 'checking', 'USD', -4510)]),
      accounts[0],
      ['2026-03-10', null],
    ],
    [
      'the own posting holds the memo and the category line a class',
      stored([posting('chk', 'Checking', 'checking', 'USD', -4510, { memo: 'weekly' }), posting('g', 'Food', 'expense', 'USD', 4510, { class: 'Home' })]),
      accounts[0],
      ['2026-03-10', null],
    ],
    [
      'the other side is an equity account that is not the opening balances',
      stored([posting('chk', 'Checking', 'checking', 'USD', 0), posting('st', 'Shares Transferred', 'equity', 'USD', 0)]),
      accounts[0],
      ['2026-03-10', null],
    ],
    [
      'a split of 0 whose lines run both ways',
      stored([posting('chk', 'Checking', 'checking', 'USD', 0), posting('g', 'Groceries', 'expense', 'USD', 500, { memo: 'in' }), posting('r', 'Refunds', 'income', 'USD', -500)]),
      accounts[0],
      ['2026-03-10', null],
    ],
    [
      'dated before 1970, which the box writes with two digits',
      stored([posting('chk', 'Checking', 'checking', 'USD', -100), posting('g', 'Groceries', 'expense', 'USD', 100)], { date: '1965-07-01', memo: 'old' }),
      accounts[0],
      ['1965-07-01', 'old'],
    ],
  ];
  const refuse = async (text) => {
    throw `looked up ${text}`;
  };
  for (const [name, entry, own, [date, memo]] of cases) {
    const opened = entryMod.startingValues(entry, own, accounts, '2026-12-17');
    const facts = saveMod.entryCurrencies(own, accounts, [], 'USD', entry, () => null);
    const q = Number(opened.deposit || 0) * 100 - Number(opened.payment || 0) * 100;
    const built = await saveMod.buildLineSave(opened, {
      account: own,
      accounts,
      stored: entry,
      opened,
      home: 'USD',
      homeDigits: 2,
      figures: saveMod.lineFigures(opened.lines, q, own, accounts, facts),
      resolve: refuse,
    });
    const sent = JSON.parse(JSON.stringify(built.txn)); // as the command receives it
    assert.deepEqual([sent.date, sent.memo, sent.postings.map(kept)], [date, memo, entry.postings.map(kept)], name);
  }
});
