// Killed at any moment, the program loses no acknowledged write. Page mode on a ledger in a
// temporary folder; a client writes without pause (saves, edits, deletes, status changes, category
// merges, schedules auto-entered, QIF imports, undo and redo) and keeps a model of every write the
// program acknowledged; the
// program gets SIGKILL at a random moment, many rounds on the same ledger. After each kill:
//  - the ledger file passes PRAGMA integrity_check and every transaction's postings sum to zero;
//  - every acknowledged write is there (the one write in flight at the kill may be there or not,
//    whole either way);
//  - every schedule's next date matches the transactions it entered (entering is all or nothing);
//  - every acknowledged import is there whole, the one in flight whole or not at all;
//  - every ledger copy left in the data folders (safety copies, undo copies) is whole;
//  - the next start opens the ledger by itself, taking over the dead holder's lock record.
// TESSARY_KILL_ROUNDS sets the number of kills (20 by default; 500 for the long run by hand) and
// TESSARY_KILL_SEED the random seed (printed, so that a failing run can be repeated).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { PAGE_LINE, commandCaller, startProgram, tempDir } from './support.mjs';

const rounds = Number(process.env.TESSARY_KILL_ROUNDS ?? 20);
const seed = Number(process.env.TESSARY_KILL_SEED ?? Date.now() % 1000000);
const checker = process.env.TESSARY_LEDGER_CHECK;

// A small seeded generator (mulberry32), so that a run can be repeated from its seed.
let state = seed >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const dir = tempDir('tessary-kill-');
const ledgerPath = join(dir.path, 'ledger.db');
after(() => dir.remove());

/** The program in page mode on the test's ledger, with `call(command, args)` over HTTP. */
async function start() {
  const program = startProgram(['--serve', '--port', '0'], { HOME: dir.path, TESSARY_DB: ledgerPath });
  const [, url] = await program.waitFor('stdout', PAGE_LINE, 60000);
  const call = commandCaller(url);
  return { program, call };
}

/** What the ledger must hold: the acknowledged writes. */
const model = {
  /** Transaction id -> { memo, amount (the checking side), status of that side, category } or null when deleted. */
  transactions: new Map(),
  /** Category ids merged away. */
  mergedAway: new Set(),
  /** Schedule name -> { start: first date, memo }. */
  schedules: new Map(),
  /** Import memo -> the number of records its file held. */
  imports: new Map(),
};
let ids = null;
let counter = 0;
const figures = { kills: 0, acknowledged: 0, inFlightLanded: 0, inFlightLost: 0 };

const STATUS_LETTER = { None: '', Cleared: 'c', Reconciled: 'R' };

/**
 * The writes the client makes, each a function of `call` that returns what it changes in the
 * model once acknowledged (`apply`) and what it may have changed if the kill came first
 * (`pending`, checked against the ledger afterwards).
 */
