/**
 * The pure rules of the price and rate views: when the security chart fetches history, the marks
 * of its trades, the ticker chart's percent lines, the rate sections' thinning and note line, and
 * the texts of "Update now". No command is called here.
 */
import { groupNumber, shortDate } from '../lib/format';

// ---------------------------------------------------------------- answers of the commands

/** A stored or fetched day's price; `price_e6` is the price × 10^6. */
export interface PricePoint {
  date: string;
  price_e6: number;
}

/** What `fetch_price_history` stored. */
export interface HistoryFetchResult {
  symbol: string;
  count: number;
  proxy: boolean;
}

/** A fetched history shown without storing (`quote_history`). */
export interface QuoteHistory {
  symbol: string;
  proxy: boolean;
  points: PricePoint[];
}

/** One trade of `security_trades`; `quantity_e8` is shares × 10^8, signed. */
export interface SecurityTrade {
  date: string;
  action: string | null;
  quantity_e8: number;
  price_e6: number | null;
}

/** One security of an update run: an `error` marks a security without a quote. */
export interface PriceUpdate {
  security: string;
  symbol: string;
  error: string | null;
}

/** One currency of `update_rates`. */
export interface RateUpdate {
  currency: string;
  days_added: number;
  backfilled: boolean;
  source: string;
  from: string | null;
  error: string | null;
}

export interface RatesAnswer {
  updates: RateUpdate[];
  revaluation: { transactions_touched: number; missing_rate: number };
}

// ---------------------------------------------------------------- security chart: loading

/** Five trading days in seven, over at most thirty years; 250 for the whole history. */
export function expectedCount(range: string, from: string, to: string): number {
  if (range === 'max') return 250;
  const days = Math.min(Math.max((Date.parse(to) - Date.parse(from)) / 86_400_000, 1), 10950);
  return (days * 5) / 7;
}

/** The key of one history fetch in the page's set of fetched ranges. */
export function fetchKey(securityId: string, symbol: string, from: string, to: string): string {
  return [securityId, symbol, from, to].join('|');
}

/** Whether a load fetches history: too few prices, a symbol to quote by, and not asked before. */
export function shouldFetch(count: number, expected: number, symbol: string | null, key: string, fetched: ReadonlySet<string>): boolean {
  return count < 0.6 * expected && !!symbol && !fetched.has(key);
}

/** A Treasury note, bond or bill CUSIP, or an I bond: priced from Treasury's own figures. */
export function isTreasurySymbol(symbol: string | null): boolean {
  return !!symbol && /^(912[0-9A-Z]{6}|IBOND[- ]\d{4}-\d{1,2})$/i.test(symbol.trim());
}

export function proxyNote(asked: string, shown: string): string {
  return `${asked} is no longer quoted; showing the continuous ${shown} contract for these dates.`;
}

export const TREASURY_NOTE =
  'A Treasury is priced from Treasury\'s own daily figures, from the next price update on; there is no earlier history to show.';
export const NO_SYMBOL = 'No symbol to quote by: set one in the security\'s settings.';

export function forgottenNote(n: number): string {
  return `${n} fetched price${n === 1 ? '' : 's'} forgotten`;
}

export function forgetText(name: string, symbol: string | null): string {
  return `Forget the prices fetched for "${name}"?\n\nPrices from statements, trades and your own typing stay. The chart fetches afresh under the ticker it has now${symbol ? ` (${symbol})` : ''}.`;
}

// ---------------------------------------------------------------- security chart: marks

/** A trade drawn on the price line: a dot at its price, or a dashed line for a split. */
export interface ChartMark {
  kind: 'buy' | 'sell' | 'split';
  date: string;
  /** Hundredths of the price; null for a split. */
  value: number | null;
  label: string;
}

export function tradeMark(t: SecurityTrade): ChartMark {
  const shares = t.quantity_e8 / 1e8;
  if (t.action === 'StkSplit') {
    return { kind: 'split', date: t.date, value: null, label: `Stock split: ${shares > 0 ? '+' : ''}${upTo4(shares)} shares · ${t.date}` };
  }
  const kind = t.quantity_e8 > 0 ? 'buy' : 'sell';
  const price = (t.price_e6 ?? 0) / 1e6;
  const action = t.action || (kind === 'buy' ? 'Buy' : 'Sell');
  return {
    kind,
    date: t.date,
    value: Math.round((t.price_e6 ?? 0) / 1e4),
    label: `${action} ${upTo4(Math.abs(shares))} @ ${price.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 4, useGrouping: false })} · ${t.date}`,
  };
}

