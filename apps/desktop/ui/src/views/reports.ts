/**
 * The built-in report kinds and their default definitions, and how a report is chosen from the
 * side list. The reports screen owns everything else about a definition.
 */
import type { ReportDefinition, SavedReport } from '../frame/types';

/** A built-in report kind as the side list shows it. */
export interface ReportKind {
  key: string;
  name: string;
  hint: string;
}

export const reportKinds: ReportKind[] = [
  { key: 'spending', name: 'Spending by category', hint: 'Where the money went' },
  { key: 'income_expense', name: 'Income & expense', hint: 'Both sides, by category' },
  { key: 'compare', name: 'Compare to last year', hint: 'Same period, one year earlier' },
  { key: 'payees', name: 'Top payees', hint: 'Who got the most' },
  { key: 'net_worth', name: 'Net worth over time', hint: 'Assets minus liabilities, monthly' },
  { key: 'portfolio', name: 'Portfolio', hint: 'Every holding across accounts' },
  {
    key: 'currencies',
    name: 'Currencies',
    hint: 'What part of net worth moves with exchange rates, and how the rates moved',
  },
  { key: 'custom', name: 'Custom report', hint: 'Your own rows, columns, filters and comparison' },
];

/** The default definition of a report kind. */
export function defaultDefinition(kind: string): ReportDefinition {
  const preset = kind === 'net_worth' || kind === 'portfolio' ? 'all' : kind === 'currencies' ? '12m' : 'ytd';
  const definition: ReportDefinition = {
    kind,
    preset,
    from: null,
    to: null,
    accounts: [],
    categories: [],
    includeSeparate: false,
    chart: 'pie',
  };
  if (kind === 'custom') Object.assign(definition, { rows: 'category', cols: 'month', compare: 'none' });
  return definition;
}

/**
 * A definition as the screen shows it: the old "monthly" kind opens as income and expense by
 * month with the chart on; every other definition is returned unchanged.
 */
export function normalizeDefinition(d: ReportDefinition): ReportDefinition {
  if (d.kind !== 'monthly') return d;
  // The changed members go last whatever the stored order, so two opens compare as equal text.
  const { period: _period, periodChart: _chart, ...rest } = d;
  return { ...rest, kind: 'income_expense', period: 'month', periodChart: true };
}

/** A saved report's definition: its fields over the "spending" default (that alone when it does not parse). */
export function savedDefinition(report: SavedReport): ReportDefinition {
  const base = defaultDefinition('spending');
  try {
    const parsed: unknown = JSON.parse(report.definition);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) return normalizeDefinition({ ...base, ...(parsed as object) });
  } catch {
    // an unreadable definition opens as the default
  }
  return base;
}

/** A kind's definition: the last one used for it over its default, with the kind set. */
export function kindDefinition(kind: string, last: Record<string, ReportDefinition>): ReportDefinition {
  const used = last[kind];
  if (!used) return defaultDefinition(kind);
  return { ...defaultDefinition(kind), ...used, kind };
}

/** The built-in kinds in the user's order: listed keys first in that order, then the rest. */
export function orderedKinds(builtin: string[]): ReportKind[] {
  const position = new Map<string, number>();
  builtin.forEach((key, i) => position.set(key, i));
  return reportKinds
    .map((kind, i) => ({ kind, rank: position.get(kind.key) ?? builtin.length + i }))
    .sort((a, b) => a.rank - b.rank)
    .map((x) => x.kind);
}

/**
 * The saved reports (as listed: by name) in the user's stored order: those the order does not
 * list first, as listed; then the others by their place in it, an id listed twice at its later
 * place.
 */
export function orderedSaved<T extends { id: string }>(reports: ReadonlyArray<T>, saved: ReadonlyArray<string>): T[] {
  const position = new Map<string, number>();
  saved.forEach((id, i) => position.set(id, i));
  return reports
    .map((report, i) => ({ report, rank: position.has(report.id) ? reports.length + position.get(report.id)! : i }))
    .sort((a, b) => a.rank - b.rank)
    .map((x) => x.report);
}

/**
 * `list` with `item` moved next to `target`: before it when `before`, else after it. The list is
 * returned unchanged when either is missing or they are the same.
 */
export function moveNextTo(list: ReadonlyArray<string>, item: string, target: string, before: boolean): string[] {
  if (item === target || !list.includes(item) || !list.includes(target)) return [...list];
  const rest = list.filter((x) => x !== item);
  const at = rest.indexOf(target) + (before ? 0 : 1);
  return [...rest.slice(0, at), item, ...rest.slice(at)];
}

/** `list` with `item` moved one place up (-1) or down (+1); unchanged at either end. */
export function moveByOne(list: ReadonlyArray<string>, item: string, by: -1 | 1): string[] {
  const i = list.indexOf(item);
  const j = i + by;
  if (i < 0 || j < 0 || j >= list.length) return [...list];
  const out = [...list];
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}
