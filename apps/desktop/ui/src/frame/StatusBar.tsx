/** The status bar: the status text (the notice, else the ledger path) and the transaction count. */
import type { LedgerInfo } from './types';
import { grouped } from './text';

interface StatusBarProps {
  status: LedgerInfo | null;
  notice: string | null;
}

export function StatusBar({ status, notice }: StatusBarProps) {
  return (
    <footer class="status-bar">
      <span class="status-text" aria-live="polite" title={notice ?? status?.path ?? ''}>
        {notice ?? status?.path ?? ''}
      </span>
      {status && <span class="status-count">{grouped(status.transactions)} transactions</span>}
    </footer>
  );
}
