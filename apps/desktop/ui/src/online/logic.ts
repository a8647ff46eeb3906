/**
 * The pure parts of reviewing downloads: which group a waiting row falls in, the counts of an
 * account's card, the main button's label and hover text, the note of a row, whether the shown
 * name needs the bank's wording beside it, the amount shown, what a typed category means, and
 * which folded groups stay folded, and the bank's or broker's figure in a register's head. The
 * screens call these; Node's tests reach them directly.
 */
import type { BankVerdict } from '../frame/types';

/** A row of `pending_list` as the page reads it; amounts in minor units, register sign. */
export interface PendingRow {
  id: string;
  account_id: string;
  account_name: string;
  date: string;
  amount: number;
  description: string;
  payee: string | null;
  category_id: string | null;
  category_path: string | null;
  memo: string | null;
  /** "new", "matched", "unsure" or "skipped". */
  state: string;
  match_posting_id: string | null;
  match_note: string | null;
  match_transaction_id: string | null;
  /** "cash" or "invest". */
  kind: string;
  action: string | null;
  security: string | null;
  symbol: string | null;
  quantity_e8: number | null;
  price_e6: number | null;
  fees: number | null;
  counterpart_posting_id: string | null;
  counterpart_pending_id: string | null;
  counterpart_transaction_id: string | null;
  counterpart_account: string | null;
  counterpart_account_id: string | null;
}

/** The groups of waiting rows, in the order they are shown; skipped rows are shown apart. */
export type Group = 'new' | 'counterpart' | 'matched' | 'unsure';
export const groupOrder: readonly Group[] = ['new', 'counterpart', 'matched', 'unsure'];

/** The title of each group, which also folds it. */
export const groupTitles: Record<Group, string> = {
  new: 'New',
  counterpart: 'Looks like the other side of a transfer: accepting joins the two',
  matched: 'Matches an entry you already have: Clear marks it cleared, nothing else changes',
  unsure: 'Probably a duplicate, your call: Clear marks your entry cleared, Different enters it on its own',
};

/** The words of a group in a card's counts ("{n} transfer"). */
const countWords: Record<Group, string> = { new: 'new', counterpart: 'transfer', matched: 'matched', unsure: 'unsure' };

/** A new row that looks like the other side of a transfer (a register entry or another queued row). */
export function isPaired(row: PendingRow): boolean {
  return row.state === 'new' && (row.counterpart_posting_id != null || row.counterpart_pending_id != null);
}

/** The row's group; "skipped" for a parked row. */
export function groupOf(row: PendingRow): Group | 'skipped' {
  if (isPaired(row)) return 'counterpart';
  if (row.state === 'matched' || row.state === 'unsure' || row.state === 'skipped') return row.state;
  return 'new';
}

/** An account's waiting rows, in the order the list gives them. */
export interface Card {
  accountId: string;
  accountName: string;
  rows: PendingRow[];
}

/** One card per account for the rows that are not skipped, in the order the accounts first appear. */
export function cardsOf(rows: readonly PendingRow[], onlyAccount: string | null = null): Card[] {
  const cards: Card[] = [];
  const byAccount = new Map<string, Card>();
  for (const row of rows) {
    if (row.state === 'skipped') continue;
    if (onlyAccount !== null && row.account_id !== onlyAccount) continue;
    let card = byAccount.get(row.account_id);
    if (!card) {
      card = { accountId: row.account_id, accountName: row.account_name, rows: [] };
      byAccount.set(row.account_id, card);
      cards.push(card);
    }
    card.rows.push(row);
  }
  return cards;
}

/** The rows of each group, in list order. */
export function groupRows(rows: readonly PendingRow[]): Record<Group, PendingRow[]> {
  const out: Record<Group, PendingRow[]> = { new: [], counterpart: [], matched: [], unsure: [] };
  for (const row of rows) {
    const g = groupOf(row);
    if (g !== 'skipped') out[g].push(row);
  }
  return out;
}

/** The counts of a card's groups that are not zero, as "2 new · 1 transfer". */
export function cardCounts(rows: readonly PendingRow[]): string {
  const groups = groupRows(rows);
  return groupOrder
    .filter((g) => groups[g].length > 0)
    .map((g) => `${groups[g].length} ${countWords[g]}`)
    .join(' · ');
}

/** A row accepting would only clear: it has an entry to clear and is not a transfer's side. */
export function clearsOnly(row: PendingRow): boolean {
  return row.match_posting_id != null && !isPaired(row);
}

/** The main button of the foot for the ticked rows. */
export function acceptButton(ticked: readonly PendingRow[]): { label: string; title: string } {
  const n = ticked.length;
  const clearing = ticked.filter(clearsOnly).length;
  const label = n > 0 && clearing === n ? `Clear ${n}` : `Accept ${n}`;
  let title: string;
  if (n > 0 && clearing === n) {
    title = 'Already in the register: nothing is added. Your entries are just marked cleared (and tied to these downloads).';
  } else if (clearing === 0) {
    title = 'Enter the ticked rows in the register, with the payee, category and memo shown';
  } else {
    title = 'Enter the new rows; the matched rows mark their entries cleared instead';
  }
  return { label, title };
}