function upTo4(n: number): string {
  return n.toLocaleString('en-US', { maximumFractionDigits: 4, useGrouping: false });
}

/** Hundredths of a price. */
export function hundredths(price_e6: number): number {
  return Math.round(price_e6 / 1e4);
}

/** "MM/DD" labels for points spanning 120 days or less, else "YYYY-MM". */
export function shortSpan(first: string, last: string): boolean {
  return (Date.parse(last) - Date.parse(first)) / 86_400_000 <= 120;
}

/** "+1.5%" or "-0.7%": a change in percent with one decimal. */
export function signedPercent(pct: number): string {
  return `${pct >= 0 ? '+' : ''}${pct.toFixed(1)}%`;
}

/** The change from the first to the last price in percent; null when the first is 0. */
export function changePercent(first: number, last: number): number | null {
  return first === 0 ? null : ((last - first) / first) * 100;
}

// ---------------------------------------------------------------- ticker chart

/** The change of `close` from `first` in basis points (0 when the first close is 0). */
export function basisPoints(close: number, first: number): number {
  return first === 0 ? 0 : Math.round(((close - first) / first) * 1e4);
}

/**
 * The two percent lines of a ticker against a comparison: both start at the later first date,
 * the symbol's kept points give the dates, and the comparison takes its latest close on or
 * before each of them.
 */
export function compareLines(symbol: PricePoint[], against: PricePoint[]): { symbol: { date: string; value: number }[]; against: { date: string; value: number }[] } {
  if (symbol.length === 0 || against.length === 0) return { symbol: [], against: [] };
  const start = symbol[0].date > against[0].date ? symbol[0].date : against[0].date;
  const kept = symbol.filter((p) => p.date >= start);
  if (kept.length === 0) return { symbol: [], against: [] };
  const first = kept[0].price_e6;
  let j = 0;
  let latest: number | null = null;
  let base: number | null = null;
  const other: { date: string; value: number }[] = [];
  for (const p of kept) {
    while (j < against.length && against[j].date <= p.date) latest = against[j++].price_e6;
    if (latest === null) continue;
    if (base === null) base = latest;
    other.push({ date: p.date, value: basisPoints(latest, base) });
  }
  return { symbol: kept.map((p) => ({ date: p.date, value: basisPoints(p.price_e6, first) })), against: other };
}

/** Basis points as "+1.5%". */
export function percentLabel(bp: number): string {
  return signedPercent(bp / 100);
}

/** A symbol as stored: trimmed, upper case. */
export function storedSymbol(typed: string): string {
  return typed.trim().toUpperCase();
}

// ---------------------------------------------------------------- rate sections

/** Every k-th point (k = ⌈n / 900⌉, at least 1) and always the last. */
export function thinPoints<T>(points: ReadonlyArray<T>): T[] {
  const k = Math.max(1, Math.ceil(points.length / 900));
  const out = points.filter((_, i) => i % k === 0);
  if (points.length > 0 && (points.length - 1) % k !== 0) out.push(points[points.length - 1]);
  return out;
}

/** A usable rate: a stored rate of 0 or below would divide to Infinity, so it counts as none. */
export function usableRate(rate: number | null | undefined): rate is number {
  return typeof rate === 'number' && Number.isFinite(rate) && rate > 0;
}

/** The note line's text up to the rate gain (which is shown in its own colour). */
export function rateNote(first: { date: string; rate: number }, last: { rate: number }, currency: string, symbol: string, home: string): string {
  const change = ((last.rate - first.rate) / first.rate) * 100;
  let text = change === 0 ? 'Unchanged' : `${change > 0 ? 'Up' : 'Down'} ${Math.abs(change).toFixed(1)}%`;
  text += ` since ${shortDate(first.date)} (${symbol}${first.rate.toFixed(3)})`;
  if (change < 0) text += `: the ${currency} strengthened, so what you keep in it is worth more in ${home}`;
  if (change > 0) text += `: the ${currency} weakened, so what you keep in it is worth less in ${home}`;
  return `${text}.`;
}

