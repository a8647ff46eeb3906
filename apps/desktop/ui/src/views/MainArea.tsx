/** Picks the screen of the main area from the view, the selection and the ledger status. */
import type { ScreenContext } from './context';
import { accountScreens, isEmptyLedger, viewEntry } from './viewTable';
import { Welcome } from '../welcome/Welcome';

interface MainAreaProps {
  /** The current view's name. */
  view: string;
  ctx: ScreenContext;
}

export function MainArea({ view, ctx }: MainAreaProps) {
  const entry = viewEntry(view);
  if (entry?.screen) return entry.screen(ctx);
  if (view === 'accounts' && ctx.account === '*all*') return accountScreens.all(ctx);
  if (view === 'reports') return accountScreens.reports(ctx);

  const { status, accounts } = ctx.ledger;
  const account = accounts.find((a) => a.id === ctx.account);
  if (account) {
    const investing = account.kind === 'brokerage' || account.kind === 'retirement';
    return investing ? accountScreens.invest(ctx, account) : accountScreens.register(ctx, account);
  }
  if (isEmptyLedger(ctx)) return <Welcome ctx={ctx} />;
  if (status && accounts.length === 0) {
    return (
      <div class="placeholder">
        <button type="button" class="primary" onClick={() => ctx.importQif()}>
          Import a QIF file
        </button>
      </div>
    );
  }
  return (
    <div class="placeholder">
      <p class="muted">{status ? 'Choose an account on the left.' : 'Opening ledger…'}</p>
    </div>
  );
}
