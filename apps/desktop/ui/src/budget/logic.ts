/**
 * The Budget view's pure logic: month texts and labels, money in the home currency's minor
 * units, the groups of Month mode, bar geometry, status and tooltip texts, the drill-down range,
 * the editor's reading of an amount and its placeholder, and the Year table's cells.
 */
import { formatMoney, readAmount } from '../bills/format';
import type { BudgetLine, BudgetMonth, BudgetYearLine, DrillFilter } from './budget';

export const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** A selected month: year and month number 1-12. */
export interface YearMonth {
  year: number;
  month: number;
}

/** "YYYY-MM". */
export function monthText({ year, month }: YearMonth): string {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}`;
}

/** The month `delta` months away, across year ends. */
export function stepMonth({ year, month }: YearMonth, delta: number): YearMonth {
  const index = year * 12 + (month - 1) + delta;
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}

/** "March 2026" in the user's locale. */
export function monthLabel({ year, month }: YearMonth): string {
  return new Date(year, month - 1, 1).toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
}

/** The screen's money: "-" when negative, the home symbol, whole units with grouping. */
export function money(amount: number, digits: number, symbol: string): string {
  return `${amount < 0 ? '-' : ''}${symbol}${formatMoney(Math.abs(amount), digits, true)}`;
}

/** The editor's text of an own amount: all minor digits, no grouping. */
export function editText(amount: number | null, digits: number): string {
  return amount === null ? '' : (amount / 10 ** digits).toFixed(digits);
}

/** The lines Month mode lists in each group (the excluded ones left out). */
export function monthGroups(m: BudgetMonth) {
  const shown = m.lines.filter((l) => !l.excluded);
  const top = shown.filter((l) => l.depth === 0);
  const byBudget = (a: BudgetLine, b: BudgetLine) => b.budget - a.budget;
  return {
    monthly: top.filter((l) => l.kind === 'expense' && l.budget > 0 && !l.yearly).sort(byBudget),
    yearly: top.filter((l) => l.kind === 'expense' && l.budget > 0 && l.yearly).sort(byBudget),
    income: top.filter((l) => l.kind === 'income' && l.budget > 0 && !l.yearly).sort(byBudget),
    unbudgeted: top.filter((l) => l.kind === 'expense' && l.budget === 0 && l.spent !== 0).sort((a, b) => b.spent - a.spent),
  };
}

/** The child lines drawn under a line: those with an own amount set. */
export function setChildren(m: BudgetMonth, parentId: string): BudgetLine[] {
  return m.lines.filter((l) => l.parent_id === parentId && l.set !== null && !l.excluded);
}

/** Whether the month's `day` lies inside it (the current month): pace marks show then. */
export function inMonth(m: Pick<BudgetMonth, 'day' | 'days_in_month'>): boolean {
  return m.day >= 1 && m.day < m.days_in_month;
}

/** A percentage of `scale` held between 0 and 100, one decimal. */
function pct(value: number, scale: number): number {
  return Math.round(Math.min(Math.max((value / scale) * 100, 0), 100) * 10) / 10;
}

export interface Bar {
  /** Width of the filled part, percent. */
  fill: number;
  /** "over", "ahead" or "" */
  tone: string;
  /** The thin pace mark, percent; null when none. */
  pace: number | null;
  /** The mark at the available amount when spent exceeds it, percent; null when none. */
  available: number | null;
}

/** The bar of a line. */
export function barOf(line: BudgetLine, m: Pick<BudgetMonth, 'day' | 'days_in_month'>): Bar {
  if (line.yearly) {
    const year = 12 * line.budget;
    return { fill: pct(line.ytd_spent, Math.max(year, 1)), tone: line.status === 'over' ? 'over' : '', pace: null, available: null };
  }
  const available = line.budget + line.carried;
  const scale = Math.max(available, line.spent, 1);
  const tone = line.status === 'over' || line.status === 'ahead' ? line.status : '';
  return {
    fill: pct(line.spent, scale),
    tone,
    pace: line.kind === 'expense' && inMonth(m) ? pct(line.pace, scale) : null,
    available: line.spent > available ? pct(available, scale) : null,
  };
}

/** The status column's text. */
export function statusText(line: BudgetLine, fmt: (n: number) => string): string {
  if (line.kind === 'expense' && !line.yearly && line.status !== 'none') {
    const rest = line.budget + line.carried - line.spent;
    if (Math.abs(rest) < 100) return 'At budget';
    return rest > 0 ? `${fmt(rest)} left` : `${fmt(-rest)} over`;
  }
  return { over: 'Over', ahead: 'Ahead of pace', ok: 'On track', short: 'Short', none: '' }[line.status];
}

/** The row's tooltip. */
export function lineTooltip(line: BudgetLine, m: Pick<BudgetMonth, 'day' | 'days_in_month'>, fmt: (n: number) => string): string {
  if (line.yearly) {
    const months = line.usual_months.map((n) => SHORT_MONTHS[n - 1]).join(', ');
    return `${line.path}: ${fmt(line.ytd_spent)} so far this year of ${fmt(12 * line.budget)} for the year. Usually in ${months}. Click for this month's transactions`;
  }
  let text = `${line.path}: ${fmt(line.spent)} of ${fmt(line.budget)}`;
  if (line.carried !== 0) text += ` and ${fmt(line.carried)} carried`;
  if (inMonth(m)) text += `; the usual month is at ${fmt(line.pace)} by today`;
  return `${text}. Click for the transactions`;
}

