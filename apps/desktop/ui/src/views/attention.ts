/** The attention markers of the account list: statements waiting and bank disagreements. */
import type { AccountRow, BankVerdict, ReviewFigures } from '../frame/types';
import { formatAmount, monthName, shortDate } from '../frame/text';

/** Why an account needs looking at. */
export interface Attention {
  /** Statement periods waiting for reconciliation ("YYYY-MM"); empty when none. */
  periods: string[];
  /** The bank's verdict when it does not agree with the register. */
  verdict: BankVerdict | null;
}

/** The attention entries of the open accounts that have one. */
export function attentionByAccount(accounts: AccountRow[], review: ReviewFigures): Record<string, Attention> {
  const out: Record<string, Attention> = {};
  for (const account of accounts) {
    if (account.closed) continue;
    const periods = review.reconcilePeriods[account.id] ?? [];
    const verdict = review.verdicts[account.id];
    const disagrees = verdict && !verdict.agrees ? verdict : null;
    if (periods.length > 0 || disagrees) out[account.id] = { periods, verdict: disagrees };
  }
  return out;
}

/** The tooltip text of an attention entry, one line per reason. */
export function attentionText(account: AccountRow, attention: Attention, cents: boolean): string {
  const lines: string[] = [];
  const { periods, verdict } = attention;
  if (periods.length > 0) {
    const waiting =
      periods.length === 1
        ? `${monthName(periods[0])} statement`
        : `${periods.length} statements (${monthName(periods[0])} to ${monthName(periods[periods.length - 1])})`;
    const through = account.reconciled_through
      ? `reconciled through ${shortDate(account.reconciled_through)}`
      : 'never reconciled';
    lines.push(`${waiting}, ${through}`);
  }
  if (verdict) lines.push(verdictText(verdict, (n) => formatAmount(n, account.minor_units, cents, account.symbol)));
  return lines.join('\n');
}

/** What the bank's figure is called, by the verdict's measure. */
export function verdictLabel(measure: string): string {
  if (measure === 'cash') return "Broker's cash";
  return measure === 'total' ? 'Broker says' : 'Bank says';
}

/** "Bank says $100.00, here $90.00: $10.00 off": a verdict in words, amounts by `amount`. */
export function verdictText(verdict: BankVerdict, amount: (minor: number) => string): string {
  const here = verdict.measure === 'cash' ? 'cash here' : 'here';
  return `${verdictLabel(verdict.measure)} ${amount(verdict.bank)}, ${here} ${amount(verdict.ours)}: ${amount(Math.abs(verdict.gap))} off`;
}
