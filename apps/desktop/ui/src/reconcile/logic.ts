/**
 * The reconcile screen's pure logic: its columns and their stored layout, the list's sort, the
 * keyboard's moves through the list, which rows to draw, the footer's figures and the texts that
 * depend on counts. Nothing here touches the page or the commands, so all of it is unit-tested
 * with Node's runner; the statement date's move by a month is the register's (`nextStatementDate`,
 * `addMonths` in ../register/logic).
 */
import { otherText, type RegisterRow } from '../register/logic';

// ---------------------------------------------------------------- rows

/** One line of the reconcile list: a `reconcile_items` row and its place in the command's order. */
export interface ReconcileRow extends RegisterRow {
  /** The security's name (brokerage and retirement accounts), or null. */
  security?: string | null;
  /** The security's ticker symbol, or null. */
  symbol?: string | null;
  /** The transaction's investment action ("Buy", "IntInc" ...), or null. */
  action?: string | null;
  /** Position in the order `reconcile_items` gave; the last tie-break of every sort. */
  order: number;
}

/**
 * The rows up to the statement date, numbered in the command's order, and how many later rows
 * were left out. Dates are "YYYY-MM-DD", so text order is date order.
 */
export function rowsThrough(items: RegisterRow[], statementDate: string): { rows: ReconcileRow[]; later: number } {
  const rows = items.map((r, order) => ({ ...r, order })).filter((r) => r.date <= statementDate);
  return { rows, later: items.length - rows.length };
}

/** The Category cell: the category's text, a transfer's account name, or "Split (n)". */
export function otherSideText(other: RegisterRow['other']): string {
  return other && other !== 'None' && 'Transfer' in other ? other.Transfer : otherText(other);
}

/** The rows with every payee text `old` shown as `kept`, as after a payee merge. */
export function replacePayee<R extends RegisterRow>(rows: R[], old: string, kept: string): R[] {
  return rows.map((r) => (r.payee === old ? { ...r, payee: kept } : r));
}

// ---------------------------------------------------------------- columns

/** One column of the list. Widths are pixels. */
export interface Column {
  key: string; // the sort key and the storage key of its width
  heading: string; // the header's text
  least: number; // narrowest a drag may make it
  first: number; // width until the user drags it
  most: number; // widest a drag may make it
  hiddenAtFirst?: boolean; // hidden until the user shows it
  numeric?: boolean; // right-aligned figures
  unsorted?: boolean; // its heading does not sort the list
}

const ownColumns: Column[] = [
  { key: 'status', heading: 'Clr', least: 32, first: 40, most: 60 },
  { key: 'date', heading: 'Date', least: 70, first: 90, most: 140 },
  { key: 'num', heading: 'Num', least: 36, first: 60, most: 140 },
  { key: 'payee_icon', heading: 'Icon', least: 34, first: 40, most: 60, unsorted: true },
  { key: 'payee', heading: 'Payee', least: 80, first: 220, most: 520 },
  { key: 'category', heading: 'Category', least: 80, first: 200, most: 420 },
  { key: 'memo', heading: 'Memo', least: 80, first: 200, most: 800 },
  { key: 'payment', heading: 'Payment', least: 70, first: 110, most: 200, numeric: true },
  { key: 'deposit', heading: 'Deposit', least: 70, first: 110, most: 200, numeric: true },
];

/** The investment columns, which follow "Payee" for brokerage and retirement accounts. */
const investColumns: Column[] = [
  { key: 'action', heading: 'Action', least: 60, first: 90, most: 160 },
  { key: 'security', heading: 'Security', least: 80, first: 180, most: 400 },
  { key: 'ticker', heading: 'Ticker', least: 50, first: 70, most: 120, hiddenAtFirst: true },
];

/** Whether an account kind holds securities, which gives the list its investment columns. */
export function isInvestKind(kind: string): boolean {
  return kind === 'brokerage' || kind === 'retirement';
}

/** The columns of an account's list, in order. */
export function reconcileColumns(kind: string): Column[] {
  if (!isInvestKind(kind)) return ownColumns;
  const at = ownColumns.findIndex((c) => c.key === 'payee') + 1;
  return [...ownColumns.slice(0, at), ...investColumns, ...ownColumns.slice(at)];
}

