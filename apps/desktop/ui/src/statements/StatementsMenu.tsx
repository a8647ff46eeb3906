/**
 * The register's "Statements ▾" menu: the account's statements on file, newest first, the new
 * ones marked, each opening its PDF; and the way to add more in the Online view.
 */
import { useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { isNew, menuTitle, type StatementEntry } from './logic';

interface StatementsMenuProps {
  /** The register's account. */
  accountId: string;
  /** The frame's statement rows that have a path (every account). */
  rows: unknown[];
  /** Opens the Online view on this account's statements. */
  openStatements: () => void;
  /** Shows a failed command's text. */
  onError: (text: string) => void;
  /** Called after a new statement was opened, so that the frame reloads its rows. */
  onOpened: () => void;
}

/** How many months the menu lists before "and N older". */
const kShownMonths = 36;

export function StatementsMenu({ accountId, rows, openStatements, onError, onOpened }: StatementsMenuProps) {
  const [open, setOpen] = useState(false);
  const mine = (rows as StatementEntry[])
    .filter((r) => r && r.account_id === accountId && r.path)
    .sort((a, b) => (a.period < b.period ? 1 : a.period > b.period ? -1 : 0));
  const fresh = mine.filter(isNew);
  const title = menuTitle(mine.length, fresh.map((r) => r.period));

  async function openMonth(row: StatementEntry) {
    setOpen(false);
    try {
      await invoke('open_path', { path: row.path });
      if (isNew(row)) {
        await invoke('statement_opened', { statementId: row.statement_id });
        onOpened();
      }
    } catch (e) {
      onError(errorText(e));
    }
  }

  return (
    <span class="statements-menu">
      <button type="button" title={title} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)}>
        Statements ▾{fresh.length > 0 && <span class="dot dot-orange statements-menu-dot" aria-label="new statement" />}
      </button>
      {open && (
        <div class="statements-menu-list" role="menu" aria-label="Statements">
          {mine.length === 0 && (
            <p class="muted">
              A statement is the monthly PDF your bank sends; keeping it here lets you check the register against it when
              you reconcile.
            </p>
          )}
          {mine.slice(0, kShownMonths).map((row) => (
            <button
              type="button"
              role="menuitem"
              class={isNew(row) ? 'statements-month new' : 'statements-month'}
              onClick={() => void openMonth(row)}
            >
              {row.period}
            </button>
          ))}
          {mine.length > kShownMonths && <span class="muted">and {mine.length - kShownMonths} older</span>}
          <button
            type="button"
            role="menuitem"
            class="link"
            onClick={() => {
              setOpen(false);
              openStatements();
            }}
          >
            {mine.length === 0 ? 'Add statement PDFs…' : 'Add statements, or see them all…'}
          </button>
        </div>
      )}
    </span>
  );
}
