// Saving an entry unchanged never changes it. For every transaction of three ledgers (the demo
// ledger; one made by importing a QIF file with every investment action, the bank and card OFX
// files, the CSV files and the broker activity file of the fuzz seeds; one made by the commands
// with every action, negative amounts, both commission categories, phone entries, a scheduled
// entry and entries another program wrote without an action), and for every register that lists
// it, the page's own editor logic opens it as that register does, fills the fields from it and
// builds the save request; the request is sent to the program in page mode and the stored entry
// must come back exactly as it was. Each save is undone before the next open.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { PAGE_LINE, commandCaller, seedLedger, startProgram, tempDir, uiDir } from './support.mjs';

const seeds = join(dirname(fileURLToPath(import.meta.url)), '..', 'fuzz', 'corpus');

let page; // the bundled editor logic
let dir;

before(async () => {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  dir = tempDir('tessary-resave-');
  const entry = join(dir.path, 'editors.ts');
  const src = join(uiDir, 'src');
  writeFileSync(
    entry,
    [
      `export * as entry from ${JSON.stringify(join(src, 'editor/entry.ts'))};`,
      `export * as foreign from ${JSON.stringify(join(src, 'editor/foreign.ts'))};`,
      `export * as save from ${JSON.stringify(join(src, 'editor/save.ts'))};`,
      `export * as invest from ${JSON.stringify(join(src, 'invest/logic.ts'))};`,
      `export * as register from ${JSON.stringify(join(src, 'register/logic.ts'))};`,
    ].join('\n'),
  );
  const out = join(dir.path, 'editors.mjs');
  await build({ entryPoints: [entry], outfile: out, bundle: true, format: 'esm', logLevel: 'warning' });
  page = await import(pathToFileURL(out).href);
});

after(() => dir?.remove());

/** The program in page mode on `ledger`, and its command caller. */
async function serve(ledger) {
  const program = startProgram(['--serve', '--port', '0'], { HOME: dir.path, TESSARY_DB: ledger });
  const [, url] = await program.waitFor('stdout', PAGE_LINE);
  return { program, call: commandCaller(url) };
}

async function stop(program) {
  if (program.child.exitCode === null) {
    program.child.kill('SIGTERM');
    await program.exited;
  }
}

/** What an unchanged save must keep: the entry's own fields and every posting as stored, in order. */
function shapeOf(t) {
  return {
    date: t.date,
    num: t.num,
    payee: t.payee,
    memo: t.memo,
    action: t.action,
    postings: t.postings.map((p) => ({
      seq: p.seq,
      account: p.account_name,
      amount: p.amount,
      home_amount: p.home_amount,
      security: p.security_name,
      quantity_e8: p.quantity_e8,
      price_e6: p.price_e6,
      status: p.status,
      memo: p.memo,
      class: p.class,
      entered_amount: p.entered_amount,
      entered_currency: p.entered_currency,
    })),
  };
}

/** The first place where two shapes differ, as "path: before → after"; null when they agree. */
function firstDifference(a, b, path = '') {
  if (Object.is(a, b)) return null;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') {
    return `${path || 'value'}: ${JSON.stringify(a)} → ${JSON.stringify(b)}`;
  }
  if (Array.isArray(a) && a.length !== b.length) return `${path}: ${a.length} postings → ${b.length}`;
  for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
    const found = firstDifference(a[key], b[key], Array.isArray(a) ? `${path}[${key}]` : path ? `${path}.${key}` : key);
    if (found) return found;
  }
  return null;
}

/** Every page of a register command's rows. */
async function allRows(call, command, args, key) {
  const rows = [];
  for (let offset = 0; ; offset += 1000) {
    const answer = await call(command, { ...args, offset, limit: 1000 });
    rows.push(...answer[key]);
    if (rows.length >= answer.total || answer[key].length === 0) return rows;
  }
}

const INVESTMENT = new Set(['brokerage', 'retirement']);
const NOT_REGISTERS = new Set(['income', 'expense', 'equity']);

