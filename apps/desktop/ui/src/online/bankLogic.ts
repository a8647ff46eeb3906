/**
 * The pure parts of the bank connection cards: the shape of the `connect_status` answer, which
 * note the view opens with, the summary line of "Bank connections", whether the card unfolds by
 * itself, and how a downloaded account's bank figure compares with the register.
 */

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

/** The rows whose figure stands for a register: the newest enabled one of each. */
export function comparedRow(links: BankLink[], row: BankLink): BankLink | null {
  if (row.account_id === null) return null;
  let newest: BankLink | null = null;
  for (const l of links) {
    if (!l.enabled || l.account_id !== row.account_id || l.bank_as_of === null) continue;
    if (newest === null || (newest.bank_as_of ?? '') < l.bank_as_of) newest = l;
  }
  return newest;
}

/** What the bank figure cell of a row says, in minor units. */
export type Figure =
  | { kind: 'none' }
  | { kind: 'other'; name: string }
  | { kind: 'compare'; label: string; bank: number; register: number; difference: number };

/**
 * The bank figure of a row. `balance` is the register's balance of the account now and `today`
 * the local date ("YYYY-MM-DD"); the register's figure is taken on the bank's day when that day
 * lies before today.
 */
export function bankFigure(links: BankLink[], row: BankLink, balance: number | null, today: string): Figure {
  const newest = comparedRow(links, row);
  if (newest !== null && newest !== row && row.enabled) return { kind: 'other', name: newest.name };
  if (row.bank_current === null || row.bank_as_of === null) return { kind: 'none' };
  const bankDay = row.bank_as_of.slice(0, 10);
  const register = bankDay < today && row.register_on_as_of !== null ? row.register_on_as_of : balance;
  if (register === null) return { kind: 'none' };
  return {
    kind: 'compare',
    label: row.bank_type === 'brokerage' ? 'broker says' : 'bank says',
    bank: row.bank_current,
    register,
    difference: register - row.bank_current,
  };
}