/** The foot's text for the number of ticked rows. */
export function footText(ticked: number): string {
  return ticked === 0
    ? 'Accept enters a new row; Clear marks the entry a matched row found as cleared. Skip parks a row under Skipped.'
    : `${ticked} selected`;
}

/** The notice after an acceptance, `n` being the number the command returned. */
export function acceptedNotice(n: number): string {
  return `${n} download${n === 1 ? '' : 's'} entered (Ctrl+Z takes them back)`;
}

/** What happens to a row once accepted, in words. */
export function rowNote(row: PendingRow): string {
  if (isPaired(row)) return row.match_note ?? '';
  if (row.state === 'matched') return `matches ${row.match_note || 'an entry you already have'} · Clear marks it cleared`;
  if (row.state === 'unsure') {
    return `probably a duplicate: ${row.match_note || 'the same amount is already in the register'} · your call`;
  }
  return 'will be added';
}

/** A text trimmed, with runs of blanks folded to one space and letters in lower case. */
function wordingKey(text: string): string {
  return text.trim().replace(/\s+/g, ' ').toLowerCase();
}

/** Whether the bank's wording must be shown beside the name shown for the row. */
export function showsBankWording(shown: string, description: string): boolean {
  return description.trim() !== '' && wordingKey(shown) !== wordingKey(description);
}

/** The amount shown for a row: a futures fill with a commission shows its result less the commission. */
export function shownAmount(row: PendingRow, money: (minor: number) => string = String): { amount: number; title: string | null } {
  if (row.action === 'FutFill' && row.fees != null && row.fees !== 0) {
    return { amount: row.amount - row.fees, title: `Result ${money(row.amount)} less commission ${money(row.fees)}` };
  }
  return { amount: row.amount, title: null };
}

/** The name shown for a row: its payee, or the bank's description when it has none. */
export function shownPayee(row: PendingRow): string {
  return row.payee ?? row.description;
}

/** Investment actions that go in without a category. */
const actionsWithoutCategory = new Set([
  'Buy', 'Sell', 'ShtSell', 'CvrShrt', 'ShrsIn', 'ShrsOut', 'StkSplit', 'ReinvDiv', 'ReinvInt', 'ReinvLg', 'ReinvSh',
  'ReinvMd', 'BuyX', 'SellX', 'Grant', 'Vest', 'Exercise', 'Expire', 'FutFill',
]);

/** Whether an investment row's action stands in for the category. */
export function actionNeedsNoCategory(row: PendingRow): boolean {
  return row.kind === 'invest' && row.action != null && actionsWithoutCategory.has(row.action);
}

/** Where a category the user may pick comes from: a category path, or another account as "[Name]". */
export interface CategoryChoice {
  id: string;
  /** The category path, or "[Name]" for an account. */
  text: string;
}

/** What a typed category means. */
export type CategoryText =
  | { kind: 'none' }
  | { kind: 'known'; id: string }
  | { kind: 'create'; path: string; income: boolean }
  | { kind: 'unknown-account'; name: string };

/**
 * Resolves a typed category: empty is none; "[Name]" is the account of that name; otherwise a
 * category path. Letters are compared without case. A path not found is to be created, as income
 * when the row's amount is positive; an account name not found resolves to nothing usable.
 */
export function resolveCategoryText(
  text: string,
  amount: number,
  categories: readonly CategoryChoice[],
  accounts: readonly { id: string; name: string }[],
): CategoryText {
  const typed = text.trim();
  if (typed === '') return { kind: 'none' };
  const bracket = /^\[(.*)\]$/.exec(typed);
  if (bracket) {
    const name = bracket[1].trim().toLowerCase();
    const account = accounts.find((a) => a.name.toLowerCase() === name);
    return account ? { kind: 'known', id: account.id } : { kind: 'unknown-account', name: bracket[1].trim() };
  }
  const key = typed.toLowerCase();
  const found = categories.find((c) => c.text.toLowerCase() === key);
  if (found) return { kind: 'known', id: found.id };
  return { kind: 'create', path: typed, income: amount > 0 };
}

/** The category text a row starts with. */
export function categoryTextOf(row: PendingRow): string {
  return row.category_path ?? '';
}

// ---- folds ----

/** The folded groups: "{account id}|{group}" to the ids of the rows that were folded. */
export type Folds = Record<string, string[]>;

export function foldKey(accountId: string, group: Group): string {
  return `${accountId}|${group}`;
}

