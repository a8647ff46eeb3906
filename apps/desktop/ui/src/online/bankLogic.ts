/**
 * The pure parts of the bank connection cards: the shape of the `connect_status` answer, which
 * note the view opens with, the summary line of "Bank connections", whether the card unfolds by
 * itself, what the SimpleFIN card says, and how a downloaded account's bank figure compares with
 * the register.
 */
import type { BankVerdict } from '../frame/types';

/**
 * The SimpleFIN Bridge's web site, where the user's own banks are connected. Its beta bridge
 * (made-up accounts) is for the demo ledger only; every other ledger ignores it.
 */
export const SIMPLEFIN_SITE = 'bridge.simplefin.org';

/** One link or source, as `connect_status` lists it. */
export interface SyncItem {
  source: string;
  item_label: string;
  last_run: string | null;
  last_error: string | null;
  linked: boolean;
  products: string;
}

/** One downloaded account. Figures are minor units, register sign. */
export interface BankLink {
  source: string;
  item_label: string;
  source_account_id: string;
  name: string;
  mask: string | null;
  subtype: string | null;
  account_id: string | null;
  enabled: boolean;
  bank_type: string | null;
  bank_current: number | null;
  bank_available: number | null;
  bank_currency: string | null;
  bank_as_of: string | null;
  register_on_as_of: number | null;
}

export interface Leftovers {
  statements: number;
  links: number;
  link_accounts: number;
  pending: number;
}

export interface ConnectStatus {
  available: boolean;
  client_id: boolean;
  plaid_keys: boolean;
  simplefin: boolean;
  demo: boolean;
  own_store: boolean;
  items: SyncItem[];
  links: BankLink[];
  pending: number;
  links_elsewhere: boolean;
  leftovers: Leftovers;
  ibkr: boolean;
  /** A SimpleFIN connection is stored that this ledger never downloads from: the beta bridge's
   *  outside the demo, another one in the demo. */
  simplefin_unused: boolean;
}

/** The note the view shows above the cards. */
export type StatusNote = 'demo' | 'elsewhere' | 'none' | null;

export function statusNote(s: ConnectStatus): StatusNote {
  if (s.demo) return 'demo';
  if (s.links_elsewhere) return 'elsewhere';
  if (!s.available) return 'none';
  return null;
}

/** Whether the guide shows by itself: nothing at all is set up. */
export function guideOpensItself(s: ConnectStatus): boolean {
  return !s.demo && !s.links_elsewhere && !s.plaid_keys && !s.simplefin && !s.ibkr && s.items.length === 0;
}

export function leftoverCount(l: Leftovers): number {
  return l.statements + l.links + l.link_accounts + l.pending;
}

export function leftoverLine(l: Leftovers): string {
  return `${l.statements} statement records, ${l.links} links, ${l.link_accounts} bank accounts, ${l.pending} queued downloads`;
}

const s = (n: number) => (n === 1 ? '' : 's');

/** Enabled downloaded accounts that feed no register. */
export function withoutRegister(links: BankLink[]): number {
  return links.filter((l) => l.enabled && l.account_id === null).length;
}

/** The title line of "Bank connections" and whether it is red. */
export function connectionsSummary(st: ConnectStatus, time: (stamp: string) => string): { text: string; alarm: boolean } {
  if (st.links_elsewhere) return { text: "this computer's links serve another ledger", alarm: false };
  const linked = st.items.filter((i) => i.linked && i.source !== 'ibkr').length;
  const parts: string[] = [];
  if (linked === 0 && !st.ibkr) parts.push('none set up');
  else parts.push(`${linked} link${s(linked)}${st.ibkr ? ' and IBKR' : ''}`);
  const failed = st.items.filter((i) => i.last_error !== null).length;
  if (failed > 0) parts.push(`${failed} failed`);
  const bare = withoutRegister(st.links);
  if (bare > 0) parts.push(`${bare} account${s(bare)} without a register`);
  if (failed === 0) {
    const runs = st.items.map((i) => i.last_run).filter((r): r is string => r !== null).sort();
    if (runs.length > 0) parts.push(`checked ${time(runs[runs.length - 1])}`);
  }
  return { text: parts.join(' · '), alarm: failed > 0 || bare > 0 };
}

/** Whether "Bank connections" unfolds by itself. */
export function unfoldsItself(st: ConnectStatus): boolean {
  return (
    st.items.some((i) => i.last_error !== null) ||
    withoutRegister(st.links) > 0 ||
    (!st.demo && !st.available && !st.links_elsewhere)
  );
}

/** "Connected: 3 accounts at the Bridge. ..." after SimpleFIN answered. */
export function simplefinConnected(n: number): string {
  return `Connected: ${n} account${s(n)} at the Bridge. Pick each one's register in the account list, then Update.`;
}

/**
 * The last sentence of the demo ledger's note: the Bridge's demo token can be connected below,
 * unless this computer holds its own SimpleFIN connection, which Connect keeps from being replaced.
 */
export function demoNoteHint(st: ConnectStatus): string {
  return st.simplefin_unused
    ? "This computer's own SimpleFIN connection is kept for your ledgers."
    : "The Bridge's demo token can be connected below.";
}

