/**
 * The security panel of the investment account screen: the security picked in the register or
 * the holdings, shown as its price chart with the account's fills marked and its Edit row.
 */
import { SecurityChart } from '../market/SecurityChart';

interface Props {
  security: { id: string; name: string };
  accountId: string;
  /** A past holding: the chart shows the months around its trades. */
  closed?: boolean;
  onClose: () => void;
  /** A rename or merge happened: the panel now shows `next`. */
  onChanged: (next: { id: string; name: string }) => void;
}

export function SecurityPanel({ security, accountId, closed, onClose, onChanged }: Props) {
  return (
    <SecurityChart
      securityId={security.id}
      accountId={accountId}
      closed={closed}
      onClose={onClose}
      onChanged={(next) => next && onChanged({ id: next.id, name: next.name })}
    />
  );
}
