/**
 * The retirement screen's pure rules: reading the settings fields into the settings object, the
 * Social Security benefit, the access-age field, the section order, the per-month / per-year
 * figures of a plan row, the guaranteed-income chart's scale, date labels and covering row, and
 * the rows of "How you did". Today is always passed in.
 */
import { readAmount, readDate } from '../bills/format';
import type { HistoryAccount, HistoryYear, IncomeSeries, ResourcesPoint, ResourcesSeries, RetireSettings, RetirementYear, SeriesCell } from './types';

/** The texts of the settings fields; `birth` is the stored date ("YYYY-MM-DD" or empty). */
export interface SettingsTexts {
  birth: string;
  retireAge: string;
  planTo: string;
  realReturn: string;
  inflation: string;
  benefit: string;
  claimAge: string;
  spending: string;
}

/** A field text as a number; the empty text reads as 0, anything else unreadable as NaN. */
export function readNumber(text: string): number {
  const t = text.trim();
  return t === '' ? 0 : Number(t);
}

/** An amount with two decimals when it reads and is above 0, else null. */
function positiveAmount(text: string): number | null {
  const minor = readAmount(text, 2);
  return minor !== null && minor > 0 ? minor : null;
}

/**
 * The settings object the fields say, or null when the retirement age, plan-to age or real return
 * is not a finite number (then nothing is sent).
 */
export function buildSettings(f: SettingsTexts): RetireSettings | null {
  const retire = readNumber(f.retireAge);
  const planTo = readNumber(f.planTo);
  const real = readNumber(f.realReturn);
  if (![retire, planTo, real].every(Number.isFinite)) return null;
  const inflation = readNumber(f.inflation);
  const claim = Number(f.claimAge.trim() === '' ? NaN : f.claimAge);
  return {
    birth_date: /^\d{4}-\d{2}-\d{2}$/.test(f.birth) ? f.birth : null,
    retire_age: Math.round(retire),
    plan_to_age: Math.round(planTo),
    real_return_bps: Math.round(real * 100),
    inflation_bps: Number.isFinite(inflation) ? Math.round(inflation * 100) : 250,
    ss_fra_monthly: positiveAmount(f.benefit),
    ss_claim_age: Number.isFinite(claim) && claim >= 62 && claim <= 70 ? Math.round(claim * 10) / 10 : null,
    spend_monthly: positiveAmount(f.spending),
  };
}

/**
 * A typed birth date: "" for an emptied field, null for a text that does not read, else
 * "YYYY-MM-DD". A date after today typed without a four-digit year is a century earlier.
 */
export function readBirthDate(text: string, today: string): string | null {
  const t = text.trim();
  if (t === '') return '';
  const read = readDate(t, today);
  if (read === null) return null;
  if (read > today && !/\d{4}/.test(t)) return `${String(Number(read.slice(0, 4)) - 100).padStart(4, '0')}${read.slice(4)}`;
  return read;
}

/** Full retirement age in months by year of birth (the published Social Security table). */
export function fullRetirementMonths(birthYear: number): number {
  if (birthYear <= 1937) return 780;
  if (birthYear <= 1942) return 780 + 2 * (birthYear - 1937);
  if (birthYear <= 1954) return 792;
  if (birthYear <= 1959) return 792 + 2 * (birthYear - 1954);
  return 804;
}

/**
 * The benefit's factor for claiming at `claimAge`: 5/9 % a month for the first 36 months early,
 * 5/12 % for each month beyond; 2/3 % a month late, up to age 70.
 */
export function claimFactor(claimAge: number, fraMonths: number): number {
  // Tenths of a year are not whole months: 64.9 is 778.8 months, and the part month counts.
  const m = claimAge * 12 - fraMonths;
  if (m < 0) {
    const e = -m;
    return 1 - (Math.min(e, 36) * 5) / 900 - (Math.max(e - 36, 0) * 5) / 1200;
  }
  return 1 + (Math.min(m, Math.max(840 - fraMonths, 0)) * 2) / 300;
}

