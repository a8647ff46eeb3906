/**
 * The set-up cards of "Bank connections": the Plaid keys, the SimpleFIN Bridge's setup token, and
 * the broker's Flex query with its two ways of reaching older activity (one download of another
 * query, or a statement file).
 * Secrets typed here are cleared after a successful save and never read back: the status only
 * says whether they are stored.
 */
import { useState } from 'preact/hooks';
import { confirm, pickPath } from '../lib/dialogs';
import { betaHere, simplefinState, simplefinTold, type ConnectStatus } from './bankLogic';
import { ibkrOutcome, type SyncItemResult } from './cardsLogic';
import { useCardCommand } from './useCardCommand';

interface CardProps {
  status: ConnectStatus;
  /** A view-wide command runs: every control waits. */
  viewBusy: boolean;
  /** Whether the card's fields are open (the guide opens them too). */
  open: boolean;
  setOpen: (open: boolean) => void;
  /** After a change: read the status again. */
  changed: () => void;
  /** Puts a failure in the view's error line. */
  viewError: (text: string | null) => void;
}

/** "Bank downloads (Plaid)": the client id and secret of the user's own Plaid account. */
export function PlaidCard({ status, viewBusy, open, setOpen, changed }: CardProps) {
  const [clientId, setClientId] = useState('');
  const [secret, setSecret] = useState('');
  const cmd = useCardCommand();
  const idle = !viewBusy && cmd.busy === null;
  const save = async () => {
    const saved = await cmd.run('Checking with Plaid…', 'plaid_keys_save', { clientId, secret });
    if (saved === undefined) return;
    setClientId('');
    setSecret('');
    setOpen(false);
    changed();
  };
  const remove = async () => {
    const question =
      status.items.some((i) => i.source === 'plaid')
        ? 'The bank links stay, but nothing downloads until keys from the same Plaid account are entered again.'
        : 'Remove them from this computer?';
    if (!(await confirm(question, { title: 'Remove keys', kind: 'warning', okLabel: 'Remove', cancelLabel: 'Keep' }))) return;
    if ((await cmd.run('Removing…', 'plaid_keys_forget')) !== undefined) changed();
  };
  return (
    <div class="bank-service" data-card="plaid">
      <h3>Bank downloads (Plaid)</h3>
      <p class="muted">
        {status.plaid_keys ? 'keys stored on this computer' : 'not set up'}{' '}
        <button type="button" class="link" disabled={!idle} onClick={() => setOpen(!open)}>
          {open ? 'Close' : status.plaid_keys ? 'Change' : 'Set up'}
        </button>
        {status.plaid_keys && (
          <>
            {' '}
            <button type="button" class="link" disabled={!idle} onClick={() => void remove()}>
              Remove keys
            </button>
          </>
        )}
      </p>
      {open && (
        <div class="bank-fields">
          <label>
            Client id{' '}
            <input
              disabled={viewBusy}
              type="text"
              value={clientId}
              placeholder="24 letters and digits"
              onInput={(e) => setClientId((e.target as HTMLInputElement).value)}
            />
          </label>{' '}
          <label>
            Secret{' '}
            <input
              disabled={viewBusy}
              type="password"
              value={secret}
              placeholder="Production secret"
              onInput={(e) => setSecret((e.target as HTMLInputElement).value)}
            />
          </label>{' '}
          <button type="button" disabled={!idle || clientId.trim() === '' || secret.trim() === ''} onClick={() => void save()}>
            {cmd.busy === 'Checking with Plaid…' ? cmd.busy : 'Save'}
          </button>
        </div>
      )}
      {cmd.error && (
        <p class="error-line" role="alert">
          {cmd.error}
        </p>
      )}
    </div>
  );
}

