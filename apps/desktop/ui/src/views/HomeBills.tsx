/** The Bills tile placed on the home screen, fed from the frame's accounts and ledger status. */
import { BillsTile } from '../bills/BillsTile';
import { useHomeDigits } from '../lib/useHomeDigits';
import type { ScreenContext } from './context';

export function HomeBills({ ctx }: { ctx: ScreenContext }) {
  const status = ctx.ledger.status;
  const digits = useHomeDigits(status?.home_currency ?? null);
  if (!status || digits === null) return null;
  return (
    <BillsTile
      accounts={ctx.ledger.accounts}
      home={{ code: status.home_currency, symbol: status.home_symbol, digits }}
      open={() => ctx.chooseView('scheduled')}
    />
  );
}
