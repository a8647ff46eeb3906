/**
 * Pure logic of the balance reports: the step rule of net worth and the portfolio, the opening
 * point's range, period labels, the accounts a stacked chart shows, the portfolio's holdings rows
 * and the period drill's rows.
 */
import { shortDate } from '../lib/format';
import { addDays } from './logic';

/** A range with open ends as null. */
export interface Range {
  from: string | null;
  to: string | null;
}

/** One account's figure in a point or period as the commands answer it. */
export interface AccountValue {
  account_id: string;
  name: string;
  value: number;
  gain?: number | null;
}

/** A point of `report_net_worth`. */
export interface NetWorthPoint {
  date: string;
  assets: number;
  liabilities: number;
  net: number;
  by_account: AccountValue[];
}

/** A period of `report_portfolio_series`. */
export interface PortfolioPeriod {
  from: string;
  date: string;
  start_value: number;
  end_value: number;
  flows: number;
  gain: number;
  currency_gain: number;
  return_bps: number | null;
  by_account: AccountValue[];
}

/** A source of `report_flow_sources`. */
export interface FlowSource {
  name: string;
  amount: number;
  transactions: number;
}

/** A security as the portfolio answers it (the fields the screen reads). */
export interface SecurityRef {
  id: number | string;
  name: string;
  symbol?: string | null;
}

/** One account's part of a portfolio holding. */
export interface HoldingAccount {
  account_id: string;
  account_name: string;
  currency: string;
  quantity_e8: number;
  market_value: number;
  day_change: number | null;
}

/** A holding of `report_portfolio`. */
export interface PortfolioHolding {
  security: SecurityRef;
  quantity_e8: number;
  cost_basis: number;
  market_value: number;
  price_e6: number | null;
  price_date: string | null;
  day_change: number | null;
  accounts: HoldingAccount[];
}

const MS_PER_DAY = 86_400_000;
const dayNumber = (iso: string) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10))) / MS_PER_DAY;

/**
 * Months per point: the definition's step when set; else 12 for the portfolio; else 3 when the
 * range is open at either end or longer than 3660 days, else 1. "By account" asks for 12 when no
 * step was set.
 */
export function stepFor(kind: string, step: number | null, range: Range, byAccount = false): number {
  if (step !== null) return step;
  if (kind === 'portfolio') return 12;
  if (byAccount) return 12;
  if (range.from === null || range.to === null) return 3;
  return dayNumber(range.to) - dayNumber(range.from) > 3660 ? 3 : 1;
}

/** The opening point's range: the single day before the start (none without a start). */
export function openingRange(range: Range): Range | null {
  if (range.from === null) return null;
  const day = addDays(range.from, -1);
  return { from: day, to: day };
}

/** A portfolio period's label: the year (step 12+), "Q2 24" (step 3+), else the date. */
export function portfolioLabel(date: string, step: number): string {
  if (step >= 12) return date.slice(0, 4);
  if (step >= 3) return `Q${Math.floor((Number(date.slice(5, 7)) - 1) / 3) + 1} ${date.slice(2, 4)}`;
  return shortDate(date);
}

/**
 * The accounts a stacked chart names: the `keep` with the largest absolute value at any point;
 * the others are summed as one part "Other (n)". Answers the parts per point, in that order.
 */
export function stackParts(
  points: ReadonlyArray<{ by_account: ReadonlyArray<AccountValue> }>,
  keep = 11,
): { labels: string[]; values: number[][] } {
  const largest = new Map<string, { name: string; top: number }>();
  for (const p of points) {
    for (const a of p.by_account) {
      const seen = largest.get(a.account_id);
      const v = Math.abs(a.value);
      if (!seen) largest.set(a.account_id, { name: a.name, top: v });
      else if (v > seen.top) seen.top = v;
    }
  }
  const ranked = [...largest.entries()].sort((a, b) => b[1].top - a[1].top || a[1].name.localeCompare(b[1].name));
  const kept = ranked.slice(0, keep).map(([id]) => id);
  const others = ranked.length - kept.length;
  const labels = kept.map((id) => largest.get(id)!.name);
  if (others > 0) labels.push(`Other (${others})`);
  const values = points.map((p) => {
    const row = kept.map((id) => p.by_account.find((a) => a.account_id === id)?.value ?? 0);
    if (others > 0) row.push(p.by_account.filter((a) => !kept.includes(a.account_id)).reduce((s, a) => s + a.value, 0));
    return row;
  });
  return { labels, values };
}

