/**
 * What the transaction editor makes of a stored entry before anything is typed: the shapes of the
 * `transaction` answer and of a split line, the text form of an account in a category box, which
 * entries are a line of a split entered elsewhere, and the boxes' first values. Pure, so it is
 * unit-tested with Node's runner; the editor itself is in TransactionEditor.tsx.
 */
import type { AccountRow } from '../frame/types';
import { plainAmount, showDateText } from '../register/logic';

/** The Category box's text for a split entry. */
export const SPLIT = '--Split--';

/** Account kinds that hold money (not income, expense or equity). */
export const BALANCE_SHEET_KINDS = new Set(['checking', 'savings', 'credit', 'cash', 'brokerage', 'retirement', 'asset', 'liability', 'loan']);

/** One posting of the `transaction` answer. */
export interface PostingView {
  id: string;
  account_id: string;
  account_name: string;
  account_kind: string;
  amount: number;
  home_amount: number | null;
  currency: string;
  memo: string | null;
  status: string;
  class: string | null;
  security_id?: string | null;
  security_name?: string | null;
  quantity_e8?: number | null;
  price_e6?: number | null;
  seq: number;
  entered_amount: number | null;
  entered_currency: string | null;
}

/** The `transaction` answer. */
export interface TransactionView {
  id: string;
  date: string;
  num: string | null;
  payee: string | null;
  memo: string | null;
  action: string | null;
  postings: PostingView[];
}

/** One line of the split panel, as typed. */
export interface SplitLine {
  /** Category text: a path, "[account]", "Opening Balances" or empty. */
  category: string;
  memo: string;
  /** The figure as typed, in the entry's direction. */
  amount: string;
  /** The stored posting the line was loaded from; absent for a typed line. */
  loaded?: LoadedLine;
}

/** What a loaded line remembers of its stored posting, to keep it while the line is unchanged. */
export interface LoadedLine {
  /** The category text the line was loaded with; another text means another posting. */
  text: string;
  /** The posting's account, and whether it is an income or expense category. */
  account_id: string;
  category: boolean;
  /** The currency of the figure the line shows: the entered one's, else its account's. */
  currency: string;
  amount: number;
  home_amount: number | null;
  entered_amount: number | null;
}

/** The boxes' first values. */
export interface StartingValues {
  /** Month/day/two-digit year. */
  date: string;
  num: string;
  payee: string;
  /** Category text, "--Split--" for a split. */
  category: string;
  memo: string;
  /** Payment and Deposit figures in the account's decimals; one of them is empty. */
  payment: string;
  deposit: string;
  /** The split's lines; empty unless the category is "--Split--". */
  lines: SplitLine[];
}

/** An account's text form in a category box: a category by its path, equity by its name, else a transfer. */
export function textForm(kind: string, name: string, id: string, categories: { id: string; path: string }[]): string {
  if (kind === 'income' || kind === 'expense') return categories.find((c) => c.id === id)?.path ?? name;
  if (kind === 'equity') return name;
  return `[${name}]`;
}

/** The account a "[name]" text names (letter case and blanks around the name ignored), if any. */
export function transferAccount(text: string, accounts: AccountRow[]): AccountRow | undefined {
  const m = /^\s*\[(.*)\]\s*$/.exec(text);
  if (!m) return undefined;
  const name = m[1].trim().toLowerCase();
  return accounts.find((a) => a.name.toLowerCase() === name);
}

/** Whether a category text resolves to an income or expense category (empty is "Uncategorized"). */
export function isCategoryText(text: string): boolean {
  const t = text.trim();
  return !/^\[.*\]$/.test(t) && t.toLowerCase() !== 'opening balances';
}

/** Sorted "account:amount" keys, to see whether a change touches what reconciling relied on. */
export function postingKeys(postings: { account_id: string; amount: number }[]): string {
  return postings
    .map((p) => `${p.account_id}:${p.amount}`)
    .sort()
    .join('|');
}

