/**
 * The investment editor's reading of a stored entry: the account it was entered in, the word the
 * register shows for an entry stored without one, and the fields each action's postings give,
 * read by the places the investment entry books them in, with how the editor can save the entry
 * again (booked from its fields, kept while no figure changes, or kept as it stands).
 */
import { actionChoice, BLANK_FIELDS, decimalText, futuresRoot, X_FORMS, type EditorFields } from './editorLogic';

/** A stored posting as the transaction view gives it (the fields the editor reads). */
export interface StoredPosting {
  account_id: string;
  account_name: string;
  account_kind: string;
  amount: number;
  status: string;
  memo?: string | null;
  class?: string | null;
  home_amount?: number | null;
  entered_amount?: number | null;
  entered_currency?: string | null;
  security_id?: string | null;
  security_name?: string | null;
  quantity_e8?: number | null;
  price_e6?: number | null;
}

/** A stored entry as the transaction view gives it. */
export interface StoredEntry {
  id?: string;
  date: string;
  num?: string | null;
  payee: string | null;
  memo: string | null;
  action: string | null;
  postings: StoredPosting[];
}

/**
 * The account a stored entry was entered in, which the editor edits it as, so that saving it
 * unchanged books it again as it stands: the register's own account, unless the entry's shares
 * are in another account and only the money (a Buy or Sell paid from or to this one) or the
 * other side of a share move is here. The side of a share move is the one its word names: shares
 * in come into it, shares out leave it.
 */
export function entryAccountOf(stored: { action: string | null; postings: StoredPosting[] }, accountId: string): string {
  const sides = (p: StoredPosting) => {
    const q = p.quantity_e8 ?? 0;
    if (stored.action === 'ShrsIn') return q > 0;
    if (stored.action === 'ShrsOut') return q < 0;
    return true;
  };
  const shares = stored.postings.filter(isShare);
  const own = shares.find(sides);
  if (!own || shares.some((p) => p.account_id === accountId && sides(p))) return accountId;
  return own.account_id;
}

/**
 * The action word the investment register shows for an entry stored without one, from its
 * postings in `accountId`: shares in or out with cash the other way are a trade, shares alone a
 * move (or a reinvestment when they carry a value), cash alone a transfer, or income or an
 * expense when its other side is a category. Empty when no single word reads so.
 */
export function derivedAction(stored: { postings: StoredPosting[] }, accountId: string): string {
  let qty = 0;
  let cash = 0;
  let shareValue = 0;
  for (const p of stored.postings) {
    if (p.account_id !== accountId) continue;
    if (isShare(p)) {
      qty += p.quantity_e8 as number;
      shareValue += p.amount;
    } else {
      cash += p.amount;
    }
  }
  if (qty === 0) {
    if (otherSideIsCategory(stored.postings, accountId)) return cash >= 0 ? 'MiscInc' : 'MiscExp';
    return cash > 0 ? 'XIn' : cash < 0 ? 'XOut' : '';
  }
  if (qty > 0) return cash === 0 ? (shareValue > 0 ? 'ReinvDiv' : 'ShrsIn') : cash < 0 ? 'Buy' : '';
  return cash === 0 ? 'ShrsOut' : cash > 0 ? 'Sell' : '';
}

/**
 * How the investment editor can save an entry it opened:
 *   rebook         its fields book it again as it stands, through the investment entry;
 *   until-changed  saved as it stands while no figure changes (an entry another program wrote
 *                  without an action word, whose figures the entry would book the same but
 *                  under a word); a changed figure books it through the entry;
 *   kept           its figures cannot be booked by the entry as they stand (an action the entry
 *                  does not make, postings it would not write): they are shown and kept, and
 *                  only the date, payee and memo change.
 */
export type Keeping = { kind: 'rebook' } | { kind: 'until-changed'; note: string } | { kind: 'kept'; note: string };

/** What the editor reads of a stored entry. */
export interface StoredReading {
  fields: EditorFields;
  keeping: Keeping;
  /** A stored split's change in shares (× 10^8): saved as it is while the ratio read for it stands. */
  splitChange: number | null;
}

/**
 * The editor's fields for a stored investment transaction entered in `accountId`
 * (`entryAccountOf`), and how it can be saved. Each action is read by the postings the entry
 * books for it, in their order: the figures come from the postings in those places, and a posting
 * the action does not book, a missing one or one in the wrong place means the entry cannot book
 * it again as it stands. A split's ratio needs the shares held before it and is filled by the
 * editor once it knows them (`openedSplitRatio`).
 */
