// The frame's pure logic: the navigation history, the texts it builds, the report choice, the
// update failure texts and the column widths fitted to a box. The TypeScript modules are bundled by esbuild and imported as they are.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { tempDir, uiDir } from './support.mjs';

let dir;
let history;
let text;
let reports;
let updates;
let attention;
let widths;

async function load(source) {
  const { build } = createRequire(join(uiDir, 'package.json'))('esbuild');
  const out = join(dir.path, source.replace(/[/.]/g, '_') + '.mjs');
  await build({ entryPoints: [join(uiDir, 'src', source)], outfile: out, bundle: true, format: 'esm', logLevel: 'error' });
  return import(pathToFileURL(out).href);
}

before(async () => {
  dir = tempDir('tessary-logic-');
  [history, text, reports, updates, attention, widths] = await Promise.all(
    ['views/history.ts', 'frame/text.ts', 'views/reports.ts', 'menu/updates.ts', 'views/attention.ts', 'lib/columnWidths.tsx'].map(load),
  );
});

after(() => dir?.remove());

const spending = { kind: 'spending' };
const place = (view, account = null, report = spending, savedReport = null) => ({ view, account, report, savedReport });

describe('navigation history', () => {
  test('place keys keep only what tells places apart', () => {
    const rows = [
      ['accounts keeps the account', place('accounts', 'a1'), 'accounts|a1|'],
      ['reports keeps the kind', place('reports', 'a1', { kind: 'payees' }), 'reports||payees'],
      ['a saved report wins over its kind', place('reports', null, spending, 's1'), 'reports||s1'],
      ['other views keep neither', place('budget', 'a1', spending, 's1'), 'budget||'],
    ];
    for (const [name, p, key] of rows) assert.equal(history.placeKey(p), key, name);
  });

  test('a change within one place overwrites it; a new place drops the forward entries', () => {
    let h = history.emptyHistory;
    h = history.record(h, place('reports', null, { kind: 'spending', preset: 'ytd' }));
    h = history.record(h, place('reports', null, { kind: 'spending', preset: 'all' }));
    assert.equal(h.entries.length, 1);
    assert.equal(h.entries[0].report.preset, 'all');
    h = history.record(h, place('reports', null, { kind: 'payees' }));
    h = history.record(h, place('budget'));
    assert.equal(h.entries.length, 3);

    const back = history.step(h, -1, place('budget'));
    assert.equal(back.goTo.report.kind, 'payees');
    // The view change that the step causes overwrites the entry it moved to.
    h = history.record(back.history, back.goTo);
    assert.equal(h.position, 1);
    assert.ok(history.canGoForward(h));
    h = history.record(h, place('scheduled'));
    assert.deepEqual(h.entries.map((e) => e.view), ['reports', 'reports', 'scheduled']);
    assert.ok(!history.canGoForward(h));
  });

  test('steps outside the list do nothing, and a step onto the same place moves without going', () => {
    let h = history.record(history.emptyHistory, place('home'));
    assert.equal(history.step(h, -1, place('home')), null);
    assert.equal(history.step(h, 1, place('home')), null);
    assert.equal(history.step(history.emptyHistory, -1, place('home')), null);
    h = history.record(h, place('budget'));
    const same = history.step(h, -1, place('home'));
    assert.equal(same.goTo, null);
    assert.equal(same.history.position, 0);
    assert.equal(same.history.stepping, false);
  });

  test('after 201 places the first can no longer be reached', () => {
    let h = history.emptyHistory;
    for (let i = 0; i <= 200; i++) h = history.record(h, place('accounts', `a${i}`));
    assert.equal(h.entries.length, history.MAX_ENTRIES);
    assert.equal(h.entries[0].account, 'a1');
    assert.equal(h.position, 199);
  });
});