/**
 * The save request the register of `register` builds for `stored` when it is opened and saved
 * with nothing typed, as the register's editors do it; `tools` holds the ledger's lists.
 */
async function requestFor(call, stored, register, tools) {
  const { invest } = page;
  const digitsOf = (id) => tools.accounts.find((a) => a.id === id)?.minor_units ?? 2;
  const opening = invest.openStoredEntry(stored, register, digitsOf);
  if (opening.editor === 'line') {
    const account = tools.accounts.find((a) => a.id === opening.accountId);
    return { editor: 'line editor', request: await lineRequest(call, stored, account, opening.action, tools) };
  }
  const { reading } = opening;
  const fields = { ...reading.fields };
  const entryAccount = opening.entryAccountId;
  let held = null;
  if (fields.action === 'StkSplit' && fields.security.trim() !== '') {
    held = await call('shares_held', { accountId: entryAccount, security: fields.security.trim(), date: fields.date, exclude: stored.id });
    if (fields.ratioNew === '' && fields.ratioOld === '') Object.assign(fields, invest.openedSplitRatio(stored, entryAccount, held) ?? {});
  }
  const built = invest.investSaveRequest(fields, {
    id: stored.id,
    accountId: entryAccount,
    digits: digitsOf(entryAccount),
    held,
    accounts: tools.accounts.filter((a) => a.id !== entryAccount),
    securities: tools.securities,
    stored,
    reading,
  });
  const editor = `investment editor${reading.keeping.kind === 'rebook' ? '' : ` (${reading.keeping.kind})`}`;
  if ('refusal' in built) return { editor, refusal: built.refusal };
  return { editor, request: built.request };
}

/** The line editor's request for `stored` in `account`'s register, saved as it opens. */
async function lineRequest(call, stored, account, action, tools) {
  const { entry, foreign, save, register } = page;
  const home = foreign.editorHomeCurrency(stored.postings, tools.home);
  const initial = entry.startingValues(stored, account, tools.accounts, '2030-01-01');
  const q = register.entryAmount(initial.payment, initial.deposit, account.minor_units);
  const several = account.currency !== home || tools.accounts.some((a) => a.currency !== account.currency);
  const rates = {};
  const iso = register.readDateText(initial.date);
  if (several && iso) {
    for (const code of new Set([account.currency, ...tools.accounts.map((a) => a.currency)])) {
      if (code === home) continue;
      const rate = await call('rate_on', { currency: code, date: iso }).catch(() => null);
      rates[code] = typeof rate === 'number' && rate > 0 ? rate : null;
    }
  }
  const dayRate = (code) => (code === home ? 1 : (rates[code] ?? null));
  const facts = save.entryCurrencies(account, tools.accounts, several ? tools.currencies : [], home, stored, dayRate);
  const figures = save.lineFigures(initial.lines, q, account, tools.accounts, facts);
  const categories = [...tools.categories];
  const built = await save.buildLineSave(
    { ...initial },
    {
      account,
      accounts: tools.accounts,
      stored,
      opened: initial,
      home,
      homeDigits: facts.homeDigits,
      figures,
      action,
      resolve: (text, amount) => save.resolveCategory(text, amount, tools.accounts, categories, call),
    },
  );
  return { command: 'save_transaction', args: { txn: built.txn }, reconciledChange: built.reconciledChange };
}

/**
 * Walks every (register, transaction) pair of the ledger the program serves; returns the counts
 * and the failures, each naming the ledger, the transaction, the register and the first difference.
 */
