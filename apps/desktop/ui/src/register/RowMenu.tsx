/**
 * The register's right-click menu over the selected entries: edit, merge the payee, flag, move,
 * make a schedule, go to the other account of a transfer, delete. A click anywhere or Escape
 * closes it.
 */
import { useEffect } from 'preact/hooks';
import { useFitInWindow } from '../lib/placement';
import type { AccountRow } from '../frame/types';
import type { ScreenContext } from '../views/context';
import type { RegisterRow } from './logic';

/** What the menu's entries do; each acts on the selected entries. */
export interface RowActions {
  edit: () => void;
  mergePayee: (payee: string, at: { x: number; y: number }) => void;
  flag: () => void;
  move: () => void;
  schedule: (row: RegisterRow) => void;
  remove: () => void;
}

interface Props {
  at: { x: number; y: number };
  close: () => void;
  /** How many entries the menu acts on. */
  count: number;
  /** The entry under the cursor. */
  cursorRow: RegisterRow | undefined;
  /** Every entry acted on is flagged already: the entry unflags. */
  allFlagged: boolean;
  actions: RowActions;
  ctx: ScreenContext;
  accounts: AccountRow[];
}

export function RowMenu({ at, close, count, cursorRow, allFlagged, actions, ctx, accounts }: Props) {
  const menuBox = useFitInWindow<HTMLDivElement>(at);
  useEffect(() => {
    const escape = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('click', close);
    window.addEventListener('keydown', escape);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener('keydown', escape);
    };
  }, [at]);

  return (
    <div ref={menuBox} class="context-menu" role="menu" style={{ left: `${at.x}px`, top: `${at.y}px` }}>
      <button type="button" role="menuitem" disabled={count !== 1} onClick={actions.edit}>
        Edit
      </button>
      <button
        type="button"
        role="menuitem"
        disabled={count !== 1 || !cursorRow?.payee}
        title={cursorRow?.payee ? `Fold ${cursorRow.payee} into another payee` : undefined}
        onClick={() => cursorRow?.payee && actions.mergePayee(cursorRow.payee, at)}
      >
        Merge payee…
      </button>
      <button type="button" role="menuitem" onClick={actions.flag}>
        {`${allFlagged ? 'Unflag' : 'Flag'}${count > 1 ? ` ${count} entries` : ''}`}
      </button>
      <button type="button" role="menuitem" onClick={actions.move}>
        {count > 1 ? `Move ${count} entries to another account…` : 'Move to another account…'}
      </button>
      <button type="button" role="menuitem" disabled={count !== 1} onClick={() => cursorRow && actions.schedule(cursorRow)}>
        Make a schedule…
      </button>
      {count === 1 && cursorRow && cursorRow.other && cursorRow.other !== 'None' && 'Transfer' in cursorRow.other && (
        <GoTo ctx={ctx} name={cursorRow.other.Transfer} transactionId={cursorRow.transaction_id} accounts={accounts} />
      )}
      <hr />
      <button type="button" role="menuitem" class="danger-text" onClick={actions.remove}>
        {count > 1 ? `Delete ${count} entries…` : 'Delete…'}
      </button>
    </div>
  );
}

function GoTo({ ctx, name, transactionId, accounts }: { ctx: ScreenContext; name: string; transactionId: string; accounts: AccountRow[] }) {
  const target = accounts.find((a) => a.name === name);
  if (!target) return null;
  return (
    <button type="button" role="menuitem" onClick={() => ctx.jump(target.id, transactionId)}>
      {`Go to ${name}`}
    </button>
  );
}