export function readStoredEntry(stored: StoredEntry, accountId: string, digits: number): StoredReading {
  const word = stored.action ?? derivedAction(stored, accountId);
  const read = readByAction(stored, accountId, digits, word);
  if (read) {
    const extras = stored.postings.some((p) => (p.memo ?? null) !== null || (p.class ?? null) !== null);
    if (extras) return { ...read, keeping: { kind: 'kept', note: KEPT_NOTE } };
    if (stored.action === null) return { ...read, keeping: { kind: 'until-changed', note: untilChangedNote(read.fields.action) } };
    return { ...read, keeping: { kind: 'rebook' } };
  }
  return { fields: genericFields(stored, accountId, digits, word), keeping: { kind: 'kept', note: KEPT_NOTE }, splitChange: null };
}

/** The note of an entry whose figures are kept as they stand. */
export const KEPT_NOTE =
  'This entry was booked in a way this editor cannot book again: its figures are kept as they are. Its date, payee and memo can be changed here; to change a figure, delete it and enter it again.';

function untilChangedNote(action: string): string {
  const label = actionChoice(action)?.label ?? action;
  return `This entry was stored without an action: it is saved as it is unless a figure changes, which books it as ${label}.`;
}

/** The editor's fields for a stored investment transaction (`readStoredEntry`). */
export function fieldsFromStored(stored: StoredEntry, accountId: string, digits: number): EditorFields {
  return readStoredEntry(stored, accountId, digits).fields;
}

// ---- reading by action

function isShare(p: StoredPosting): boolean {
  return p.quantity_e8 !== null && p.quantity_e8 !== undefined;
}
function isCategory(p: StoredPosting): boolean {
  return p.account_kind === 'income' || p.account_kind === 'expense';
}
/** A balance-sheet account's posting: not a category and not equity. */
function isAccount(p: StoredPosting): boolean {
  return !isCategory(p) && p.account_kind !== 'equity';
}
/** The commission of a trade, as the ledger's trade list finds it: a category named for commissions. */
function isCommission(p: StoredPosting): boolean {
  const leaf = p.account_name.slice(p.account_name.lastIndexOf(':') + 1);
  return isCategory(p) && !isShare(p) && /ommission/i.test(leaf);
}
function hasSecurity(p: StoredPosting): boolean {
  return (p.security_id !== null && p.security_id !== undefined) || (p.security_name !== null && p.security_name !== undefined);
}

/** Whether the register's other side of a cash-only entry in `accountId` is a category (or equity). */
function otherSideIsCategory(postings: StoredPosting[], accountId: string): boolean {
  const first = postings[0];
  const own = postings.findIndex((p) => p.account_id === accountId);
  if (postings.length >= 3 && first && first.account_id !== accountId && isAccount(first) && own > 0) return false;
  const others = postings.filter((p, i) => i !== own);
  return others.length === 1 && !isAccount(others[0]);
}

const INCOME_ACTIONS = new Set(['Div', 'IntInc', 'CGLong', 'CGShort', 'MiscInc', 'Cash']);
const EXPENSE_ACTIONS = new Set(['MiscExp', 'MargInt']);
const REINVEST_ACTIONS = new Set(['ReinvDiv', 'ReinvInt', 'ReinvLg', 'ReinvSh']);

/** A cursor over the postings in their stored order. */
class Postings {
  private at = 0;
  constructor(private readonly list: StoredPosting[]) {}
  /** The next posting when it passes `test`, which it then uses up; null otherwise. */
  take(test: (p: StoredPosting) => boolean): StoredPosting | null {
    const p = this.list[this.at];
    if (!p || !test(p)) return null;
    this.at += 1;
    return p;
  }
  done(): boolean {
    return this.at === this.list.length;
  }
}

/** The fields every reading starts from. */
function blankFields(stored: StoredEntry, action: string): EditorFields {
  return { ...BLANK_FIELDS, action, date: stored.date, payee: stored.payee ?? '', memo: stored.memo ?? '' };
}

/**
 * The reading of `stored` as the action `word` books it, or null when its postings are not the
 * ones the entry books for that word (so that saving the fields would book other postings).
 */
