/**
 * The Home view's "To act on" tiles of the bank's figures: one per open account whose bank or
 * broker disagrees with the register (its verdict, as the sidebar's red dot shows it). A tile
 * opens the account's downloads in Online, where what the bank sent waits.
 */
import './home.css';
import { formatAmount } from '../frame/text';
import { verdictText } from '../views/attention';
import type { ScreenContext } from '../views/context';

export function HomeBankTiles({ ctx }: { ctx: ScreenContext }) {
  const { verdicts } = ctx.ledger.review;
  const accounts = ctx.ledger.accounts.filter((a) => !a.closed && verdicts[a.id] && !verdicts[a.id].agrees);
  return (
    <>
      {accounts.map((a) => (
        <div
          key={a.id}
          class="card act-tile bank-tile"
          role="button"
          tabIndex={0}
          aria-label={`To act on: ${a.name}`}
          data-account-id={a.id}
          onClick={() => ctx.openOnline(a.id)}
          onKeyDown={(e) => e.key === 'Enter' && ctx.openOnline(a.id)}
        >
          <p class="act-tile-kind">To act on</p>
          <h3>{a.name}</h3>
          <p>{verdictText(verdicts[a.id], (n) => formatAmount(n, a.minor_units, ctx.cents, a.symbol))}</p>
        </div>
      ))}
    </>
  );
}
