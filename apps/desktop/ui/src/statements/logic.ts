/**
 * The pure parts of the statements card: the records the statement commands answer, the review
 * entries with their ticks and texts, the filing notice, the month rows and the folder's short
 * form.
 */

/** One row of `statements_list`. */
export interface StatementEntry {
  statement_id: string;
  item_label: string;
  source_account_id: string;
  account_name: string;
  account_mask: string | null;
  account_id: string | null;
  display_name: string;
  period: string;
  path: string | null;
  downloaded_at: string | null;
  opened_at: string | null;
  error: string | null;
}

export interface StatementList {
  folder: string;
  statements: StatementEntry[];
}

/** One answer of `statements_inspect`. */
export interface InspectedStatement {
  name: string;
  size: number;
  sha256: string;
  bank: string | null;
  masks: string[];
  period: string | null;
  period_end: string | null;
  periods_seen: number;
  looks_like_statement: boolean;
  text_chars: number;
  notes: string[];
  account_id: string | null;
  account_name: string | null;
  matched_by: string | null;
  already_filed: boolean;
}

/** One answer of `statements_file`. */
export interface FilingOutcome {
  name: string;
  filed: boolean;
  path: string | null;
  note: string | null;
}

/** A file as handed to the commands: a path on disk or the bytes in Base64. */
export interface HandedFile {
  name: string;
  path?: string;
  data?: string;
}

/** A file in the review table. */
export interface ReviewEntry {
  file: HandedFile;
  result: InspectedStatement;
  account: string | null;
  month: string;
  ticked: boolean;
}

/** Files go to `statements_inspect` this many at a time. */
export const BATCH = 6;

/** A month the user may file under: four digits, "-" and two digits. */
export function isFileableMonth(month: string): boolean {
  return /^\d{4}-\d{2}$/.test(month);
}

/** A statement counts as new while it is on file and nobody has opened it. */
export function isNew(row: StatementEntry): boolean {
  return row.path !== null && row.opened_at === null;
}

/** Whether an entry starts ticked: an account and a month, statement wording, not filed yet. */
export function startsTicked(result: InspectedStatement, account: string | null, month: string): boolean {
  return account !== null && isFileableMonth(month) && result.looks_like_statement && !result.already_filed;
}

/** The entry for an inspection result; `focused` is the account the view is narrowed to. */
export function entryOf(file: HandedFile, result: InspectedStatement, focused: string | null): ReviewEntry {
  const account = result.account_id ?? focused ?? null;
  const month = result.period ?? '';
  return { file, result, account, month, ticked: startsTicked(result, account, month) };
}

/** Adds entries, a new one replacing the entry of the same digest in place. */
export function mergeEntries(list: ReviewEntry[], added: ReviewEntry[]): ReviewEntry[] {
  const out = [...list];
  for (const entry of added) {
    const at = out.findIndex((e) => e.result.sha256 === entry.result.sha256);
    if (at >= 0) out[at] = entry;
    else out.push(entry);
  }
  return out;
}

/** Sets every entry's account and re-ticks those that may be filed. */
export function setAllAccounts(list: ReviewEntry[], account: string | null): ReviewEntry[] {
  return list.map((e) => ({ ...e, account, ticked: startsTicked(e.result, account, e.month) }));
}

/** Whether a row may be ticked. */
export function canTick(entry: ReviewEntry): boolean {
  return entry.account !== null && isFileableMonth(entry.month);
}

/** The "Read from it" column and its title. */
export function readFromIt(result: InspectedStatement): { text: string; title: string } {
  const parts = [result.bank ?? '', result.masks[0] ? `····${result.masks[0]}` : '', result.period_end ?? result.period ?? '']
    .filter((p) => p !== '');
  let text = parts.length ? parts.join(' · ') : '—';
  if (result.periods_seen > 1) text += ` · ${result.periods_seen} periods`;
  return { text, title: result.notes.join('; ') };
}

/** The status column. */
export function statusText(entry: ReviewEntry): string {
  const r = entry.result;
  if (r.already_filed) return 'already filed';
  if (!r.looks_like_statement || !r.period) {
    return r.notes.find((n) => n.startsWith('no ')) ?? r.notes[0] ?? 'check it is a statement';
  }
  switch (r.matched_by) {
    case null:
      return 'pick the account';
    case 'link':
      return 'matched by the bank link';
    case 'learned':
      return 'remembered from an earlier import';
    case 'name':
      return 'digits in the account name';
    default:
      return r.matched_by;
  }
}

/** The notice after filing. */
export function filingNotice(outcomes: FilingOutcome[]): string {
  const filed = outcomes.filter((o) => o.filed).length;
  const there = outcomes.length - filed;
  let text = `${filed} statement${filed === 1 ? '' : 's'} filed`;
  if (there > 0) text += `, ${there} already there`;
  return text;
}

