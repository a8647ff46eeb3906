/**
 * The reports screen's pure logic: a definition's settings read with their defaults, the preset
 * date ranges, the filter the commands take, the year-earlier range of the comparison, the
 * header's subtitle, the unsaved-changes rule, shares and the chart's slices.
 *
 * A definition is the page's own JSON object (stored as a saved report's text): every reader
 * here takes what it finds and falls back to the default when a member is missing or of the
 * wrong type, so an older or hand-edited definition still opens.
 */
import type { AccountRow, ReportDefinition } from '../frame/types';
import { defaultDefinition, normalizeDefinition } from '../views/reports';

export { normalizeDefinition };

/** The report filter as the commands read it (snake_case keys). */
export interface ReportFilter {
  from: string | null;
  to: string | null;
  account_ids: string[];
  category_ids: string[];
  exact_categories: boolean;
  exclude_category_ids: string[];
  payee: string | null;
  include_separate: boolean;
}

export type Period = 'total' | 'month' | 'quarter' | 'year';

/** A definition's settings, each read with its default. */
export interface Settings {
  kind: string;
  preset: string;
  from: string | null;
  to: string | null;
  accounts: string[];
  categories: string[];
  excludeCategories: string[];
  includeSeparate: boolean;
  bySub: boolean;
  period: Period;
  chart: 'pie' | 'bars';
  /** Whether the chart shows, and the definition's key that holds the choice for this report. */
  showChart: boolean;
  chartKey: ChartKey;
  step: number | null;
  nwChart: 'line' | 'stacked';
}

/**
 * Charts are chosen per use: `periodChart` for spending and income and expense by period,
 * `customChart` for the custom report (both shown only when set true), `charts` for the rest
 * (hidden only when set false).
 */
export type ChartKey = 'charts' | 'periodChart' | 'customChart';

export function chartKeyOf(kind: string, period: Period): ChartKey {
  if (kind === 'custom') return 'customChart';
  if ((kind === 'spending' || kind === 'income_expense') && period !== 'total') return 'periodChart';
  return 'charts';
}

/** The selection entry that stands for "none picked". */
export const NONE = '-';

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
/** A calendar date "YYYY-MM-DD", or null for anything else (a stored 2024-13-99 included). */
function dateOrNull(v: unknown): string | null {
  if (typeof v !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(v)) return null;
  const [y, m, d] = v.split('-').map(Number);
  return m >= 1 && m <= 12 && d >= 1 && d <= new Date(Date.UTC(y, m, 0)).getUTCDate() ? v : null;
}

/** The settings of a definition, defaults for whatever is missing or unreadable. */
export function settingsOf(d: ReportDefinition): Settings {
  const period: Period = d.period === 'month' || d.period === 'quarter' || d.period === 'year' ? d.period : 'total';
  const kind = typeof d.kind === 'string' ? d.kind : 'spending';
  const chartKey = chartKeyOf(kind, period);
  return {
    kind,
    preset: typeof d.preset === 'string' ? d.preset : 'ytd',
    from: dateOrNull(d.from),
    to: dateOrNull(d.to),
    accounts: texts(d.accounts),
    categories: texts(d.categories),
    excludeCategories: texts(d.excludeCategories),
    includeSeparate: d.includeSeparate === true,
    bySub: d.bySub === true,
    period,
    chart: d.chart === 'bars' ? 'bars' : 'pie',
    showChart: chartKey === 'charts' ? d.charts !== false : d[chartKey] === true,
    chartKey,
    step: typeof d.step === 'number' && Number.isInteger(d.step) && d.step > 0 ? d.step : null,
    nwChart: d.nwChart === 'stacked' ? 'stacked' : 'line',
  };
}

// ---------------------------------------------------------------- dates

const pad = (n: number) => String(n).padStart(2, '0');
const iso = (y: number, m: number, d: number) => `${String(y).padStart(4, '0')}-${pad(m)}-${pad(d)}`;
const daysIn = (y: number, m: number) => new Date(Date.UTC(y, m, 0)).getUTCDate();
const parts = (s: string) => s.split('-').map(Number) as [number, number, number];

