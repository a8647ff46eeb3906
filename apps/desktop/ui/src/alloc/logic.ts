/**
 * The asset-mix block's pure logic: the view's records as the `allocation` command answers them,
 * class labels and percent texts, the guess description of a mix, the three-share rules that keep
 * stocks, bonds and cash at 100 together, the band hint, the title summary, the grouped moves and
 * the home view's card and tile texts.
 */

export type ClassName = 'stocks' | 'bonds' | 'cash' | 'other';
export const CLASSES: ReadonlyArray<ClassName> = ['stocks', 'bonds', 'cash', 'other'];

export interface Mix {
  stocks_bps: number;
  bonds_bps: number;
  cash_bps: number;
  other_bps: number;
}
export interface Target {
  mode: string;
  age_rule: number;
  stocks_bps: number;
  bonds_bps: number;
  cash_bps: number;
  band_bps: number;
  include_bank: boolean;
}
export interface AllocationClass {
  class: ClassName;
  value: number;
  pct_bps: number;
  target_bps: number;
  target_value: number;
  gap: number;
}
export interface AllocationHolding {
  account_id: string;
  account_name: string;
  sheltered: boolean;
  value: number;
}
export interface AllocationLine {
  security_id: string;
  name: string;
  symbol: string | null;
  kind: string | null;
  value: number;
  mix: Mix;
  chosen: boolean;
  unpriced: boolean;
  accounts: AllocationHolding[];
}
export interface AllocationCash {
  account_id: string;
  account_name: string;
  kind: string;
  sheltered: boolean;
  value: number;
  mix: Mix;
  chosen: boolean;
}
export interface AllocationMove {
  sell: boolean;
  class: ClassName;
  amount: number;
  account_id: string;
  account_name: string;
  sheltered: boolean;
  security_id: string | null;
  security_name: string | null;
}
export interface AllocationView {
  home_currency: string;
  total: number;
  age: number | null;
  target: Target;
  target_mix: Mix;
  classes: AllocationClass[];
  lines: AllocationLine[];
  cash: AllocationCash[];
  moves: AllocationMove[];
  within_band: boolean;
  unpriced: number;
}

const LABELS: Record<ClassName, string> = { stocks: 'Stocks', bonds: 'Bonds', cash: 'Cash', other: 'Other' };

/** "Stocks", "Bonds", "Cash", "Other". */
export function classLabel(c: ClassName): string {
  return LABELS[c];
}

/** Basis points as a whole percent: 6049 -> "60%". */
export function pctText(bps: number): string {
  return `${Math.round(bps / 100)}%`;
}

/** A class's share of a mix. */
export function shareOf(mix: Mix, c: ClassName): number {
  return mix[`${c}_bps`];
}

/** The one class a mix is made of, or "mixed". */
export function mixKind(mix: Mix): ClassName | 'mixed' {
  return CLASSES.find((c) => shareOf(mix, c) === 10000) ?? 'mixed';
}

/** "Bonds", or "60% stocks, 40% bonds" for a mixed one. */
export function guessDescription(mix: Mix): string {
  const kind = mixKind(mix);
  if (kind !== 'mixed') return classLabel(kind);
  return CLASSES.filter((c) => shareOf(mix, c) > 0)
    .map((c) => `${pctText(shareOf(mix, c))} ${c}`)
    .join(', ');
}

/** A percent text as a number: blank is 0; a finite number above 0 rounded to two decimals; else 0. */
export function readPercent(text: string): number {
  const n = text.trim() === '' ? 0 : Number(text);
  return Number.isFinite(n) && n > 0 ? Math.round(n * 100) / 100 : 0;
}

/** A number shown back in a percent field, at most two decimals. */
export function showPercent(n: number): string {
  return String(Math.round(n * 100) / 100);
}

// ---- three shares, always 100 together ----

export type ShareField = 'stocks' | 'bonds' | 'cash';
export interface Shares {
  stocks: string;
  bonds: string;
  cash: string;
}
export interface ShareEdit {
  texts: Shares;
  note: string | null;
}

/** The texts of a mix's stocks, bonds and cash. */
export function sharesOf(mix: Pick<Mix, 'stocks_bps' | 'bonds_bps' | 'cash_bps'>): Shares {
  return { stocks: showPercent(mix.stocks_bps / 100), bonds: showPercent(mix.bonds_bps / 100), cash: showPercent(mix.cash_bps / 100) };
}

/**
 * Typing `typed` into one field: only digits and "." stay; a value past what the other share
 * leaves is cut to it, with a note; cash (or bonds, after cash) takes what the others leave.
 */
export function typeShare(shares: Shares, field: ShareField, typed: string): ShareEdit {
  const cleaned = typed.replace(/[^0-9.]/g, '');
  const texts = { ...shares, [field]: cleaned };
  const limit = field === 'stocks' ? 100 - readPercent(shares.bonds) : 100 - readPercent(shares.stocks);
  let note: string | null = null;
  if (readPercent(cleaned) > limit) {
    const label = field === 'stocks' ? 'Stocks' : field === 'bonds' ? 'Bonds' : 'Cash';
    const pair = field === 'cash' ? 'Stocks and cash' : 'Stocks and bonds';
    texts[field] = showPercent(limit);
    note = `${pair} can't add up to more than 100%. ${label} set to ${showPercent(limit)}.`;
  }
  const stocks = readPercent(texts.stocks);
  if (field === 'cash') {
    texts.bonds = showPercent(100 - stocks - readPercent(texts.cash));
  } else {
    texts.cash = showPercent(100 - stocks - readPercent(texts.bonds));
  }
  return { texts, note };
}

