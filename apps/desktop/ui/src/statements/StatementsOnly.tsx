/**
 * The online view narrowed to the statements card: what a register's "Statements ▾" menu opens,
 * for one account or for all of them, with the way back to the whole view.
 */
import type { ScreenContext } from '../views/context';
import { StatementsCard } from './StatementsCard';

interface StatementsOnlyProps {
  ctx: ScreenContext;
}

export function StatementsOnly({ ctx }: StatementsOnlyProps) {
  const focused = ctx.onlineAccount;
  const name = focused ? ctx.ledger.accounts.find((a) => a.id === focused)?.name ?? null : null;
  return (
    <section class="statements-only" aria-label="Statements only">
      <div class="screen-head">
        <h1>{name ? `Statements for ${name}` : 'Statements'}</h1>
      </div>
      <p class="muted online-subtitle">The bank's monthly PDFs, for reconciling</p>
      <div class="online-only statements-only-bar">
        Statements only{' '}
        <button type="button" class="link" onClick={ctx.showAllOnline}>
          Show everything on Online
        </button>
      </div>
      <StatementsCard ctx={ctx} />
    </section>
  );
}
