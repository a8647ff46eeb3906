/**
 * The transaction editor's currency arithmetic: which currency it takes as home, the rate an
 * entry is booked at, each split line's worth in the home currency, the postings of a split whose
 * lines are in more than one currency, and the texts of the split panel's totals. Also the first
 * word of a payee text, which the whole payee list is asked for. Nothing here touches the page or
 * the commands, so all of it is unit-tested with Node's runner.
 *
 * Signs: a line's `f` is its figure in the entry's direction (what the user typed, times the
 * direction d); its posting carries −f. A home value is always the home figure of the posting it
 * belongs to, so a line's home value has the sign of −f and the entry's has the sign of q.
 */
import { plainAmount } from '../register/logic';

// ---------------------------------------------------------------- home currency and rates

/** What the editor reads of a stored posting to settle currencies and rates. */
export interface StoredAmounts {
  /** Minor units of the posting's account currency. */
  amount: number;
  /** Home-currency minor units; null when none is stored. */
  home_amount: number | null;
  /** The posting's account currency code. */
  currency: string;
}

/**
 * The home currency as the editor takes it: the currency of the first stored posting without a
 * home amount (only postings in the home currency go without one), else the ledger's home
 * currency `ledgerHome`.
 */
export function editorHomeCurrency(stored: StoredAmounts[] | null, ledgerHome: string): string {
  return stored?.find((p) => p.home_amount === null)?.currency ?? ledgerHome;
}

/**
 * The rate an entry is booked at: this account's stored posting as (amount, home amount), when it
 * has a home amount and a non-zero amount; null otherwise.
 */
export function bookedRate(own: StoredAmounts | null | undefined): { amount: number; home: number } | null {
  if (!own || own.home_amount === null || own.amount === 0) return null;
  return { amount: own.amount, home: own.home_amount };
}

/** `value × num ÷ den`, rounded half away from zero, in exact integers. REQUIRES: den ≠ 0. */
export function scaleRounded(value: number, num: number, den: number): number {
  const product = BigInt(value) * BigInt(num);
  const d = BigInt(den);
  const negative = product < 0n !== d < 0n;
  const p = product < 0n ? -product : product;
  const a = d < 0n ? -d : d;
  const q = (p * 2n + a) / (2n * a);
  return Number(negative ? -q : q);
}

/** An amount expressed at the booked rate: amount × home ÷ booked amount, half away from zero. */
export function atBookedRate(amount: number, booked: { amount: number; home: number }): number {
  return scaleRounded(amount, booked.home, booked.amount);
}

/**
 * An amount of a foreign currency in home minor units at `rate` (foreign units per home unit, as
 * the rates commands give it): amount ÷ rate, moved from `fromDigits` to `homeDigits` decimals and
 * rounded half away from zero, as the ledger's own conversion does with the rate's 10^9 figure.
 * Null for a missing rate or one that rounds to nothing.
 */
export function atDayRate(amount: number, rate: number | null, fromDigits: number, homeDigits: number): number | null {
  if (rate === null || !Number.isFinite(rate)) return null;
  const rateE9 = Math.round(rate * 1e9);
  if (rateE9 < 1) return null;
  const shift = homeDigits - fromDigits;
  const num = 1e9 * 10 ** Math.max(shift, 0);
  const den = rateE9 * 10 ** Math.max(-shift, 0);
  return scaleRounded(amount, num, den);
}

/**
 * A home amount expressed in another currency at `rate` (its units per home unit): the inverse of
 * atDayRate, half away from zero. Null for a missing rate.
 */
export function fromHomeAtDayRate(home: number, rate: number | null, homeDigits: number, toDigits: number): number | null {
  if (rate === null || !Number.isFinite(rate)) return null;
  const rateE9 = Math.round(rate * 1e9);
  if (rateE9 < 1) return null;
  const shift = toDigits - homeDigits;
  return scaleRounded(home, rateE9 * 10 ** Math.max(shift, 0), 1e9 * 10 ** Math.max(-shift, 0));
}

// ---------------------------------------------------------------- split lines

