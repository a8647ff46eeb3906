/**
 * The line editor's save request: what `save_transaction` is sent for the boxes as typed, built
 * from the stored entry the editor opened (when it changes one) and the boxes. The editor and the
 * tests that re-save every entry of a ledger call the same function, so what the page saves is
 * what they check. The category look-ups that may create a category come in as `resolve`.
 */
import type { AccountRow } from '../frame/types';
import type { JsonValue } from '../lib/invoke';
import { entryAmount, readAmountText, readDateText } from '../register/logic';
import { bookedRate, lineHomeValue, splitPostings, type EntryCurrencies, type PostingInput, type ResolvedLine } from './foreign';
import { isCategoryText, linkedSplitOf, postingKeys, SPLIT, transferAccount, type PostingView, type SplitLine, type StartingValues, type TransactionView } from './entry';

/** The boxes as typed: the same boxes the editor starts from. */
export type LineBoxes = StartingValues;

/** What the editor knows of one split line's figure. */
export interface LineFigure {
  /** The currency the line's figure is in. */
  currency: string;
  /** The figure read in that currency; null when the box does not read. */
  value: number | null;
  /** Its worth in the home currency (sign of its posting); null when it has none. */
  home: number | null;
  /** The stored posting the line was loaded from, while its category text is unchanged. */
  loaded: SplitLine['loaded'] | null;
}

/**
 * Each split line's currency, figure and home worth. `digitsOf` gives a currency's decimals and
 * `facts` the entry's rates; a line's currency is the named account's for a transfer line, else
 * the entry account's.
 */
export function lineFigures(
  lines: SplitLine[],
  q: number,
  account: AccountRow,
  accounts: AccountRow[],
  facts: EntryCurrencies,
): LineFigure[] {
  const d = q > 0 ? 1 : -1;
  return lines.map((l) => {
    const loaded = l.loaded && l.loaded.text === l.category ? l.loaded : null;
    const currency = loaded ? loaded.currency : (transferAccount(l.category, accounts)?.currency ?? account.currency);
    const value = readAmountText(l.amount, facts.digitsOf(currency));
    const f = (value ?? 0) * d;
    const category = loaded ? loaded.category : isCategoryText(l.category);
    const home = value === null ? null : lineHomeValue({ f, currency, category, loaded }, facts);
    return { currency, value, home, loaded };
  });
}

/** One row of `categories`. */
export interface CategoryRef {
  id: string;
  path: string;
  kind: string;
}

/** One row of `currencies`. */
export interface CurrencyRef {
  code: string;
  minor_units: number;
}

/**
 * The entry's currencies as the editor values lines: decimals from the currency list, else from an
 * account holding the currency (2 when neither knows it), the booked rate of the account's stored
 * posting, and `dayRate` for the rates of the entry's day.
 */
export function entryCurrencies(
  account: AccountRow,
  accounts: AccountRow[],
  currencies: CurrencyRef[],
  home: string,
  stored: TransactionView | null,
  dayRate: (code: string) => number | null,
): EntryCurrencies {
  const digitsOf = (code: string): number => {
    if (code === account.currency) return account.minor_units;
    const listed = currencies.find((c) => c.code === code) ?? accounts.find((a) => a.currency === code);
    return listed?.minor_units ?? 2;
  };
  return {
    currency: account.currency,
    digits: account.minor_units,
    home,
    homeDigits: digitsOf(home),
    booked: bookedRate(stored?.postings.find((p) => p.account_id === account.id)),
    digitsOf,
    dayRate,
  };
}

/** A category text resolved to an account id; `category` is true for an income or expense account. */
export type Resolver = (text: string, amount: number) => Promise<{ id: string; category: boolean }>;

/** How the page calls a command (`invoke`). */
export type Caller = <T>(command: string, args?: Record<string, JsonValue>) => Promise<T>;

/**
 * A category text resolved to an account id through `call`; `category` is true for an income or
 * expense account, `made` when the category was created for it (it joins `categories`).
 */
export async function resolveCategory(
  text: string,
  amount: number,
  accounts: AccountRow[],
  categories: CategoryRef[],
  call: Caller,
): Promise<{ id: string; category: boolean; made: boolean }> {
  const t = text.trim();
  if (t === '') {
    const made = await call<CategoryRef>('ensure_category', { path: 'Uncategorized', income: false });
    return { id: made.id, category: true, made: false };
  }
  const bracket = /^\[(.*)\]$/.exec(t);
  if (bracket) {
    const found = transferAccount(t, accounts);
    if (!found) throw `No account named "${bracket[1]}"`;
    return { id: found.id, category: false, made: false };
  }
  if (t.toLowerCase() === 'opening balances') {
    const id = await call<string>('opening_balances_account');
    return { id, category: false, made: false };
  }
  const existing = categories.find((c) => c.path.toLowerCase() === t.toLowerCase());
  if (existing) return { id: existing.id, category: true, made: false };
  const made = await call<CategoryRef>('ensure_category', { path: t, income: amount < 0 });
  categories.push(made);
  return { id: made.id, category: true, made: true };
}

