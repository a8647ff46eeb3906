/**
 * The register's columns: their headings and width limits, the widths the user dragged or fitted,
 * the columns hidden per account, and the grid template that header and rows share. The pure
 * parts take and return plain values; reading and writing local storage is at the end.
 */
import { readValue, writeValue } from './settings';
import { otherText, plainAmount, showDateText, type RegisterRow } from './logic';

/** The key of a register column. */
export type ColumnKey = 'date' | 'num' | 'payee_icon' | 'payee' | 'category' | 'memo' | 'status' | 'amount' | 'deposit' | 'balance';

/** One column of the register. */
export interface Column {
  key: ColumnKey;
  /** The heading shown above the column. */
  heading: string;
  /** Least, first and most width in pixels; a dragged or fitted width stays within least..most. */
  least: number;
  first: number;
  most: number;
  /** The `sort` value a click on the heading asks for (both amount columns sort by "amount"); null: not sortable. */
  sort: string | null;
  /** The heading's tooltip. */
  hint?: string;
}

/** Every column in the order drawn. */
export const COLUMNS: readonly Column[] = [
  { key: 'date', heading: 'Date', least: 100, first: 100, most: 140, sort: 'date' },
  { key: 'num', heading: 'Num', least: 40, first: 60, most: 140, sort: 'num' },
  { key: 'payee_icon', heading: 'Icon', least: 34, first: 40, most: 60, sort: null, hint: "The payee's mark, from the Payees screen" },
  { key: 'payee', heading: 'Payee', least: 90, first: 260, most: 520, sort: 'payee' },
  { key: 'category', heading: 'Category', least: 90, first: 220, most: 420, sort: 'category' },
  { key: 'memo', heading: 'Memo', least: 80, first: 160, most: 800, sort: 'memo' },
  { key: 'status', heading: 'Clr', least: 36, first: 40, most: 60, sort: 'status' },
  { key: 'amount', heading: 'Payment', least: 80, first: 112, most: 200, sort: 'amount' },
  { key: 'deposit', heading: 'Deposit', least: 80, first: 112, most: 200, sort: 'amount' },
  { key: 'balance', heading: 'Balance', least: 90, first: 124, most: 220, sort: 'balance' },
];

/** Widths in pixels by column key; a column without one has its first width. */
export type Widths = Partial<Record<ColumnKey, number>>;

/** The local-storage key of the widths; the hidden columns of account A sit under it + ".hidden." + A. */
export const COLS_KEY = 'tessary.register.cols';

export function hiddenKey(accountId: string): string {
  return `${COLS_KEY}.hidden.${accountId}`;
}

function columnOf(key: string): Column | undefined {
  return COLUMNS.find((c) => c.key === key);
}

/** `width` rounded and kept within the column's least and most; anything not a number gives the first width. */
export function clampWidth(column: Column, width: number): number {
  if (!Number.isFinite(width)) return column.first;
  return Math.min(column.most, Math.max(column.least, Math.round(width)));
}

/** The width a column is drawn with. */
export function widthOf(column: Column, widths: Widths): number {
  const stored = widths[column.key];
  return stored === undefined ? column.first : clampWidth(column, stored);
}

/**
 * Stored widths as the register uses them: known keys with numbers, each clamped. Anything else
 * (an old column, a damaged value, not an object at all) is dropped.
 */
export function cleanWidths(raw: unknown): Widths {
  const out: Widths = {};
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
    const column = columnOf(key);
    if (column && typeof value === 'number' && Number.isFinite(value)) out[column.key] = clampWidth(column, value);
  }
  return out;
}

/**
 * A stored hidden list as a set of known keys. A list that would hide every column is read as
 * hiding none, so the register can never end up without a column to right-click.
 */
export function cleanHidden(raw: unknown): Set<ColumnKey> {
  const out = new Set<ColumnKey>();
  if (!Array.isArray(raw)) return out;
  for (const key of raw) {
    const column = typeof key === 'string' ? columnOf(key) : undefined;
    if (column) out.add(column.key);
  }
  return out.size >= COLUMNS.length ? new Set() : out;
}

/** The hidden set after the user ticks or unticks `key`; the last shown column cannot be hidden. */
export function toggleHidden(hidden: ReadonlySet<ColumnKey>, key: ColumnKey): Set<ColumnKey> {
  const next = new Set(hidden);
  if (next.has(key)) next.delete(key);
  else if (COLUMNS.length - next.size > 1) next.add(key);
  return next;
}

/** The columns drawn, in order. */
export function shownColumns(hidden: ReadonlySet<ColumnKey>): Column[] {
  return COLUMNS.filter((c) => !hidden.has(c.key));
}

/**
 * The CSS grid template of the shown columns. A column the user never sized runs from its first
 * width down to its least when space is short, so that the amounts and the balance of a small
 * window fit without scrolling sideways; a width the user dragged or fitted stays as set. The
 * payee gives up width first (it may always shrink to its least); the memo takes what is spare.
 */
