/**
 * The register screens' pure logic: reading typed amounts and dates, the filter the register
 * sends, which pages a scroll position needs, sorting clicks, the CSV file, the delete question
 * and the reconcile arithmetic. Nothing here touches the page or the commands, so all of it is
 * unit-tested with Node's runner.
 */

/** Rows per `register` or `search_all` call. */
export const PAGE_SIZE = 200;
/** Height of one drawn row, pixels. */
export const ROW_HEIGHT = 36;
/** Rows drawn beyond the visible ones on either side. */
export const OVERSCAN = 30;

// ---------------------------------------------------------------- amounts

/** Amounts beyond this many minor units are not exact in a JavaScript number. */
const LARGEST = Number.MAX_SAFE_INTEGER;

/**
 * A typed amount in minor units with `digits` decimals, or null when it does not read. A plain
 * figure may carry a sign or parentheses, currency signs, grouping commas, blanks and
 * apostrophes; otherwise a text with + - * / x after its first character is a calculation.
 */
export function readAmountText(text: string, digits: number): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const plain = readPlainAmount(trimmed, digits);
  if (plain !== undefined) return plain;
  if (/[+\-*/x]/.test(trimmed.slice(1))) return readExpression(trimmed, digits);
  return null;
}

/** undefined: not a plain amount at all; null: plain but unreadable (too many decimals, too big). */
function readPlainAmount(text: string, digits: number): number | null | undefined {
  let body = text;
  let negative = false;
  if (body.startsWith('(') && body.endsWith(')')) {
    negative = true;
    body = body.slice(1, -1).trim();
  }
  if (body.startsWith('-') || body.startsWith('+')) {
    negative = negative || body.startsWith('-');
    body = body.slice(1);
  }
  body = body.replace(/[\s,'\u00a0\u2019$€£¥₪₹]/g, '');
  // Any letters or other currency signs left: drop them only when they are currency symbols.
  body = body.replace(/\p{Sc}/gu, '');
  const m = /^(\d*)(?:\.(\d*))?$/.exec(body);
  if (!m || (m[1] === '' && (m[2] ?? '') === '')) return undefined;
  const whole = m[1] || '0';
  const fraction = m[2] ?? '';
  const kept = fraction.slice(0, digits);
  if (/[^0]/.test(fraction.slice(digits))) return null;
  const minor = Number(whole) * 10 ** digits + Number(kept.padEnd(digits, '0') || '0');
  if (!Number.isFinite(minor) || minor > LARGEST) return null;
  return negative ? -minor : minor;
}

/** Round half away from zero. */
function roundHalfAway(x: number): number {
  return x < 0 ? -Math.round(-x) : Math.round(x);
}

/** A calculation of amounts with + - * x / and brackets; products and quotients rounded to whole minor units. */
function readExpression(text: string, digits: number): number | null {
  const tokens = text.replace(/\s+/g, '').match(/\d[\d,'.]*|[+\-*/x()]|./g) ?? [];
  let at = 0;
  const scale = 10 ** digits;
  const fail = { failed: false };
  const primary = (): number => {
    const t = tokens[at++];
    if (t === '-') return -primary();
    if (t === '+') return primary();
    if (t === '(') {
      const v = sum();
      if (tokens[at++] !== ')') fail.failed = true;
      return v;
    }
    if (t !== undefined && /^\d/.test(t)) {
      const v = readPlainAmount(t, digits);
      if (v === undefined || v === null) fail.failed = true;
      return v ?? 0;
    }
    fail.failed = true;
    return 0;
  };
  const product = (): number => {
    let v = primary();
    while (tokens[at] === '*' || tokens[at] === 'x' || tokens[at] === '/') {
      const op = tokens[at++];
      const r = primary();
      if (op === '/') {
        if (r === 0) {
          fail.failed = true;
          return 0;
        }
        v = roundHalfAway((v * scale) / r);
      } else {
        v = roundHalfAway((v * r) / scale);
      }
    }
    return v;
  };
  const sum = (): number => {
    let v = product();
    while (tokens[at] === '+' || tokens[at] === '-') {
      const op = tokens[at++];
      const r = product();
      v = op === '+' ? v + r : v - r;
    }
    return v;
  };
  const value = sum();
  if (fail.failed || at !== tokens.length || !Number.isFinite(value) || Math.abs(value) > LARGEST) return null;
  return value;
}

/** Minor units as a plain figure with `digits` decimals and no grouping ("-1234.50"). */
export function plainAmount(minor: number, digits: number): string {
  const sign = minor < 0 ? '-' : '';
  const abs = Math.abs(minor);
  if (digits === 0) return `${sign}${abs}`;
  const text = String(abs).padStart(digits + 1, '0');
  return `${sign}${text.slice(0, -digits)}.${text.slice(-digits)}`;
}

/** The box's text after it is left: a calculation becomes its result, anything else stays. */
export function settleAmountText(text: string, digits: number): string {
  const trimmed = text.trim();
  if (!/[+\-*/x]/.test(trimmed.slice(1))) return text;
  const value = readAmountText(trimmed, digits);
  return value === null ? text : plainAmount(value, digits);
}

// ---------------------------------------------------------------- dates

/** "YYYY-MM-DD" of a local calendar date. */
export function isoDate(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Today's local date, "YYYY-MM-DD". */
export function todayIso(now: Date = new Date()): string {
  return isoDate(now);
}

function daysIn(year: number, month: number): number {
  return new Date(year, month, 0).getDate();
}

/**
 * A typed date as "YYYY-MM-DD", or null. "YYYY-MM-DD" passes unchanged (the save checks it);
 * otherwise month and day with an optional year, separated by / . or -, or 4, 6 or 8 digits.
 */
export function readDateText(text: string, now: Date = new Date()): string | null {
  const t = text.trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(t)) return t;
  let month: number;
  let day: number;
  let yearText: string | undefined;
  let m = /^(\d{1,2})[/.-](\d{1,2})(?:[/.-](\d{2}|\d{4}))?$/.exec(t);
  if (m) {
    month = Number(m[1]);
    day = Number(m[2]);
    yearText = m[3];
  } else if ((m = /^(\d{2})(\d{2})(\d{2}|\d{4})?$/.exec(t))) {
    month = Number(m[1]);
    day = Number(m[2]);
    yearText = m[3];
  } else {
    return null;
  }
  let year = now.getFullYear();
  if (yearText !== undefined) {
    year = Number(yearText);
    if (yearText.length === 2) year += year >= 70 ? 1900 : 2000;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return null;
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/**
 * Whether "YYYY-MM-DD" names a day of the calendar. The date reader passes that shape unchanged so
 * that the save can refuse an impossible one; such a text must stay as typed, not be shown as M/D/YY.
 */
export function isCalendarDate(iso: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

/** "YYYY-MM-DD" shown as M/D/YY; other text unchanged. */
export function showDateText(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  return m ? `${Number(m[2])}/${Number(m[3])}/${m[1].slice(2)}` : iso;
}

/** The same day one month on, kept inside the next month; a month's last day goes to the next month's last. */
export function nextStatementDate(iso: string): string {
  const [y, mo, d] = iso.split('-').map(Number);
  const nextYear = mo === 12 ? y + 1 : y;
  const nextMonth = mo === 12 ? 1 : mo + 1;
  const last = daysIn(nextYear, nextMonth);
  const day = d === daysIn(y, mo) ? last : Math.min(d, last);
  return `${nextYear}-${String(nextMonth).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** A date `by` months away (negative goes back), the day kept inside the month. */
export function addMonths(iso: string, by: number): string {
  const [y, mo, d] = iso.split('-').map(Number);
  const index = y * 12 + (mo - 1) + by;
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  const day = Math.min(d, daysIn(year, month));
  return `${year}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

// ---------------------------------------------------------------- filters

export type DateChoice = 'all' | 'month' | 'lastmonth' | '90d' | '12m' | 'year' | 'lastyear' | 'custom';

export const dateChoices: [DateChoice, string][] = [
  ['all', 'All dates'],
  ['month', 'This month'],
  ['lastmonth', 'Last month'],
  ['90d', 'Last 90 days'],
  ['12m', 'Last 12 months'],
  ['year', 'This year'],
  ['lastyear', 'Last year'],
  ['custom', 'Custom range'],
];

export type AllPreset = 'today' | '7d' | '30d' | 'month' | 'lastmonth' | '90d' | 'year' | 'all' | 'custom';

export const allPresets: [AllPreset, string][] = [
  ['today', 'Today'],
  ['7d', 'Last 7 days'],
  ['30d', 'Last 30 days'],
  ['month', 'This month'],
  ['lastmonth', 'Last month'],
  ['90d', 'Last 90 days'],
  ['year', 'This year'],
  ['all', 'All dates'],
  ['custom', 'Custom…'],
];

export const statusChoices: [string, string, string][] = [
  ['any', 'Any status', 'Every entry'],
  ['unreconciled', 'Unreconciled', 'Not yet reconciled to a statement (cleared or not)'],
  ['reconciled', 'Reconciled', 'Reconciled to a statement'],
  ['cleared', 'Cleared only', 'Cleared but not yet reconciled'],
  ['open', 'Uncleared', 'Neither cleared nor reconciled'],
  ['uncategorized', 'Uncategorized', 'Entries against the Uncategorized category'],
  ['flagged', 'Flagged', 'Entries you marked to come back to'],
];

function daysBack(now: Date, days: number): string {
  return isoDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() - days));
}

const isIso = (s: string | null | undefined): s is string => !!s && /^\d{4}-\d{2}-\d{2}$/.test(s);

/** The `from` and `to` a date choice sends; each null unless it is a whole date. */
export function dateRange(
  choice: string,
  custom: { from: string; to: string },
  now: Date = new Date(),
): { from: string | null; to: string | null } {
  const y = now.getFullYear();
  const m = now.getMonth();
  let from: string | null = null;
  let to: string | null = null;
  switch (choice) {
    case 'today':
      from = to = isoDate(now);
      break;
    case '7d':
      from = daysBack(now, 7);
      break;
    case '30d':
      from = daysBack(now, 30);
      break;
    case 'month':
      from = isoDate(new Date(y, m, 1));
      break;
    case 'lastmonth':
      from = isoDate(new Date(y, m - 1, 1));
      to = isoDate(new Date(y, m, 0));
      break;
    case '90d':
      from = daysBack(now, 90);
      break;
    case '12m':
      from = isoDate(new Date(y - 1, m, Math.min(now.getDate(), daysIn(y - 1, m + 1))));
      break;
    case 'year':
      from = `${y}-01-01`;
      break;
    case 'lastyear':
      from = `${y - 1}-01-01`;
      to = `${y - 1}-12-31`;
      break;
    case 'custom':
      from = custom.from;
      to = custom.to;
      break;
  }
  return { from: isIso(from) ? from : null, to: isIso(to) ? to : null };
}

/** The `RegisterFilter` the page sends. */
export interface RegisterFilter {
  query: string | null;
  from: string | null;
  to: string | null;
  sort: string;
  desc: boolean;
  status: string | null;
}

export function buildFilter(parts: {
  query: string;
  range: { from: string | null; to: string | null };
  sort: { key: string; desc: boolean };
  status: string;
}): RegisterFilter {
  const q = parts.query.trim();
  return {
    query: q === '' ? null : q,
    from: parts.range.from,
    to: parts.range.to,
    sort: parts.sort.key,
    desc: parts.sort.desc,
    status: parts.status === 'any' ? null : parts.status,
  };
}

/** Whether two filters differ only in sort or direction. */
export function onlySortChanged(a: RegisterFilter, b: RegisterFilter): boolean {
  return (
    a.query === b.query && a.from === b.from && a.to === b.to && a.status === b.status && (a.sort !== b.sort || a.desc !== b.desc)
  );
}

/** Clicking a column header: the sorted column turns over; another starts descending for date, else ascending. */
export function nextSort(current: { key: string; desc: boolean }, clicked: string): { key: string; desc: boolean } {
  if (current.key === clicked) return { key: clicked, desc: !current.desc };
  return { key: clicked, desc: clicked === 'date' };
}

// ---------------------------------------------------------------- paging

/** The rows to draw for a scroll position: [first, end) with the overscan, inside [0, length). */
export function drawnRange(scrollTop: number, height: number, length: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(length, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  return [first, Math.max(first, end)];
}

/** The page numbers that rows [first, end) touch; page 0 when the list is still empty. */
export function pagesTouched(first: number, end: number): number[] {
  if (end <= first) return [0];
  const pages: number[] = [];
  for (let p = Math.floor(first / PAGE_SIZE); p <= Math.floor((end - 1) / PAGE_SIZE); p++) pages.push(p);
  return pages;
}

/** Rows that one PageDown moves: the whole rows in the height, less one, at least one. */
export function pageStep(height: number): number {
  return Math.max(1, Math.floor(height / ROW_HEIGHT) - 1);
}

/**
 * The row a moving key puts the cursor on (before it is kept within the list): the arrows go a
 * row, PageUp and PageDown `step` rows, Home and End to either end; with no cursor the arrows go
 * to the first row. Null for any other key.
 */
export function keyTarget(key: string, cursor: number | null, length: number, step: number): number | null {
  switch (key) {
    case 'ArrowDown':
      return cursor === null ? 0 : cursor + 1;
    case 'ArrowUp':
      return cursor === null ? 0 : cursor - 1;
    case 'PageDown':
      return (cursor ?? 0) + step;
    case 'PageUp':
      return (cursor ?? 0) - step;
    case 'Home':
      return 0;
    case 'End':
      return length - 1;
    default:
      return null;
  }
}

/** The chunks print and export ask for: [offset, limit] pairs up to `cap` rows. */
export function exportChunks(cap: number): { offset: number; limit: number }[] {
  const out: { offset: number; limit: number }[] = [];
  for (let offset = 0; offset < cap; offset += 1000) out.push({ offset, limit: Math.min(1000, cap - offset) });
  return out;
}

// ---------------------------------------------------------------- rows

export type Other = { Transfer: string } | { Category: string } | { Split: number } | 'None' | null;

/** One line of a register as `register` writes it. */
export interface RegisterRow {
  transaction_id: string;
  posting_id: string;
  date: string;
  num: string | null;
  payee: string | null;
  memo: string | null;
  amount: number;
  balance: number;
  status: 'None' | 'Cleared' | 'Reconciled';
  other: Other;
  flagged: boolean;
}

/** The other side as the Category cell shows it. */
export function otherText(other: Other): string {
  if (!other || other === 'None') return '';
  if ('Transfer' in other) return `[${other.Transfer}]`;
  if ('Category' in other) return other.Category;
  return `Split (${other.Split})`;
}

/** The status as one letter: "R", "c" or empty. */
export function statusLetter(status: string): string {
  return status === 'Reconciled' ? 'R' : status === 'Cleared' ? 'c' : '';
}

/** The status after a click on the Clr button. */
export function nextStatus(status: string): 'None' | 'Cleared' | 'Reconciled' {
  return status === 'None' ? 'Cleared' : status === 'Cleared' ? 'Reconciled' : 'None';
}

// ---------------------------------------------------------------- CSV

/** A field as CSV writes it: quoted when it holds a quote, comma or line break, quotes doubled. */
function csvField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The register rows as a CSV file: byte-order mark, header, CR LF line ends. */
export function registerCsv(rows: RegisterRow[], digits: number): string {
  const lines = [['Date', 'Num', 'Payee', 'Category', 'Memo', 'Status', 'Amount', 'Balance']];
  for (const r of rows) {
    lines.push([
      r.date,
      r.num ?? '',
      r.payee ?? '',
      otherText(r.other),
      r.memo ?? '',
      statusLetter(r.status),
      plainAmount(r.amount, digits),
      plainAmount(r.balance, digits),
    ]);
  }
  return '\ufeff' + lines.map((l) => l.map(csvField).join(',')).join('\r\n') + '\r\n';
}

/** The proposed CSV file name: the account's name, the dates when set, ".csv"; unsafe characters become "-". */
export function csvFileName(account: string, from: string | null, to: string | null): string {
  let name = account;
  if (from && to) name += ` ${from} to ${to}`;
  else if (from) name += ` from ${from}`;
  else if (to) name += ` to ${to}`;
  return name.replace(/[\\/:*?"<>|]/g, '-') + '.csv';
}

// ---------------------------------------------------------------- delete and move

/** The distinct transaction ids of the rows acted on, in row order. */
export function distinctTransactions(rows: RegisterRow[]): string[] {
  return [...new Set(rows.map((r) => r.transaction_id))];
}

/** The question before deleting several entries. */
export function deleteManyText(n: number, reconciled: number): string {
  let text = `Delete ${n} transactions?\n\nEach is removed from every account it touches.`;
  if (reconciled > 0) text += `\n${reconciled} of them are RECONCILED.`;
  return text + '\n\nCtrl+Z brings them all back.';
}

/** The notice after a move. */
export function movedNotice(n: number, name: string): string {
  return n === 1
    ? `Moved ${n} entry to ${name} (Ctrl+Z brings it back)`
    : `Moved ${n} entries to ${name} (Ctrl+Z brings them back)`;
}

/** Kinds an entry may be moved into. */
const movableKinds = new Set(['checking', 'savings', 'credit', 'cash', 'brokerage', 'retirement', 'asset', 'liability', 'loan']);

/** Move destinations: other open accounts of a movable kind, the source's currency first. */
export function moveDestinations<A extends { id: string; kind: string; currency: string; closed: boolean }>(
  accounts: A[],
  source: A,
): A[] {
  const open = accounts.filter((a) => a.id !== source.id && !a.closed && movableKinds.has(a.kind));
  return [...open.filter((a) => a.currency === source.currency), ...open.filter((a) => a.currency !== source.currency)];
}

// ---------------------------------------------------------------- reconcile

/** The ending balance used from the typed figure: a credit card's statement figure is what is owed. */
export function endingFromTyped(typed: number, kind: string): number {
  return kind === 'credit' ? -Math.abs(typed) : typed;
}

/** Ending balance less (opening + cleared this statement). */
export function reconcileDifference(ending: number, opening: number, clearedThisStatement: number): number {
  return ending - (opening + clearedThisStatement);
}

// ---------------------------------------------------------------- editor

/** The amount of the entry from the Payment and Deposit texts: deposit less payment, unreadable counts 0. */
export function entryAmount(payment: string, deposit: string, digits: number): number {
  return (readAmountText(deposit, digits) ?? 0) - (readAmountText(payment, digits) ?? 0);
}

/** What the split lines leave over: q less the lines' sum in the entry's direction. */
export function splitRemaining(q: number, lines: (number | null)[]): number {
  const d = q > 0 ? 1 : -1;
  return q - lines.reduce<number>((s, v) => s + (v ?? 0), 0) * d;
}