/** The shares to save, cash being what stocks and bonds leave; null when that falls below 0. */
export function savedShares(shares: Shares): { stocks_bps: number; bonds_bps: number; cash_bps: number } | null {
  const stocks_bps = Math.round(readPercent(shares.stocks) * 100);
  const bonds_bps = Math.round(readPercent(shares.bonds) * 100);
  const cash_bps = 10000 - stocks_bps - bonds_bps;
  return cash_bps < 0 ? null : { stocks_bps, bonds_bps, cash_bps };
}

/** A text that reads as a number (blank does not). */
export function numberOf(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** The hint after the band field: where stocks may drift without a move. */
export function bandHint(bandText: string, bandBps: number, stocksBps: number): string {
  const typed = numberOf(bandText);
  const b = typed !== null && typed >= 0 ? typed : bandBps / 100;
  const s = stocksBps / 100;
  if (s <= 0 || s >= 100) return '';
  if (b === 0) return ' (0: at any difference)';
  return ` (stocks: no moves between ${Math.max(0, Math.round(s - b))}% and ${Math.min(100, Math.round(s + b))}%)`;
}

// ---- what the block and the home view say ----

/** The largest |pct - target| of any class, in basis points. */
export function largestDrift(view: AllocationView): number {
  return Math.max(0, ...view.classes.map((c) => Math.abs(c.pct_bps - c.target_bps)));
}

/** The muted summary after the title; null without money. */
export function titleSummary(view: AllocationView): string | null {
  if (view.total <= 0) return null;
  const parts = view.classes.filter((c) => c.value !== 0).map((c) => `${c.class} ${pctText(c.pct_bps)}`);
  const m = view.target_mix;
  const target = [m.stocks_bps, m.bonds_bps, m.cash_bps].map((b) => Math.round(b / 100)).join('/');
  const state = view.within_band ? 'on target' : `off by ${Math.round(largestDrift(view) / 100)} points`;
  return `${parts.join(' · ')} · target ${target} · ${state}`;
}

/** The explanation over the classes; `money` shows an amount. */
export function explanation(view: AllocationView, money: (n: number) => string): string {
  let text = 'The brokerage and retirement accounts the plan counts as liquid';
  if (view.target.include_bank) text += ', and the bank accounts as cash';
  text +=
    ': each holding split into stocks, bonds and cash, the account\'s cash as cash. A futures position counts only through the cash it settles to.';
  if (view.unpriced > 0) text += ` ${money(view.unpriced)} of it is carried at cost for want of a price.`;
  return text;
}

/** Whether a class is outside the band. */
export function outsideBand(view: AllocationView, c: AllocationClass): boolean {
  return Math.abs(c.pct_bps - c.target_bps) > view.target.band_bps;
}

export interface MoveGroup {
  account_id: string;
  account_name: string;
  sheltered: boolean;
  moves: AllocationMove[];
}

/** The moves by account, groups in the order their accounts first occur. */
export function moveGroups(moves: ReadonlyArray<AllocationMove>): MoveGroup[] {
  const groups: MoveGroup[] = [];
  for (const m of moves) {
    let g = groups.find((x) => x.account_id === m.account_id);
    if (!g) {
      g = { account_id: m.account_id, account_name: m.account_name, sheltered: m.sheltered, moves: [] };
      groups.push(g);
    }
    g.moves.push(m);
  }
  return groups;
}

/** "Use", "Sell", "Keep as cash" or "Buy". */
export function moveVerb(m: AllocationMove): string {
  if (m.sell) return m.class === 'cash' ? 'Use' : 'Sell';
  return m.class === 'cash' ? 'Keep as cash' : 'Buy';
}

/** The class the home tile names: the largest |gap|, the first on a tie. */
export function tileClass(view: AllocationView): AllocationClass | null {
  let best: AllocationClass | null = null;
  for (const c of view.classes) {
    if (!best || Math.abs(c.gap) > Math.abs(best.gap)) best = c;
  }
  return best;
}

/** The home tile's line after "Investments off target"; null when the tile is not shown. */
export function offTargetText(view: AllocationView): string | null {
  if (view.within_band || view.total <= 0) return null;
  const c = tileClass(view);
  if (!c) return null;
  let text = `${classLabel(c.class)} ${Math.round(c.pct_bps / 100)}%, target ${Math.round(c.target_bps / 100)}%`;
  const n = view.moves.length;
  if (n > 0) text += ` · ${n} move${n === 1 ? '' : 's'} suggested`;
  return text;
}

/** The total in the donut's centre: "$1.23M", "$12.3M", "$45k", "$950". */
export function shortTotal(total: number, symbol: string): string {
  const sign = total < 0 ? '-' : '';
  const units = Math.abs(total) / 100;
  let figure: string;
  if (units >= 10_000_000) figure = `${(units / 1_000_000).toFixed(1)}M`;
  else if (units >= 1_000_000) figure = `${(units / 1_000_000).toFixed(2)}M`;
  else if (units >= 10_000) figure = `${Math.round(units / 1000)}k`;
  else figure = String(Math.round(units));
  return `${sign}${symbol}${figure}`;
}