export function gridTemplate(shown: readonly Column[], widths: Widths): string {
  return shown
    .map((c) => {
      const w = widthOf(c, widths);
      const sized = widths[c.key] !== undefined;
      if (c.key === 'memo') return `minmax(${sized ? w : c.least}px, 1fr)`;
      if ((c.key === 'payee' || !sized) && c.least < w) return `minmax(${c.least}px, ${w}px)`;
      return `${w}px`;
    })
    .join(' ');
}

/**
 * The least width the shown columns need side by side: the payee and every column the user never
 * sized at their least, the rest as set. A narrower list scrolls sideways instead of squeezing them.
 */
export function gridMinWidth(shown: readonly Column[], widths: Widths): number {
  return shown.reduce((sum, c) => sum + (c.key === 'payee' || widths[c.key] === undefined ? c.least : widthOf(c, widths)), 0);
}

/** Pixels per character and the cell's padding, for sizing a column to its longest text. */
const CHAR_PX = 7.5;
const CELL_PADDING_PX = 16;
/** Characters of the sort mark after a heading. */
const SORT_MARK_CHARS = 2;

/**
 * The widths after "Fit columns": each shown column sized to the longest of its heading (with
 * room for the sort mark) and `texts(key)`, within its limits, the text columns narrowed so that
 * all of them fit in `room` pixels where they can. Hidden columns keep what they had, so showing
 * one again brings back its old width.
 */
export function fitWidths(
  current: Widths,
  hidden: ReadonlySet<ColumnKey>,
  texts: (key: ColumnKey) => readonly string[],
  room: number = Infinity,
): Widths {
  const next: Widths = { ...current };
  const shown = shownColumns(hidden);
  for (const c of shown) {
    // The heading carries the sort mark (" ▾") when its column sorts.
    const longest = Math.max(c.heading.length + (c.sort === null ? 0 : SORT_MARK_CHARS), ...texts(c.key).map((t) => t.length));
    next[c.key] = clampWidth(c, Math.ceil(longest * CHAR_PX) + CELL_PADDING_PX);
  }
  // Long texts must not push the amounts and the balance out of the list: the text columns give
  // back the excess first, then (a very narrow list) the others, each column in proportion to
  // what it has above its least.
  narrowInto(next, shown.filter((c) => FITTED_TEXT.has(c.key)), shown, room);
  narrowInto(next, shown, shown, room);
  return next;
}

/** Narrows `narrowing` in `widths` (changed in place) towards their least until `shown` fit in `room`. */
function narrowInto(widths: Widths, narrowing: readonly Column[], shown: readonly Column[], room: number): void {
  const excess = shown.reduce((sum, c) => sum + widthOf(c, widths), 0) - room;
  const spare = narrowing.reduce((sum, c) => sum + widthOf(c, widths) - c.least, 0);
  if (excess <= 0 || spare <= 0) return;
  const share = Math.min(1, excess / spare);
  for (const c of narrowing) widths[c.key] = Math.floor(widthOf(c, widths) - (widthOf(c, widths) - c.least) * share);
}

/** The columns that "Fit columns" narrows when the list is too narrow for every text. */
const FITTED_TEXT: ReadonlySet<ColumnKey> = new Set<ColumnKey>(['payee', 'category', 'memo']);

/** A cell's text as "Fit columns" measures it (amounts with room for a grouping mark). */
export function cellText(key: ColumnKey, r: RegisterRow, digits: number): string {
  switch (key) {
    case 'date':
      return showDateText(r.date);
    case 'num':
      return r.num ?? '';
    case 'payee_icon':
      // An image, no text: the heading sets the width.
      return '';
    case 'payee':
      return r.payee ?? '';
    case 'category':
      return otherText(r.other);
    case 'memo':
      return r.memo ?? '';
    case 'status':
      return 'R';
    case 'amount':
      return r.amount < 0 ? plainAmount(-r.amount, digits) + ',' : '';
    case 'deposit':
      return r.amount > 0 ? plainAmount(r.amount, digits) + ',' : '';
    default:
      return plainAmount(r.balance, digits) + ',';
  }
}

// ---------------------------------------------------------------- storage

export function loadWidths(): Widths {
  return cleanWidths(readValue<unknown>(COLS_KEY, {}));
}

export function storeWidths(widths: Widths): void {
  writeValue(COLS_KEY, widths);
}

export function loadHidden(accountId: string): Set<ColumnKey> {
  return cleanHidden(readValue<unknown>(hiddenKey(accountId), []));
}

/** Stores the hidden set of an account; an empty set removes the key. */
export function storeHidden(accountId: string, hidden: ReadonlySet<ColumnKey>): void {
  writeValue(hiddenKey(accountId), hidden.size === 0 ? null : [...hidden]);
}
