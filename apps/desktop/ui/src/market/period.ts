/**
 * The period buttons shared by the security chart, the ticker chart and the rate sections: their
 * values and labels, and how a period turns into a from and a to date on the local calendar.
 * Each host keeps its own period and dates under its own local-storage keys (`PeriodKeys`).
 */

/** The period buttons in the order shown: value and label. */
export const PERIODS: ReadonlyArray<{ value: string; label: string }> = [
  { value: '1m', label: '1m' },
  { value: '3m', label: '3m' },
  { value: '6m', label: '6m' },
  { value: 'ytd', label: 'YTD' },
  { value: '1y', label: '1y' },
  { value: '2y', label: '2y' },
  { value: '5y', label: '5y' },
  { value: 'max', label: 'Max' },
  { value: 'custom', label: 'Dates' },
];

/** The local-storage keys of one host's period and its "Dates" from and to. */
export interface PeriodKeys {
  range: string;
  from: string;
  to: string;
}

export const SECURITY_CHART_KEYS: PeriodKeys = { range: 'tessary.chart.range', from: 'tessary.chart.from', to: 'tessary.chart.to' };
export const TICKER_KEYS: PeriodKeys = { range: 'tessary.ticker.range', from: 'tessary.ticker.from', to: 'tessary.ticker.to' };
export const CURRENCY_KEYS: PeriodKeys = { range: 'tessary.currency.range', from: 'tessary.currency.from', to: 'tessary.currency.to' };

const MONTHS: Record<string, number> = { '1m': 1, '3m': 3, '6m': 6, '1y': 12, '2y': 24, '5y': 60 };

/** Today on the local calendar as "YYYY-MM-DD". */
export function localToday(now: Date = new Date()): string {
  return isoOf(now.getFullYear(), now.getMonth() + 1, now.getDate());
}

/**
 * The date `n` months before `today` ("YYYY-MM-DD"): the same day of the month, and a day that
 * month lacks runs on into the next month (31 March less one month is 2 or 3 March).
 */
export function monthsBack(today: string, n: number): string {
  const [y, m, d] = today.split('-').map(Number);
  const moved = new Date(Date.UTC(y, m - 1 - n, 1));
  // Day 1 of the target month plus (d − 1) days lets JavaScript's calendar do the running on.
  moved.setUTCDate(d);
  return isoOf(moved.getUTCFullYear(), moved.getUTCMonth() + 1, moved.getUTCDate());
}

/** The from and to of a period; `custom` carries the "Dates" from and to (empty: not set). */
export function periodDates(range: string, custom: { from: string; to: string }, today: string): { from: string; to: string } {
  if (range === 'custom') {
    return { from: custom.from || monthsBack(today, 12), to: custom.to || today };
  }
  if (range === 'ytd') return { from: `${today.slice(0, 4)}-01-01`, to: today };
  if (range === 'max') return { from: '1970-01-01', to: today };
  return { from: monthsBack(today, MONTHS[range] ?? 12), to: today };
}

/** A period value as stored, or "1y" for one that is not a period button. */
export function knownPeriod(value: unknown): string {
  return typeof value === 'string' && PERIODS.some((p) => p.value === value) ? value : '1y';
}

/** A date the date fields pass on: a calendar date with a year from 1900 to 2100, else null. */
export function acceptedDate(iso: string | null): string | null {
  if (iso === null) return null;
  const year = Number(iso.slice(0, 4));
  return year >= 1900 && year <= 2100 ? iso : null;
}

function isoOf(y: number, m: number, d: number): string {
  return `${String(y).padStart(4, '0')}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}
