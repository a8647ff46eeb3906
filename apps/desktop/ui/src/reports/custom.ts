/**
 * Pure logic of the custom report: the comparison range, column and range labels, the grid with
 * signs flipped and "before" joined in, the row cut, the change percentage and the CSV text.
 */
import type { ReportDefinition } from '../frame/types';
import type { GridRow, ReportGrid } from './bodies';
import { addDays, yearEarlier, type ReportFilter } from './logic';
import type { Range } from './balances';

export const rowKinds: { key: string; label: string }[] = [
  { key: 'category', label: 'Category' },
  { key: 'payee', label: 'Payee' },
  { key: 'account', label: 'Account' },
  { key: 'security', label: 'Security' },
];
export const columnKinds: { key: string; label: string }[] = [
  { key: 'total', label: 'One total' },
  { key: 'month', label: 'By month' },
  { key: 'quarter', label: 'By quarter' },
  { key: 'year', label: 'By year' },
];
export const comparisons: { key: string; label: string }[] = [
  { key: 'none', label: 'Nothing' },
  { key: 'previous', label: 'Previous period' },
  { key: 'lastyear', label: 'Same period last year' },
  { key: 'range', label: 'Dates I pick' },
];
export const statusTicks: { key: string; label: string }[] = [
  { key: '', label: 'Uncleared' },
  { key: 'c', label: 'Cleared' },
  { key: 'R', label: 'Reconciled' },
];

/** Rows shown at most unless "Show all"; period columns shown at most. */
export const MAX_ROWS = 150;
export const MAX_COLUMNS = 60;

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const daysIn = (y: number, m: number) => new Date(Date.UTC(y, m, 0)).getUTCDate();
const dayNumber = (iso: string) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10))) / 86_400_000;

/** The comparison range, or the message why there is none (null for both with "none"). */
export function comparisonRange(
  compare: string,
  range: Range,
  picked: Range,
): { range: Range | null; message: string | null } {
  if (compare === 'lastyear') {
    if (range.from === null && range.to === null) return { range: null, message: 'Pick a date range to compare with last year' };
    return { range: { from: range.from && yearEarlier(range.from), to: range.to && yearEarlier(range.to) }, message: null };
  }
  if (compare === 'previous') {
    if (range.from === null || range.to === null) return { range: null, message: 'The previous period needs a start and an end date' };
    const n = dayNumber(range.to) - dayNumber(range.from) + 1;
    const to = addDays(range.from, -1);
    return { range: { from: addDays(to, -(n - 1)), to }, message: null };
  }
  if (compare === 'range') {
    if (picked.from === null && picked.to === null) return { range: null, message: 'Pick the dates to compare with' };
    return { range: { from: picked.from, to: picked.to }, message: null };
  }
  return { range: null, message: null };
}

/** A grid column key as a label: "Total", "Q1 2024", "Mar 2024" or the key itself. */
export function columnLabel(key: string): string {
  if (key === '') return 'Total';
  const q = /^(\d{4})-Q(\d)$/.exec(key);
  if (q) return `Q${q[2]} ${q[1]}`;
  const m = /^(\d{4})-(\d{2})$/.exec(key);
  if (m) return `${MONTHS[Number(m[2]) - 1]} ${m[1]}`;
  return key;
}

/** A date as month/day/two-digit year (2024-03-05 is 3/5/24). */
export function labelDate(iso: string): string {
  return `${Number(iso.slice(5, 7))}/${Number(iso.slice(8, 10))}/${iso.slice(2, 4)}`;
}

/** A range as a label: "All dates", "from …", "to …", a year, a month, a quarter or two dates. */
export function rangeLabel(r: Range): string {
  if (r.from === null && r.to === null) return 'All dates';
  if (r.to === null) return `from ${labelDate(r.from!)}`;
  if (r.from === null) return `to ${labelDate(r.to)}`;
  const [fy, fm, fd] = r.from.split('-').map(Number);
  const [ty, tm, td] = r.to.split('-').map(Number);
  if (fy === ty && fd === 1) {
    if (fm === 1 && tm === 12 && td === 31) return String(fy);
    if (fm === tm && td === daysIn(ty, tm)) return `${MONTHS[fm - 1]} ${fy}`;
    if ((fm - 1) % 3 === 0 && tm === fm + 2 && td === daysIn(ty, tm)) return `Q${(fm - 1) / 3 + 1} ${fy}`;
  }
  return `${labelDate(r.from)}–${labelDate(r.to)}`;
}

