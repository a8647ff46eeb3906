import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { groupNumber } from '../lib/format';
import { announceLedgerChanged } from '../lib/ledgerEvents';

/** The result of `text_fixes_check` and `text_fixes_apply`. */
interface TextFixReport {
  total: number;
  to_apply: number;
  reconciled: number;
  already: number;
  changed: number;
  missing: number;
  payees_removed: number;
  backup: string | null;
}

interface Props {
  /** The text fix file the user chose. */
  path: string;
  /** Closes the dialog. */
  close: () => void;
}

/**
 * The text fixes dialog: checks the chosen file against the ledger at once, shows what an apply
 * would change, and applies it on request.
 */
export function TextFixDialog({ path, close }: Props) {
  const [report, setReport] = useState<TextFixReport | null>(null);
  const [done, setDone] = useState<TextFixReport | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [applying, setApplying] = useState(false);

  useEffect(() => {
    let live = true;
    invoke<TextFixReport>('text_fixes_check', { path })
      .then((r) => live && setReport(r))
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [path]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !applying) close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [applying, close]);

  const apply = async () => {
    setApplying(true);
    setError(null);
    try {
      setDone(await invoke<TextFixReport>('text_fixes_apply', { path }));
      announceLedgerChanged();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setApplying(false);
    }
  };

  const name = path.split(/[\\/]/).pop() || path;
  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && !applying && close()}>
      <div class="dialog" role="dialog" aria-modal="true" aria-label="Text fixes">
        <h2>Text fixes</h2>
        <p title={path}>{name}</p>
        {!report && !error && <p class="muted">Checking against the ledger…</p>}
        {report && !done && <ReportLines report={report} />}
        {done && (
          <p class="dialog-text">
            Done: {groupNumber(done.to_apply)} changes made
            {done.payees_removed > 0 && `, ${groupNumber(done.payees_removed)} unused payee names removed`}.
            {done.backup && `\nBackup: ${done.backup}`}
          </p>
        )}
        {error && <p class="error-line">{error}</p>}
        <div class="dialog-buttons">
          <button type="button" disabled={applying} onClick={close}>{done ? 'Close' : 'Cancel'}</button>
          {!done && (
            <button type="button" disabled={applying || !report || report.to_apply === 0} onClick={apply}>
              {applying ? 'Applying…' : 'Apply'}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function ReportLines({ report: r }: { report: TextFixReport }) {
  return (
    <>
      <p>
        <b>{groupNumber(r.to_apply)}</b> of {groupNumber(r.total)} changes will be made
        {r.reconciled > 0 && `, ${groupNumber(r.reconciled)} of them in reconciled transactions`}.
      </p>
      {r.already > 0 && <p>{groupNumber(r.already)} already done</p>}
      {r.changed > 0 && <p>{groupNumber(r.changed)} skipped: the text was edited since the file was made</p>}
      {r.missing > 0 && <p>{groupNumber(r.missing)} skipped: transaction not found</p>}
      <p class="muted">
        Only payee names and memos change. Amounts, categories, dates and reconcile marks stay. A backup is written first.
      </p>
    </>
  );
}
