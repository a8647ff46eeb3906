/**
 * Pure logic of the Home view's report cards: a month summary from `report_categories`, the
 * comparison months and their day ranges, the usual-month average, the budget basis, the changes,
 * the category bars with "Everything else" and "about the same", and the net-worth headline.
 */

/** One category's totals as `report_categories` answers them. */
export interface CategoryTotal {
  id: string;
  name: string;
  path: string;
  parent_id: string | null;
  kind: string;
  amount: number;
  count: number;
}

/** A month's income and spending, and spending per top-level expense name. */
export interface MonthSummary {
  earned: number;
  spent: number;
  groups: Map<string, { amount: number; ids: string[] }>;
}

const pad = (n: number) => String(n).padStart(2, '0');
const daysIn = (y: number, m: number) => new Date(Date.UTC(y, m, 0)).getUTCDate();
export const MONTH_NAMES = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

/** The summary of one `report_categories` answer. */
export function monthSummary(totals: ReadonlyArray<CategoryTotal>): MonthSummary {
  const groups = new Map<string, { amount: number; ids: string[] }>();
  let earned = 0;
  let spent = 0;
  for (const t of totals) {
    if (t.kind === 'income') {
      earned -= t.amount;
      continue;
    }
    spent += t.amount;
    const head = t.path.split(':')[0];
    const g = groups.get(head) ?? { amount: 0, ids: [] };
    g.amount += t.amount;
    g.ids.push(t.id);
    groups.set(head, g);
  }
  return { earned, spent, groups };
}

/** The average of month summaries: sums over the months divided by their number, to the nearest integer. */
export function averageSummary(months: ReadonlyArray<MonthSummary>): MonthSummary {
  const n = Math.max(months.length, 1);
  const groups = new Map<string, { amount: number; ids: string[] }>();
  for (const m of months) {
    for (const [name, g] of m.groups) {
      const sum = groups.get(name) ?? { amount: 0, ids: [] };
      sum.amount += g.amount;
      for (const id of g.ids) if (!sum.ids.includes(id)) sum.ids.push(id);
      groups.set(name, sum);
    }
  }
  for (const g of groups.values()) g.amount = Math.round(g.amount / n);
  return {
    earned: Math.round(months.reduce((a, m) => a + m.earned, 0) / n),
    spent: Math.round(months.reduce((a, m) => a + m.spent, 0) / n),
    groups,
  };
}

/** The month `back` months before today's: its first day to today's day number, limited to its length. */
export function comparisonMonth(today: string, back: number): { from: string; to: string } {
  const [y, m, d] = today.split('-').map(Number);
  const t = new Date(Date.UTC(y, m - 1 - back, 1));
  const yy = t.getUTCFullYear();
  const mm = t.getUTCMonth() + 1;
  return { from: `${yy}-${pad(mm)}-01`, to: `${yy}-${pad(mm)}-${pad(Math.min(d, daysIn(yy, mm)))}` };
}

/** The months of a basis: 0 the last twelve, 1..24 that one month, -1 (the budget) none. */
export function basisMonths(today: string, basis: number): { from: string; to: string }[] {
  if (basis === 0) return Array.from({ length: 12 }, (_, i) => comparisonMonth(today, i + 1));
  if (basis >= 1 && basis <= 24) return [comparisonMonth(today, basis)];
  return [];
}

/** The basis's short name in the figures. */
export function basisName(today: string, basis: number): string {
  if (basis === 0) return 'usual';
  if (basis === -1) return 'budget';
  if (basis === 12) return 'last year';
  const { from } = comparisonMonth(today, basis);
  const name = MONTH_NAMES[Number(from.slice(5, 7)) - 1].slice(0, 3);
  return from.slice(0, 4) === today.slice(0, 4) ? name : `${name} ${from.slice(0, 4)}`;
}

/** The basis picker's option text. */
export function basisOption(today: string, basis: number): string {
  if (basis === 0) return 'the usual month (last 12)';
  if (basis === -1) return 'the budget';
  const { from } = comparisonMonth(today, basis);
  const text = `${MONTH_NAMES[Number(from.slice(5, 7)) - 1]} ${from.slice(0, 4)}`;
  return basis === 1 ? `${text} (last month)` : basis === 12 ? `${text} (a year ago)` : text;
}

