/**
 * The figures in the register's header, each a labelled chip with a title: the balances, the
 * reconciled date, a card's limit and what is still available, and the worth in the home currency.
 */
import { formatAmount } from '../frame/text';
import { useHomeDigits } from '../lib/useHomeDigits';
import { showDateText } from './logic';
import type { RegisterAccount } from './RegisterView';
import type { Chip } from '../online/logic';

/** The header's figures. */
export function Chips({ account, home, bank }: { account: RegisterAccount; home: string; bank?: Chip | null }) {
  const d = account.minor_units;
  const money = (v: number) => formatAmount(v, d);
  const foreign = account.currency !== home;
  // The worth at home is in the home currency's minor units: its digits, not the account's.
  const homeDigits = useHomeDigits(foreign ? home : null);
  const cleared = account.cleared_balance ?? 0;
  const reconciledTotal = account.reconciled_balance ?? 0;
  const chips: Chip[] = [
    { label: 'Ending balance', value: money(account.balance), title: 'The balance after every entry in this register' },
    ...(bank ? [bank] : []),
    { label: 'Cleared', value: money(cleared), title: 'Entries marked cleared or reconciled' },
    { label: 'Uncleared', value: money(account.balance - cleared), title: 'Entries not yet cleared: Ending balance less Cleared' },
  ];
  if (account.reconciled_through) {
    chips.push({
      label: 'Reconciled to',
      value: showDateText(account.reconciled_through),
      title: `Everything on or before ${showDateText(account.reconciled_through)} is reconciled against a statement · reconciled entries total ${money(reconciledTotal)}`,
    });
  } else {
    chips.push({
      label: 'Reconciled to',
      value: 'never',
      tone: 'bad',
      title:
        reconciledTotal !== 0
          ? 'Some entries carry a reconciled mark from the other side of a transfer, but this account was never reconciled against a statement'
          : 'This account was never reconciled against a statement',
    });
  }
  if (account.kind === 'credit' && account.credit_limit) {
    const available = account.credit_limit + account.balance;
    chips.push({ label: 'Limit', value: money(account.credit_limit), title: "The card's credit limit" });
    chips.push({
      label: 'Available',
      value: money(available),
      title: 'What can still be charged: the limit less what is owed',
      tone: available < 0 || available < account.credit_limit / 10 ? 'bad' : undefined,
    });
  }
  if (foreign && homeDigits !== null) {
    chips.push({
      label: `In ${home}`,
      value: formatAmount(account.home_balance, homeDigits),
      title: `What this account is worth in ${home}, at the latest exchange rate on file`,
    });
  }
  return (
    <div class="chips">
      {chips.map((c) => (
        <span class={`chip${c.tone ? ` ${c.tone}` : ''}`} title={c.title} data-chip={c.label.split(' · ')[0]}>
          <span class="chip-label">{c.label}</span>
          <span class="chip-value">{c.value}</span>
        </span>
      ))}
    </div>
  );
}
