/**
 * The schedule editor opened on a proposal drawn from a register's transaction. The frame shows
 * it, so that it outlives the register that asked for it; this file adapts the frame's shared
 * lists to what the editor reads.
 */
import { useMemo } from 'preact/hooks';
import type { Ledger } from '../frame/useLedger';
import { ScheduleEditor, type EditorAccount } from '../bills/ScheduleEditor';
import type { ScheduleInput } from '../bills/schedules';
import { todayIso } from './logic';

interface Props {
  /** The frame's shared lists (accounts and categories). */
  ledger: Ledger;
  /** What `schedule_from_transaction` proposed. */
  record: ScheduleInput;
  /** The frame's selected account, the one a new schedule starts on; null for none. */
  startAccountId: string | null;
  /** Closes the editor without saving. */
  close: () => void;
  /** Told after a successful save. */
  saved: () => void;
}

export function ScheduleDraft({ ledger, record, startAccountId, close, saved }: Props) {
  const lists = useMemo(() => {
    const refs = ledger.categories.filter(isCategoryRef);
    const all: EditorAccount[] = ledger.accounts.map((a) => ({ ...a }));
    for (const c of refs) all.push({ id: c.id, name: c.path, path: c.path, kind: c.kind, currency: '' });
    return { accounts: all, categoryPaths: refs.map((c) => c.path) };
  }, [ledger.accounts, ledger.categories]);
  return (
    <ScheduleEditor
      record={record}
      accounts={lists.accounts}
      categoryPaths={lists.categoryPaths}
      startAccountId={startAccountId}
      today={todayIso()}
      close={close}
      saved={saved}
      categoriesChanged={() => void ledger.loadCategories()}
    />
  );
}

/** An element of the frame's category list as the `categories` command answers it. */
function isCategoryRef(value: unknown): value is { id: string; path: string; kind: string } {
  const v = value as { id?: unknown; path?: unknown; kind?: unknown } | null;
  return typeof v?.id === 'string' && typeof v.path === 'string' && typeof v.kind === 'string';
}