/** A linked split as the editor shows it: the account the split was entered in, and its lines. */
export interface LinkedSplit {
  /** The account holding the split's first posting. */
  accountId: string;
  name: string;
  /** The split's number of lines: every posting but that account's. */
  lines: number;
}

/**
 * This account's line of a split entered in another balance-sheet account: the first posting lies
 * in another balance-sheet account, this account's posting is not the first, and there is more
 * than one other posting. Null for any other entry.
 */
export function linkedSplitOf(stored: TransactionView, accountId: string, accounts: AccountRow[]): LinkedSplit | null {
  const first = stored.postings[0];
  if (!first || first.account_id === accountId || !BALANCE_SHEET_KINDS.has(first.account_kind)) return null;
  const own = stored.postings.find((p) => p.account_id === accountId);
  if (!own || own.seq === 0) return null;
  if (stored.postings.filter((p) => p.account_id !== accountId).length < 2) return null;
  const name = accounts.find((a) => a.id === first.account_id)?.name ?? first.account_name;
  return { accountId: first.account_id, name, lines: stored.postings.length - 1 };
}

/**
 * The boxes' first values, for a new entry (dated `today`, "YYYY-MM-DD") or from the stored one.
 * A stored posting names its category by its full path, so no category list is needed.
 */
export function startingValues(
  stored: TransactionView | null,
  account: AccountRow,
  accounts: AccountRow[],
  today: string,
): StartingValues {
  const digits = account.minor_units;
  const blank = {
    date: showDateText(today),
    num: '',
    payee: '',
    category: '',
    memo: '',
    payment: '',
    deposit: '',
    lines: [] as SplitLine[],
  };
  if (!stored) return blank;
  const own = stored.postings.find((p) => p.account_id === account.id);
  const amount = own?.amount ?? 0;
  const others = stored.postings.filter((p) => p !== own);
  const form = (p: PostingView) => textForm(p.account_kind, p.account_name, p.account_id, []);
  // Decimals of a posting's currency: the entry's own, else those of an account holding it.
  const digitsOf = (code: string) =>
    code === account.currency ? digits : (accounts.find((a) => a.currency === code)?.minor_units ?? 2);
  // The editor's direction: deposits +1, payments and an entry of 0 -1, so that a line's figure
  // reads back as the posting it was loaded from.
  const sign = amount > 0 ? 1 : -1;
  // An account (equity included) in another currency than this one's holds a figure of its own.
  const inOtherCurrency = (p: PostingView) => p.account_kind !== 'income' && p.account_kind !== 'expense' && p.currency !== account.currency;
  let category = '';
  let lines: SplitLine[] = [];
  const linked = linkedSplitOf(stored, account.id, accounts);
  if (linked) category = `[${linked.name}]`;
  else if (others.length === 1 && !inOtherCurrency(others[0])) category = form(others[0]);
  else if (others.length > 0) {
    // A lone transfer to an account in another currency (or an equity account such as the opening
    // balances, in the home currency) shows as a split of one line, so that its figure stays in
    // that currency and saving it unchanged keeps both figures as they were.
    category = SPLIT;
    lines = others.map((p) => {
      const isCategory = p.account_kind === 'income' || p.account_kind === 'expense';
      const entered = isCategory && p.entered_currency === account.currency && p.entered_amount !== null;
      const value = entered ? p.entered_amount! : p.amount;
      const text = form(p);
      return {
        category: text,
        memo: p.memo ?? '',
        amount: plainAmount(-value * sign, entered ? digits : digitsOf(p.currency)),
        loaded: {
          text,
          account_id: p.account_id,
          category: isCategory,
          currency: entered ? account.currency : p.currency,
          amount: p.amount,
          home_amount: p.home_amount,
          entered_amount: p.entered_amount,
        },
      };
    });
  }
  return {
    date: showDateText(stored.date),
    num: stored.num ?? '',
    payee: stored.payee ?? '',
    category,
    memo: stored.memo ?? own?.memo ?? '',
    payment: amount < 0 ? plainAmount(-amount, digits) : '',
    deposit: amount > 0 ? plainAmount(amount, digits) : '',
    lines,
  };
}