/** A date `by` days away. */
export function addDays(date: string, by: number): string {
  const [y, m, d] = parts(date);
  const t = new Date(Date.UTC(y, m - 1, d + by));
  return iso(t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate());
}

/** The same day one year earlier; 29 February becomes 28 February. */
export function yearEarlier(date: string): string {
  const [y, m, d] = parts(date);
  return iso(y - 1, m, Math.min(d, daysIn(y - 1, m)));
}

/**
 * The range of a preset on `today` (both ends included; null is an open end):
 *   month      the whole of this month            lastmonth  the whole month before
 *   ytd, year  1 January .. today                 lastyear   the whole year before
 *   12m        the day after one year ago .. today  90d      today - 90 days .. today
 *   custom     the definition's own dates          all (anything else)  open .. open
 */
export function presetRange(s: Pick<Settings, 'preset' | 'from' | 'to'>, today: string): { from: string | null; to: string | null } {
  const [y, m] = parts(today);
  switch (s.preset) {
    case 'month':
      return { from: iso(y, m, 1), to: iso(y, m, daysIn(y, m)) };
    case 'lastmonth': {
      const py = m === 1 ? y - 1 : y;
      const pm = m === 1 ? 12 : m - 1;
      return { from: iso(py, pm, 1), to: iso(py, pm, daysIn(py, pm)) };
    }
    case 'ytd':
    case 'year':
      return { from: iso(y, 1, 1), to: today };
    case 'lastyear':
      return { from: iso(y - 1, 1, 1), to: iso(y - 1, 12, 31) };
    case '12m':
      return { from: addDays(yearEarlier(today), 1), to: today };
    case '90d':
      return { from: addDays(today, -90), to: today };
    case 'custom':
      return { from: s.from, to: s.to };
    default:
      return { from: null, to: null };
  }
}

/** The presets of the filter bar, in order. */
export const presets: { key: string; label: string }[] = [
  { key: 'month', label: 'This month' },
  { key: 'lastmonth', label: 'Last month' },
  { key: 'ytd', label: 'Year to date' },
  { key: 'lastyear', label: 'Last year' },
  { key: '12m', label: 'Last 12 months' },
  { key: '90d', label: 'Last 90 days' },
  { key: 'all', label: 'All dates' },
  { key: 'custom', label: 'Custom range' },
];

// ---------------------------------------------------------------- the filter

/** The filter of a definition over `range`. A pick of "-" alone is sent as it is: it selects nothing. */
export function buildFilter(s: Settings, range: { from: string | null; to: string | null }): ReportFilter {
  return {
    from: range.from,
    to: range.to,
    account_ids: s.accounts,
    category_ids: s.categories,
    exact_categories: false,
    exclude_category_ids: s.excludeCategories,
    payee: null,
    include_separate: s.includeSeparate,
  };
}

/** The comparison's second range: each end one year earlier (open ends stay open). */
export function compareRange(range: { from: string | null; to: string | null }): { from: string | null; to: string | null } {
  return { from: range.from && yearEarlier(range.from), to: range.to && yearEarlier(range.to) };
}

// ---------------------------------------------------------------- pickers

/** The account groups of the picker and the kinds each takes. */
export const accountGroups: { label: string; kinds: string[] }[] = [
  { label: 'Banking', kinds: ['checking', 'savings', 'cash'] },
  { label: 'Credit cards', kinds: ['credit'] },
  { label: 'Investing', kinds: ['brokerage', 'retirement'] },
  { label: 'Assets & loans', kinds: ['asset', 'liability', 'loan'] },
];

/** A group's accounts that are not separate. */
export function groupPick(accounts: ReadonlyArray<AccountRow>, kinds: string[]): string[] {
  return accounts.filter((a) => kinds.includes(a.kind) && !a.separate).map((a) => a.id);
}

