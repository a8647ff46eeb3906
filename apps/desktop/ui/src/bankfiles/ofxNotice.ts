/**
 * What the page says after an OFX or QFX import: one part per account that took the file's
 * transactions; and for the accounts that feed no register yet, their line in the pick panel
 * and the registers it offers.
 */
import { shortDate } from '../frame/text';

/** One statement of the file as `ofx_import` answers it. */
export interface OfxAccountResult {
  source_account_id: string;
  institution: string;
  mask: string;
  kind: string;
  currency: string;
  account_id: string | null;
  account_name: string | null;
  start: string | null;
  end: string | null;
  transactions: number;
  added: number;
  cleared: number;
  already: number;
  removed: number;
}

/**
 * The notice for the accounts that took the file: "Checking: 3 to review, 1 already here · …".
 * The accounts without a register are left to the pick panel.
 */
export function ofxNotice(accounts: OfxAccountResult[]): string {
  if (accounts.length === 0) return 'No accounts in that file';
  const placed = accounts.filter((a) => a.account_id !== null);
  const parts = placed.map((a) => {
    const counts = [
      a.added ? `${a.added} to review` : '',
      a.cleared ? `${a.cleared} matched and cleared` : '',
      a.already ? `${a.already} already here` : '',
      a.removed ? `${a.removed} withdrawn by the bank` : '',
    ].filter((p) => p !== '');
    return `${a.account_name ?? ''}: ${counts.length ? counts.join(', ') : 'no transactions in the file'}`;
  });
  return parts.join(' · ');
}

/** "Wells Fargo ····1234 · checking": the bank's name for an account of the file. */
export function accountLabel(a: OfxAccountResult): string {
  return `${a.institution}${a.mask ? ` ····${a.mask}` : ''} · ${a.kind}`;
}

/** The accounts of the file that feed no register yet. */
export function unplacedAccounts(accounts: OfxAccountResult[]): OfxAccountResult[] {
  return accounts.filter((a) => a.account_id === null);
}

/** A pick panel row: "Wells Fargo ····1234 · checking · 12 transactions, 1/1/24 to 1/31/24". */
export function pickRowText(a: OfxAccountResult): string {
  const n = a.transactions;
  const span = a.start && a.end ? `, ${shortDate(a.start.slice(0, 10))} to ${shortDate(a.end.slice(0, 10))}` : '';
  return `${accountLabel(a)} · ${n} transaction${n === 1 ? '' : 's'}${span}`;
}

/** What the pick panel needs of a ledger account. */
export interface RegisterChoice {
  id: string;
  name: string;
  closed: boolean;
  group: string | null;
  group_order: number | null;
}

/** The registers in the groups of the account list, by name; closed ones in a group of their own. */
export function registerGroups(accounts: readonly RegisterChoice[]): { title: string; accounts: RegisterChoice[] }[] {
  const groups = new Map<string, { title: string; order: number; accounts: RegisterChoice[] }>();
  for (const a of accounts) {
    const title = a.closed ? 'Closed' : a.group ?? 'Other';
    const order = a.closed ? Number.MAX_SAFE_INTEGER : a.group_order ?? 99;
    let group = groups.get(title);
    if (!group) {
      group = { title, order, accounts: [] };
      groups.set(title, group);
    }
    group.accounts.push(a);
  }
  return [...groups.values()]
    .sort((x, y) => x.order - y.order)
    .map((g) => ({ title: g.title, accounts: [...g.accounts].sort((x, y) => x.name.localeCompare(y.name)) }));
}