/** A split line's facts as the editor knows them when it values the line. */
export interface LineFacts {
  /** Figure in the entry's direction, minor units of the line's currency. */
  f: number;
  /** The line's currency: the named account's for a transfer line, else the entry account's. */
  currency: string;
  /** Whether the line goes to an income or expense category. */
  category: boolean;
  /** The stored posting the line was loaded from, while its category text is unchanged. */
  loaded: {
    amount: number;
    home_amount: number | null;
    entered_amount: number | null;
  } | null;
}

/** What valuing lines needs to know of the entry. */
export interface EntryCurrencies {
  /** The entry account's currency and decimals. */
  currency: string;
  digits: number;
  /** The home currency and its decimals. */
  home: string;
  homeDigits: number;
  /** The entry's booked rate; null for a new entry or one without it. */
  booked: { amount: number; home: number } | null;
  /** Decimals of a currency code. */
  digitsOf: (code: string) => number;
  /** The rate of the day of a currency (units per home unit); null when there is none. */
  dayRate: (code: string) => number | null;
}

/**
 * A line's home value (the home figure of its posting, sign of −f), or null when it has none:
 *   1. a line in the home currency is worth its own figure;
 *   2. a loaded line that is not a category keeps its stored home amount while its figure is the
 *      stored one, and scales it in proportion when the figure changed;
 *   3. a loaded category line whose entered figure is unchanged keeps its stored amount;
 *   4. a line in the account's currency converts at the booked rate, else at the rate of the day;
 *   5. a line in any other currency converts at the rate of the day of its own currency.
 */
export function lineHomeValue(line: LineFacts, entry: EntryCurrencies): number | null {
  const amount = -line.f;
  if (line.currency === entry.home) return amount;
  const loaded = line.loaded;
  if (loaded && !line.category && loaded.home_amount !== null) {
    if (amount === loaded.amount) return loaded.home_amount;
    if (loaded.amount !== 0) return scaleRounded(loaded.home_amount, amount, loaded.amount);
  }
  if (loaded && line.category && loaded.entered_amount !== null && loaded.entered_amount === amount) return loaded.amount;
  if (line.currency === entry.currency && entry.booked) return atBookedRate(amount, entry.booked);
  return atDayRate(amount, entry.dayRate(line.currency), entry.digitsOf(line.currency), entry.homeDigits);
}

/**
 * A home figure in a line's currency, for the figure that balances a split: as is for the home
 * currency, at the booked rate for the account's currency when there is one, else at the rate of
 * the day; null without a rate.
 */
export function homeInCurrency(home: number, currency: string, entry: EntryCurrencies): number | null {
  if (currency === entry.home) return home;
  if (currency === entry.currency && entry.booked) return scaleRounded(home, entry.booked.amount, entry.booked.home);
  return fromHomeAtDayRate(home, entry.dayRate(currency), entry.homeDigits, entry.digitsOf(currency));
}

/** The entry's own home value (sign of q), or null when it has none. */
export function entryHomeValue(q: number, entry: EntryCurrencies): number | null {
  if (entry.currency === entry.home) return q;
  if (entry.booked) return atBookedRate(q, entry.booked);
  return atDayRate(q, entry.dayRate(entry.currency), entry.digits, entry.homeDigits);
}

/** A split line ready to become a posting. */
export interface ResolvedLine {
  accountId: string;
  /** Whether the line goes to an income or expense category. */
  category: boolean;
  currency: string;
  /** Figure in the entry's direction, minor units of the line's currency. */
  f: number;
  /** Its home value (sign of −f); null when it has none. */
  home: number | null;
  /** Trimmed memo, or null. */
  memo: string | null;
}

/** A posting as `save_transaction` takes it. */
export interface PostingInput {
  account_id: string;
  amount: number;
  memo: string | null;
  class: string | null;
  home_amount?: number | null;
  entered_amount?: number;
  entered_currency?: string;
  /** A stored share posting's security, shares and price, sent back as they are. */
  security_id?: string;
  quantity_e8?: number;
  price_e6?: number;
}

/** The entry's own facts for building the postings of a split. */
export interface SplitEntry {
  accountId: string;
  currency: string;
  /** The entry's amount, minor units of the account. */
  q: number;
  digits: number;
  symbol: string;
  home: string;
  homeDigits: number;
}