/** The monthly benefit claimed at `claimAge`, or null without a birth date, an amount above 0 or an age from 62 to 70. */
export function ssBenefit(birth: string | null, fraMonthly: number | null, claimAge: number): number | null {
  if (!birth || !/^\d{4}/.test(birth) || fraMonthly === null || !(fraMonthly > 0)) return null;
  if (!Number.isFinite(claimAge) || claimAge < 62 || claimAge > 70) return null;
  return Math.round(fraMonthly * claimFactor(claimAge, fullRetirementMonths(Number(birth.slice(0, 4)))));
}

/** "(66 and 4 months)": the full retirement age in years and, when not whole, months. */
export function fraText(fraMonths: number): string {
  const years = Math.floor(fraMonths / 12);
  const months = fraMonths % 12;
  return months === 0 ? `(${years})` : `(${years} and ${months} months)`;
}

/** What the access-age field's text asks for. */
export type AccessEdit =
  | { kind: 'same' }
  | { kind: 'default' }
  | { kind: 'set'; age: number }
  | { kind: 'bad' };

/** Reads the access-age field: "½" is ".5"; "now" or 0 is now; an age above 0 and below 120. */
export function readAccessAge(text: string, shown: string): AccessEdit {
  const t = text.trim().toLowerCase().replace('½', '.5');
  if (t === shown.trim().toLowerCase().replace('½', '.5')) return { kind: 'same' };
  if (t === '') return { kind: 'default' };
  if (t === 'now' || t === '0') return { kind: 'set', age: 0 };
  const n = Number(t);
  if (Number.isFinite(n) && n > 0 && n < 120) return { kind: 'set', age: n };
  return { kind: 'bad' };
}

/** An access age as shown: "now" (none, 0 or less), "59½" for a whole-and-a-half age, else the number. */
export function accessAgeText(age: number | null): string {
  if (age === null || age <= 0) return 'now';
  if (age * 2 === Math.round(age * 2) && !Number.isInteger(age)) return `${Math.floor(age)}½`;
  return String(age);
}

/** A stream amount entered per year, as the monthly figure sent. */
export function yearlyToMonthly(yearlyMinor: number): number {
  return Math.round(yearlyMinor / 12);
}

/** The sections of the screen in their default order, with their navigation labels. */
export const SECTIONS = [
  { key: 'pension', label: 'Guaranteed income' },
  { key: 'counts', label: 'What counts' },
  { key: 'allocation', label: 'Asset mix' },
  { key: 'byage', label: 'By age' },
  { key: 'history', label: 'How you did' },
  { key: 'credit', label: 'Credit score' },
] as const;

export type SectionKey = (typeof SECTIONS)[number]['key'];

/**
 * The section keys in display order: the stored keys at their stored positions, a key missing
 * from the stored order at its default position less one half; unknown stored keys are dropped.
 */
export function sectionOrder(stored: ReadonlyArray<string>): SectionKey[] {
  const known = SECTIONS.map((s) => s.key as string);
  const kept = stored.filter((k, i) => known.includes(k) && stored.indexOf(k) === i);
  const position = (key: string) => {
    const at = kept.indexOf(key);
    return at >= 0 ? at : known.indexOf(key) - 0.5;
  };
  return [...known].sort((a, b) => position(a) - position(b)) as SectionKey[];
}

/** The order with `key` swapped with its neighbour (-1 up, +1 down); unchanged at an end. */
export function moveSection(order: ReadonlyArray<SectionKey>, key: SectionKey, by: -1 | 1): SectionKey[] {
  const out = [...order];
  const at = out.indexOf(key);
  const to = at + by;
  if (at < 0 || to < 0 || to >= out.length) return out;
  [out[at], out[to]] = [out[to], out[at]];
  return out;
}

/** A plan row's figures as the "By age" section shows them, per month or per year. */
export interface RowFigures {
  pensions: number;
  streams: number;
  draw: number;
  spending: number;
  available: number;
  could_draw: number;
  short: number;
  bridge: number;
  growth: number;
  nominal_gain: number;
}

/** Per year, a per-month figure times the row's months; per month, the row totals divided by its months. */
export function rowFigures(row: RetirementYear, yearly: boolean): RowFigures {
  const months = Math.max(row.months, 1);
  const per = (v: number) => (yearly ? v * row.months : v);
  const total = (v: number) => (yearly ? v : Math.round(v / months));
  return {
    pensions: per(row.pensions),
    streams: per(row.streams),
    draw: per(row.draw),
    spending: per(row.spending),
    available: per(row.available),
    could_draw: per(row.could_draw),
    short: per(row.short),
    bridge: per(row.bridge),
    growth: total(row.growth),
    nominal_gain: total(row.nominal_gain),
  };
}