async function resaveEveryEntry(name, call) {
  const status = await call('ledger_info');
  const tools = {
    home: status.home_currency,
    accounts: await call('accounts'),
    categories: await call('categories'),
    currencies: await call('currencies'),
    securities: await call('securities'),
  };
  const filter = { query: null, from: null, to: null, sort: 'date', desc: false, status: null };
  const opens = [];
  for (const account of tools.accounts) {
    if (NOT_REGISTERS.has(account.kind)) continue;
    const rows = INVESTMENT.has(account.kind)
      ? await allRows(call, 'invest_register', { accountId: account.id, sort: 'date', desc: false, filter: { from: null, to: null, query: null, status: null } }, 'rows')
      : await allRows(call, 'register', { accountId: account.id, filter }, 'rows');
    for (const id of new Set(rows.map((r) => r.transaction_id))) opens.push({ account, id });
  }
  const counts = { name, transactions: new Set(opens.map((o) => o.id)).size, opens: {}, differed: 0 };
  const failures = [];
  for (const { account, id } of opens) {
    const stored = await call('transaction', { id });
    const before = shapeOf(stored);
    const what = `${name}: ${id} (${stored.date} ${stored.action ?? 'no action'} ${stored.payee ?? ''}) from ${account.name} (${account.kind})`;
    let opened;
    try {
      opened = await requestFor(call, stored, account, tools);
    } catch (e) {
      opened = { editor: 'line editor', refusal: String(e) };
    }
    const kind = `${INVESTMENT.has(account.kind) ? 'investment' : account.kind} register, ${opened.editor}`;
    counts.opens[kind] = (counts.opens[kind] ?? 0) + 1;
    if (opened.refusal !== undefined) {
      counts.differed += 1;
      failures.push(`${what}, ${opened.editor}: the save is refused: ${opened.refusal}`);
      continue;
    }
    let saved = true;
    try {
      await call(opened.request.command, opened.request.args);
    } catch (e) {
      saved = false;
      counts.differed += 1;
      failures.push(`${what}, ${opened.editor}: ${e.message}`);
    }
    if (!saved) continue;
    const difference = firstDifference(before, shapeOf(await call('transaction', { id })));
    const asked = opened.request.reconciledChange ? 'it asks the reconciled question; ' : '';
    if (difference || asked) {
      counts.differed += 1;
      failures.push(`${what}, ${opened.editor}: ${asked}${difference ?? ''}`);
    }
    await call('undo');
    assert.equal(firstDifference(before, shapeOf(await call('transaction', { id }))), null, `${what}: the undo puts it back`);
  }
  return { counts, failures };
}

/** Reports the walk and fails with every difference found. */
function check({ counts, failures }) {
  console.log(`${counts.name}: ${counts.transactions} transactions walked; opens ${JSON.stringify(counts.opens)}; ${counts.differed} differed`);
  assert.equal(failures.length, 0, `${failures.length} saves changed their entry:\n${failures.join('\n')}`);
}

test('every entry of the demo ledger saved unchanged from every register stays as it was', async () => {
  const ledger = join(dir.path, 'demo.db');
  seedLedger(ledger, ['@demo']);
  const { program, call } = await serve(ledger);
  try {
    check(await resaveEveryEntry('demo', call));
  } finally {
    await stop(program);
  }
});