/** A category of the picker: `categories` answers id, path and kind. */
export interface CategoryRef {
  id: string;
  path: string;
  kind: string;
}

/** The categories whose path begins with `parent`'s path and ":" (every depth). */
export function descendants(all: ReadonlyArray<CategoryRef>, parent: CategoryRef): CategoryRef[] {
  const prefix = `${parent.path}:`;
  return all.filter((c) => c.path.startsWith(prefix));
}

/**
 * Ticking a category in the picker. Ticking adds it (and drops it from the exclusions);
 * unticking a category that a picked ancestor covers adds it to the exclusions instead;
 * unticking a picked one removes it. The "-" of "Clear" goes as soon as something is ticked.
 */
export function toggleCategory(
  all: ReadonlyArray<CategoryRef>,
  picked: string[],
  excluded: string[],
  id: string,
): { categories: string[]; excludeCategories: string[] } {
  const chosen = picked.filter((x) => x !== NONE);
  const byId = new Map(all.map((c) => [c.id, c]));
  const me = byId.get(id);
  const coveredByAncestor =
    me !== undefined && chosen.some((p) => p !== id && byId.has(p) && me.path.startsWith(`${byId.get(p)!.path}:`));
  if (chosen.includes(id)) return { categories: chosen.filter((x) => x !== id), excludeCategories: excluded };
  if (coveredByAncestor) {
    return excluded.includes(id)
      ? { categories: chosen, excludeCategories: excluded.filter((x) => x !== id) }
      : { categories: chosen, excludeCategories: [...excluded, id] };
  }
  return { categories: [...chosen, id], excludeCategories: excluded.filter((x) => x !== id) };
}

/** Whether a category shows ticked: picked itself, or under a picked one and not excluded. */
export function isTicked(all: ReadonlyArray<CategoryRef>, picked: string[], excluded: string[], c: CategoryRef): boolean {
  if (picked.includes(c.id)) return true;
  if (excluded.some((x) => x === c.id || c.path.startsWith(`${all.find((a) => a.id === x)?.path ?? '\u0000'}:`))) return false;
  return picked.some((p) => {
    const parent = all.find((a) => a.id === p);
    return parent !== undefined && c.path.startsWith(`${parent.path}:`);
  });
}

// ---------------------------------------------------------------- header

/** The kinds whose names the header shows. */
export function kindName(kind: string, names: ReadonlyArray<{ key: string; name: string }>): string {
  return names.find((k) => k.key === kind)?.name ?? 'Report';
}

/** The subtitle: range, accounts, categories, and the loading and unsaved notes. */
export function subtitle(
  s: Settings,
  range: { from: string | null; to: string | null },
  showDate: (iso: string) => string,
  loading: boolean,
  unsaved: boolean,
): string {
  const out: string[] = [];
  if (s.kind !== 'currencies') {
    out.push(
      range.from === null && range.to === null
        ? 'All dates'
        : `${range.from ? showDate(range.from) : '…'} to ${range.to ? showDate(range.to) : 'today'}`,
    );
  }
  const accounts =
    s.accounts.length === 1 && s.accounts[0] === NONE
      ? 'no accounts picked'
      : s.accounts.length > 0
        ? `${s.accounts.length} ${s.accounts.length === 1 ? 'account' : 'accounts'}`
        : s.kind === 'portfolio'
          ? 'all investment accounts'
          : s.includeSeparate
            ? 'all accounts'
            : 'all accounts except separate';
  out.push(accounts);
  let text = out.join(' · ');
  if (s.categories.length === 1 && s.categories[0] === NONE) text += ' · no categories';
  else if (s.categories.length > 0) text += ` · ${s.categories.length} ${s.categories.length === 1 ? 'category' : 'categories'}`;
  if (loading) text += ' · loading…';
  if (unsaved) text += ' · unsaved changes';
  return text;
}

/**
 * Whether the current definition differs from a saved report's stored text: the stored one over
 * the "spending" defaults, written as JSON, against the current one written as JSON. A stored
 * text that is not a JSON object never differs.
 */