const writes = {
  async save(call, flight) {
    const memo = `kill-${++counter}`;
    const amount = -(1 + Math.floor(random() * 100000));
    const category = pick(ids.categories.filter((c) => !model.mergedAway.has(c)));
    flight.current = { kind: 'save', memo };
    const id = await call('save_transaction', {
      txn: {
        date: '2025-06-01',
        payee: pick(['Corner Shop', 'Acme Market', null]),
        memo,
        postings: [
          { account_id: ids.checking, amount },
          { account_id: category, amount: -amount },
        ],
      },
    });
    model.transactions.set(id, { memo, amount, status: '', category });
  },
  async edit(call, flight) {
    const id = pickLive();
    if (!id) return;
    const old = model.transactions.get(id);
    const memo = `${old.memo.split('/')[0]}/e${++counter}`;
    const amount = -(1 + Math.floor(random() * 100000));
    // A changed transaction's postings are written anew; their marks are read back below.
    flight.current = { kind: 'change', id, after: { ...old, memo, amount, status: undefined } };
    await call('save_transaction', {
      txn: {
        id,
        date: '2025-06-02',
        payee: null,
        memo,
        postings: [
          { account_id: ids.checking, amount },
          { account_id: old.category, amount: -amount },
        ],
      },
    });
    model.transactions.set(id, flight.current.after);
    const view = await readTransaction(call, id);
    model.transactions.get(id).status = STATUS_LETTER[checkingSide(view).status];
  },
  async remove(call, flight) {
    const id = pickLive();
    if (!id) return;
    flight.current = { kind: 'change', id, after: null };
    await call('delete_transaction', { id });
    model.transactions.set(id, null);
  },
  async status(call, flight) {
    const id = pickLive();
    if (!id) return;
    const view = await readTransaction(call, id);
    const name = pick(['None', 'Cleared', 'Reconciled']);
    flight.current = { kind: 'change', id, after: { ...model.transactions.get(id), status: STATUS_LETTER[name] } };
    await call('set_status', { postingId: checkingSide(view).id, status: name });
    model.transactions.get(id).status = STATUS_LETTER[name];
  },
  async merge(call, flight) {
    const n = ++counter;
    const from = (await call('ensure_category', { path: `Kill:From ${n}`, income: false })).id;
    const into = (await call('ensure_category', { path: `Kill:Into ${n}`, income: false })).id;
    ids.categories.push(from, into);
    // One transaction on the category merged away, so that the merge moves a posting.
    const amount = -(1 + Math.floor(random() * 1000));
    const memo = `kill-${n}`;
    flight.current = { kind: 'save', memo };
    const id = await call('save_transaction', {
      txn: { date: '2025-06-03', payee: null, memo, postings: [{ account_id: ids.checking, amount }, { account_id: from, amount: -amount }] },
    });
    model.transactions.set(id, { memo, amount, status: '', category: from });
    flight.current = { kind: 'merge', from, into };
    await call('category_merge', { from, into });
    applyMerge(from, into);
  },
  async schedule(call, flight) {
    const name = `Kill schedule ${++counter}`;
    const start = monthsAgo(3);
    const input = {
      id: null,
      name,
      account_id: ids.checking,
      payee: 'Rent Co',
      memo: `sched-${counter}`,
      num: null,
      amount: -1000,
      legs: [{ account_id: ids.categories[0], amount: 1000, memo: null }],
      frequency: 'monthly',
      next_date: start,
      end_date: null,
      remaining: null,
      auto_enter: true,
      lead_days: 0,
    };
    flight.current = { kind: 'schedule' };
    await call('save_schedule', { input });
    model.schedules.set(name, { start, memo: input.memo, entered: false });
    await call('auto_enter_schedules');
    model.schedules.get(name).entered = true;
  },
  async import(call, flight) {
    const memo = `imp-${++counter}`;
    const records = 2 + Math.floor(random() * 4);
    let text = '!Account\nNImported\nTBank\n^\n!Type:Bank\n';
    for (let k = 0; k < records; k++) text += `D6/${k + 1}/25\nT-${k + 1}.25\nPKill Import\nLKill:Imports\nM${memo}\n^\n`;
    const file = join(dir.path, `${memo}.qif`);
    writeFileSync(file, text);
    flight.current = { kind: 'import', memo, records };
    await call('import_qif', { req: { paths: [file], skip_duplicates: false } });
    model.imports.set(memo, records);
  },
  // A new transaction taken back by undo, and sometimes put back by redo: the undo stack's top is
  // the client's own save, as the client writes one thing at a time.
  async undo(call, flight) {
    const memo = `kill-${++counter}`;
    const amount = -(1 + Math.floor(random() * 100000));
    const category = pick(ids.categories.filter((c) => !model.mergedAway.has(c)));
    flight.current = { kind: 'save', memo };
    const id = await call('save_transaction', {
      txn: { date: '2025-06-04', payee: 'Undo Shop', memo, postings: [{ account_id: ids.checking, amount }, { account_id: category, amount: -amount }] },
    });
    const saved = { memo, amount, status: '', category };
    model.transactions.set(id, saved);
    flight.current = { kind: 'change', id, after: null };
    assert.equal(await call('undo'), 'new Undo Shop');
    model.transactions.set(id, null);
    if (random() < 0.5) {
      flight.current = { kind: 'change', id, after: saved };
      assert.equal(await call('redo'), 'new Undo Shop');
      model.transactions.set(id, saved);
    }
  },
};