/** "Bank downloads (SimpleFIN)": a setup token of the Bridge, claimed once for a connection. */
export function SimplefinCard({ status, viewBusy, changed }: Omit<CardProps, 'open' | 'setOpen' | 'viewError'>) {
  const [token, setToken] = useState('');
  // The accounts "Connect" answered and the status they were answered against: the outcome is
  // told once the status has been read again, as only that says whether this ledger uses it.
  const [told, setTold] = useState<{ accounts: number; before: ConnectStatus } | null>(null);
  const cmd = useCardCommand();
  const idle = !viewBusy && cmd.busy === null;
  const connect = async () => {
    setTold(null);
    const accounts = await cmd.run<number>('Connecting…', 'simplefin_connect', { setupToken: token });
    if (accounts === undefined) return;
    setToken('');
    setTold({ accounts: Number(accounts), before: status });
    changed();
  };
  const forget = async () => {
    const question = 'Forget the connection on this computer? Downloads already in the ledger stay.';
    if (!(await confirm(question, { title: 'Disconnect', kind: 'warning', okLabel: 'Disconnect', cancelLabel: 'Keep' }))) return;
    if ((await cmd.run('Disconnecting…', 'simplefin_forget')) === undefined) return;
    setTold(null);
    changed();
  };
  return (
    <div class="bank-service" data-card="simplefin">
      <h3>Bank downloads (SimpleFIN)</h3>
      <p class={betaHere(status) ? 'negative' : 'muted'} data-state>
        {simplefinState(status)}
      </p>
      <label>
        Setup token{' '}
        <input
          disabled={viewBusy}
          type="text"
          value={token}
          placeholder="One long line of letters and digits"
          onInput={(e) => setToken((e.target as HTMLInputElement).value)}
        />
      </label>{' '}
      <button type="button" disabled={!idle || token.trim() === ''} onClick={() => void connect()}>
        {cmd.busy === 'Connecting…' ? cmd.busy : 'Connect'}
      </button>
      {(status.simplefin || betaHere(status)) && (
        <>
          {' '}
          <button type="button" disabled={!idle} onClick={() => void forget()}>
            Disconnect
          </button>
        </>
      )}
      {told && status !== told.before && <p data-told>{simplefinTold(told.accounts, status)}</p>}
      {cmd.error && (
        <p class="error-line" role="alert">
          {cmd.error}
        </p>
      )}
    </div>
  );
}

/** "Interactive Brokers": the Flex query downloaded with Update, and older activity. */
export function IbkrCard({ status, viewBusy, changed, viewError }: Omit<CardProps, 'open' | 'setOpen'>) {
  const [queryId, setQueryId] = useState('');
  const [token, setToken] = useState('');
  const [olderId, setOlderId] = useState('');
  const [told, setTold] = useState<string | null>(null);
  // Failures of this card go to the view's error line.
  const cmd = useCardCommand(viewError);
  const idle = !viewBusy && cmd.busy === null;
  const run = cmd.run;
  const save = async (query: string, secret: string) => {
    if ((await run('Saving the IBKR query…', 'ibkr_save', { queryId: query, token: secret })) === undefined) return;
    setQueryId('');
    setToken('');
    changed();
  };
  const download = async () => {
    const id = olderId.trim();
    setTold(null);
    const answer = await run<SyncItemResult>(
      `Asking IBKR for query ${id}; a year of trades takes it about five minutes…`,
      'ibkr_backfill',
      { queryId: id },
    );
    if (answer === undefined) return;
    setTold(ibkrOutcome(answer, id));
    changed();
  };
  const fromFile = async () => {
    const path = await pickPath('open', { title: 'A Flex statement saved as XML', filterName: 'Flex statement', extensions: ['xml'] });
    if (!path) return;
    setTold(null);
    const answer = await run<SyncItemResult>('Reading the statement…', 'ibkr_import', { path });
    if (answer === undefined) return;
    setTold(ibkrOutcome(answer, null));
    changed();
  };
  return (
    <div class="bank-service" data-card="ibkr">
      <h3>Interactive Brokers</h3>
      <p class="muted">{status.ibkr ? 'Flex query stored · downloads with Update' : 'not set up'}</p>
      <div class="bank-fields">
        <label>
          Query id{' '}
          <input disabled={viewBusy} type="text" value={queryId} placeholder="e.g. 987654" onInput={(e) => setQueryId((e.target as HTMLInputElement).value)} />
        </label>{' '}
        <label>
          Token{' '}
          <input
            disabled={viewBusy}
            type="password"
            value={token}
            placeholder="Flex Web Service token"
            onInput={(e) => setToken((e.target as HTMLInputElement).value)}
          />
        </label>{' '}
        <button type="button" disabled={!idle || queryId.trim() === '' || token.trim() === ''} onClick={() => void save(queryId, token)}>
          Save
        </button>
        {status.ibkr && (
          <>
            {' '}
            <button type="button" disabled={!idle} onClick={() => void save('', '')}>
              Forget
            </button>
          </>
        )}
      </div>
      {status.ibkr && (
        <div class="bank-fields" data-older>
          <p class="muted">
            Older activity: an Activity Flex Query reaches back a year at most. For earlier years, make another query with
            its own period and download it once, or save a statement as XML and read it from the file.
          </p>
          <label>
            Query id{' '}
            <input
              disabled={viewBusy}
              type="text"
              value={olderId}
              aria-label="Query id to download once"
              placeholder="e.g. 987654"
              onInput={(e) => setOlderId((e.target as HTMLInputElement).value)}
            />
          </label>{' '}
          <button type="button" disabled={!idle || olderId.trim() === ''} onClick={() => void download()}>
            Download once
          </button>{' '}
          <button type="button" disabled={!idle} onClick={() => void fromFile()}>
            From a file…
          </button>
        </div>
      )}
      {cmd.busy && <p class="muted" aria-live="polite">{cmd.busy}</p>}
      {told && <p data-told>{told}</p>}
    </div>
  );
}