function readByAction(stored: StoredEntry, accountId: string, digits: number, word: string): Omit<StoredReading, 'keeping'> | null {
  const scale = 10 ** digits;
  const plain = (minor: number) => decimalText(minor / scale, digits);
  const shares = (q: number) => decimalText(Math.abs(q) / 1e8, 8);
  const price = (p: StoredPosting) => (p.price_e6 !== null && p.price_e6 !== undefined ? decimalText(p.price_e6 / 1e6, 6) : '');
  const here = (p: StoredPosting) => p.account_id === accountId;
  const cashHere = (p: StoredPosting) => here(p) && !isShare(p);
  const elsewhere = (p: StoredPosting) => !here(p) && isAccount(p) && !isShare(p) && !hasSecurity(p);
  const named = (p: StoredPosting, name: string) => p.account_kind === 'equity' && p.account_name === name;
  const cur = new Postings(stored.postings);
  const xForm = X_FORMS.test(word);
  const base = xForm ? word.slice(0, -1) : word;
  const f = blankFields(stored, base);
  const result = (): Omit<StoredReading, 'keeping'> | null => (cur.done() ? { fields: f, splitChange } : null);
  let splitChange: number | null = null;

  // An unpriced share posting keeps no price; a price the entry would drop or add is a change.
  const priced = (p: StoredPosting) => p.price_e6 !== null && p.price_e6 !== undefined;

  if (base === 'Buy' || base === 'CvrShrt' || base === 'Sell' || base === 'ShtSell') {
    const buying = base === 'Buy' || base === 'CvrShrt';
    const s = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && (buying ? (p.quantity_e8 as number) > 0 && p.amount >= 0 : (p.quantity_e8 as number) < 0 && p.amount <= 0));
    if (!s) return null;
    const futures = readFuturesFill(stored, accountId, word, s, digits);
    if (futures) return futures;
    const k = cur.take((p) => isCommission(p) && p.amount > 0);
    const c = k?.amount ?? 0;
    const total = buying ? s.amount + c : -s.amount - c;
    if (total < 0) return null;
    const other = base === 'Buy' || base === 'Sell' ? cur.take((p) => elsewhere(p) && p.amount === (buying ? -total : total)) : null;
    if (!other && !cur.take((p) => cashHere(p) && !hasSecurity(p) && p.amount === (buying ? -total : total))) return null;
    if ((other !== null) !== xForm) return null;
    f.security = s.security_name ?? '';
    f.shares = shares(s.quantity_e8 as number);
    f.price = price(s);
    f.amount = plain(Math.abs(s.amount));
    f.commission = c ? plain(c) : '';
    f.other = other ? other.account_name : '';
    return result();
  }
  if (INCOME_ACTIONS.has(base)) {
    const i = cur.take((p) => isCategory(p) && !isShare(p) && !hasSecurity(p));
    if (!i) return null;
    const a = -i.amount;
    const other = cur.take((p) => elsewhere(p) && p.amount === a);
    const cash = other ? null : cur.take((p) => cashHere(p) && p.amount === a);
    if (!other && !cash) return null;
    if ((other !== null) !== xForm) return null;
    f.security = cash?.security_name ?? '';
    f.amount = plain(a);
    f.other = other ? other.account_name : '';
    f.category = i.account_name;
    return result();
  }
  if (EXPENSE_ACTIONS.has(base)) {
    const e = cur.take((p) => isCategory(p) && !isShare(p) && !hasSecurity(p));
    if (!e) return null;
    const other = cur.take((p) => elsewhere(p) && p.amount === -e.amount);
    const cash = other ? null : cur.take((p) => cashHere(p) && !hasSecurity(p) && p.amount === -e.amount);
    if (!other && !cash) return null;
    if ((other !== null) !== xForm) return null;
    f.amount = plain(e.amount);
    f.other = other ? other.account_name : '';
    f.category = e.account_name;
    return result();
  }
  if (REINVEST_ACTIONS.has(base)) {
    const s = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && (p.quantity_e8 as number) > 0 && p.amount >= 0);
    const i = s ? cur.take((p) => isCategory(p) && !isShare(p) && !hasSecurity(p) && p.amount === -s.amount) : null;
    if (!s || !i) return null;
    f.security = s.security_name ?? '';
    f.shares = shares(s.quantity_e8 as number);
    f.price = price(s);
    f.amount = plain(s.amount);
    f.category = i.account_name;
    return result();
  }
  if (base === 'XIn' || base === 'ContribX' || base === 'XOut' || base === 'WithdrwX') {
    const sign = base === 'XIn' || base === 'ContribX' ? 1 : -1;
    const c = cur.take((p) => cashHere(p) && !hasSecurity(p) && Math.sign(p.amount) !== -sign);
    if (!c) return null;
    const other = cur.take((p) => elsewhere(p) && p.amount === -c.amount);
    if (!other && !cur.take((p) => named(p, 'Opening Balances') && p.amount === -c.amount)) return null;
    f.amount = plain(Math.abs(c.amount));
    f.other = other ? other.account_name : '';
    return result();
  }
  if (base === 'ShrsIn' || base === 'ShrsOut') {
    const s = base === 'ShrsIn' ? 1 : -1;
    const own = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && Math.sign(p.quantity_e8 as number) === s && Math.sign(p.amount) !== -s);
    if (!own) return null;
    // With no value the entry works it out from the price: only a posting without a price keeps 0.
    if (own.amount === 0 && priced(own) && (own.price_e6 as number) !== 0) return null;
    const other = cur.take(
      (p) =>
        !here(p) && isAccount(p) && isShare(p) && p.security_id === own.security_id && p.quantity_e8 === -(own.quantity_e8 as number) &&
        p.amount === -own.amount && (p.price_e6 ?? null) === (own.price_e6 ?? null),
    );
    if (!other && !cur.take((p) => named(p, 'Shares Transferred') && !isShare(p) && p.amount === -own.amount)) return null;
    f.security = own.security_name ?? '';
    f.shares = shares(own.quantity_e8 as number);
    f.price = price(own);
    f.amount = plain(Math.abs(own.amount));
    f.other = other ? other.account_name : '';
    return result();
  }
  if (base === 'StkSplit') {
    const own = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.quantity_e8 !== 0 && p.amount === 0 && !priced(p));
    if (!own || !cur.take((p) => named(p, 'Shares Transferred') && !isShare(p) && p.amount === 0)) return null;
    f.security = own.security_name ?? '';
    splitChange = own.quantity_e8 as number;
    return result();
  }
  if (base === 'FutTrade') return readFuturesTrade(stored, accountId, digits, f);
  if (base === 'Expire') {
    const own = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.amount === 0 && p.price_e6 === 0);
    if (!own || !cur.take((p) => cashHere(p) && !hasSecurity(p) && p.amount === 0)) return null;
    f.security = own.security_name ?? '';
    f.shares = shares(own.quantity_e8 as number);
    return result();
  }
  if (base === 'Exercise' || base === 'Assign') {
    const option = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.price_e6 === 0);
    const underlying = option ? cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.security_id !== option.security_id) : null;
    const cash = underlying ? cur.take((p) => cashHere(p) && !hasSecurity(p)) : null;
    if (!option || !underlying || !cash) return null;
    const k = cur.take((p) => isCommission(p) && p.amount > 0);
    f.action = 'Exercise';
    f.security = option.security_name ?? '';
    f.shares = shares(option.quantity_e8 as number);
    f.commission = k ? plain(k.amount) : '';
    return result();
  }
  return null;
}