/** A grid row with its comparison total; null without a comparison. */
export interface CustomRow extends GridRow {
  before: number | null;
}

/** The grid as shown: signs turned with `flip`, "before" joined in from the comparison grid. */
export function joinGrids(main: ReportGrid, comparison: ReportGrid | null, flip: boolean): {
  grid: ReportGrid;
  rows: CustomRow[];
  beforeTotal: number | null;
} {
  const turn = (n: number) => (flip && n !== 0 ? -n : n);
  const grid: ReportGrid = {
    columns: main.columns,
    rows: main.rows.map((r) => ({ ...r, cells: r.cells.map(turn), total: turn(r.total) })),
    column_totals: main.column_totals.map(turn),
    total: turn(main.total),
  };
  if (!comparison) return { grid, rows: grid.rows.map((r) => ({ ...r, before: null })), beforeTotal: null };
  const before = new Map(comparison.rows.map((r) => [r.key, r]));
  const rows: CustomRow[] = grid.rows.map((r) => ({ ...r, before: turn(before.get(r.key)?.total ?? 0) }));
  const have = new Set(grid.rows.map((r) => r.key));
  for (const r of comparison.rows) {
    if (have.has(r.key)) continue;
    rows.push({ ...r, cells: grid.columns.map(() => 0), total: 0, count: 0, before: turn(r.total) });
  }
  return { grid, rows, beforeTotal: turn(comparison.total) };
}

/** The rows shown: all of them, or the `MAX_ROWS` with the largest max(|total|, |before|). */
export function cutRows(rows: ReadonlyArray<CustomRow>, showAll: boolean): CustomRow[] {
  if (showAll || rows.length <= MAX_ROWS) return [...rows];
  const weight = (r: CustomRow) => Math.max(Math.abs(r.total), Math.abs(r.before ?? 0));
  const kept = new Set([...rows].sort((a, b) => weight(b) - weight(a)).slice(0, MAX_ROWS));
  return rows.filter((r) => kept.has(r));
}

/** The change in whole percent of |before|, ">+999%"/"<-999%" beyond; empty when before is 0. */
export function percentText(total: number, before: number): string {
  if (before === 0) return '';
  const p = Math.round(((total - before) / Math.abs(before)) * 100);
  if (p > 999) return '>+999%';
  if (p < -999) return '<-999%';
  return `${p > 0 ? '+' : ''}${p}%`;
}

/** Minor units as CSV writes them: two decimals, "-" for negatives, no grouping. */
export function csvAmount(minor: number): string {
  const abs = Math.abs(minor);
  const whole = Math.floor(abs / 100);
  const cents = String(abs % 100).padStart(2, '0');
  return `${minor < 0 ? '-' : ''}${whole}.${cents}`;
}

