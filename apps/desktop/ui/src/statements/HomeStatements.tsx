/** The home view's statement tiles: one per open account with statement months to reconcile. */
import type { ScreenContext } from '../views/context';
import { reconcileTileText } from './logic';

interface HomeStatementsProps {
  ctx: ScreenContext;
}

export function HomeStatements({ ctx }: HomeStatementsProps) {
  const periods = ctx.ledger.review.reconcilePeriods;
  const accounts = ctx.ledger.accounts.filter((a) => !a.closed && (periods[a.id] ?? []).length > 0);
  if (accounts.length === 0) return null;
  const year = new Date().getFullYear();
  return (
    <>
      {accounts.map((a) => (
        <div
          key={a.id}
          class="card statements-tile"
          role="button"
          tabIndex={0}
          aria-label={`Statements of ${a.name}`}
          onClick={() => ctx.openOnline(a.id)}
          onKeyDown={(e) => e.key === 'Enter' && ctx.openOnline(a.id)}
        >
          <h3>{a.name}</h3>
          <p>{reconcileTileText(periods[a.id], year)}</p>
        </div>
      ))}
    </>
  );
}
