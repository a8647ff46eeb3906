/**
 * The screen that replaces the page while the ledger cannot be used: another computer holds it
 * ("in_use"), or the sync service has not delivered the newest copy yet ("syncing").
 */
import { useState } from 'preact/hooks';
import type { LedgerInfo } from './types';
import { shortenPath } from './text';

interface BlockedScreenProps {
  status: LedgerInfo;
  /** The frame's error text, shown under the buttons. */
  error: string | null;
  openAnother: () => void;
  /** Takes the ledger over; resolves when done (failures land in `error`). */
  takeOver: () => Promise<void>;
  /** Tries again; resolves when done. */
  retry: () => Promise<void>;
}

export function BlockedScreen({ status, error, openAnother, takeOver, retry }: BlockedScreenProps) {
  const [warning, setWarning] = useState(false);
  const [running, setRunning] = useState<'take' | 'retry' | null>(null);
  const syncing = status.blocked_kind === 'syncing';

  const runWith = (which: 'take' | 'retry', action: () => Promise<void>) => async () => {
    setRunning(which);
    try {
      await action();
    } finally {
      setRunning(null);
    }
  };

  return (
    <main class="blocked" aria-labelledby="blocked-title">
      <div class="blocked-card">
        <h1 id="blocked-title">{syncing ? 'Waiting for the sync service' : 'Ledger in use'}</h1>
        <p class="blocked-text">{status.blocked}</p>
        <p class="path" title={status.path}>
          {shortenPath(status.path)}
        </p>
        {warning ? (
          <div class="warning-panel" role="region" aria-label="Warning">
            {syncing ? (
              <p>
                <strong>
                  Open this copy only if you know it is the one to keep (for example, you put a backup in its place).
                </strong>{' '}
                Changes made to an older copy leave the sync service (Dropbox, OneDrive, iCloud Drive) with two versions,
                and the work in one of them is lost.
              </p>
            ) : (
              <p>
                <strong>Take it over only if Tessary is closed on the other computer, or it crashed there.</strong> Two
                computers writing the same ledger through a sync service can damage it. The other computer will be told
                it no longer has the ledger.
              </p>
            )}
            <div class="button-row">
              <button type="button" disabled={running !== null} onClick={() => setWarning(false)}>
                Cancel
              </button>
              <button type="button" class="danger" disabled={running !== null} onClick={runWith('take', takeOver)}>
                {running === 'take' ? 'Opening…' : syncing ? 'Open anyway' : 'Take over'}
              </button>
            </div>
          </div>
        ) : (
          <div class="button-row">
            <button type="button" disabled={running !== null} onClick={openAnother}>
              Open another ledger…
            </button>
            <button type="button" disabled={running !== null} onClick={() => setWarning(true)}>
              {syncing ? 'Open anyway…' : 'Take it over here…'}
            </button>
            <button type="button" class="primary" disabled={running !== null} onClick={runWith('retry', retry)}>
              {running === 'retry' ? 'Looking…' : 'Try again'}
            </button>
          </div>
        )}
        {error && (
          <p class="blocked-error" role="alert">
            {error}
          </p>
        )}
        {!warning && (
          <p class="muted hint">
            {syncing
              ? 'Your sync service (Dropbox, OneDrive, iCloud Drive) shows the folder as up to date once the newer ledger has arrived; then press Try again.'
              : 'Once Tessary is closed on the other computer, press Try again.'}
          </p>
        )}
      </div>
    </main>
  );
}
