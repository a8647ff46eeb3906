/** The Budget view inside the frame: the home currency's symbol and digits, and the register jump. */
import { useHomeDigits } from '../lib/useHomeDigits';
import type { ScreenContext } from '../views/context';
import { BudgetView } from './BudgetView';

export function BudgetScreen({ ctx }: { ctx: ScreenContext }) {
  const home = ctx.ledger.status?.home_currency ?? null;
  const digits = useHomeDigits(home);
  if (digits === null) return <section class="budget-view" aria-label="Budget" />;
  return (
    <BudgetView
      key={`${home}|${ctx.refreshKey}`}
      symbol={ctx.ledger.status?.home_symbol || '$'}
      digits={digits}
      today={new Date()}
      openTransaction={ctx.jump}
    />
  );
}