/** The rate gain's sentence around its amount: [before, after], or null when there is none. */
export function gainSentence(gain: number | null, currency: string): [string, string] | null {
  if (gain === null || gain === 0) return null;
  return gain > 0
    ? [' Over this range the rate added ', ` to your ${currency} accounts.`]
    : [' Over this range the rate took ', ` from your ${currency} accounts.`];
}

/** The sidebar's rate text: "$1 = €0.912", "$1 = ¥151.2", or "EUR: no rate". */
export function sidebarRateText(homeSymbol: string, symbol: string, currency: string, rate: number | null): string {
  if (!usableRate(rate)) return `${currency}: no rate`;
  return `${homeSymbol}1 = ${symbol}${rate.toFixed(rate >= 100 ? 1 : 3)}`;
}

// ---------------------------------------------------------------- "Update now"

/** The seconds a step took, rounded, at least 1. */
export function seconds(ms: number): string {
  return ` (${Math.max(1, Math.round(ms / 1000))} s)`;
}

/** Yesterday in UTC as "YYYY-MM-DD". */
export function utcYesterday(now: Date): string {
  return new Date(now.getTime() - 86_400_000).toISOString().slice(0, 10);
}

/** Whether the rates step calls: forced, or some rate missing or older than UTC yesterday. */
export function ratesDue(forced: boolean, rates: ReadonlyArray<{ as_of: string | null }>, now: Date): boolean {
  if (rates.length === 0) return false;
  const yesterday = utcYesterday(now);
  return forced || rates.some((r) => r.as_of === null || r.as_of < yesterday);
}

export const RATES_CURRENT = 'rates: already current';

/** The rates text of an answer, without the seconds. */
export function ratesText(answer: RatesAnswer): string {
  const failed = answer.updates.filter((u) => u.error);
  const touched = answer.revaluation?.transactions_touched ?? 0;
  if (failed.length > 0) return `rates: ${failed.map((u) => `${u.currency} failed (${u.error})`).join('; ')}`;
  const loaded = answer.updates.filter((u) => u.backfilled && u.days_added > 0);
  if (loaded.length > 0) {
    const parts = loaded.map(
      (u) =>
        `${u.currency} history loaded from ${u.source === 'BOI' ? 'the Bank of Israel' : 'the ECB'} (${groupNumber(u.days_added)} days${u.from ? ` back to ${shortDate(u.from)}` : ''})`,
    );
    return `rates: ${parts.join('; ')}, ${groupNumber(touched)} transactions revalued`;
  }
  const days = answer.updates.reduce((a, u) => a + (u.days_added || 0), 0);
  const head = days === 0 ? 'rates: up to date' : `rates: ${days} new day${days === 1 ? '' : 's'}`;
  return touched > 0 ? `${head}, ${touched} transactions revalued` : head;
}

/** The prices text of an update run, without the seconds. */
export function pricesText(updates: ReadonlyArray<PriceUpdate>): string {
  const failed = updates.filter((u) => u.error);
  let text = `prices: ${updates.length - failed.length} updated`;
  if (failed.length > 0) {
    const names = failed.map((u) => u.symbol || u.security);
    const shown = names.length > 5 ? `${names.slice(0, 5).join(', ')} and ${names.length - 5} more` : names.join(', ');
    text += ` (${failed.length} no quote: ${shown})`;
  }
  return text;
}

/** One bank item of `connect_sync`. */
export interface SyncItem {
  label: string;
  error?: string | null;
  needs_relink?: boolean;
  notice?: string | null;
  unmapped?: number;
}

export interface SyncResult {
  new?: number;
  unsure?: number;
  cleared?: number;
  items?: SyncItem[];
}

/** The statements part of the banks text: from `statements_fetch`'s answer or its failure. */
export function statementsPart(answer: { downloaded?: number; errors?: string[] } | null, failure: string | null): string {
  if (failure !== null) return `, statements failed: ${failure}`;
  let text = '';
  const n = answer?.downloaded ?? 0;
  if (n > 0) text += `, ${n} new statement${n === 1 ? '' : 's'}`;
  const errors = answer?.errors ?? [];
  if (errors.length > 0) text += `, statements: ${errors[0]}${errors.length > 1 ? ` (+${errors.length - 1})` : ''}`;
  return text;
}