/** The figure beside a bar: [main, "of …"]. */
export function lineFigures(line: BudgetLine, fmt: (n: number) => string): [string, string] {
  if (line.yearly) return [fmt(line.ytd_spent), `of ${fmt(12 * line.budget)} a year`];
  return [fmt(line.spent), `of ${fmt(line.budget + line.carried)}`];
}

/** The drill-down's filter: day 1 to the month's `day` in the current month, else the whole month. */
export function drillFilter(m: Pick<BudgetMonth, 'month' | 'day' | 'days_in_month'>, categoryId: string): DrillFilter {
  const last = m.day >= 1 && m.day < m.days_in_month ? m.day : m.days_in_month;
  return {
    from: `${m.month}-01`,
    to: `${m.month}-${String(last).padStart(2, '0')}`,
    account_ids: [],
    category_ids: [categoryId],
    payee: null,
    include_separate: false,
  };
}

/** The drill-down dialog's title. */
export function drillTitle(path: string, label: string, total: number): string {
  return `${path}, ${label} · ${total} ${total === 1 ? 'transaction' : 'transactions'}`;
}

/**
 * What committing an editor field means: nothing to send, an amount (null: no budget) to send,
 * or the banner's text.
 */
export function commitAmount(
  text: string,
  current: number | null,
  digits: number,
): { send: false } | { send: true; amount: number | null } | { error: string } {
  const trimmed = text.trim();
  let amount: number | null = null;
  if (trimmed !== '') {
    amount = readAmount(trimmed, digits);
    if (amount === null || amount < 0) return { error: `"${text}" is not an amount` };
  }
  if (amount === current) return { send: false };
  return { send: true, amount };
}

/** The placeholder of an empty amount field. */
export function amountPlaceholder(line: BudgetLine, digits: number): string {
  if (line.budget > 0) return `${editText(line.budget, digits)} (sum)`;
  if (line.suggested > 0) return editText(line.suggested, digits);
  return '';
}

/** The top-level lines that "Use the usual" would fill. */
export function blankWithSuggestion(m: BudgetMonth): BudgetLine[] {
  return m.lines.filter((l) => l.depth === 0 && l.budget === 0 && !l.excluded && l.suggested > 0);
}

export interface YearCell {
  spent: number;
  budget: number | null;
  over: boolean;
  empty: boolean;
}

/** The twelve month cells and the last cell of a Year line. */
export function yearCells(line: BudgetYearLine, months: number): { cells: YearCell[]; total: YearCell } {
  const expense = line.kind === 'expense';
  const cells = line.spent.map((spent, i) => {
    const budget = line.budget[i] !== 0 ? line.budget[i] : null;
    return { spent, budget, over: expense && budget !== null && budget > 0 && spent > budget, empty: i >= months };
  });
  let spent = 0;
  let budget = 0;
  let any = false;
  for (let i = 0; i < Math.min(months, 12); i++) {
    if (line.budget[i] > 0) {
      any = true;
      spent += line.spent[i];
      budget += line.budget[i];
    }
  }
  if (!any) {
    for (let i = 0; i < Math.min(months, 12); i++) spent += line.spent[i];
    return { cells, total: { spent, budget: null, over: false, empty: false } };
  }
  return { cells, total: { spent, budget, over: expense && spent > budget, empty: false } };
}