/** One row of "What changed, by account": the value at both ends and the change. */
export function accountChanges(
  start: ReadonlyArray<AccountValue>,
  end: ReadonlyArray<AccountValue>,
): { account_id: string; name: string; start: number; end: number; change: number }[] {
  const rows = new Map<string, { account_id: string; name: string; start: number; end: number }>();
  for (const a of start) rows.set(a.account_id, { account_id: a.account_id, name: a.name, start: a.value, end: 0 });
  for (const a of end) {
    const row = rows.get(a.account_id) ?? { account_id: a.account_id, name: a.name, start: 0, end: 0 };
    row.end = a.value;
    rows.set(a.account_id, row);
  }
  return [...rows.values()].map((r) => ({ ...r, change: r.end - r.start })).sort((a, b) => Math.abs(b.change) - Math.abs(a.change));
}

/** "From / to": the first three names joined with " · " and the count of the others. */
export function sourcesText(sources: ReadonlyArray<FlowSource>): string {
  const names = sources.slice(0, 3).map((s) => s.name || '(none)');
  const rest = sources.length - names.length;
  return names.join(' · ') + (rest > 0 ? ` +${rest}` : '');
}

/** One account's row of the period drill. */
export interface DrillAccountRow {
  account_id: string;
  name: string;
  start: number;
  flows: number;
  gain: number;
  currencyGain: number;
  returnBps: number | null;
  end: number;
  sources: FlowSource[];
  trades: number;
  tradeResult: number;
}

/**
 * The period drill's row of one account from its own series (step 0) over the period; null when
 * its start, end, flows and gain are all 0.
 */
export function drillRow(
  account: { account_id: string; name: string },
  series: ReadonlyArray<PortfolioPeriod>,
  sources: ReadonlyArray<FlowSource>,
  trades: ReadonlyArray<{ result: number; commission: number }>,
): DrillAccountRow | null {
  if (series.length === 0) return null;
  const start = series[0].start_value;
  const end = series[series.length - 1].end_value;
  const flows = series.reduce((a, p) => a + p.flows, 0);
  const gain = series.reduce((a, p) => a + p.gain, 0);
  if (start === 0 && end === 0 && flows === 0 && gain === 0) return null;
  return {
    ...account,
    start,
    flows,
    gain,
    currencyGain: series.reduce((a, p) => a + p.currency_gain, 0),
    returnBps: series[0].return_bps,
    end,
    sources: [...sources],
    trades: trades.length,
    // What the closed trades made after their commissions, as the closed trades list shows them.
    tradeResult: trades.reduce((a, t) => a + t.result - t.commission, 0),
  };
}

/** The accounts of a period and the one before it, by id, first seen first. */
export function periodAccounts(periods: ReadonlyArray<PortfolioPeriod>, at: number): { account_id: string; name: string }[] {
  const out = new Map<string, string>();
  for (const p of [periods[at - 1], periods[at]]) for (const a of p?.by_account ?? []) if (!out.has(a.account_id)) out.set(a.account_id, a.name);
  return [...out.entries()].map(([account_id, name]) => ({ account_id, name }));
}

/** Whether a range spans more than one calendar month. */
export function spansMonths(from: string, to: string): boolean {
  return from.slice(0, 7) !== to.slice(0, 7);
}

/** "Return" as shown: basis points / 100 with one decimal and "%". */
export function returnText(bps: number | null): string {
  return bps === null ? '' : `${(bps / 100).toFixed(1)}%`;
}

/** A holding's weight: its market value over the sum of all market values (none at a sum of 0). */
export function holdingWeight(h: PortfolioHolding, all: ReadonlyArray<PortfolioHolding>): number | null {
  const sum = all.reduce((a, x) => a + x.market_value, 0);
  return sum === 0 ? null : h.market_value / sum;
}

/** The start of a currency rate range on `today`. */
export function rateRangeStart(range: string, today: string, custom: Range): Range {
  const back = (months: number) => {
    const [y, m, d] = today.split('-').map(Number);
    const t = new Date(Date.UTC(y, m - 1 - months, 1));
    const last = new Date(Date.UTC(t.getUTCFullYear(), t.getUTCMonth() + 1, 0)).getUTCDate();
    return `${t.getUTCFullYear()}-${String(t.getUTCMonth() + 1).padStart(2, '0')}-${String(Math.min(d, last)).padStart(2, '0')}`;
  };
  const months: Record<string, number> = { '1m': 1, '3m': 3, '6m': 6, '1y': 12, '2y': 24, '5y': 60 };
  if (range in months) return { from: back(months[range]), to: today };
  if (range === 'ytd') return { from: `${today.slice(0, 4)}-01-01`, to: today };
  if (range === 'max') return { from: null, to: today };
  return { from: custom.from ?? back(12), to: custom.to ?? today };
}

