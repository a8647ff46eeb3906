/**
 * The broker's figure in the head of an investment account's register, beside its name, as the
 * bank register shows "Bank says": from the frame's bank balances and verdicts, nothing asked.
 */
import './online.css';
import type { AccountRow } from '../frame/types';
import { formatAmount } from '../frame/text';
import type { ScreenContext } from '../views/context';
import { brokerChip, type BankFigures } from './logic';

export function BrokerFigure({ ctx, account }: { ctx: ScreenContext; account: AccountRow }) {
  const { bankBalances, verdicts } = ctx.ledger.review;
  const chip = brokerChip(bankBalances[account.id] as BankFigures | undefined, verdicts[account.id], (v) =>
    formatAmount(v, account.minor_units),
  );
  if (chip === null) return null;
  return (
    <span class={`chip broker-figure${chip.tone ? ` ${chip.tone}` : ''}`} title={chip.title} data-chip={chip.label}>
      <span class="chip-label">{chip.label}</span>
      <span class="chip-value">{chip.value}</span>
    </span>
  );
}