describe('texts', () => {
  test('short dates', () => {
    const rows = [
      ['2024-03-05', '3/5/24'],
      ['2009-12-31', '12/31/09'],
      ['2000-01-01', '1/1/00'],
      ['2024-03', '2024-03'],
      ['soon', 'soon'],
      ['2024-3x-05', '2024-3x-05'],
    ];
    for (const [input, want] of rows) assert.equal(text.shortDate(input), want, input);
  });

  test('paths: file name, extension, home folder and the new-ledger proposal', () => {
    assert.equal(text.fileName('/home/u/Money/ledger.db'), 'ledger.db');
    assert.equal(text.fileName('C:\\Users\\ann\\ledger.db'), 'ledger.db');
    const extensions = [
      ['/x/Bank.QIF', 'qif'],
      ['/x/a.b/noext', ''],
      ['/x/statement.OfX', 'ofx'],
      ['C:\\in.dir\\file', ''],
    ];
    for (const [path, want] of extensions) assert.equal(text.extensionOf(path), want, path);
    assert.equal(text.homeTilde('/Users/ann/Money/l.db'), '~/Money/l.db');
    assert.equal(text.homeTilde('C:\\Users\\ann\\Money\\l.db'), '~\\Money\\l.db');
    assert.equal(text.homeTilde('/home/ann/l.db'), '/home/ann/l.db');
    assert.equal(text.newLedgerDefault('/home/ann/Money/tessary.db'), '/home/ann/Money/new.db');
    assert.equal(text.newLedgerDefault('C:\\Users\\ann\\tessary.db'), 'C:\\Users\\ann\\new.db');
    assert.equal(text.newLedgerDefault(null), 'new.db');
  });

  test('schedule notices', () => {
    const rent = { name: 'Rent', next_date: '2024-03-05' };
    const rows = [
      [rent, 'enter', true, 'Entered Rent for 3/5/24 (Ctrl+Z to take it back)'],
      [undefined, 'enter', true, 'Entered'],
      [rent, 'skip', true, 'Skipped Rent for 3/5/24'],
      [rent, 'skip', false, 'Rent finished'],
      [undefined, 'skip', true, 'Skipped'],
    ];
    for (const [schedule, action, stillRuns, want] of rows) {
      assert.equal(text.scheduleNotice(schedule, action, stillRuns), want, want);
    }
  });

  test('amounts read without colour: a minus sign, and no sign on a zero that rounds', () => {
    assert.equal(text.formatAmount(-123456, 2), '\u22121,234.56');
    assert.equal(text.formatAmount(123456, 2, false, '$'), '$1,235');
    assert.equal(text.formatAmount(-4, 2, false), '0');
    assert.equal(text.formatAmount(-1500, 0, true, '¥'), '\u2212¥1,500');
  });
});

describe('report choice', () => {
  test('a saved definition lies over the spending default; an unreadable one is that default', () => {
    const saved = reports.savedDefinition({ id: 's', name: 'N', definition: '{"kind":"payees","preset":"all"}' });
    assert.equal(saved.kind, 'payees');
    assert.equal(saved.preset, 'all');
    assert.deepEqual(saved.accounts, []);
    assert.deepEqual(reports.savedDefinition({ id: 's', name: 'N', definition: 'nope' }), reports.defaultDefinition('spending'));
    assert.deepEqual(reports.savedDefinition({ id: 's', name: 'N', definition: '[1]' }), reports.defaultDefinition('spending'));
  });

  test('a kind reopens with its last definition and its own kind', () => {
    const last = { payees: { kind: 'spending', preset: '90d' } };
    const def = reports.kindDefinition('payees', last);
    assert.equal(def.kind, 'payees');
    assert.equal(def.preset, '90d');
    assert.equal(reports.kindDefinition('net_worth', last).preset, 'all');
  });

  test('built-in kinds follow the stored order, unknown and missing keys aside', () => {
    const keys = reports.orderedKinds(['portfolio', 'gone', 'payees']).map((k) => k.key);
    assert.deepEqual(keys.slice(0, 2), ['portfolio', 'payees']);
    assert.equal(keys.length, reports.reportKinds.length);
    assert.equal(keys[2], 'spending');
  });

  test('saved reports follow the stored order, those it does not list first by name', () => {
    const listed = [{ id: 'a' }, { id: 'b' }, { id: 'd' }, { id: 'g' }];
    // "gone" names nothing; "a" listed twice takes its later place.
    const ids = reports.orderedSaved(listed, ['a', 'g', 'gone', 'a']).map((r) => r.id);
    assert.deepEqual(ids, ['b', 'd', 'g', 'a']);
    assert.deepEqual(reports.orderedSaved(listed, []).map((r) => r.id), ['a', 'b', 'd', 'g']);
  });
});

test('update failures are told apart by their words', () => {
  const rows = [
    ['error sending request for url', 'check', /^Could not reach the update folder/],
    ['DNS failure', 'install', /^The download stopped part way/],
    ['bad Signature', 'install', /^The update is still arriving/],
    // Signed with another key: no wait mends it.
    ['The signature was created with a different key than the one provided', 'install', /^The update's signature does not match this program's key, so it was not installed\. Waiting will not help/],
    ['The signature verification failed', 'install', /^The update is still arriving/],
    ['HTTP 404', 'check', /^The package named by the update is not there/],
    ['disk full', 'check', /^Could not check for updates: disk full$/],
    ['disk full', 'install', /^Update failed: disk full$/],
  ];
  for (const [message, during, want] of rows) assert.match(updates.updateErrorText(message, during), want, message);
  assert.equal(updates.progressPercent(50, 200), 25);
  assert.equal(updates.progressPercent(50, null), null);
  assert.equal(updates.progressPercent(50, 0), null);
});