/** The budget basis: the pace to date of the top-level lines that have a budget and are not excluded. */
export function budgetSummary(
  lines: ReadonlyArray<{ category_id: string; name: string; parent_id: string | null; kind: string; budget: number; pace: number; excluded: boolean }>,
): MonthSummary {
  const groups = new Map<string, { amount: number; ids: string[] }>();
  let earned = 0;
  let spent = 0;
  for (const l of lines) {
    if (l.parent_id !== null || l.excluded || l.budget === 0) continue;
    if (l.kind === 'income') earned += l.pace;
    else {
      spent += l.pace;
      groups.set(l.name, { amount: l.pace, ids: [l.category_id] });
    }
  }
  return { earned, spent, groups };
}

/** The change against a basis in whole percent, or null when the basis is 0 or missing. */
export function changePercent(now: number, basis: number | null): number | null {
  if (basis === null || basis === 0) return null;
  return Math.round(((now - basis) / Math.abs(basis)) * 100);
}

/** The figure beside a bar: "about the same" within max(2500, |basis| / 10), else the signed difference. */
export function barDifference(now: number, basis: number): { same: boolean; by: number } {
  const by = now - basis;
  return { same: Math.abs(by) < Math.max(2500, Math.abs(basis) / 10), by };
}

/** One bar of the card. */
export interface CategoryBar {
  name: string;
  now: number;
  basis: number;
  ids: string[];
  /** The "Everything else" bar, which does not open a list. */
  rest: boolean;
}

/**
 * The bars: the names positive now by amount (more than 7: the first 6 and "Everything else"),
 * then, up to 7 bars, names with nothing now by their basis amount; ordered by the larger of both.
 */
export function categoryBars(now: MonthSummary, basis: MonthSummary | null): CategoryBar[] {
  const basisOf = (name: string) => basis?.groups.get(name)?.amount ?? 0;
  const idsOf = (name: string) => [...new Set([...(now.groups.get(name)?.ids ?? []), ...(basis?.groups.get(name)?.ids ?? [])])];
  const positive = [...now.groups.entries()].filter(([, g]) => g.amount > 0).sort((a, b) => b[1].amount - a[1].amount || a[0].localeCompare(b[0]));
  let bars: CategoryBar[] = positive.map(([name, g]) => ({ name, now: g.amount, basis: basisOf(name), ids: idsOf(name), rest: false }));
  if (bars.length > 7) {
    const rest = bars.slice(6);
    bars = [
      ...bars.slice(0, 6),
      { name: 'Everything else', now: rest.reduce((a, b) => a + b.now, 0), basis: rest.reduce((a, b) => a + b.basis, 0), ids: [], rest: true },
    ];
  }
  const taken = new Set(positive.map(([name]) => name));
  const fill = [...(basis?.groups.entries() ?? [])]
    .filter(([name, g]) => !taken.has(name) && g.amount > 0)
    .sort((a, b) => b[1].amount - a[1].amount || a[0].localeCompare(b[0]));
  for (const [name, g] of fill) {
    if (bars.length >= 7) break;
    bars.push({ name, now: 0, basis: g.amount, ids: idsOf(name), rest: false });
  }
  return bars.sort((a, b) => Math.max(b.now, b.basis) - Math.max(a.now, a.basis));
}

/** A point of `report_net_worth`, as the card reads it. */
export interface NetPoint {
  date: string;
  net: number;
}

/**
 * The net-worth card's headline on `today`: this month's change (against the last point before
 * the 1st), or on the 1st last month's change; null without an earlier point.
 */
export function netWorthHeadline(
  points: ReadonlyArray<NetPoint>,
  current: number,
  today: string,
): { title: string; change: number; base: number; withKept: boolean } | null {
  const monthStart = `${today.slice(0, 7)}-01`;
  const lastBefore = (date: string) => [...points].filter((p) => p.date < date).pop() ?? null;
  const before = lastBefore(monthStart);
  if (today.slice(8) !== '01') {
    if (!before) return null;
    return { title: 'Net worth this month', change: current - before.net, base: before.net, withKept: true };
  }
  const prev = comparisonMonth(today, 1);
  const earlier = lastBefore(prev.from);
  if (!before || !earlier) return null;
  return {
    title: `Net worth in ${MONTH_NAMES[Number(prev.from.slice(5, 7)) - 1]}`,
    change: before.net - earlier.net,
    base: earlier.net,
    withKept: false,
  };
}