/** Whether a group is folded: a fold lasts only while every row of the group was among those folded. */
export function isFolded(folds: Folds, key: string, rowIds: readonly string[]): boolean {
  const folded = folds[key];
  if (!folded) return false;
  return rowIds.every((id) => folded.includes(id));
}

/** The folds after folding or unfolding one group. */
export function toggleFold(folds: Folds, key: string, rowIds: readonly string[]): Folds {
  const next = { ...folds };
  if (isFolded(folds, key, rowIds)) delete next[key];
  else next[key] = [...rowIds];
  return next;
}

/** The folds still in force for the groups shown; a fold whose group gained a row is dropped. */
export function liveFolds(folds: Folds, groups: Record<string, readonly string[]>): Folds {
  const next: Folds = {};
  for (const [key, ids] of Object.entries(folds)) {
    const rows = groups[key];
    if (rows && isFolded(folds, key, rows)) next[key] = ids;
  }
  return next;
}

/** Ticked ids that are still listed. */
export function keepListed(ticked: ReadonlySet<string>, rows: readonly PendingRow[]): Set<string> {
  const listed = new Set(rows.map((r) => r.id));
  return new Set([...ticked].filter((id) => listed.has(id)));
}

// ---- the register ----

/** The sum of shown amounts. */
export function totalOf(rows: readonly PendingRow[]): number {
  return rows.reduce((sum, r) => sum + shownAmount(r).amount, 0);
}

/** A bank-held item of `bank_pending`. */
export interface BankHeldItem {
  native_id: string;
  account_id: string;
  date: string;
  amount: number;
  description: string;
  match_posting_id: string | null;
  match_note: string | null;
}

/** The note of a bank-held item. */
export function heldNote(item: BankHeldItem): string {
  if (item.match_posting_id == null) return 'nothing to do until it posts';
  return item.match_note ? `matches an entry you made · ${item.match_note}` : 'matches an entry you made';
}

/** The local "{month/day hour:minute}" of an arrival time; the text as given when it is not a time. */
export function arrivalTime(at: string): string {
  const when = new Date(at);
  if (Number.isNaN(when.getTime())) return at;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${when.getMonth() + 1}/${when.getDate()} ${two(when.getHours())}:${two(when.getMinutes())}`;
}

// ---- the bank's figure in the register's header ----

/** The bank's last report for an account, as `bank_balances` gives it. */
export interface BankFigures {
  account_id: string;
  current: number;
  available: number | null;
  as_of: string;
}

/** A header chip: its label, value, tone and hover text. */
export interface Chip {
  label: string;
  value: string;
  title: string;
  tone?: 'good' | 'bad';
}

/** When the bank reported, in the user's short date and time; the text as given when it is not a time. */
export function reportedAt(asOf: string): string {
  const when = new Date(asOf);
  if (Number.isNaN(when.getTime())) return asOf;
  return when.toLocaleString(undefined, { dateStyle: 'short', timeStyle: 'short' });
}

/** The "Bank says" chip for a register whose balance is `balance`, with the bank's held items. */
export function bankChip(
  bank: BankFigures,
  balance: number,
  held: readonly BankHeldItem[],
  money: (minor: number) => string,
  when: (asOf: string) => string = reportedAt,
): Chip {
  let label = `Bank says · ${when(bank.as_of)}`;
  if (held.length > 0) label += ` · ${held.length} pending, ${money(held.reduce((s, h) => s + h.amount, 0))}`;
  const difference = balance - bank.current;
  const title =
    difference === 0
      ? 'The bank and the register agree'
      : `Register is ${money(Math.abs(difference))} ${difference > 0 ? 'above' : 'below'} the bank`;
  return { label, value: money(bank.current), title, tone: difference === 0 ? 'good' : 'bad' };
}

/**
 * The broker's figure in an investment register's head: "Broker's cash" when the account's
 * verdict measures cash, else "Broker says", showing the verdict's figure (or the bank's current
 * balance without a verdict) and marked by whether the verdict agrees. Null without either.
 */
export function brokerChip(
  bank: BankFigures | undefined,
  verdict: BankVerdict | undefined,
  money: (minor: number) => string,
  when: (asOf: string) => string = reportedAt,
): Chip | null {
  if (verdict === undefined && bank === undefined) return null;
  const label = verdict?.measure === 'cash' ? "Broker's cash" : 'Broker says';
  const figure = verdict !== undefined ? verdict.bank : (bank as BankFigures).current;
  let title = `${label} ${money(figure)}${bank ? ` on ${when(bank.as_of)}` : ''}`;
  if (verdict === undefined) return { label, value: money(figure), title };
  if (verdict.agrees) title += ' · agrees';
  else title += ` · register ${money(Math.abs(verdict.gap))} ${verdict.gap < 0 ? 'more' : 'less'}`;
  return { label, value: money(figure), title, tone: verdict.agrees ? 'good' : 'bad' };
}
