/**
 * The banners at the top of the main area, in their order: the QIF account question, the
 * file-type notice (Windows only), the lock-lost warning, the close that did not reach the synced
 * folder, the conflicted copies, the error.
 */
import { useState } from 'preact/hooks';
import type { AccountRow, LedgerInfo } from './types';
import { plural } from './text';

/** A QIF file that names no account, waiting for the user to pick its register. */
export interface QifQuestion {
  path: string;
  name: string;
  transactions: number;
}

interface BannersProps {
  status: LedgerInfo | null;
  accounts: AccountRow[];
  error: string | null;
  clearError: () => void;
  qif: QifQuestion | null;
  /** Imports the QIF file into the named account, or drops the question (null). */
  answerQif: (accountName: string | null) => void;
  fileAssocSeen: boolean;
  dismissFileAssoc: () => void;
  conflictsDismissed: boolean;
  dismissConflicts: () => void;
}

export function Banners(props: BannersProps) {
  const { status, error } = props;
  // The close problem stays with the status until the next switch; hiding it is per text.
  const [hiddenCloseProblem, setHiddenCloseProblem] = useState<string | null>(null);
  const closeProblem = status?.close_problem ?? null;
  const conflicts = status?.conflicts ?? [];
  const showFileAssoc =
    navigator.userAgent.includes('Windows') && !props.fileAssocSeen && status !== null && !status.blocked;
  return (
    <div class="banners">
      {props.qif && <QifCard key={props.qif.path} question={props.qif} accounts={props.accounts} answer={props.answerQif} />}
      {showFileAssoc && (
        <div class="banner banner-info">
          <span>
            Tessary now opens .qif, .qfx and .ofx files: a double-click brings the file into the review queue. To give
            them back to Quicken, right-click a file, Open with, Quicken, and tick Always.
          </span>
          <button type="button" class="link" title="Hide this for good" onClick={props.dismissFileAssoc}>
            Got it
          </button>
        </div>
      )}
      {status?.lock_lost && (
        <div class="banner banner-danger" role="alert">
          Another computer has taken this ledger over. Changes made here from now on can overwrite its work: close
          Tessary on this computer.
        </div>
      )}
      {closeProblem !== null && closeProblem !== hiddenCloseProblem && (
        <div class="banner banner-danger close-problem" role="alert">
          <span>
            <strong>The ledger closed here did not reach the synced folder.</strong> {closeProblem}
          </span>
          <button type="button" class="link" onClick={() => setHiddenCloseProblem(closeProblem)}>
            Dismiss
          </button>
        </div>
      )}
      {conflicts.length > 0 && !props.conflictsDismissed && (
        <div class="banner banner-warning" title={conflicts.join('\n')}>
          <span>
            The sync service left {conflicts.length === 1 ? 'a conflicted copy' : `${conflicts.length} conflicted copies`}{' '}
            beside the ledger ({conflicts.join(', ')}): two computers changed it at once. Compare before deleting; the
            ledger opened here is the one it kept.
          </span>
          <button type="button" class="link" onClick={props.dismissConflicts}>
            Dismiss
          </button>
        </div>
      )}
      {error && (
        <div class="banner banner-error" role="alert">
          <button type="button" class="banner-dismiss" title="Click to hide" onClick={props.clearError}>
            <span aria-hidden="true" class="banner-icon">
              !
            </span>
            <span class="banner-text">{error}</span>
          </button>
        </div>
      )}
    </div>
  );
}

interface QifCardProps {
  question: QifQuestion;
  accounts: AccountRow[];
  answer: (accountName: string | null) => void;
}

/** The selector's value of the new register, which no account name can be (names are trimmed). */
const NEW_REGISTER = ' new';

function QifCard({ question, accounts, answer }: QifCardProps) {
  const [picked, setPicked] = useState('');
  const n = question.transactions;
  const made = newRegisterName(question.name, accounts);
  return (
    <div class="banner banner-card" role="region" aria-label="Which register does this file feed?">
      <div>
        <strong>Which register does this file feed?</strong> <span class="muted">the file names no account</span>
        <div>
          {question.name} · {n} transaction{plural(n)}
        </div>
      </div>
      <select value={picked} onChange={(e) => setPicked(e.currentTarget.value)}>
        <option value="">— pick a register —</option>
        {made !== null && (
          <option value={NEW_REGISTER} title="The import makes it, of the kind the file's entries are (bank, card, cash…)">
            A new register: {made}
          </option>
        )}
        {registerGroups(accounts).map((group) => (
          <optgroup key={group.title} label={group.title}>
            {group.accounts.map((a) => (
              <option key={a.id} value={a.name}>
                {a.name}
              </option>
            ))}
          </optgroup>
        ))}
      </select>
      <button type="button" class="primary" disabled={picked === ''} onClick={() => answer(picked === NEW_REGISTER ? made : picked)}>
        Import
      </button>
      <button type="button" onClick={() => answer(null)}>
        Cancel
      </button>
    </div>
  );
}

/**
 * The register a nameless QIF file can make: the file's name without its ending, which the import,
 * told to put the file's entries there, creates with the kind the file's type gives. None when
 * that name is empty or already an account's (that account is among the choices).
 */
export function newRegisterName(fileName: string, accounts: readonly AccountRow[]): string | null {
  const dot = fileName.lastIndexOf('.');
  const name = (dot >= 0 ? fileName.slice(0, dot) : fileName).trim();
  if (name === '') return null;
  const key = name.toLowerCase();
  return accounts.some((a) => a.name.trim().toLowerCase() === key) ? null : name;
}

/** The accounts in their sidebar groups, each by name (case and accents aside), closed ones last. */
function registerGroups(accounts: AccountRow[]): { title: string; accounts: AccountRow[] }[] {
  const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
  const open = accounts.filter((a) => !a.closed);
  const titles = [...new Map(open.map((a) => [a.group ?? 'Other', a.group_order ?? 99])).entries()].sort(
    (a, b) => a[1] - b[1],
  );
  const groups = titles.map(([title]) => ({
    title,
    accounts: open.filter((a) => (a.group ?? 'Other') === title).sort((a, b) => collator.compare(a.name, b.name)),
  }));
  const closed = accounts.filter((a) => a.closed).sort((a, b) => collator.compare(a.name, b.name));
  if (closed.length > 0) groups.push({ title: 'Closed', accounts: closed });
  return groups;
}