/**
 * The postings of a split: the account's own first, then one per line. Lines all in the account's
 * currency are checked against q in the account's currency; lines in several currencies carry
 * home amounts and, when every line has one, are checked against q in the home currency (an
 * account in the home currency) or give the foreign account's posting its balancing home amount.
 * Outcomes: the postings, or the refusal's text.
 */
export function splitPostings(entry: SplitEntry, lines: ResolvedLine[]): { postings: PostingInput[] } | { error: string } {
  const foreignAccount = entry.currency !== entry.home;
  const own: PostingInput = { account_id: entry.accountId, amount: entry.q, memo: null, class: null };
  const postings: PostingInput[] = [own];
  const foreignLines = lines.some((l) => l.currency !== entry.currency);
  if (!foreignLines) {
    for (const l of lines) {
      const p: PostingInput = { account_id: l.accountId, amount: -l.f, memo: l.memo, class: null };
      if (foreignAccount && l.category) {
        p.entered_amount = -l.f;
        p.entered_currency = entry.currency;
      }
      postings.push(p);
    }
    const sum = lines.reduce((s, l) => s + l.f, 0);
    if (sum !== entry.q) {
      const sym = foreignAccount ? entry.symbol : '';
      return {
        error: `Split lines total ${sym}${plainAmount(sum, entry.digits)} but the transaction is ${sym}${plainAmount(entry.q, entry.digits)}`,
      };
    }
    return { postings };
  }
  for (const l of lines) {
    if (foreignAccount && l.category) {
      postings.push({
        account_id: l.accountId,
        amount: l.home ?? -l.f,
        memo: l.memo,
        class: null,
        entered_amount: -l.f,
        entered_currency: entry.currency,
      });
    } else {
      const home = l.currency === entry.home ? null : l.home;
      postings.push({ account_id: l.accountId, amount: -l.f, memo: l.memo, class: null, home_amount: home });
    }
  }
  if (lines.every((l) => l.home !== null)) {
    const worth = -lines.reduce((s, l) => s + (l.home as number), 0);
    if (!foreignAccount && worth !== entry.q) {
      return {
        error: `Split lines are worth ${plainAmount(worth, entry.homeDigits)} but the transaction is ${plainAmount(entry.q, entry.digits)}`,
      };
    }
    if (foreignAccount) own.home_amount = worth;
  }
  return { postings };
}

// ---------------------------------------------------------------- split panel texts

/**
 * The booked rate as the split panel writes it: the account's symbol and the entry's amount,
 * " at 1 ", the home code, " = ", units of the account's currency per home unit with four
 * decimals, a blank and the account's code. `rate` is that number of units.
 */
export function rateText(symbol: string, amount: number, digits: number, home: string, rate: number, code: string): string {
  return `${symbol}${plainAmount(Math.abs(amount), digits)} at 1 ${home} = ${rate.toFixed(4)} ${code}`;
}

/** Units of the account's currency per home unit implied by a booked (amount, home) pair. */
export function bookedUnitsPerHome(booked: { amount: number; home: number }, digits: number, homeDigits: number): number {
  return Math.abs(booked.amount / 10 ** digits / (booked.home / 10 ** homeDigits));
}

/**
 * The bracketed comparison of the lines' home worth with the entry's stored home value, both as
 * absolute figures: "(12.00 less than before)", "(3.50 more than before)", or null when they agree.
 */
export function beforeText(worth: number, before: number, homeDigits: number): string | null {
  const diff = Math.abs(worth) - Math.abs(before);
  if (diff === 0) return null;
  return `(${plainAmount(Math.abs(diff), homeDigits)} ${diff < 0 ? 'less' : 'more'} than before)`;
}

// ---------------------------------------------------------------- payee list

/**
 * What the whole payee list is asked for: the leading run of letters, digits and apostrophes of
 * the trimmed text, or the whole trimmed text when it starts with none of them.
 */
export function firstWord(text: string): string {
  const trimmed = text.trim();
  const run = /^[\p{L}\p{N}']+/u.exec(trimmed);
  return run ? run[0] : trimmed;
}