/** Everything the request is built from besides the boxes. */
export interface LineSaveContext {
  /** The register's account and every balance-sheet account. */
  account: AccountRow;
  accounts: AccountRow[];
  /** The stored entry being changed; null for a new one. */
  stored: TransactionView | null;
  /** The boxes as they opened on the stored entry (`startingValues`); what still reads so stays as stored. */
  opened?: LineBoxes | null;
  /** The home currency as the editor takes it, and its decimals. */
  home: string;
  homeDigits: number;
  /** The split lines' figures (`lineFigures`). */
  figures: LineFigure[];
  /** The action to save with; undefined to leave the stored one. */
  action?: string | null;
  resolve: Resolver;
}

/** The request, and whether it changes what a reconciled posting counted on. */
export interface LineSave {
  txn: {
    id: string | null;
    date: string;
    num: string | null;
    payee: string | null;
    memo: string | null;
    postings: PostingInput[];
    action?: string | null;
  };
  reconciledChange: boolean;
}

/**
 * The `txn` of `save_transaction` for the boxes. Refusals are thrown as their texts: a date or
 * amount that does not read, a split that does not add up, a transfer to no account.
 */
export async function buildLineSave(boxes: LineBoxes, ctx: LineSaveContext): Promise<LineSave> {
  const { account, accounts, stored } = ctx;
  const opened = stored ? (ctx.opened ?? null) : null;
  const digits = account.minor_units;
  // The box shows a two-digit year, which reads back in 1970 to 2069: an untouched box keeps the
  // stored date, whatever its century.
  const iso = opened && stored && boxes.date === opened.date ? stored.date : readDateText(boxes.date);
  if (iso === null) throw 'Date should look like 9/2/26';
  if (boxes.payment.trim() !== '' && readAmountText(boxes.payment, digits) === null) throw 'Payment is not a valid amount';
  if (boxes.deposit.trim() !== '' && readAmountText(boxes.deposit, digits) === null) throw 'Deposit is not a valid amount';
  const q = entryAmount(boxes.payment, boxes.deposit, digits);
  const d = q > 0 ? 1 : -1;
  const foreignAccount = account.currency !== ctx.home;
  const linked = stored ? linkedSplitOf(stored, account.id, accounts) : null;
  let postings: PostingInput[] = [{ account_id: account.id, amount: q, memo: null, class: null }];
  if (linked && stored) {
    postings = stored.postings.map(asStored);
  } else if (boxes.category === SPLIT) {
    const used = boxes.lines
      .map((line, i) => ({ line, figure: ctx.figures[i] }))
      .filter(({ line }) => line.category.trim() !== '' || line.amount.trim() !== '');
    if (used.length === 0) throw 'A split needs at least one line';
    const resolved: ResolvedLine[] = [];
    for (const { line, figure } of used) {
      if (figure.value === null) throw `Split amount "${line.amount}" is not valid`;
      const f = figure.value * d;
      // An unchanged loaded line stays on its account, whatever kind of account that is.
      const target = figure.loaded
        ? { id: figure.loaded.account_id, category: figure.loaded.category }
        : await ctx.resolve(line.category, -f);
      resolved.push({
        accountId: target.id,
        category: target.category,
        currency: figure.currency,
        f,
        home: figure.home,
        memo: line.memo.trim() === '' ? null : line.memo.trim(),
      });
    }
    const built = splitPostings(
      { accountId: account.id, currency: account.currency, q, digits, symbol: account.symbol, home: ctx.home, homeDigits: ctx.homeDigits },
      resolved,
    );
    if ('error' in built) throw built.error;
    postings = built.postings;
  } else {
    // An untouched category box stays on the account it opened with, whatever kind it is (an
    // equity account's name would read as a new category).
    const lone = opened && stored && boxes.category === opened.category ? loneOtherPosting(stored, account.id) : null;
    const target = lone ? { id: lone.account_id, category: lone.account_kind === 'income' || lone.account_kind === 'expense' } : await ctx.resolve(boxes.category, -q);
    const posting: PostingInput = { account_id: target.id, amount: -q, memo: null, class: null };
    if (foreignAccount && target.category) {
      posting.entered_amount = -q;
      posting.entered_currency = account.currency;
    }
    postings.push(posting);
  }
  let reconciledChange = false;
  if (stored && stored.postings.some((p) => p.status === 'Reconciled')) {
    const before = postingKeys(stored.postings.map((p) => ({ account_id: p.account_id, amount: p.entered_amount ?? p.amount })));
    const after = postingKeys(postings.map((p) => ({ account_id: p.account_id, amount: p.entered_amount ?? p.amount })));
    reconciledChange = before !== after;
  }
  const trimmedOrNull = (s: string) => (s.trim() === '' ? null : s.trim());
  let memo = trimmedOrNull(boxes.memo);
  if (stored) {
    // The memo box shows the account's own posting memo when the entry has none of its own: the
    // box then edits that memo.
    const own = stored.postings.findIndex((p) => p.account_id === account.id);
    const ownMemo = stored.memo === null && own >= 0 && stored.postings[own].memo != null;
    if (linked) {
      if (ownMemo) postings[own] = { ...postings[own], memo };
    } else {
      postings = keepStored(postings, stored, account.id, ownMemo ? memo : undefined, boxes.category === SPLIT);
    }
    if (ownMemo) memo = null;
  }
  const txn: LineSave['txn'] = {
    id: stored?.id ?? null,
    date: iso,
    num: trimmedOrNull(boxes.num),
    payee: trimmedOrNull(boxes.payee),
    memo,
    postings,
  };
  if (ctx.action !== undefined) txn.action = ctx.action;
  return { txn, reconciledChange };
}