// One record of every investment action the QIF import reads, in both forms where it has an X
// form, with options, splits, a foreign-currency brokerage and the bank side of its transfers.
const QIF = [
  '!Account', 'NChecking', 'TBank', '^',
  '!Type:Bank',
  'D1/2/24', 'T-1000.00', 'PTo the brokerage', 'L[Brokerage]', 'CX', '^',
  'D1/3/24', 'T-45.10', 'PCorner Shop', 'MWeekly shop', 'LFood/Home', 'C*', '^',
  'D1/4/24', 'T-100.00', 'PSplit Shop', 'SFood', 'EGroceries', '$-60.00', 'SHousehold/Home', 'ECleaning', '$-40.00', '^',
  'D1/5/24', 'T2000.00', 'PPayroll', 'LSalary', '^',
  '!Account', 'NBrokerage Two', 'TInvst', '^',
  '!Type:Invst',
  'D1/2/24', 'NXIn', 'T5000.00', 'L[Checking]', '$5000.00', '^',
  '!Account', 'NEuro Brokerage', 'TInvst', '^',
  '!Type:Invst',
  'D1/2/24', 'NShrsIn', 'YEUROFUND', 'Q20', 'I10', 'T200.00', '^',
  'D1/3/24', 'NBuy', 'YEUROFUND', 'Q5', 'I10.50', 'T53.00', 'O0.50', '^',
  'D1/4/24', 'NDiv', 'YEUROFUND', 'T3.20', '^',
  'D1/5/24', 'NSell', 'YEUROFUND', 'Q2', 'I11', 'T21.50', 'O0.50', '^',
  '!Account', 'NBrokerage', 'TInvst', '^',
  '!Type:Invst',
  'D1/2/24', 'NXIn', 'T1000.00', 'L[Checking]', '$1000.00', 'CX', '^',
  'D1/3/24', 'NBuy', 'YACME', 'I50', 'Q10', 'T504.95', 'O4.95', 'PBroker', 'MFirst lot', 'C*', '^',
  'D1/4/24', 'NBuyX', 'YACME', 'I50', 'Q10', 'T504.95', 'O4.95', 'L[Checking]', '$504.95', '^',
  'D1/5/24', 'NSell', 'YACME', 'I55', 'Q2', 'T105.05', 'O4.95', '^',
  'D1/6/24', 'NSellX', 'YACME', 'I55', 'Q2', 'T105.05', 'O4.95', 'L[Checking]', '$105.05', '^',
  'D1/7/24', 'NShtSell', 'YBETA', 'I20', 'Q5', 'T99.00', 'O1.00', '^',
  'D1/8/24', 'NCvrShrt', 'YBETA', 'I18', 'Q5', 'T91.00', 'O1.00', '^',
  'D1/9/24', 'NDiv', 'YACME', 'T12.34', '^',
  'D1/10/24', 'NDivX', 'YACME', 'T12.34', 'L[Checking]', '$12.34', '^',
  'D1/11/24', 'NIntInc', 'T1.23', '^',
  'D1/12/24', 'NIntIncX', 'T1.23', 'L[Brokerage Two]', '$1.23', '^',
  'D1/13/24', 'NCGLong', 'YACME', 'T7.00', '^',
  'D1/14/24', 'NCGLongX', 'YACME', 'T7.00', 'L[Brokerage Two]', '$7.00', '^',
  'D1/15/24', 'NCGShort', 'YACME', 'T3.00', '^',
  'D1/16/24', 'NCGShortX', 'YACME', 'T3.00', 'L[Brokerage Two]', '$3.00', '^',
  'D1/17/24', 'NCGMid', 'YACME', 'T5.00', '^',
  'D1/18/24', 'NCGMidX', 'YACME', 'T5.00', 'L[Checking]', '$5.00', '^',
  'D1/19/24', 'NMiscInc', 'T2.00', 'LOther Income', '^',
  'D1/20/24', 'NMiscIncX', 'T2.00', 'L[Brokerage Two]', '$2.00', '^',
  'D1/21/24', 'NMiscExp', 'T1.50', '^',
  'D1/22/24', 'NMiscExpX', 'T1.50', 'L[Brokerage Two]', '$1.50', '^',
  'D1/23/24', 'NMargInt', 'T0.75', '^',
  'D1/24/24', 'NMargIntX', 'T0.75', 'L[Checking]', '$0.75', '^',
  'D1/25/24', 'NRtrnCap', 'YACME', 'T20.00', '^',
  'D1/26/24', 'NRtrnCapX', 'YACME', 'T20.00', 'L[Checking]', '$20.00', '^',
  'D1/27/24', 'NReinvDiv', 'YACME', 'I50', 'Q0.5', 'T25.00', '^',
  'D1/28/24', 'NReinvInt', 'YACME', 'I50', 'Q0.2', 'T10.00', '^',
  'D1/29/24', 'NReinvLg', 'YACME', 'I50', 'Q0.1', 'T5.00', '^',
  'D1/30/24', 'NReinvSh', 'YACME', 'I50', 'Q0.1', 'T5.00', '^',
  'D1/31/24', 'NReinvMd', 'YACME', 'I50', 'Q0.1', 'T5.00', '^',
  'D2/1/24', 'NXOut', 'T100.00', 'L[Checking]', '$100.00', '^',
  'D2/2/24', 'NContribX', 'T500.00', 'L[Checking]', '$500.00', '^',
  'D2/3/24', 'NWithdrwX', 'T200.00', 'L[Checking]', '$200.00', '^',
  'D2/4/24', 'NShrsIn', 'YGAMMA', 'Q10', 'I40', 'T400.00', '^',
  'D2/5/24', 'NShrsOut', 'YGAMMA', 'Q4', 'I40', 'T160.00', '^',
  'D2/6/24', 'NShrsOut', 'YGAMMA', 'Q2', 'I40', 'T80.00', 'L[Brokerage Two]', '^',
  'D2/7/24', 'NShrsIn', 'YDELTA', 'Q7.75', 'I10', 'T77.50', '^',
  'D2/8/24', 'NStkSplit', 'YDELTA', 'Q3.33333333', '^',
  'D2/9/24', 'NStkSplit', 'YACME', 'Q20', '^',
  'D2/10/24', 'NBuy', 'YACME270117C00050000', 'I1.50', 'Q3', 'T450.00', '^',
  'D2/11/24', 'NExpire', 'YACME270117C00050000', 'Q1', '^',
  'D2/12/24', 'NExercise', 'YACME270117C00050000', 'Q1', 'I1.50', 'T150.00', '^',
  'D2/13/24', 'NExercisX', 'YACME270117C00050000', 'Q1', 'I1.50', 'T150.00', 'L[Checking]', '$150.00', '^',
  'D2/14/24', 'NVest', 'YACME RSU', 'Q10', 'I25', '^',
  'D2/15/24', 'NGrant', 'YACME OPT', 'I30', '^',
  'D2/16/24', 'NCash', 'T9.99', 'LOther Income', '^',
  'D2/17/24', 'NDiv', 'YACME', 'T-4.00', '^',
  '',
].join('\n');

