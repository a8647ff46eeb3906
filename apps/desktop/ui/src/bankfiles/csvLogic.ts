/**
 * The CSV import dialog's pure logic: which role a column plays in a mapping, choosing a role for
 * a column, whether a mapping can import, and the notice after an import.
 */

/** A column mapping as the CSV commands exchange it. */
export interface Mapping {
  date: number | null;
  amount: number | null;
  amount_alt: number | null;
  debit: number | null;
  credit: number | null;
  payee: number | null;
  memo: number | null;
  check: number | null;
  extras: number[];
  extra_labels: Record<string, string>;
  category_col: number | null;
  categories: Record<string, string>;
  account_col: number | null;
  accounts: Record<string, string>;
  flip: boolean;
  dates: 'auto' | 'dayfirst' | 'monthfirst';
}

/** What `csv_import` answers. */
export interface CsvImportResult {
  added: number;
  already: number;
  replaced: number;
  entered: number;
  problems: { row: number; column: string; value: string; what: string }[];
}

/** The roles that take one column, in the order the shown role is looked for. */
const SINGLE = ['date', 'amount', 'amount_alt', 'debit', 'credit', 'payee', 'memo', 'check', 'account_col', 'category_col'] as const;
type Single = (typeof SINGLE)[number];
export type Role = Single | 'extra' | 'none';

/** The role a column plays: the first single role holding it, else "extra", else "none". */
export function roleOf(m: Mapping, column: number): Role {
  for (const role of SINGLE) if (m[role] === column) return role;
  return m.extras.includes(column) ? 'extra' : 'none';
}

/** The mapping with `role` given to `column` (taken from whichever column held it). */
export function chooseRole(m: Mapping, column: number, role: Role): Mapping {
  const next: Mapping = { ...m, extras: m.extras.filter((c) => c !== column) };
  for (const r of SINGLE) if (next[r] === column) next[r] = null;
  if (role === 'extra') {
    next.extras = [...next.extras, column].sort((a, b) => a - b);
  } else if (role !== 'none') {
    next[role] = column;
  }
  // One signed amount, or money out and in: never both.
  if (role === 'amount' && (next.debit !== null || next.credit !== null)) {
    next.debit = null;
    next.credit = null;
  }
  if ((role === 'debit' || role === 'credit') && next.amount !== null) {
    next.amount = null;
    next.amount_alt = null;
  }
  return next;
}

/** Whether the mapping names a date and an amount, money-out or money-in column. */
export function isReady(m: Mapping): boolean {
  return m.date !== null && (m.amount !== null || m.debit !== null || m.credit !== null);
}

/** "export.csv: 2 rows waiting for review · 1 already taken in · 1 could not be read". */
export function csvImportNotice(fileName: string, r: CsvImportResult): string {
  const parts = [`${r.added} ${r.added === 1 ? 'row' : 'rows'} waiting for review`];
  if (r.replaced) parts.push(`${r.replaced} brought back`);
  if (r.already) parts.push(`${r.already} already taken in`);
  if (r.problems.length) parts.push(`${r.problems.length} could not be read`);
  return `${fileName}: ${parts.join(' · ')}`;
}

/** One column as `csv_look` describes it. */
export interface CsvColumn {
  name: string;
  /** Up to three non-blank cells, as the file has them. */
  sample: string[];
  /** The distinct trimmed cells with their row counts, most first; empty past 30. */
  values: { value: string; rows: number }[];
}

/** What `csv_look` answers about a file. */
export interface CsvLook {
  columns: CsvColumn[];
  rows: number;
  delimiter: string;
  had_header: boolean;
  signature: string;
  mapping: Mapping;
  remembered: boolean;
  from_elsewhere: boolean;
  dates_ambiguous: boolean;
}

/** One converted row of `csv_preview`. */
export interface CsvEntry {
  date: string;
  /** Minor units of the account the row goes to; negative is money out. */
  amount: number;
  payee: string | null;
  memo: string | null;
  check: string | null;
  category: string | null;
  /** The paired account's id; null sends the row to the target account. */
  account: string | null;
  /** The row's account cell as the file words it. */
  account_said: string | null;
}