/** A stored posting sent back as it is. */
function asStored(p: PostingView): PostingInput {
  const kept: PostingInput = { account_id: p.account_id, amount: p.amount, memo: p.memo, class: p.class, home_amount: p.home_amount };
  if (p.entered_amount !== null) kept.entered_amount = p.entered_amount;
  if (p.entered_currency !== null) kept.entered_currency = p.entered_currency;
  if (p.security_id != null) kept.security_id = p.security_id;
  if (p.quantity_e8 != null) kept.quantity_e8 = p.quantity_e8;
  if (p.price_e6 != null) kept.price_e6 = p.price_e6;
  return kept;
}

/** The one posting of an entry besides the account's own, when it has exactly one. */
function loneOtherPosting(stored: TransactionView, accountId: string): PostingView | null {
  const own = stored.postings.find((p) => p.account_id === accountId);
  const others = stored.postings.filter((p) => p !== own);
  return others.length === 1 ? others[0] : null;
}

/**
 * The built postings of a change, put back in the stored order and given what the editor has no
 * box for. Each built posting's partner is the stored posting of its account at the same rank
 * among that account's postings (as the ledger's save pairs them). The postings follow their
 * partners' order, new ones after; each keeps its partner's class and memo (a split line's memo
 * is its box), and where its figure is the partner's, the partner's shares. `ownMemo`, when
 * given, is the account's own posting memo as typed.
 */
function keepStored(
  built: PostingInput[],
  stored: TransactionView,
  accountId: string,
  ownMemo: string | null | undefined,
  splitLines: boolean,
): PostingInput[] {
  const taken = new Set<number>();
  const placed = built.map((p, i) => {
    const k = stored.postings.findIndex((s, j) => !taken.has(j) && s.account_id === p.account_id);
    if (k >= 0) taken.add(k);
    return { p, partner: k >= 0 ? stored.postings[k] : null, order: k >= 0 ? k : stored.postings.length + i };
  });
  const ownIndex = built.findIndex((p) => p.account_id === accountId);
  const out = placed.map(({ p, partner }, i) => {
    if (!partner) return p;
    const kept: PostingInput = { ...p, class: p.class ?? partner.class };
    const same = p.amount === partner.amount || (p.entered_amount !== undefined && p.entered_amount === partner.entered_amount);
    if (i === ownIndex) {
      kept.memo = ownMemo !== undefined ? ownMemo : (p.memo ?? partner.memo);
    } else if (!splitLines) {
      kept.memo = p.memo ?? partner.memo;
    }
    if (same) {
      if (partner.security_id != null) kept.security_id = partner.security_id;
      if (partner.quantity_e8 != null) kept.quantity_e8 = partner.quantity_e8;
      if (partner.price_e6 != null) kept.price_e6 = partner.price_e6;
    }
    return kept;
  });
  return placed
    .map((x, i) => ({ posting: out[i], order: x.order }))
    .sort((a, b) => a.order - b.order)
    .map((x) => x.posting);
}
