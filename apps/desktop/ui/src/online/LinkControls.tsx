/**
 * The upkeep of each Plaid link in "Downloaded accounts" (sign in again, statements consent, more
 * accounts or products, older history) and the two ways to link a new one. Every sign-in runs
 * in the browser through `plaid_link`; the view waits meanwhile.
 */
import { useState } from 'preact/hooks';
import { confirm } from '../lib/dialogs';
import type { SyncItem } from './bankLogic';
import { backfillOutcome, historyStart, productsOf, type SyncItemResult } from './cardsLogic';

/** Runs a view-wide command: the view shows `label`, reads the status again after a success and
 *  resolves with the answer (undefined after a failure, whose text gets `prefix`). */
export type ViewRun = (label: string, command: string, args?: Record<string, unknown>, prefix?: string) => Promise<unknown>;

const SIGN_IN = 'Waiting for the browser… finish the bank sign-in there';
const PLAID = 'Plaid Link: ';

/** Sends `plaid_link`; the answer's message becomes the view's notice. */
function useLink(run: ViewRun, notice: (text: string) => void) {
  return async (args: { mode: 'new' | 'update'; label: string | null; products: string[]; pickAccounts: boolean }) => {
    const answer = (await run(SIGN_IN, 'plaid_link', args, PLAID)) as { message?: string } | undefined;
    if (answer && typeof answer.message === 'string') notice(answer.message);
  };
}

interface ItemProps {
  item: SyncItem;
  busy: boolean;
  run: ViewRun;
  notice: (text: string) => void;
}

/** The buttons of one linked Plaid item, and its "pull history…" row when open. */
export function LinkButtons({ item, busy, run, notice }: ItemProps) {
  const [history, setHistory] = useState<string | null>(null);
  const [told, setTold] = useState<string | null>(null);
  const link = useLink(run, notice);
  const label = item.item_label;
  const products = productsOf(item.products);
  const update = (list: string[], pickAccounts = false) => () => void link({ mode: 'update', label, products: list, pickAccounts });
  const pull = async (from: string) => {
    setTold(null);
    const answer = (await run(`Asking ${label} for activity since ${from}…`, 'connect_backfill', { label, from })) as
      | SyncItemResult
      | undefined;
    if (answer !== undefined) {
      setTold(backfillOutcome(label, answer));
      setHistory(null);
    }
  };
  return (
    <span class="link-buttons" data-link-buttons={label}>
      <button type="button" class="link" disabled={busy} onClick={update([])}>
        re-link
      </button>{' '}
      <button type="button" class="link" disabled={busy} onClick={update(['statements'])}>
        statements consent
      </button>{' '}
      <button type="button" class="link" disabled={busy} onClick={update([], true)}>
        add accounts
      </button>
      {!products.includes('investments') && (
        <>
          {' '}
          <button type="button" class="link" disabled={busy} onClick={update(['investments'])}>
            add investments
          </button>
        </>
      )}
      {!products.includes('transactions') && (
        <>
          {' '}
          <button type="button" class="link" disabled={busy} onClick={update(['transactions'])}>
            add bank accounts
          </button>
        </>
      )}{' '}
      <button
        type="button"
        class="link"
        disabled={busy}
        onClick={() => setHistory(history === null ? historyStart(new Date()) : null)}
      >
        pull history…
      </button>
      {history !== null && (
        <>
          {' '}
          <input
            disabled={busy}
            type="date"
            aria-label={`History of ${label} from`}
            value={history}
            onInput={(e) => setHistory((e.target as HTMLInputElement).value)}
          />{' '}
          <button type="button" disabled={busy || history === ''} onClick={() => void pull(history)}>
            Go
          </button>
        </>
      )}
      {told && <span data-told> {told}</span>}
    </span>
  );
}

/** "+ link a new bank…" and "+ link a brokerage…". */
export function NewLinkButtons({ busy, run, notice }: { busy: boolean; run: ViewRun; notice: (text: string) => void }) {
  const link = useLink(run, notice);
  const newBank = async () => {
    const go = await confirm(
      "Linking a new bank uses one of your Plaid plan's Items: the free plan has ten, and an Item cannot be given back. For a bank already linked, use re-link or statements consent instead.",
      { title: 'Link a new bank', kind: 'warning', okLabel: 'Open Plaid', cancelLabel: 'Cancel' },
    );
    if (go) await link({ mode: 'new', label: null, products: ['transactions'], pickAccounts: false });
  };
  return (
    <p class="new-links">
      <button type="button" class="link" disabled={busy} onClick={() => void newBank()}>
        + link a new bank…
      </button>{' '}
      <button
        type="button"
        class="link"
        disabled={busy}
        onClick={() => void link({ mode: 'new', label: null, products: ['investments'], pickAccounts: false })}
      >
        + link a brokerage…
      </button>
    </p>
  );
}