/** The accounts of one currency with their native and home sums. */
export interface CurrencyGroup {
  currency: string;
  symbol: string;
  minorUnits: number;
  accounts: string[];
  native: number;
  home: number;
}

/**
 * The open accounts grouped by currency, the home currency first and then by home value, largest
 * first. Without a pick, separate accounts count only with `includeSeparate`; a pick of "-" alone
 * selects none. Only what holds something is shown: an account whose home balance is 0 (or whose
 * figures are missing) is left out, and so is a currency whose accounts sum to 0 at home, so that
 * an empty foreign account brings no rate section.
 */
export function currencyGroups(
  accounts: ReadonlyArray<{ id: string; currency: string; symbol: string; minor_units: number; balance: number; home_balance: number; closed: boolean; separate: boolean; error: string | null }>,
  picked: ReadonlyArray<string>,
  includeSeparate: boolean,
  homeCode: string,
): CurrencyGroup[] {
  const chosen = accounts.filter((a) =>
    picked.length > 0 ? picked.includes(a.id) : !a.closed && (includeSeparate || !a.separate),
  );
  const groups = new Map<string, CurrencyGroup>();
  for (const a of chosen) {
    if (a.error !== null || a.home_balance === 0) continue;
    const g = groups.get(a.currency) ?? { currency: a.currency, symbol: a.symbol, minorUnits: a.minor_units, accounts: [], native: 0, home: 0 };
    g.accounts.push(a.id);
    g.native += a.balance;
    g.home += a.home_balance;
    groups.set(a.currency, g);
  }
  return [...groups.values()].filter((g) => g.home !== 0).sort(
    (a, b) => Number(b.currency === homeCode) - Number(a.currency === homeCode) || Math.abs(b.home) - Math.abs(a.home) || a.currency.localeCompare(b.currency),
  );
}

/**
 * One row of "Holdings today": a holding, or (as a child row) one account's part of a holding
 * held in more than one account. Figures the row does not have are null and show empty.
 */
export interface HoldingRow {
  key: string; // the security's id, or that id, "/" and the account's id for an account's part
  securityId: string;
  security: string; // the security's name, on account parts too
  ticker: string; // empty on account parts
  account: string; // the account's name, or "n accounts" for a holding in several
  quantity_e8: number;
  price_e6: number | null; // null on account parts and without a price
  value: number; // market value, minor units of the home currency
  cost: number | null; // null on account parts
  today: number | null; // the day's change; null without one
  gain: number | null; // market value minus cost basis; null on account parts
  weight: number | null; // share of all holdings' market value; null on account parts and at a sum of 0
  parts: HoldingRow[]; // one row per account when held in more than one, else empty
  chartAccountId: string | null; // whose fills the chart marks: the part's account, else the one holding the most shares
}

/** The rows of "Holdings today", a holding in several accounts with one child row per account. */
export function holdingRows(holdings: ReadonlyArray<PortfolioHolding>): HoldingRow[] {
  return holdings.map((h) => {
    const securityId = String(h.security.id);
    const many = h.accounts.length > 1;
    return {
      key: securityId,
      securityId,
      security: h.security.name,
      ticker: h.security.symbol ?? '',
      account: many ? `${h.accounts.length} accounts` : h.accounts[0]?.account_name ?? '',
      quantity_e8: h.quantity_e8,
      price_e6: h.price_e6,
      value: h.market_value,
      cost: h.cost_basis,
      today: h.day_change,
      gain: h.market_value - h.cost_basis,
      weight: holdingWeight(h, holdings),
      chartAccountId: mostShares(h.accounts),
      parts: many
        ? h.accounts.map((a) => ({
            key: `${securityId}/${a.account_id}`,
            securityId,
            security: h.security.name,
            ticker: '',
            account: a.account_name,
            quantity_e8: a.quantity_e8,
            price_e6: null,
            value: a.market_value,
            cost: null,
            today: a.day_change,
            gain: null,
            weight: null,
            parts: [],
            chartAccountId: a.account_id,
          }))
        : [],
    };
  });
}

/** The account holding the most shares of a holding (the first of equals); null for none. */
function mostShares(accounts: ReadonlyArray<HoldingAccount>): string | null {
  let best: HoldingAccount | null = null;
  for (const a of accounts) if (!best || Math.abs(a.quantity_e8) > Math.abs(best.quantity_e8)) best = a;
  return best?.account_id ?? null;
}