/** One CSV value, quoted when it holds a double quote, comma, carriage return or line feed. */
export function csvValue(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The row's label as shown: an empty key reads "(none)" for payees ("(no payee)"). */
export function rowLabel(row: GridRow, rows: string): string {
  if (row.label !== '') return row.label;
  return rows === 'payee' ? '(no payee)' : '(none)';
}

/** The security's ticker column: the symbol when it differs from the name. */
export function tickerOf(row: GridRow, symbols: ReadonlyMap<string, string>): string {
  const symbol = symbols.get(row.key) ?? '';
  return symbol !== '' && symbol !== row.label ? symbol : '';
}

/**
 * The whole report as CSV text: the byte order mark, a header, one line per row (every row, every
 * column) and a total line, each ending in CRLF.
 */
export function csvText(p: {
  rows: string;
  cols: string;
  grid: ReportGrid;
  lines: ReadonlyArray<CustomRow>;
  beforeTotal: number | null;
  range: Range;
  comparison: Range | null;
  symbols: ReadonlyMap<string, string>;
}): string {
  const securities = p.rows === 'security';
  const periods = p.cols !== 'total';
  const comparing = p.comparison !== null;
  const header = [rowKinds.find((k) => k.key === p.rows)?.label ?? 'Row'];
  if (securities) header.push('Ticker');
  if (periods) header.push(...p.grid.columns.map((c) => columnLabel(c.key)));
  if (comparing) header.push(rangeLabel(p.comparison!), rangeLabel(p.range), 'Change', 'Change %');
  else header.push('Total');
  const percent = (total: number, before: number) => (before === 0 ? '' : oneDecimalPercent(total - before, before));
  const lines = [header];
  for (const r of p.lines) {
    const line = [rowLabel(r, p.rows)];
    if (securities) line.push(tickerOf(r, p.symbols));
    if (periods) line.push(...r.cells.map(csvAmount));
    if (comparing) {
      const before = r.before ?? 0;
      line.push(csvAmount(before), csvAmount(r.total), csvAmount(r.total - before), percent(r.total, before));
    } else line.push(csvAmount(r.total));
    lines.push(line);
  }
  const last = ['Total'];
  if (securities) last.push('');
  if (periods) last.push(...p.grid.column_totals.map(csvAmount));
  if (comparing) {
    const before = p.beforeTotal ?? 0;
    last.push(csvAmount(before), csvAmount(p.grid.total), csvAmount(p.grid.total - before), percent(p.grid.total, before));
  } else last.push(csvAmount(p.grid.total));
  lines.push(last);
  return '\uFEFF' + lines.map((l) => l.map(csvValue).join(',') + '\r\n').join('');
}

/**
 * `change` as a percentage of |before| with one decimal, rounded half away from zero on the
 * tenths (23.45 reads 23.5, which toFixed on the binary fraction would write 23.4).
 */
export function oneDecimalPercent(change: number, before: number): string {
  const tenths = Math.round((Math.abs(change) * 1000) / Math.abs(before));
  const text = `${Math.floor(tenths / 10)}.${tenths % 10}`;
  return change < 0 && tenths !== 0 ? `-${text}` : text;
}

/** A title made safe as a file name: \ / : * ? " < > | become "-", then ".csv". */
export function csvFileName(title: string): string {
  return `${title.replace(/[\\/:*?"<>|]/g, '-')}.csv`;
}

/** The custom report's own filter keys over the screen's filter. */
export interface CustomFilter extends ReportFilter {
  payees: string[];
  memo: string | null;
  amount_min: number | null;
  amount_max: number | null;
  statuses: string[];
  security_ids: string[];
}

const textList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const bound = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? Math.abs(Math.trunc(v)) : null);
const trimmedOrNull = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);

/** The filter of a custom report: the screen's filter with the payee, memo, amount, status and security keys. */
export function customFilter(d: ReportDefinition, base: ReportFilter): CustomFilter {
  return {
    ...base,
    payee: trimmedOrNull(d.payeeText),
    payees: textList(d.payees),
    memo: trimmedOrNull(d.memo),
    amount_min: bound(d.amountMin),
    amount_max: bound(d.amountMax),
    statuses: textList(d.statuses),
    security_ids: textList(d.securities),
  };
}

/** The custom report's own settings, each with its default. */
export interface CustomSettings {
  rows: string;
  cols: string;
  compare: string;
  compareFrom: string | null;
  compareTo: string | null;
  flip: boolean;
}

export function customSettings(d: ReportDefinition): CustomSettings {
  const pick = (v: unknown, keys: { key: string }[], fallback: string) =>
    typeof v === 'string' && keys.some((k) => k.key === v) ? v : fallback;
  const date = (v: unknown) => (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v) ? v : null);
  return {
    rows: pick(d.rows, rowKinds, 'category'),
    cols: pick(d.cols, columnKinds, 'month'),
    compare: pick(d.compare, comparisons, 'none'),
    compareFrom: date(d.compareFrom),
    compareTo: date(d.compareTo),
    flip: d.flip === true,
  };
}

/**
 * The chart's stacks: per column the first 6 rows by |total| (an empty key is "(none)") and the
 * rest summed as "Other (n)".
 */
export function chartStacks(rows: ReadonlyArray<CustomRow>, keep = 6): { parts: string[]; keys: string[]; rest: number } {
  const ranked = [...rows].sort((a, b) => Math.abs(b.total) - Math.abs(a.total));
  const first = ranked.slice(0, keep);
  const rest = ranked.length - first.length;
  const parts = first.map((r) => (r.key === '' ? '(none)' : r.label));
  if (rest > 0) parts.push(`Other (${rest})`);
  return { parts, keys: first.map((r) => r.key), rest };
}