export type ImportProblem = CsvImportResult['problems'][number];

export interface CsvPreview {
  /** The first rows read (at most the preview's limit). */
  entries: CsvEntry[];
  problems: ImportProblem[];
  /** Every row read; absent: as many as `entries`. */
  total?: number;
  /** Rows imported before, skipped by an import unless read again and never entered. */
  already?: number;
  /** Of those, the rows entered in a register: skipped even when read again. */
  entered?: number;
}

/** What an import of the previewed file would skip as taken in before, and what it would enter. */
export function importCounts(preview: CsvPreview, again: boolean): { skipped: number; toEnter: number } {
  const total = preview.total ?? preview.entries.length;
  const skipped = Math.min(total, again ? (preview.entered ?? 0) : (preview.already ?? 0));
  return { skipped, toEnter: total - skipped };
}

/** Every role a column can take, in the picker's order, with its label and tooltip. */
export const ROLES: ReadonlyArray<{ role: Role; label: string; hint: string }> = [
  { role: 'none', label: 'Ignore', hint: '' },
  { role: 'date', label: 'Date', hint: '' },
  { role: 'amount', label: 'Amount', hint: '' },
  { role: 'amount_alt', label: 'Amount, second column', hint: 'Used only where Amount is empty on that row' },
  { role: 'debit', label: 'Money out', hint: 'An unsigned column of what left the account' },
  { role: 'credit', label: 'Money in', hint: '' },
  { role: 'payee', label: 'Payee', hint: '' },
  { role: 'memo', label: 'Memo', hint: '' },
  { role: 'check', label: 'Check number', hint: '' },
  { role: 'extra', label: 'Add to memo', hint: 'Joined into the memo as “Name: value”' },
  { role: 'account_col', label: 'Account', hint: 'Which account each row belongs to: a card, cash, a current account' },
  { role: 'category_col', label: 'Category', hint: "The file's own category, paired with one of yours" },
];

const grouped = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
const group = (n: number) => grouped.format(n);

/** The accounts rows may go to: open, and not a category or equity. */
export function targetAccounts<A extends { kind: string; closed: boolean }>(accounts: readonly A[]): A[] {
  return accounts.filter((a) => !a.closed && a.kind !== 'income' && a.kind !== 'expense' && a.kind !== 'equity');
}

/** The last component of a path, split at "\" or "/". */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

/** "1,234 rows · 5 columns · using the mapping from last time" (the link follows separately). */
export function lookLine(look: CsvLook): string {
  let line = `${group(look.rows)}${look.rows === 1 ? ' row' : ' rows'} · ${look.columns.length} columns`;
  if (!look.had_header) line += ' · no header row, so columns are numbered';
  if (look.remembered) {
    line += look.from_elsewhere ? ' · using the mapping saved for this layout under another account' : ' · using the mapping from last time';
  }
  return line;
}

/** "3 of 5 used: Date, Payee, Amount". */
export function columnsSummary(m: Mapping, columns: number): string {
  const used: string[] = [];
  for (let c = 0; c < columns; c++) {
    const role = roleOf(m, c);
    if (role !== 'none') used.push(ROLES.find((r) => r.role === role)?.label ?? role);
  }
  const head = `${used.length} of ${columns} used`;
  return used.length ? `${head}: ${used.join(', ')}` : head;
}

/** The key a listed value is paired under: trimmed and lower-cased. */
export function pairKey(value: string): string {
  return value.trim().toLowerCase();
}

/** The pairings with `value` paired to `id`, or unpaired when `id` is null. */
export function setPairing(pairs: Record<string, string>, value: string, id: string | null): Record<string, string> {
  const next = { ...pairs };
  if (id === null) delete next[pairKey(value)];
  else next[pairKey(value)] = id;
  return next;
}