test('every entry of an imported ledger saved unchanged from every register stays as it was', async () => {
  const ledger = join(dir.path, 'imported.db');
  seedLedger(ledger, [
    'Everyday Checking 1234=checking',
    'Card 3717=credit',
    'Spending=checking',
    'Euro Brokerage=brokerage:EUR',
    'Interactive=brokerage',
    '#Interactive|U1234:USD',
    '@rate=EUR:920000000:2023-12-01',
    '@rate=EUR:910000000:2024-01-15',
  ]);
  const file = join(dir.path, 'every-action.qif');
  writeFileSync(file, QIF);
  const { program, call } = await serve(ledger);
  try {
    const imported = await call('import_qif', {
      req: { paths: [file], skip_duplicates: false, currencies: [{ accounts: ['Euro Brokerage'], currency: 'EUR' }] },
    });
    assert.ok(imported.every((r) => !r.error && r.investment_skipped === 0), JSON.stringify(imported));
    for (const name of ['xml.ofx', 'sgml.ofx', 'card_and_entities.ofx']) {
      await call('ofx_import', { path: join(seeds, 'ofx_document', name) });
    }
    const spending = (await call('accounts')).find((a) => a.name === 'Spending');
    // The German file's headers are not guessed: its columns are date, amount and text.
    for (const [name, columns] of [['comma.csv', {}], ['semicolon_1252.csv', { date: 0, amount: 1, payee: 2 }]]) {
      const path = join(seeds, 'csv_file', name);
      const look = await call('csv_look', { path, accountId: spending.id });
      await call('csv_import', { path, accountId: spending.id, mapping: { ...look.mapping, ...columns }, again: false });
    }
    const broker = await call('ibkr_import', { path: join(seeds, 'activity_csv', 'history.csv') });
    assert.deepEqual([broker.error, broker.unmapped], [null, 0]);
    const waiting = await call('pending_list');
    assert.ok(waiting.length > 0);
    for (const item of waiting) await call('pending_accept', { ids: [item.id] });
    check(await resaveEveryEntry('imported', call));
  } finally {
    await stop(program);
  }
});

