/**
 * In the statements section: for each Plaid link whose statements stopped arriving, the link
 * that asks the bank's consent for statements again (a sign-in in the browser).
 */
import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import type { ConnectStatus } from './bankLogic';
import { stoppedStatementLabels, type FiledStatement } from './cardsLogic';

interface StatementsConsentProps {
  /** The statements as the section lists them. */
  statements: readonly FiledStatement[];
  /** Changes with every refresh of the view. */
  refreshKey: number;
  notice: (text: string | null) => void;
  /** After a sign-in: read the view again. */
  changed: () => void;
}

export function StatementsConsent({ statements, refreshKey, notice, changed }: StatementsConsentProps) {
  const [status, setStatus] = useState<ConnectStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    // Without the status there is nothing to offer; its failure shows in "Bank connections".
    invoke<ConnectStatus>('connect_status')
      .then((s) => live && setStatus(s))
      .catch(() => live && setStatus(null));
    return () => {
      live = false;
    };
  }, [refreshKey]);
  if (status === null || status.demo || status.links_elsewhere) return null;
  const labels = stoppedStatementLabels(status.links, statements, new Date());
  if (labels.length === 0) return null;
  const consent = async (label: string) => {
    setBusy(true);
    setError(null);
    notice('Waiting for the browser… finish the bank sign-in there');
    try {
      const answer = await invoke<{ message?: string }>('plaid_link', { mode: 'update', label, products: ['statements'], pickAccounts: false });
      notice(typeof answer?.message === 'string' ? answer.message : null);
      changed();
    } catch (e) {
      notice(null);
      setError(`Plaid Link: ${errorText(e)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <p class="statements-consent" data-consent>
      {labels.map((label) => (
        <button key={label} type="button" class="link" disabled={busy} onClick={() => void consent(label)}>
          statements consent for {label}
        </button>
      ))}
      {error && (
        <span class="negative" role="alert">
          {' '}
          {error}
        </span>
      )}
    </p>
  );
}
