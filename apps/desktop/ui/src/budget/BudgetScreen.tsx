/**
 * The Budget view inside the frame: the home currency's symbol and digits, the register jump, and
 * the frame's refresh counter, on which the view reloads its figures in place (never rebuilt, so
 * it keeps its month, year and mode, and a field being typed in is not left by a reload).
 */
import { useHomeDigits } from '../lib/useHomeDigits';
import type { ScreenContext } from '../views/context';
import { BudgetView } from './BudgetView';

export function BudgetScreen({ ctx }: { ctx: ScreenContext }) {
  const home = ctx.ledger.status?.home_currency ?? null;
  const digits = useHomeDigits(home);
  if (digits === null) return <section class="budget-view" aria-label="Budget" />;
  return (
    <BudgetView
      key={home ?? ''}
      reloadKey={ctx.refreshKey}
      symbol={ctx.ledger.status?.home_symbol || '$'}
      digits={digits}
      today={new Date()}
      openTransaction={ctx.jump}
    />
  );
}