export function differsFromSaved(stored: string, current: ReportDefinition): boolean {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return false;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return false;
  const laid = normalizeDefinition({ ...defaultDefinition('spending'), ...(parsed as object) });
  return JSON.stringify(laid) !== JSON.stringify(current);
}

// ---------------------------------------------------------------- figures

/** A category-tree entry as `report_category_tree` answers it. */
export interface CategoryNode {
  id: string;
  parent: string | null;
  name: string;
  kind: string;
  node: { id: string; path: string; parent_id: string | null; amount: number; count: number };
  total: number;
  count: number;
  hasChildren: boolean;
  share: number | null;
}

/** One table row of a section: the entry, its amount as shown (income turned) and its share. */
export interface SectionRow {
  node: CategoryNode;
  amount: number;
  share: number | null;
  depth: number;
}

/**
 * The rows of one section (income or expense) of the tree. A share is the row's shown amount over
 * the sum of the positive shown amounts of its siblings (heads: of all heads of the section);
 * an amount that is not positive has none. Folded heads hide their rows.
 */
export function sectionRows(tree: ReadonlyArray<CategoryNode>, kind: 'income' | 'expense', folded: ReadonlySet<string>): SectionRow[] {
  const sign = kind === 'income' ? -1 : 1;
  const mine = tree.filter((n) => n.kind === kind);
  const shareOf = (amount: number, siblings: number[]) => {
    const sum = siblings.filter((x) => x > 0).reduce((a, b) => a + b, 0);
    return amount > 0 && sum > 0 ? amount / sum : null;
  };
  const heads = mine.filter((n) => n.parent === null);
  const headAmounts = heads.map((h) => sign * h.total);
  const out: SectionRow[] = [];
  for (const head of heads) {
    const amount = sign * head.total;
    out.push({ node: head, amount, share: shareOf(amount, headAmounts), depth: 0 });
    if (folded.has(head.id)) continue;
    const children = mine.filter((n) => n.parent === head.id);
    const childAmounts = children.map((c) => sign * c.total);
    for (const child of children) {
      const a = sign * child.total;
      out.push({ node: child, amount: a, share: shareOf(a, childAmounts), depth: 1 });
    }
  }
  return out;
}

/** The label of a grid column key: "Jan 24", "Q1 24" or "2024". */
export function periodLabel(key: string): string {
  const month = /^(\d{4})-(\d{2})$/.exec(key);
  if (month) {
    const names = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
    return `${names[Number(month[2]) - 1]} ${month[1].slice(2)}`;
  }
  const quarter = /^(\d{4})-Q(\d)$/.exec(key);
  if (quarter) return `Q${quarter[2]} ${quarter[1].slice(2)}`;
  return key;
}

/** The number of periods a grid table shows at most; older ones are left out with a note. */
export const MAX_PERIODS = 60;

/** The comparison's rows: top-level expense categories matched by name without regard to case. */
export function compareRows(
  now: ReadonlyArray<CategoryNode>,
  before: ReadonlyArray<CategoryNode>,
): { name: string; current: number; earlier: number; change: number; percent: number | null }[] {
  const heads = (tree: ReadonlyArray<CategoryNode>) => tree.filter((n) => n.parent === null && n.kind === 'expense');
  const rows = new Map<string, { name: string; current: number; earlier: number }>();
  for (const h of heads(now)) rows.set(h.name.toLowerCase(), { name: h.name, current: h.total, earlier: 0 });
  for (const h of heads(before)) {
    const key = h.name.toLowerCase();
    const row = rows.get(key) ?? { name: h.name, current: 0, earlier: 0 };
    row.earlier = h.total;
    rows.set(key, row);
  }
  return [...rows.values()]
    .map((r) => ({ ...r, change: r.current - r.earlier, percent: r.earlier !== 0 ? ((r.current - r.earlier) / Math.abs(r.earlier)) * 100 : null }))
    .sort((a, b) => b.current - a.current || a.name.localeCompare(b.name));
}