/** The column a list needs to stay usable: the tick shows what is cleared. */
export const ALWAYS_SHOWN = 'status';

/** The local-storage key of the column layout; investment accounts keep their own. */
export function layoutKey(kind: string): string {
  return isInvestKind(kind) ? 'tessary.reconcile.invest.cols2' : 'tessary.reconcile.cols2';
}

/** The user's column layout: dragged widths and hidden columns. */
export interface ColumnLayout {
  widths: Record<string, number>; // column key -> pixels, only for columns dragged
  hidden: string[]; // keys of hidden columns, in column order
}

/** The layout before the user changes anything. */
export function defaultLayout(columns: Column[]): ColumnLayout {
  return { widths: {}, hidden: columns.filter((c) => c.hiddenAtFirst).map((c) => c.key) };
}

/** `px` rounded and kept within the column's least and most width. */
export const clampWidth = (c: Column, px: number) => Math.round(Math.min(c.most, Math.max(c.least, px)));

/**
 * The stored layout text read for `columns`, or the default layout when it is missing or does
 * not read. Unknown columns are dropped, widths are kept inside the column's bounds, and the tick
 * column is never hidden, so a stored text edited or written by another version cannot break
 * the list.
 */
export function readLayout(raw: string | null, columns: Column[]): ColumnLayout {
  if (raw === null) return defaultLayout(columns);
  let stored: unknown;
  try {
    stored = JSON.parse(raw);
  } catch {
    return defaultLayout(columns);
  }
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return defaultLayout(columns);
  const { widths, hidden } = stored as { widths?: unknown; hidden?: unknown };
  const layout = defaultLayout(columns);
  if (widths && typeof widths === 'object' && !Array.isArray(widths)) {
    for (const c of columns) {
      const px = (widths as Record<string, unknown>)[c.key];
      if (typeof px === 'number' && Number.isFinite(px)) layout.widths[c.key] = clampWidth(c, px);
    }
  }
  if (Array.isArray(hidden)) {
    const keys = new Set(hidden.filter((k): k is string => typeof k === 'string'));
    layout.hidden = columns.filter((c) => keys.has(c.key) && c.key !== ALWAYS_SHOWN).map((c) => c.key);
  }
  return layout;
}

/** A column's width in the layout. */
export function columnWidth(layout: ColumnLayout, column: Column): number {
  return layout.widths[column.key] ?? column.first;
}

/** The columns shown, in order. */
export function shownColumns(columns: Column[], layout: ColumnLayout): Column[] {
  return columns.filter((c) => !layout.hidden.includes(c.key));
}

/**
 * The CSS grid template of the shown columns. The memo also takes whatever width is spare, so
 * the list fills its area; its stored width is its least.
 */
export function gridTemplate(shown: Column[], layout: ColumnLayout): string {
  return shown
    .map((c) => {
      const w = columnWidth(layout, c);
      if (c.key === 'memo') return `minmax(${leastWidth(layout, c)}px, 1fr)`;
      return SHRINKING.has(c.key) ? `minmax(${leastWidth(layout, c)}px, ${w}px)` : `${w}px`;
    })
    .join(' ');
}

/** The width the shown columns need at least, pixels: a narrower list scrolls sideways. */
export function totalWidth(shown: Column[], layout: ColumnLayout): number {
  return shown.reduce((sum, c) => sum + leastWidth(layout, c), 0);
}

/**
 * The text columns, which give up width down to their least when the window is narrow, so that
 * the amounts stay in view while rows are ticked. The memo keeps a width the user dragged.
 */
const SHRINKING = new Set(['payee', 'category', 'memo', 'security']);

function leastWidth(layout: ColumnLayout, column: Column): number {
  if (!SHRINKING.has(column.key)) return columnWidth(layout, column);
  if (column.key === 'memo' && layout.widths.memo !== undefined) return columnWidth(layout, column);
  return Math.min(column.least, columnWidth(layout, column));
}