/** "Reading 6 of 12 files…" after a batch. */
export function readingText(done: number, total: number): string {
  return `Reading ${done} of ${total} file${total === 1 ? '' : 's'}…`;
}

/** Rows grouped by display name in list order, each with its months as listed. */
export function monthRows(rows: StatementEntry[]): { name: string; months: StatementEntry[] }[] {
  const out: { name: string; months: StatementEntry[] }[] = [];
  for (const row of rows) {
    const last = out[out.length - 1];
    if (last && last.name === row.display_name) last.months.push(row);
    else out.push({ name: row.display_name, months: [row] });
  }
  return out;
}

/** The folder with the user's home shortened to "~" (Windows, Mac and Linux homes). */
export function shortFolder(folder: string): string {
  const m = /^([A-Za-z]:[\\/]Users[\\/][^\\/]+|\/Users\/[^/]+|\/home\/[^/]+)(?=$|[\\/])/.exec(folder);
  return m ? `~${folder.slice(m[1].length)}` : folder;
}

/** The removal question for a month row. */
export function removeQuestion(row: StatementEntry, folder: string): string {
  let text = `Remove ${row.period} from ${row.display_name}?\n\nThe PDF is moved to the _removed folder inside ${folder}, not deleted.`;
  if (row.item_label !== 'file') text += '\nThe bank\'s copy will not be fetched again.';
  return text;
}

/** Splits a list into batches of BATCH. */
export function batches<T>(items: T[]): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += BATCH) out.push(items.slice(i, i + BATCH));
  return out;
}

const kShortMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "Mar 2026" for "2026-03"; the text itself when it is no month. */
function shortMonth(period: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(period);
  const index = m ? Number(m[2]) - 1 : -1;
  return m && index >= 0 && index < 12 ? `${kShortMonths[index]} ${m[1]}` : period;
}

/**
 * The home tile's line for an account's months to reconcile (ascending "YYYY-MM"): one month by
 * its short name (without the year in `currentYear`), several by their number and span.
 */
export function reconcileTileText(periods: string[], currentYear: number): string {
  if (periods.length === 0) return '';
  if (periods.length === 1) {
    const only = periods[0];
    const name = only.startsWith(`${currentYear}-`) ? shortMonth(only).split(' ')[0] : shortMonth(only);
    return `${name} statement to reconcile`;
  }
  const first = shortMonth(periods[0]);
  const last = shortMonth(periods[periods.length - 1]);
  return `${periods.length} statements, ${first} to ${last} to reconcile`;
}

/** The register menu button's title for `count` statements on file of which `fresh` (months) are new. */
export function menuTitle(count: number, fresh: string[]): string {
  if (count === 0) return 'No statements on file for this account yet';
  if (fresh.length > 0) {
    return `New statement${fresh.length === 1 ? '' : 's'} not opened yet: ${fresh.join(', ')}. Time to reconcile?`;
  }
  return `${count} statement${count === 1 ? '' : 's'} on file`;
}

/** One downloaded account of a bank link, as `connect_status` lists it (the fields used here). */
export interface LinkAccount {
  source: string;
  item_label: string;
  source_account_id: string;
  name: string;
  account_id: string | null;
  enabled: boolean;
}

/** A bank-link account whose statements stopped arriving, with its newest month on record. */
export interface StoppedLink {
  name: string;
  item_label: string;
  last: string;
}

/** "2026-05" for the month two months before `today`. */
export function twoMonthsBefore(today: Date): string {
  const d = new Date(today.getFullYear(), today.getMonth() - 2, 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
}

/**
 * The enabled, mapped bank-link accounts (only `focused`'s when given) whose newest statement
 * month, among the rows of the link's item and account, is earlier than the month two months
 * before `today`. An account with no statement rows at all never had statements to stop.
 */
export function stoppedArriving(
  links: LinkAccount[],
  rows: StatementEntry[],
  today: Date,
  focused: string | null,
): StoppedLink[] {
  const newest = new Map<string, string>();
  for (const row of rows) {
    const key = `${row.item_label}\u0000${row.source_account_id}`;
    const seen = newest.get(key);
    if (seen === undefined || row.period > seen) newest.set(key, row.period);
  }
  const limit = twoMonthsBefore(today);
  const out: StoppedLink[] = [];
  for (const link of links) {
    if (!link.enabled || link.account_id === null) continue;
    if (focused !== null && link.account_id !== focused) continue;
    const last = newest.get(`${link.item_label}\u0000${link.source_account_id}`);
    if (last !== undefined && last < limit) out.push({ name: link.name, item_label: link.item_label, last });
  }
  return out;
}

/** The item labels of the stopped links, each once, in order of first appearance. */
export function consentItems(stopped: StoppedLink[]): string[] {
  return [...new Set(stopped.map((s) => s.item_label))];
}