function pickLive() {
  const live = [...model.transactions.entries()].filter(([, t]) => t !== null).map(([id]) => id);
  return live.length ? pick(live) : null;
}

function applyMerge(from, into) {
  for (const t of model.transactions.values()) if (t && t.category === from) t.category = into;
  model.mergedAway.add(from);
}

async function readTransaction(call, id) {
  return call('transaction', { id });
}

function checkingSide(view) {
  return view.postings.find((p) => p.account_id === ids.checking);
}

function monthsAgo(n) {
  const d = new Date();
  const then = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() - n, 1));
  return then.toISOString().slice(0, 10);
}

/** Whole months from `from` to `to`, both first days of a month. */
function monthsBetween(from, to) {
  return (Number(to.slice(0, 4)) - Number(from.slice(0, 4))) * 12 + Number(to.slice(5, 7)) - Number(from.slice(5, 7));
}

/** Writes without pause until a call fails (the kill); returns the write in flight then. */
async function writeUntilKilled(call) {
  const flight = { current: null };
  const kinds = ['save', 'save', 'save', 'edit', 'remove', 'status', 'status', 'merge', 'schedule', 'import', 'undo'];
  for (;;) {
    flight.current = null;
    try {
      await writes[pick(kinds)](call, flight);
      figures.acknowledged++;
    } catch (e) {
      if (e.message.includes('fetch failed') || e.cause) return flight.current;
      throw e;
    }
  }
}

/** What the ledger holds for one transaction, in the model's form; null when it is not there. */
function seen(found, id) {
  const t = found.transactions[id];
  if (!t) return null;
  const checking = t.postings.find((p) => p[1] === ids.checking);
  const other = t.postings.find((p) => p[1] !== ids.checking);
  return { memo: t.memo, amount: checking?.[2], status: checking?.[3], category: other?.[1] };
}

// An undefined status in the model: not read back yet, any mark will do.
const same = (a, b) =>
  a === null
    ? b === null
    : b !== null && a.memo === b.memo && a.amount === b.amount && (a.status === undefined || a.status === b.status) && a.category === b.category;

/** Compares the killed program's ledger with the model; settles the write in flight by what is there. */
function verify(found, inFlight) {
  assert.equal(found.integrity, 'ok', 'PRAGMA integrity_check');
  assert.deepEqual(found.unbalanced, [], 'transactions whose postings do not sum to zero');

  if (inFlight?.kind === 'merge') {
    const landed = !(inFlight.from in found.accounts);
    if (landed) applyMerge(inFlight.from, inFlight.into);
    figures[landed ? 'inFlightLanded' : 'inFlightLost']++;
  }
  for (const [id, want] of model.transactions) {
    const got = seen(found, id);
    if (inFlight?.kind === 'change' && inFlight.id === id && !same(want, got)) {
      assert.ok(same(inFlight.after, got), `transaction ${id} is as before or as after the write in flight: ${JSON.stringify(got)}`);
      model.transactions.set(id, got);
      figures.inFlightLanded++;
      continue;
    }
    assert.ok(same(want, got), `acknowledged transaction ${id}: want ${JSON.stringify(want)}, found ${JSON.stringify(got)}`);
  }
  for (const from of model.mergedAway) assert.ok(!(from in found.accounts), `merged category ${from} is gone`);

  // Transactions the model does not know: the new one in flight, and the schedules' entries.
  const unknown = Object.keys(found.transactions).filter((id) => !model.transactions.has(id));
  const fromSchedules = unknown.filter((id) => found.transactions[id].memo?.startsWith('sched-'));
  const fromImports = unknown.filter((id) => found.transactions[id].memo?.startsWith('imp-'));
  const others = unknown.filter((id) => !fromSchedules.includes(id) && !fromImports.includes(id));

  // An import lands whole or not at all.
  const imported = new Map();
  for (const id of fromImports) imported.set(found.transactions[id].memo, (imported.get(found.transactions[id].memo) ?? 0) + 1);
  if (inFlight?.kind === 'import') {
    const got = imported.get(inFlight.memo) ?? 0;
    assert.ok(got === 0 || got === inFlight.records, `the import in flight is whole or absent: ${got} of ${inFlight.records}`);
    if (got) model.imports.set(inFlight.memo, inFlight.records);
    figures[got ? 'inFlightLanded' : 'inFlightLost']++;
  }
  for (const [memo, records] of model.imports) assert.equal(imported.get(memo), records, `acknowledged import ${memo}`);
  for (const memo of imported.keys()) assert.ok(model.imports.has(memo), `no import the client did not make: ${memo}`);
  if (inFlight?.kind === 'save') {
    assert.ok(others.length <= 1, `at most the one save in flight is new: ${others}`);
    if (others.length === 1) {
      const got = seen(found, others[0]);
      assert.equal(got.memo, inFlight.memo);
      model.transactions.set(others[0], got);
      figures.inFlightLanded++;
    } else {
      figures.inFlightLost++;
    }
  } else {
    assert.deepEqual(others, [], 'no transaction the client did not write');
  }

  // A schedule's next date and its entries move together.
  const schedules = new Map(Object.entries(found.schedules));
  for (const [name, s] of model.schedules) {
    assert.ok(schedules.has(name), `acknowledged schedule ${name}`);
    const entries = fromSchedules.filter((id) => found.transactions[id].memo === s.memo).length;
    assert.equal(monthsBetween(s.start, schedules.get(name)), entries, `${name}: next date ${schedules.get(name)} after ${entries} entries`);
    if (s.entered) assert.ok(entries >= 3, `${name} was entered up to today`);
  }
}