/**
 * A stored Buy or Sell read as a futures fill: its contracts at no money, then the cash, the
 * result's category when there is a result and the commission when there is one. Null when it is
 * not one.
 */
function readFuturesFill(stored: StoredEntry, accountId: string, word: string, s: StoredPosting, digits: number): Omit<StoredReading, 'keeping'> | null {
  if (word !== 'Buy' && word !== 'Sell') return null;
  if (s.amount !== 0 || !s.quantity_e8 || stored.postings[0] !== s) return null;
  if (Math.sign(s.quantity_e8) !== (word === 'Buy' ? 1 : -1)) return null;
  const scale = 10 ** digits;
  const plain = (minor: number) => decimalText(minor / scale, digits);
  const cur = new Postings(stored.postings.slice(1));
  const cash = cur.take((p) => p.account_id === accountId && !isShare(p) && !hasSecurity(p));
  if (!cash) return null;
  const result = cur.take((p) => isCategory(p) && !isShare(p) && !isCommission(p) && p.amount !== 0);
  const k = cur.take((p) => isCommission(p) && p.amount !== 0);
  if (!cur.done()) return null;
  const a = result ? -result.amount : 0;
  const c = k?.amount ?? 0;
  if (cash.amount !== a - Math.abs(c) || c < 0) return null;
  // Without a result or a commission, a stock bought or sold for nothing reads the same way.
  if (!result && futuresRoot(s.security_name ?? '') === null) return null;
  const f = blankFields(stored, 'FutFill');
  f.security = s.security_name ?? '';
  f.side = s.quantity_e8 < 0 ? 'short' : 'long';
  f.shares = decimalText(Math.abs(s.quantity_e8) / 1e8, 8);
  f.price = s.price_e6 !== null && s.price_e6 !== undefined ? decimalText(s.price_e6 / 1e6, 6) : '';
  f.amount = plain(a);
  f.commission = c ? plain(c) : '';
  f.category = result ? result.account_name : '';
  return { fields: f, splitChange: null };
}