/** The layout after the header edge of `column` was dragged `dx` pixels from `start`. */
export function withWidth(layout: ColumnLayout, column: Column, start: number, dx: number): ColumnLayout {
  return { ...layout, widths: { ...layout.widths, [column.key]: clampWidth(column, start + dx) } };
}

/** The layout with `key` shown when hidden, hidden when shown; the tick column stays. */
export function withToggled(layout: ColumnLayout, columns: Column[], key: string): ColumnLayout {
  if (key === ALWAYS_SHOWN) return layout;
  const hidden = layout.hidden.includes(key) ? layout.hidden.filter((k) => k !== key) : [...layout.hidden, key];
  return { ...layout, hidden: columns.filter((c) => hidden.includes(c.key)).map((c) => c.key) };
}

// ---------------------------------------------------------------- sorting

/** The list's sort: a column key and its direction. */
export interface ReconcileSort {
  key: string;
  desc: boolean;
}

export const DEFAULT_SORT: ReconcileSort = { key: 'date', desc: false };

/** A stored sort, or the default when it names no column of the list. */
export function readSort(stored: unknown, columns: Column[]): ReconcileSort {
  if (!stored || typeof stored !== 'object') return DEFAULT_SORT;
  const { key, desc } = stored as { key?: unknown; desc?: unknown };
  if (typeof key !== 'string' || !columns.some((c) => c.key === key && !c.unsorted)) return DEFAULT_SORT;
  return { key, desc: desc === true };
}

/**
 * The sort after a click on a column's header: the sorted column turns over; another column
 * starts ascending, except Payment and Deposit, which start with the largest figures.
 */
export function nextReconcileSort(current: ReconcileSort, clicked: string): ReconcileSort {
  if (current.key === clicked) return { key: clicked, desc: !current.desc };
  return { key: clicked, desc: clicked === 'payment' || clicked === 'deposit' };
}

/** The value a row is sorted by in a column: texts in lower case, "Clr" uncleared (0) before cleared (1). */
function sortValue(r: ReconcileRow, key: string): string | number {
  const text = (s: string | null | undefined) => (s ?? '').toLowerCase();
  switch (key) {
    case 'status':
      return r.status === 'Cleared' ? 1 : 0;
    case 'num':
      return text(r.num);
    case 'payee':
      return text(r.payee);
    case 'category':
      return otherSideText(r.other).toLowerCase();
    case 'memo':
      return text(r.memo);
    case 'action':
      return text(r.action);
    case 'security':
      return text(r.security);
    case 'ticker':
      return text(r.symbol);
    // Both amount columns sort by the signed amount.
    case 'payment':
    case 'deposit':
      return r.amount;
    default:
      return r.date;
  }
}

/**
 * The rows in the list's order: by the sorted column in its direction; ties by date (ascending,
 * when the sort is not by date) and then by the command's order.
 */
export function sortReconcileRows<R extends ReconcileRow>(rows: R[], sort: ReconcileSort): R[] {
  const dir = sort.desc ? -1 : 1;
  const keyed = rows.map((r) => ({ r, v: sortValue(r, sort.key) }));
  keyed.sort((a, b) => {
    if (a.v !== b.v) return (a.v < b.v ? -1 : 1) * dir;
    if (sort.key !== 'date' && a.r.date !== b.r.date) return a.r.date < b.r.date ? -1 : 1;
    return a.r.order - b.r.order;
  });
  return keyed.map((k) => k.r);
}

// ---------------------------------------------------------------- the list on screen

/** Height of one drawn row, pixels (the style sheet gives rows this height). */
export const RECONCILE_ROW_HEIGHT = 32;
/** Rows drawn beyond the visible ones on either side. */
const OVERSCAN = 20;

/** The rows to draw for a scroll position: [first, end) inside [0, count). */
export function drawnRows(scrollTop: number, height: number, count: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / RECONCILE_ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(count, Math.ceil((scrollTop + height) / RECONCILE_ROW_HEIGHT) + OVERSCAN);
  return [first, Math.max(first, end)];
}

/** Rows one Page Down moves: the whole rows in the list's height less one, at least one. */
export function screenful(height: number): number {
  return Math.max(1, Math.floor(height / RECONCILE_ROW_HEIGHT) - 1);
}