/** The banks text of a sync, without the seconds. */
export function banksText(sync: SyncResult, statements: string): string {
  const items = sync.items ?? [];
  const unmapped = items.reduce((a, i) => a + (i.unmapped ?? 0), 0);
  const counts = [
    [sync.new ?? 0, 'new'],
    [sync.unsure ?? 0, 'unsure'],
    [sync.cleared ?? 0, 'cleared'],
    [unmapped, 'from accounts without a register'],
  ] as const;
  const parts = counts.filter(([n]) => n !== 0).map(([n, what]) => `${n} ${what}`);
  let text = `banks: ${parts.length ? parts.join(', ') : 'nothing new'}${statements}`;
  const failed = items.filter((i) => i.error);
  if (failed.length > 0) text += `; ${failed.map((i) => (i.needs_relink ? `${i.label} needs re-linking` : `${i.label} failed`)).join(', ')}`;
  const notices = items.map((i) => i.notice).filter((n): n is string => !!n);
  if (notices.length > 0) text += `; ${notices.join('; ')}`;
  return text;
}

/** What "Update now" can do for this ledger. */
export interface Applies {
  banks: boolean;
  rates: boolean;
  prices: boolean;
}

/** Whether bank links exist, from `connect_status` (null: no answer). */
export function banksApply(status: { available?: boolean; ibkr?: boolean; simplefin?: boolean; items?: { linked?: boolean }[] } | null): boolean {
  if (!status || status.available !== true) return false;
  return status.ibkr === true || status.simplefin === true || (status.items ?? []).some((i) => i.linked === true);
}

/**
 * Whether statements can be fetched: they come through Plaid links only, so a ledger that
 * downloads through SimpleFIN or the broker alone is not told every time that Plaid is missing.
 */
export function statementsApply(status: { plaid_keys?: boolean; items?: { source?: string; linked?: boolean }[] } | null): boolean {
  return status?.plaid_keys === true && (status.items ?? []).some((i) => i.source === 'plaid' && i.linked === true);
}

/** Whether some security can be priced. */
export function pricesApply(securities: ReadonlyArray<{ symbol?: string | null; price_symbol?: string | null }> | null): boolean {
  return (securities ?? []).some((s) => !!s.symbol || !!s.price_symbol);
}

/** The button's tooltip. */
export function updateTooltip(a: Applies): string {
  const phrases = [
    a.banks && 'new bank transactions and statements',
    a.rates && "today's exchange rates",
    a.prices && "today's security prices",
  ].filter((p): p is string => !!p);
  if (phrases.length === 0) return 'Update now: nothing to update yet (no bank links, other currencies or securities)';
  const joined = phrases.length === 1 ? phrases[0] : `${phrases.slice(0, -1).join(', ')} and ${phrases[phrases.length - 1]}`;
  return `Update now: ${joined}. Tessary also does this when it opens.`;
}

export const NOTHING_TO_UPDATE = 'Nothing to update: no bank links, no other currencies and no securities.';

/** One part shown in the status line while "Update now" runs; `text` null while it runs. */
export interface ProgressItem {
  key: 'banks' | 'rates' | 'prices';
  label: string;
  text: string | null;
}

/** The progress items of a run, in order. */
export function progressItems(a: Applies, due: boolean): ProgressItem[] {
  const items: ProgressItem[] = [];
  if (a.banks) items.push({ key: 'banks', label: 'Banks', text: null });
  if (a.rates) items.push({ key: 'rates', label: 'Rates', text: due ? null : capitalize(RATES_CURRENT) });
  if (a.prices) items.push({ key: 'prices', label: 'Prices', text: null });
  return items;
}

/** The summary notice of a run: the texts that exist, capitalised, joined with " · ". */
export function updateSummary(texts: { banks: string | null; rates: string | null; prices: string | null }, extra: number): string {
  const prices = texts.prices !== null && extra > 0 ? `${texts.prices}, ${extra} more after the banks` : texts.prices;
  return [texts.banks, texts.rates, prices].filter((t): t is string => !!t).map(capitalize).join(' · ');
}

export function capitalize(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}
