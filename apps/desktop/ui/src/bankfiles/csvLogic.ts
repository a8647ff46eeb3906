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