test('every entry the commands and other programs made saved unchanged from every register stays as it was', async () => {
  const ledger = join(dir.path, 'made.db');
  const ids = seedLedger(ledger, [
    'Brokerage=brokerage',
    'IRA=retirement',
    'Checking=checking',
    'Card=credit',
    'Wallet=cash',
    'Euro Savings=savings:EUR',
    'Car=asset',
    'Loan=loan',
    'Investment Income=income',
    'Groceries=expense',
    '@rate=EUR:920000000:2023-12-01',
    '+Checking|2024-01-02|Funding|Car|500000',
    // Written by another program: shares without an action word, in the order it chose.
    '=2024-03-01|Other buy|Brokerage:1000:SIGMA:500000000:2000000|Brokerage:-1000',
    '=2024-03-02|Other sale|Brokerage:-4400:SIGMA:-200000000:22000000|Brokerage:4400',
    '=2024-03-03|Other sale paid out|Brokerage:-2200:SIGMA:-100000000|Checking:2200',
    '=2024-03-04|Other move in|Brokerage:3000:SIGMA:100000000|IRA:-3000:SIGMA:-100000000',
    '=2024-03-05|Other reinvest|Brokerage:500:SIGMA:25000000:2000000|Investment Income:-500',
    '=2024-03-06|Cash first|Checking:-1500|Brokerage:1500:SIGMA:75000000',
    '=2024-03-07|Plain cash|Brokerage:700|Investment Income:-700',
    '?Checking|2024-04-06|Coffee on the phone|-450',
  ]);
  const { program, call } = await serve(ledger);
  try {
    // The older commissions category, which the core books commissions to when it exists.
    await call('ensure_category', { path: 'Investment Income:Commissions', income: true });
    const base = { id: null, account_id: ids.Brokerage, amount: 0, commission: 0 };
    const entries = [
      ['Buy', { security: 'LEG', quantity_e8: 10e8, price_e6: 50e6, amount: 50495, commission: 495 }],
      ['Sell', { security: 'LEG', quantity_e8: 2e8, price_e6: 55e6, amount: 10505, commission: 495 }],
      ['Buy', { security: 'ACME', quantity_e8: 10e8, price_e6: 50e6, amount: 50495, commission: 495, other_account_id: ids.Checking }],
      ['Sell', { security: 'ACME', quantity_e8: 2e8, price_e6: 55e6, amount: 10505, commission: 495, other_account_id: ids.Checking }],
      ['ShtSell', { security: 'BETA', quantity_e8: 5e8, price_e6: 20e6, amount: 9900, commission: 100 }],
      ['CvrShrt', { security: 'BETA', quantity_e8: 5e8, price_e6: 18e6, amount: 9100, commission: 100 }],
      ['Div', { security: 'ACME', amount: 1234 }],
      ['Div', { security: 'ACME', amount: -400 }],
      ['Div', { security: 'ACME', amount: 1234, other_account_id: ids.Checking }],
      ['Div', { security: 'ACME', amount: 300, other_account_id: ids.IRA }],
      ['IntInc', { amount: 123 }],
      ['IntInc', { amount: -50, other_account_id: ids.IRA }],
      ['CGLong', { security: 'ACME', amount: 700, other_account_id: ids.IRA }],
      ['CGShort', { security: 'ACME', amount: -300, category: 'Gains:Short' }],
      ['MiscInc', { security: 'ACME', amount: 100 }],
      ['MiscInc', { amount: 100, other_account_id: ids.IRA }],
      ['MiscExp', { amount: 250, other_account_id: ids.IRA }],
      ['MargInt', { amount: 125 }],
      ['Cash', { security: 'ACME', amount: 2500 }],
      ['ReinvDiv', { security: 'ACME', quantity_e8: 0.5e8, price_e6: 100e6, amount: 5000 }],
      ['ReinvInt', { security: 'ACME', quantity_e8: 0.1e8, price_e6: 100e6, amount: 1000 }],
      ['ReinvLg', { security: 'ACME', quantity_e8: 0.2e8, price_e6: 100e6, amount: 2000 }],
      ['ReinvSh', { security: 'ACME', quantity_e8: 0.3e8, price_e6: 100e6, amount: 3000 }],
      ['XIn', { amount: 10000, other_account_id: ids.Checking }],
      ['XOut', { amount: 5000 }],
      ['ContribX', { amount: 20000, other_account_id: ids.Checking }],
      ['WithdrwX', { amount: 3000 }],
      ['ShrsIn', { security: 'GAMMA', quantity_e8: 3e8, price_e6: 90e6, amount: 27000 }],
      ['ShrsIn', { security: 'GAMMA', quantity_e8: 2e8, price_e6: 90e6, amount: 0 }],
      ['ShrsOut', { security: 'GAMMA', quantity_e8: 1e8, price_e6: 90e6, amount: 9000, other_account_id: ids.IRA }],
      ['StkSplit', { security: 'ACME', quantity_e8: 10.6e8, memo: '2 for 1 split' }],
      ['FutFill', { security: 'ESH5', quantity_e8: -2e8, price_e6: 5000e6, amount: 2500, commission: 124 }],
      ['FutTrade', { security: 'ESH5', quantity_e8: 2e8, price_e6: 45e6, exit_price_e6: 46.25e6, commission: 496, open_date: '2024-01-03' }],
      ['Buy', { security: 'XYZ270117C00010000', quantity_e8: 3e8, price_e6: 1e6, amount: 30000 }],
      ['Expire', { security: 'XYZ270117C00010000', quantity_e8: 1e8 }],
      ['Exercise', { security: 'XYZ270117C00010000', quantity_e8: 1e8, commission: 100 }],
      ['Buy', { security: 'ACME', quantity_e8: 50, price_e6: 20000e6, amount: 1 }],
    ];
    for (const [i, [action, fields]] of entries.entries()) {
      const date = new Date(Date.UTC(2024, 1, 1 + i)).toISOString().slice(0, 10);
      await call('save_invest_transaction', { input: { ...base, date, action, payee: `made ${i} ${action}`, ...fields } });
    }
    // Cash entries of the bank registers: a split with memos and a transfer between currencies.
    const groceries = ids.Groceries;
    await call('save_transaction', {
      txn: {
        id: null, date: '2024-04-01', num: '101', payee: 'Market', memo: null,
        postings: [
          { account_id: ids.Card, amount: -5000, memo: null, class: null },
          { account_id: groceries, amount: 3000, memo: 'food', class: null },
          { account_id: ids.Checking, amount: 2000, memo: 'paid back', class: null },
        ],
      },
    });
    await call('save_transaction', {
      txn: {
        id: null, date: '2024-04-02', num: null, payee: 'Exchange', memo: 'to euros',
        postings: [
          { account_id: ids.Checking, amount: -10870, memo: null, class: null },
          { account_id: ids['Euro Savings'], amount: 10000, memo: null, class: null, home_amount: 10870 },
        ],
      },
    });
    await call('save_transaction', {
      txn: {
        id: null, date: '2024-04-03', num: null, payee: 'Kiosk', memo: null,
        postings: [
          { account_id: ids['Euro Savings'], amount: -1250, memo: null, class: null },
          { account_id: groceries, amount: 1250, memo: null, class: null, entered_amount: 1250, entered_currency: 'EUR' },
        ],
      },
    });
    await call('save_transaction', {
      txn: {
        id: null, date: '2024-04-04', num: null, payee: 'Car payment', memo: null,
        postings: [
          { account_id: ids.Loan, amount: 30000, memo: null, class: null },
          { account_id: ids.Wallet, amount: -30000, memo: null, class: null },
        ],
      },
    });
    // A scheduled entry and a phone entry, entered the ways they arrive.
    const schedule = await call('save_schedule', {
      input: {
        id: null, name: 'Gym', account_id: ids.Checking, payee: 'Gym', memo: 'monthly', num: null, amount: -3000,
        legs: [{ account_id: groceries, amount: 3000, memo: null }], frequency: 'monthly', next_date: '2024-04-05',
        end_date: null, remaining: null, auto_enter: false, lead_days: 7,
      },
    });
    await call('enter_schedule', { id: typeof schedule === 'string' ? schedule : schedule.id });
    for (const item of await call('pending_list')) await call('pending_accept', { ids: [item.id] });
    check(await resaveEveryEntry('made', call));
  } finally {
    await stop(program);
  }
});