/**
 * The selected row after a movement key, or undefined when the key does not move the selection.
 * With nothing selected every movement starts from the first row; an empty list selects nothing.
 */
export function movedSelection(key: string, selected: number | null, count: number, step: number): number | null | undefined {
  const from = selected ?? 0;
  let to: number;
  switch (key) {
    case 'ArrowDown':
      to = selected === null ? 0 : from + 1;
      break;
    case 'ArrowUp':
      to = selected === null ? 0 : from - 1;
      break;
    case 'PageDown':
      to = from + step;
      break;
    case 'PageUp':
      to = from - step;
      break;
    case 'Home':
      to = 0;
      break;
    case 'End':
      to = count - 1;
      break;
    default:
      return undefined;
  }
  if (count === 0) return null;
  return Math.max(0, Math.min(count - 1, to));
}

/** The selected row, kept by identity so that a re-sort or a reload cannot move it to another row. */
export interface Picked {
  posting: string; // the row's posting id
  transaction: string; // its transaction, which a save keeps while it may write new postings
}

/** What selecting `rows[index]` keeps; null for no row. */
export function pickAt(rows: ReconcileRow[], index: number | null): Picked | null {
  const row = index === null ? undefined : rows[index];
  return row ? { posting: row.posting_id, transaction: row.transaction_id } : null;
}

/** The selected row's place in `rows`: by its posting, else by its transaction; null when it is gone. */
export function pickedIndex(rows: ReconcileRow[], picked: Picked | null): number | null {
  if (!picked) return null;
  let at = rows.findIndex((r) => r.posting_id === picked.posting);
  if (at < 0) at = rows.findIndex((r) => r.transaction_id === picked.transaction);
  return at < 0 ? null : at;
}

/** The scroll position that brings row `index` into view, changing `scrollTop` as little as possible. */
export function scrollToShow(index: number, scrollTop: number, height: number): number {
  const top = index * RECONCILE_ROW_HEIGHT;
  if (top < scrollTop) return top;
  if (top + RECONCILE_ROW_HEIGHT > scrollTop + height) return Math.max(0, top + RECONCILE_ROW_HEIGHT - height);
  return scrollTop;
}

// ---------------------------------------------------------------- statement and figures

/** Whether a text is a whole "YYYY-MM-DD" date of the calendar (no 2024-02-30). */
export function isStatementDate(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return month >= 1 && month <= 12 && day >= 1 && day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** The refusal of a balance text the amount reader does not take. */
export function unreadableBalance(text: string): string {
  return `I cannot read "${text.trim()}" as an amount. Give the figure alone, like 1234.56. A currency symbol, commas and spaces are fine; letters are not.`;
}

/** The subtitle's note of rows left out for being dated after the statement date; empty for none. */
export function laterNote(later: number): string {
  if (later <= 0) return '';
  return ` · ${later} later ${later === 1 ? 'entry is' : 'entries are'} not shown`;
}

/** The footer's figures as shown, and whether the statement balances. */
export interface FootFigures {
  opening: number; // "Opening (reconciled)"
  cleared: number; // "Cleared this statement"
  clearedBalance: number; // "Cleared balance"
  statement: number; // "Statement balance"
  difference: number; // "Difference", as shown
  balanced: boolean; // the difference is 0: "Finish" may run
}

/**
 * The footer's figures from the ledger's signed values. A credit card's statement shows what is
 * owed as a positive figure, so for kind credit the balances show as absolute values and the two
 * changes (cleared this statement, difference) with their sign turned over.
 */
export function footFigures(parts: { opening: number; cleared: number; ending: number; credit: boolean }): FootFigures {
  const { opening, cleared, ending, credit } = parts;
  const difference = ending - (opening + cleared);
  const balance = (v: number) => (credit ? Math.abs(v) : v);
  const change = (v: number) => (credit && v !== 0 ? -v : v);
  return {
    opening: balance(opening),
    cleared: change(cleared),
    clearedBalance: balance(opening + cleared),
    statement: balance(ending),
    difference: change(difference),
    balanced: difference === 0,
  };
}
