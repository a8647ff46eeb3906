/**
 * "Which register does this file feed?": the accounts of an OFX file that feed no register yet,
 * each with a register picker. The choice is remembered as the account's link, so the next file
 * from the same account goes straight in.
 */
import { useState } from 'preact/hooks';
import { openModal } from '../dialogs/modal';
import './ofx.css';
import { pickRowText, registerGroups, type OfxAccountResult, type RegisterChoice } from './ofxNotice';

/** One account's chosen register. */
export interface OfxPick {
  sourceAccountId: string;
  accountId: string;
}

/**
 * Shows the panel for `unplaced`; resolves with the chosen registers on "Import", or null on
 * "Cancel". `preferred` starts the choice of a lone unplaced account.
 */
export function pickRegisters(
  unplaced: OfxAccountResult[],
  registers: readonly RegisterChoice[],
  preferred: string | null,
): Promise<OfxPick[] | null> {
  return openModal<OfxPick[] | null>(
    (answer) => <OfxPickPanel unplaced={unplaced} registers={registers} preferred={preferred} answer={answer} />,
    null,
  );
}

interface PanelProps {
  unplaced: OfxAccountResult[];
  registers: readonly RegisterChoice[];
  preferred: string | null;
  answer: (picks: OfxPick[] | null) => void;
}

function OfxPickPanel({ unplaced, registers, preferred, answer }: PanelProps) {
  const [chosen, setChosen] = useState<Record<string, string>>(() =>
    unplaced.length === 1 && preferred !== null && registers.some((r) => r.id === preferred)
      ? { [unplaced[0].source_account_id]: preferred }
      : {},
  );
  const groups = registerGroups(registers);
  const picks = unplaced
    .filter((a) => (chosen[a.source_account_id] ?? '') !== '')
    .map((a) => ({ sourceAccountId: a.source_account_id, accountId: chosen[a.source_account_id] }));
  return (
    <div class="dialog ofx-pick" role="dialog" aria-modal="true" aria-label="Which register does this file feed?">
      <h2>Which register does this file feed?</h2>
      <p class="muted">remembered, so the next file from the same account goes straight in</p>
      <table class="ofx-pick-rows">
        <tbody>
          {unplaced.map((a) => (
            <tr key={a.source_account_id}>
              <td>{pickRowText(a)}</td>
              <td>
                <select
                  aria-label={`Register for ${pickRowText(a)}`}
                  value={chosen[a.source_account_id] ?? ''}
                  onChange={(e) => setChosen({ ...chosen, [a.source_account_id]: (e.target as HTMLSelectElement).value })}
                >
                  <option value="">— pick a register —</option>
                  {groups.map((g) => (
                    <optgroup key={g.title} label={g.title}>
                      {g.accounts.map((r) => (
                        <option key={r.id} value={r.id}>
                          {r.name}
                        </option>
                      ))}
                    </optgroup>
                  ))}
                </select>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <div class="dialog-buttons">
        <button type="button" onClick={() => answer(null)}>
          Cancel
        </button>
        <button type="button" class="primary" disabled={picks.length === 0} onClick={() => answer(picks)}>
          Import
        </button>
      </div>
    </div>
  );
}