/**
 * A stored futures round trip: the entry fill, the exit fill, the result's category (both only
 * with an exit), the cash and the commission, which is always there.
 */
function readFuturesTrade(stored: StoredEntry, accountId: string, digits: number, f: EditorFields): Omit<StoredReading, 'keeping'> | null {
  const scale = 10 ** digits;
  const cur = new Postings(stored.postings);
  const here = (p: StoredPosting) => p.account_id === accountId;
  const opening = cur.take((p) => here(p) && isShare(p) && hasSecurity(p) && p.amount === 0 && p.quantity_e8 !== 0);
  if (!opening || !opening.price_e6) return null;
  const closing = cur.take((p) => here(p) && isShare(p) && p.security_id === opening.security_id && p.quantity_e8 === -(opening.quantity_e8 as number) && p.amount === 0);
  const result = closing ? cur.take((p) => isCategory(p) && !isShare(p) && !isCommission(p)) : null;
  if (closing && !result) return null;
  const cash = cur.take((p) => here(p) && !isShare(p) && !hasSecurity(p));
  const k = cur.take((p) => isCommission(p) && p.amount >= 0);
  if (!cash || !k || !cur.done()) return null;
  const contracts = Math.abs(opening.quantity_e8 as number) / 1e8;
  f.security = opening.security_name ?? '';
  f.side = (opening.quantity_e8 as number) < 0 ? 'short' : 'long';
  f.shares = decimalText(contracts, 8);
  f.entry = decimalText((opening.price_e6 as number) / 1e6, 6);
  f.exit = closing?.price_e6 ? decimalText(closing.price_e6 / 1e6, 6) : '';
  f.perContract = k.amount && contracts ? String(k.amount / scale / contracts) : '';
  f.category = result ? result.account_name : '';
  // The open date lives only in the memo the entry wrote.
  const opened = /, opened (\d{1,2})\/(\d{1,2})\/(\d{2})$/.exec(stored.memo ?? '');
  if (opened) {
    const [, m, d, y] = opened;
    f.openDate = `20${y}-${m.padStart(2, '0')}-${d.padStart(2, '0')}`;
  }
  return { fields: f, splitChange: null };
}

/**
 * The fields of an entry the entry cannot book again, shown as they stand: the security, shares
 * and price of its share posting in the account, the money it moved, its commission, category and
 * other account.
 */
function genericFields(stored: StoredEntry, accountId: string, digits: number, word: string): EditorFields {
  const scale = 10 ** digits;
  const plain = (minor: number) => decimalText(minor / scale, digits);
  const here = stored.postings.filter((p) => p.account_id === accountId);
  const share = here.find(isShare);
  const cash = here.filter((p) => !isShare(p)).reduce((s, p) => s + p.amount, 0);
  const commission = stored.postings.find(isCommission);
  const category = stored.postings.find((p) => p !== commission && isCategory(p));
  const other = stored.postings.find((p) => p.account_id !== accountId && isAccount(p));
  // A short position closed by an exercise is stored as assigned; the editor shows both as one.
  const f = blankFields(stored, word.replace(X_FORMS, '$1').replace(/^(RtrnCap|CGMid)X$/, '$1').replace(/^Assign$/, 'Exercise'));
  f.security = share?.security_name ?? here.find(hasSecurity)?.security_name ?? '';
  f.shares = share?.quantity_e8 ? decimalText(Math.abs(share.quantity_e8) / 1e8, 8) : '';
  f.price = share?.price_e6 ? decimalText(share.price_e6 / 1e6, 6) : '';
  f.amount = plain(Math.abs(share ? share.amount : other ? other.amount : cash));
  f.commission = commission ? plain(Math.abs(commission.amount)) : '';
  f.category = category?.account_name ?? '';
  f.other = other?.account_name ?? '';
  f.side = (share?.quantity_e8 ?? 0) < 0 ? 'short' : 'long';
  return f;
}

/** The shares (× 10^8) a stored entry's first share posting in the account moves; 0 for none. */
export function storedShareChange(stored: { postings: StoredPosting[] }, accountId: string): number {
  return stored.postings.find((p) => p.account_id === accountId && p.quantity_e8)?.quantity_e8 ?? 0;
}