/** Every n-th slot carries a label: n = ceil(count / per), at least 1. */
export function labelEvery(count: number, per: number): number {
  return Math.max(1, Math.ceil(count / per));
}

/** The top of a value scale: the largest value rounded up to 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 or 10 times a power of ten; at least 1. */
export function niceTop(max: number): number {
  if (!(max > 1)) return 1;
  const power = 10 ** Math.floor(Math.log10(max));
  for (const step of [1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10]) {
    const top = step * power;
    if (top >= max - 1e-9) return Math.round(top * 1e6) / 1e6;
  }
  return 10 * power;
}

/** A short value label: thousands as "k", millions as "M". */
export function shortValue(v: number): string {
  const a = Math.abs(v);
  const trim = (n: number) => String(Math.round(n * 10) / 10);
  if (a >= 1e6) return `${v < 0 ? '-' : ''}${trim(a / 1e6)}M`;
  if (a >= 1e3) return `${v < 0 ? '-' : ''}${trim(a / 1e3)}k`;
  return String(Math.round(v));
}

/** A chart date label: "Today", "Q3 24" for a quarter's last day, else m/d/yy. */
export function chartDateLabel(date: string, today: string): string {
  if (date === today) return 'Today';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  const month = Number(m[2]);
  const day = Number(m[3]);
  const quarterEnd = { 3: 31, 6: 30, 9: 30, 12: 31 } as Record<number, number>;
  if (quarterEnd[month] === day) return `Q${month / 3} ${m[1].slice(2)}`;
  return `${month}/${day}/${m[1].slice(2)}`;
}

/** Today less `years` years (same month and day; 29 February falls to the 28th). */
export function yearsBefore(today: string, years: number): string {
  const y = Number(today.slice(0, 4)) - years;
  let md = today.slice(4);
  if (md === '-02-29') md = '-02-28';
  return `${String(y).padStart(4, '0')}${md}`;
}

/**
 * The index of the row from which the savings cover the spending then: walking back from the
 * latest row, the earliest row such that every row from it on has a spending figure and a
 * `monthly_if_then` at or above it; null when the latest row falls short.
 */
export function coveringRow(points: ReadonlyArray<Pick<ResourcesPoint, 'monthly_if_then' | 'spend_then'>>): number | null {
  let from: number | null = null;
  for (let i = points.length - 1; i >= 0; i--) {
    const p = points[i];
    if (p.spend_then === null || p.monthly_if_then < p.spend_then) break;
    from = i;
  }
  return from;
}

/** A change as " · +12 (+3.4%)": signed difference and, when `first` is not 0, the percent in brackets. */
export function changeText(latest: number, first: number, money: (n: number) => string): string {
  const diff = latest - first;
  const sign = diff < 0 ? '-' : '+';
  const pct = first !== 0 ? ` (${diff < 0 ? '-' : '+'}${Math.abs((diff * 100) / first).toFixed(1)}%)` : '';
  return ` · ${sign}${money(Math.abs(diff))}${pct}`;
}

/**
 * The lifetime explanation: "2 years 3 months × 1,000.00 = 27,000.00. ", n = lifetime / monthly
 * months, rounded; empty when either figure is 0 or missing.
 */
export function lifetimeExplanation(lifetime: number | null, monthly: number | null, money2: (n: number) => string): string {
  if (!lifetime || !monthly) return '';
  const n = Math.round(lifetime / monthly);
  const years = Math.floor(n / 12);
  const months = n % 12;
  const parts = [];
  if (years) parts.push(`${years} ${years === 1 ? 'year' : 'years'}`);
  if (months) parts.push(`${months} ${months === 1 ? 'month' : 'months'}`);
  return `${parts.join(' ')} × ${money2(monthly)} = ${money2(lifetime)}. `;
}

