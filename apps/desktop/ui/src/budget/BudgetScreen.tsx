/** The Budget view inside the frame: the home currency's symbol and digits, and the register jump. */
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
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

/**
 * The home currency's minor digits from the `currencies` list; null until it answers, 2 when the
 * list fails or lacks the code. The first render sees null.
 */
export function useHomeDigits(home: string | null): number | null {
  const [digits, setDigits] = useState<number | null>(null);
  useEffect(() => {
    if (home === null) return;
    let live = true;
    invoke<{ code: string; minor_units: number }[]>('currencies')
      .then((list) => live && setDigits(list.find((c) => c.code === home)?.minor_units ?? 2))
      .catch(() => live && setDigits(2));
    return () => {
      live = false;
    };
  }, [home]);
  return digits;
}