/** "2 of 3 accounts paired · 0 of 4 categories paired", for the columns that are set. */
export function pairingSummary(m: Mapping, look: CsvLook): string {
  const parts: string[] = [];
  const count = (col: number | null, pairs: Record<string, string>, noun: string) => {
    if (col === null) return;
    const values = look.columns[col]?.values ?? [];
    const paired = values.filter((v) => pairs[pairKey(v.value)] !== undefined).length;
    parts.push(`${paired} of ${values.length} ${noun} paired`);
  };
  count(m.account_col, m.accounts, 'accounts');
  count(m.category_col, m.categories, 'categories');
  return parts.join(' · ');
}

/** "spending listed as positive · day first · reading it again". */
export function optionsSummary(m: Mapping, datesAmbiguous: boolean, again: boolean): string {
  const parts = [m.flip ? 'spending listed as positive' : 'amounts as the file has them'];
  if (datesAmbiguous) parts.push(m.dates === 'dayfirst' ? 'day first' : 'month first');
  if (again) parts.push('reading it again');
  return parts.join(' · ');
}

/** The label an extra column carries into the memo: its own, else the column's name. */
export function extraLabel(m: Mapping, column: number, name: string): string {
  return m.extra_labels[String(column)] ?? name;
}

/** Whether the extra columns are named in the memo: some extra's label is not blank. */
export function namesExtras(m: Mapping, names: readonly string[]): boolean {
  return m.extras.some((c) => extraLabel(m, c, names[c] ?? '').trim() !== '');
}

/** Every extra column labelled with its name (on) or with nothing (off). */
export function setNamedExtras(m: Mapping, names: readonly string[], on: boolean): Mapping {
  const labels: Record<string, string> = { ...m.extra_labels };
  for (const c of m.extras) labels[String(c)] = on ? names[c] ?? '' : '';
  return { ...m, extra_labels: labels };
}

/** The Preview heading's summary. */
export function previewSummary(ready: boolean, preview: CsvPreview | null, again = false): string {
  if (!ready) return 'say which column is the date and which the amount';
  if (!preview) return 'reading…';
  const n = preview.entries.length;
  const head = takenInLine(preview, again) ?? `${group(n)} ${n === 1 ? 'entry' : 'entries'}`;
  return preview.problems.length ? `${head}, ${preview.problems.length} could not be read` : head;
}

/** "12 rows already taken in, 0 to enter" for a file imported before; null for a new one. */
export function takenInLine(preview: CsvPreview, again: boolean): string | null {
  const { skipped, toEnter } = importCounts(preview, again);
  if (skipped === 0) return null;
  return `${group(skipped)} ${skipped === 1 ? 'row' : 'rows'} already taken in, ${group(toEnter)} to enter`;
}

/** How many rows would be entered, per account when a column says which; `shown` rows are listed. */
export function countLine(entries: readonly CsvEntry[], accountNames: ((e: CsvEntry) => string) | null, shown: number): string {
  let line = `${group(entries.length)}${entries.length === 1 ? ' row' : ' rows'} would be entered`;
  if (accountNames) {
    const counts = new Map<string, number>();
    for (const e of entries) counts.set(accountNames(e), (counts.get(accountNames(e)) ?? 0) + 1);
    const parts = [...counts].sort((a, b) => b[1] - a[1]).map(([name, n]) => `${group(n)} to ${name}`);
    if (parts.length) line += `: ${parts.join(', ')}`;
  }
  return line + (entries.length > shown ? `. The first ${shown} are shown.` : '.');
}

/** "Row 3, Amount: “abc” is not an amount I can read". */
export function problemLine(p: ImportProblem): string {
  return `Row ${p.row}, ${p.column}: “${p.value}” is ${p.what}`;
}

/** The categories of the page's list that carry an id and a path (others are passed over). */
export function categoryPaths(list: readonly unknown[]): { id: string; path: string }[] {
  const out: { id: string; path: string }[] = [];
  for (const c of list) {
    const ref = c as { id?: unknown; path?: unknown };
    if (typeof ref.id === 'string' && typeof ref.path === 'string') out.push({ id: ref.id, path: ref.path });
  }
  return out;
}