/** Every ledger copy the program keeps in its data folders (safety copies, undo copies) is whole. */
function checkCopies() {
  const copies = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) {
        if (name !== 'profile') walk(path);
      } else if (name.endsWith('.db') && path !== ledgerPath) {
        copies.push(path);
      }
    }
  };
  walk(dir.path);
  for (const copy of copies) {
    const found = JSON.parse(execFileSync(checker, [copy, '--integrity-only'], { encoding: 'utf8' }));
    assert.equal(found.integrity, 'ok', `the copy ${copy} is whole`);
  }
  return copies.length;
}

test(`no acknowledged write is lost over ${rounds} kills`, { timeout: Math.max(600000, rounds * 20000) }, async () => {
  console.log(`kill test: ${rounds} rounds, seed ${seed} (TESSARY_KILL_SEED=${seed} repeats it)`);
  {
    const { program, call } = await start();
    const checking = await call('create_account', { input: { name: 'Checking', kind: 'checking', opening_balance: 0 } });
    const categories = [];
    for (const path of ['Food:Groceries', 'Home:Cleaning', 'Fun']) categories.push((await call('ensure_category', { path, income: false })).id);
    ids = { checking, categories };
    program.child.kill('SIGTERM');
    await program.exited;
  }

  for (let round = 1; round <= rounds; round++) {
    const { program, call } = await start();
    // The dead holder's lock record was taken over without a question.
    const info = await call('ledger_info');
    assert.ok(!info.blocked, `round ${round}: the ledger opens by itself: ${JSON.stringify(info)}`);
    const killAfter = 50 + Math.floor(random() * 1500);
    const timer = setTimeout(() => program.child.kill('SIGKILL'), killAfter);
    const inFlight = await writeUntilKilled(call);
    clearTimeout(timer);
    await program.exited;
    figures.kills++;

    const found = JSON.parse(execFileSync(checker, [ledgerPath], { encoding: 'utf8', maxBuffer: 1 << 28 }));
    try {
      verify(found, inFlight);
    } catch (e) {
      e.message = `round ${round} (seed ${seed}, killed after ${killAfter} ms, in flight ${JSON.stringify(inFlight)}): ${e.message}`;
      throw e;
    }
  }
  const copies = checkCopies();
  const live = [...model.transactions.values()].filter((t) => t !== null).length;
  console.log(
    `kill test: ${figures.kills} kills, ${figures.acknowledged} acknowledged writes, ${live} transactions kept, ` +
      `in flight at a kill ${figures.inFlightLanded} landed / ${figures.inFlightLost} not, ${copies} ledger copies whole, 0 lost`,
  );
});
