/**
 * What the page says after an OFX or QFX import: one part per account that took the file's
 * transactions, and the accounts that feed no register yet.
 */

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

/** The notice for the accounts that took the file: "Checking: 3 to review, 1 already here · …". */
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
  const unplaced = accounts.filter((a) => a.account_id === null).map(accountLabel);
  if (unplaced.length) parts.push(`${unplaced.join(', ')}: not linked to a register yet`);
  return parts.join(' · ');
}

/** "Wells Fargo ····1234 · checking": the bank's name for an account of the file. */
export function accountLabel(a: OfxAccountResult): string {
  return `${a.institution}${a.mask ? ` ····${a.mask}` : ''} · ${a.kind}`;
}