test('attention: statements waiting and a bank that disagrees', () => {
  const account = {
    id: 'a', name: 'Checking', kind: 'checking', currency: 'USD', symbol: '$', minor_units: 2,
    balance: 0, home_balance: 0, reconciled_through: '2024-01-31', closed: false,
  };
  const closed = { ...account, id: 'c', closed: true };
  const review = {
    reconcilePeriods: { a: ['2024-02', '2024-04'], c: ['2024-02'] },
    verdicts: { a: { account_id: 'a', measure: 'balance', bank: 10000, ours: 9000, gap: 1000, agrees: false } },
  };
  const entries = attention.attentionByAccount([account, closed], review);
  assert.deepEqual(Object.keys(entries), ['a']);
  assert.equal(
    attention.attentionText(account, entries.a, true),
    '2 statements (February 2024 to April 2024), reconciled through 1/31/24\nBank says $100.00, here $90.00: $10.00 off',
  );
  const one = { periods: ['2024-02'], verdict: null };
  assert.equal(
    attention.attentionText({ ...account, reconciled_through: null }, one, true),
    'February 2024 statement, never reconciled',
  );
  // A broker's figure is named by what the verdict measures.
  const money = (n) => (n / 100).toFixed(2);
  const rows = [
    ['cash', { bank: 140010, ours: 150010, gap: -10000 }, "Broker's cash 1400.10, cash here 1500.10: 100.00 off"],
    ['total', { bank: 12550075, ours: 12550000, gap: 75 }, 'Broker says 125500.75, here 125500.00: 0.75 off'],
    ['balance', { bank: -125, ours: -120, gap: -5 }, 'Bank says -1.25, here -1.20: 0.05 off'],
  ];
  for (const [measure, figures, want] of rows) {
    assert.equal(attention.verdictText({ account_id: 'b', measure, agrees: false, ...figures }, money), want, measure);
  }
});

describe('page settings and the error screen', () => {
  test('a stored setting of the wrong type reads as its default', async () => {
    const { shapedLike } = await load('frame/storage.ts');
    const view = { choice: 'all', from: '', to: '', scope: 'account' };
    const rows = [
      ['text kept', 'rent', '', 'rent'],
      ['number for a text', 5, '', ''],
      ['object for a text', { q: 1 }, '', ''],
      ['text for a flag', 'yes', false, false],
      ['list kept', ['a'], [], ['a']],
      ['object for a list', { a: 1 }, [], []],
      ['object kept', { ...view, scope: 'all' }, view, { ...view, scope: 'all' }],
      ['member of the wrong type', { ...view, from: 3 }, view, view],
      ['member missing', { choice: 'all' }, view, view],
      ['null for an object', null, view, view],
      ['list for an object', [1], view, view],
      ['anything for a null default', 7, null, 7],
    ];
    for (const [name, stored, fallback, expected] of rows) assert.deepEqual(shapedLike(stored, fallback), expected, name);
  });

  test('the error report never carries the page token', () => {
    const token = '0123456789abcdef0123456789abcdef';
    const report = text.errorReport({
      name: 'TypeError',
      message: 'e.query.trim is not a function',
      stack: `TypeError: x\n    at f (http://127.0.0.1:4000/?token=${token}:1:2)\n    at g (http://127.0.0.1:4000/app.js?v=1&token=${token})`,
    });
    assert.ok(!report.includes(token), report);
    assert.match(report, /^TypeError: e\.query\.trim is not a function\n/);
    assert.match(report, /\?token=…:1:2/);
  });
});

test('columns fitted to a box give up what they have above their least, in proportion', () => {
  const cols = (...triples) => triples.map(([key, width, least]) => ({ key, width, least }));
  const rows = [
    // name, columns, room, widths
    ['room enough: as wanted', cols(['a', 100, 50], ['b', 200, 50]), 400, { a: 100, b: 200 }],
    ['not measured yet: as wanted', cols(['a', 100, 50], ['b', 200, 50]), 0, { a: 100, b: 200 }],
    // 60 too many; a has 50 to give, b 150, the kept column none.
    ['short: each gives its share', cols(['a', 100, 50], ['b', 200, 50], ['keep', 90, 90]), 330, { a: 85, b: 155, keep: 90 }],
    ['shorter than the least: the least', cols(['a', 100, 50], ['b', 200, 50], ['keep', 90, 90]), 100, { a: 50, b: 50, keep: 90 }],
    ['a column dragged below its least keeps its width', cols(['a', 40, 50], ['b', 200, 50]), 200, { a: 40, b: 160 }],
  ];
  for (const [name, columns, room, want] of rows) {
    const got = widths.fitWidths(columns, room);
    assert.deepEqual(got, want, name);
    const total = Object.values(got).reduce((s, w) => s + w, 0);
    const least = columns.reduce((s, c) => s + Math.min(c.width, c.least), 0);
    assert.ok(room <= 0 || total <= Math.max(room, least), `${name}: ${total} in ${room}`);
  }
});