/** The state line of the SimpleFIN card. */
export function simplefinState(st: ConnectStatus): string {
  if (st.simplefin) return 'connected on this computer · downloads with Update';
  if (betaHere(st)) return "connected to the Bridge's demo (made-up accounts): only the demo ledger downloads from it";
  // The demo's token would replace it, and a setup token is claimed once: Connect refuses it.
  return st.simplefin_unused ? "this computer's own connection is kept for your ledgers" : 'not set up';
}

/**
 * Whether the stored connection is the Bridge's demo in a ledger that is no demo, which may drop
 * it. In the demo ledger, a connection to the user's own banks is theirs to keep: the demo's note
 * already says it takes nothing from them.
 */
export function betaHere(st: ConnectStatus): boolean {
  return st.simplefin_unused && !st.demo;
}

/**
 * What the SimpleFIN card says once "Connect" answered `n` accounts and the status was read
 * again: a connection this ledger does not download from is named as such.
 */
export function simplefinTold(n: number, st: ConnectStatus): string {
  if (st.simplefin || !st.simplefin_unused) return simplefinConnected(n);
  const accounts = `${n} account${s(n)}`;
  return st.demo
    ? `That token is for your own banks (${accounts}): the demo ledger downloads only from the Bridge's demo token. Your own ledger downloads from it with Update.`
    : `That token is the Bridge's demo (${accounts}, made up): only the demo ledger downloads from it. For your own banks, make a setup token at ${SIMPLEFIN_SITE}.`;
}

/** The downloads of accounts that feed no register, in a download's answer (`connect_sync`). */
export function downloadedWithoutRegister(sync: { items?: { unmapped?: number }[] } | null): number {
  return (sync?.items ?? []).reduce((n, i) => n + (Number(i.unmapped) || 0), 0);
}

/**
 * The row whose figure is compared instead of `row`'s: another enabled row of the same register
 * with a newer `bank_as_of` (the newest of them), or null when `row`'s own figure stands. A row
 * without a date of its own is older than any dated one.
 */
export function comparedRow(links: BankLink[], row: BankLink): BankLink | null {
  if (row.account_id === null) return null;
  let newest: BankLink | null = null;
  for (const l of links) {
    if (l === row || !l.enabled || l.account_id !== row.account_id || l.bank_as_of === null) continue;
    if (newest === null || (newest.bank_as_of ?? '') < l.bank_as_of) newest = l;
  }
  return newest !== null && (newest.bank_as_of ?? '') > (row.bank_as_of ?? '') ? newest : null;
}

/** What the bank figure cell of a row says, in minor units. */
export type Figure =
  | { kind: 'none' }
  | { kind: 'other'; name: string }
  | { kind: 'compare'; label: string; bank: number; register: number; difference: number };

/** What a row's figure is compared with: the register's account as the frame lists it. */
export interface FigureAccount {
  /** The balance now; for an investment account cash plus holdings. */
  balance: number;
  /** The cash of an investment account; null (or missing) for other accounts. */
  cash_balance?: number | null;
}

const FIGURE_LABELS: Record<string, string> = { cash: "broker's cash", total: 'broker says', balance: 'bank says' };

/**
 * The bank figure of a row. The measure is the account's verdict's (`bank_verdicts`), or without
 * one "cash" when the account has a cash balance and the bank an available one, else "balance".
 * "cash" compares `bank_available` with the account's cash; "total" the bank's current balance
 * with the verdict's own figure; "balance" the current balance with the register on the bank's
 * day when that day lies before `today` (local "YYYY-MM-DD"), else with the balance now.
 */
export function bankFigure(
  links: BankLink[],
  row: BankLink,
  account: FigureAccount | null,
  verdict: BankVerdict | null,
  today: string,
): Figure {
  const newer = comparedRow(links, row);
  if (newer !== null) return { kind: 'other', name: newer.name };
  if (row.bank_current === null || row.bank_as_of === null || account === null) return { kind: 'none' };
  const cash = account.cash_balance ?? null;
  const measure = verdict?.measure ?? (cash !== null && row.bank_available !== null ? 'cash' : 'balance');
  const bank = measure === 'cash' ? row.bank_available : row.bank_current;
  let register: number | null;
  if (measure === 'cash') register = cash;
  else if (measure === 'total') register = verdict?.ours ?? null;
  else {
    const bankDay = row.bank_as_of.slice(0, 10);
    register = bankDay < today && row.register_on_as_of !== null ? row.register_on_as_of : account.balance;
  }
  if (bank === null || register === null) return { kind: 'none' };
  return { kind: 'compare', label: FIGURE_LABELS[measure] ?? 'bank says', bank, register, difference: register - bank };
}

/**
 * The register picker's choices: the open balance-sheet accounts by kind, the kinds in the order
 * of `kinds` (kind word, title), the accounts in the order given. A closed account is offered
 * only as `fed`, the register the row feeds now, so that the picker shows where its downloads go.
 */
export function registersByKind<A extends { id: string; kind: string; name: string; closed: boolean }>(
  accounts: readonly A[],
  kinds: readonly (readonly [string, string])[],
  fed: string | null = null,
): { title: string; accounts: A[] }[] {
  return kinds
    .map(([kind, title]) => ({
      title,
      accounts: accounts.filter((a) => (!a.closed || a.id === fed) && a.kind.toLowerCase() === kind),
    }))
    .filter((g) => g.accounts.length > 0);
}