/** Names joined with ", " and a final " and ". */
export function joinNames(names: ReadonlyArray<string>): string {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

/** Basis points as a percentage with one decimal ("4.3%"), or "—". */
export function bpsText(bps: number | null | undefined): string {
  return bps === null || bps === undefined ? '—' : `${(bps / 100).toFixed(1)}%`;
}

/** Whether a stream is the Social Security line: its name, trimmed, without regard to case. */
export function isSocialSecurity(name: string): boolean {
  return name.trim().toLowerCase() === 'social security';
}

/** The key of the savings band of the guaranteed-income chart. */
export const SAVINGS = 'liquid';

/** A row of the "Guaranteed" measure: the income cells plus the savings cell when the resources series has the date. */
export interface GuaranteedRow {
  as_of: string;
  cells: (SeriesCell & { savings?: number })[];
  total: number;
}

/** The rows of the "Guaranteed" measure from `cutoff` on (none: every date). */
export function guaranteedRows(income: IncomeSeries, resources: ResourcesSeries, cutoff: string | null): GuaranteedRow[] {
  const byDate = new Map(resources.points.map((p) => [p.as_of, p]));
  return income.points
    .filter((p) => cutoff === null || p.as_of >= cutoff)
    .map((p) => {
      const cells: GuaranteedRow['cells'] = [...p.cells];
      const r = byDate.get(p.as_of);
      if (r) {
        cells.push({ key: SAVINGS, home: Math.max(r.savings_draw, 0), native: r.savings_draw, currency: income.home_currency, minor_units: income.home_minor_units, estimate: false, savings: r.liquid });
      }
      return { as_of: p.as_of, cells, total: cells.reduce((a, c) => a + c.home, 0) };
    });
}

/**
 * The bands the "Guaranteed" note names: those other than the savings whose first bar comes after
 * the first row, so that the bars before it leave them out. A band with no bar in the rows is
 * not named: there is nothing it could be missing from.
 */
export function lateBands<B extends { key: string }>(rows: GuaranteedRow[], bands: B[]): B[] {
  return bands.filter((b) => {
    if (b.key === SAVINGS) return false;
    const first = rows.findIndex((r) => r.cells.some((c) => c.key === b.key));
    return first > 0;
  });
}

/** Whole units with the currency's sign ("$1,200", "EUR 5"). */
export function signedWhole(minor: number, digits: number, currency: string): string {
  const sign = ({ USD: '$', ILS: '₪', EUR: '€' } as Record<string, string>)[currency] ?? `${currency} `;
  const units = Math.round(Math.abs(minor) / 10 ** digits);
  return `${minor < 0 && units !== 0 ? '-' : ''}${sign}${units.toLocaleString('en-US')}`;
}


/** One row of "How you did": a year, or one account within a year (under it when the year is open). */
export interface HistoryRow {
  key: string;
  year: number;
  account: boolean;
  label: string;
  start: number;
  flows: number;
  end: number;
  gain: number;
  ret: number | null;
  /** Year rows only; null for account rows and unknown figures. */
  inflation: number | null;
  inflationToMonth: number | null;
  real: number | null;
  sp500: number | null;
  children: HistoryRow[];
}

/** The year rows of the history, each with its accounts' rows in the order the history gives them (largest gain first). */
export function historyRows(years: ReadonlyArray<HistoryYear>): HistoryRow[] {
  return years.map((y) => ({
    key: String(y.year),
    year: y.year,
    account: false,
    label: `${y.year}${y.to_date ? ' to date' : ''}`,
    start: y.start_value,
    flows: y.flows,
    end: y.end_value,
    gain: y.gain,
    ret: y.return_bps,
    inflation: y.inflation_bps,
    inflationToMonth: y.to_date ? y.inflation_to_month : null,
    real: y.real_bps,
    sp500: y.sp500_bps,
    children: y.by_account.map((a) => accountRow(y.year, a)),
  }));
}

/**
 * The Year column's sort value. An account row shares its year's, so that under either direction
 * a year's accounts stay in the history's order, largest gain first, as equal values keep theirs.
 */
export function historyYearOrder(r: HistoryRow): number {
  return r.year;
}

function accountRow(year: number, a: HistoryAccount): HistoryRow {
  return {
    key: `${year}-${a.account_id}`,
    year,
    account: true,
    label: a.name,
    start: a.start_value,
    flows: a.flows,
    end: a.end_value,
    gain: a.gain,
    ret: a.return_bps,
    inflation: null,
    inflationToMonth: null,
    real: null,
    sp500: null,
    children: [],
  };
}
