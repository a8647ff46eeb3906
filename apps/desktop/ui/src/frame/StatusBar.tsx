/**
 * The status bar: the "Update now" button, the status text (while an update runs its progress
 * items, else the notice, else the ledger path) and the transaction count.
 */
import type { LedgerInfo } from './types';
import { grouped } from './text';
import type { ProgressItem } from '../market/logic';

interface StatusBarProps {
  status: LedgerInfo | null;
  notice: string | null;
  /** The parts of a running update; null when none runs. */
  progress?: ProgressItem[] | null;
  updating?: boolean;
  /** The busy text of a screen's command that "Update now" waits for; it replaces the caption. */
  busy?: string | null;
  tooltip?: string;
  onUpdate?: () => void;
}

export function StatusBar({ status, notice, progress = null, updating = false, busy = null, tooltip, onUpdate }: StatusBarProps) {
  const plain = notice ?? status?.path ?? '';
  return (
    <footer class="status-bar">
      {onUpdate && (
        <button
          type="button"
          class="update-now"
          aria-label={busy ?? 'Update now'}
          title={tooltip}
          disabled={updating || busy !== null}
          onClick={onUpdate}
        >
          {busy ?? 'Update now'}
        </button>
      )}
      <span class="status-text" aria-live="polite" title={progress ? undefined : plain}>
        {progress
          ? progress.map((item, i) => (
              <span key={item.key} class="progress-item" data-key={item.key}>
                {i > 0 && ' · '}
                {item.text ?? (
                  <>
                    {item.label}
                    <span class="working-dots" role="img" aria-label="working">
                      <span>.</span>
                      <span>.</span>
                      <span>.</span>
                    </span>
                  </>
                )}
              </span>
            ))
          : plain}
      </span>
      {status && <span class="status-count">{grouped(status.transactions)} transactions</span>}
    </footer>
  );
}
