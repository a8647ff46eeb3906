import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { confirm } from '../lib/dialogs';
import { errorText } from '../lib/invoke';
import { formatMoney, shortDate } from './format';
import { categoryText, dueTag, endsText, frequencyLabel, isDue, monthlyNet } from './logic';
import { ScheduleEditor, type EditorAccount } from './ScheduleEditor';
import './bills.css';
import { inputOf, schedules, type ScheduleInput, type ScheduleView } from './schedules';

/** An account as the Bills screens need it; its symbol goes before amounts in another currency. */
export type BillsAccount = EditorAccount;

interface Props {
  /** Every account and category of the ledger, in the frame's order. */
  accounts: ReadonlyArray<BillsAccount>;
  /** Every category path, for the editor's suggestions. */
  categoryPaths: ReadonlyArray<string>;
  /** Today's local date, "YYYY-MM-DD". */
  today: string;
  /** Shows a text in the frame's notice line. */
  notify: (text: string) => void;
  /** Reloads the frame's shared data (due list, registers). */
  refresh: () => void;
  /** Changes when the ledger changed elsewhere (an undo, an import); the list loads again. */
  reloadKey?: number;
  /** Told when the editor made a new category. */
  categoriesChanged?: () => void;
  /** The home currency and its digits: the header's net adds only schedules in it, since
   *  amounts of different currencies do not add up. Absent: every schedule, in 2 digits. */
  home?: { code: string; digits: number };
}

type SortKey = 'next' | 'name' | 'payee' | 'account' | 'category' | 'amount' | 'freq' | 'ends' | 'auto';

const SORT_KEY = 'tessary.scheduled.cols.sort';

/**
 * The Bills view: every schedule in a table with its due tag, the header's counts, and the
 * actions Enter, Skip, Edit and delete; "New schedule" and Edit open the schedule editor.
 */
export function BillsView({ accounts, categoryPaths, today, notify, refresh, reloadKey, categoriesChanged, home }: Props) {
  const [list, setList] = useState<ScheduleView[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ record: ScheduleInput | null } | null>(null);
  const [sort, setSort] = useState<{ key: SortKey; desc: boolean }>(() => loadSort());

  const load = useCallback(() => {
    schedules
      .list()
      .then((l) => setList(l))
      .catch((e) => setError(errorText(e)));
  }, []);
  useEffect(load, [load, reloadKey]);

  // The frame's lists, completed by the accounts and categories the schedules name, so that the
  // editor can show a listed schedule even before those lists have arrived.
  const known = useMemo(() => withNamedAccounts(accounts, list ?? []), [accounts, list]);
  const knownPaths = useMemo(
    () => [...new Set([...categoryPaths, ...known.filter((a) => a.path !== undefined).map((a) => a.path as string)])],
    [categoryPaths, known],
  );
  const firstCurrency = accounts.find((a) => !['income', 'expense', 'equity'].includes(a.kind))?.currency;
  const digitsOf = (s: ScheduleView) => accounts.find((a) => a.id === s.account_id)?.minor_units ?? 2;
  const symbolOf = (s: ScheduleView) =>
    firstCurrency !== undefined && s.currency !== firstCurrency ? (accounts.find((a) => a.id === s.account_id)?.symbol ?? s.currency) : '';

  const rows = useMemo(() => sortRows(list ?? [], sort.key, sort.desc), [list, sort]);
  const due = (list ?? []).filter((s) => isDue(s, today)).length;

  const act = (run: () => Promise<void>) => run().catch((e) => setError(errorText(e)));
  const enter = (s: ScheduleView) =>
    act(async () => {
      await schedules.enter(s.id, null, null);
      notify(`Entered ${s.name} for ${shortDate(s.next_date)}`);
      load();
      refresh();
    });
  const skip = (s: ScheduleView) =>
    act(async () => {
      const movedOn = await schedules.skip(s.id);
      notify(movedOn ? `Skipped ${s.name} for ${shortDate(s.next_date)}` : `${s.name} finished`);
      load();
    });
  const remove = (s: ScheduleView) =>
    act(async () => {
      const yes = await confirm(`Delete the schedule "${s.name}"? Transactions already entered stay.`, {
        title: 'Delete schedule',
        kind: 'warning',
      });
      if (!yes) return;
      await schedules.delete(s.id);
      load();
      refresh();
    });
  const pickSort = (key: SortKey) => {
    const next = { key, desc: sort.key === key ? !sort.desc : true };
    setSort(next);
    localStorage.setItem(SORT_KEY, JSON.stringify(next));
  };

  const n = list?.length ?? 0;
  return (
    <div class="bills">
      <div class="view-head">
        <div>
          <h1>Bills</h1>
          <div class="muted">
            {n === 0
              ? 'Bills, paychecks and transfers that repeat'
              : `${n} ${n === 1 ? 'schedule' : 'schedules'} · ${due} due · about ${formatMoney(monthlyNet((list ?? []).filter((s) => !home || s.currency === home.code)), home?.digits ?? 2, true)} a month net`}
          </div>
        </div>
        <button type="button" onClick={() => setEditing({ record: null })}>
          New schedule
        </button>
      </div>
      {error && (
        <div class="error" role="alert" onClick={() => setError(null)}>
          {error}
        </div>
      )}
      <table class="bills-table">
        <thead>
          <tr>
            {COLUMNS.map((c) => (
              <th key={c.key} class={c.align} onClick={() => pickSort(c.key)} title={c.label ? `Sort by ${c.label}` : undefined}>
                {c.label}
                {sort.key === c.key ? (sort.desc ? ' ▾' : ' ▴') : ''}
              </th>
            ))}
            <th />
          </tr>
        </thead>
        <tbody>
          {list !== null && rows.length === 0 && (
            <tr>
              <td colSpan={COLUMNS.length + 1} class="muted empty">
                No schedules yet. Select a transaction in a register and press Schedule, or start one here.
              </td>
            </tr>
          )}
          {rows.map((s) => {
            const tag = dueTag(s, today);
            return (
              <tr key={s.id} class={`sched-${tag.tone}`} data-id={s.id} onDblClick={() => setEditing({ record: inputOf(s) })}>
                <td>
                  {shortDate(s.next_date)} <span class={`due-tag ${tag.tone}`}>{tag.text}</span>
                </td>
                <td>{s.name}</td>
                <td class="muted">{s.payee ?? ''}</td>
                <td>{s.account_name}</td>
                <td>{categoryText(s)}</td>
                <td class={`right ${s.amount < 0 ? 'neg' : 'pos'}`}>
                  {symbolOf(s)}
                  {formatMoney(s.amount, digitsOf(s))}
                </td>
                <td>{frequencyLabel(s.frequency)}</td>
                <td class="muted">{endsText(s, shortDate)}</td>
                <td class="center">{s.auto_enter ? '✓' : ''}</td>
                <td class="right sched-actions" onDblClick={(e) => e.stopPropagation()}>
                  <button type="button" title="Write this occurrence to the register now" onClick={() => enter(s)}>
                    Enter
                  </button>
                  <button type="button" title="Move on to the next date without entering" onClick={() => skip(s)}>
                    Skip
                  </button>
                  <button type="button" onClick={() => setEditing({ record: inputOf(s) })}>
                    Edit
                  </button>
                  <button type="button" title="Delete schedule" onClick={() => remove(s)}>
                    ×
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <p class="muted note">
        Due items also appear at the top of their account's register. Entering writes a normal transaction you can edit
        there; Ctrl+Z takes it back. To make a one-time change to the amount, enter it and edit the row.
      </p>
      {editing && (
        <ScheduleEditor
          record={editing.record}
          accounts={known}
          categoryPaths={knownPaths}
          startAccountId={null}
          today={today}
          close={() => setEditing(null)}
          saved={() => {
            load();
            refresh();
          }}
          categoriesChanged={categoriesChanged}
        />
      )}
    </div>
  );
}

const COLUMNS: ReadonlyArray<{ key: SortKey; label: string; align?: string }> = [
  { key: 'next', label: 'Next' },
  { key: 'name', label: 'Name' },
  { key: 'payee', label: 'Payee' },
  { key: 'account', label: 'Account' },
  { key: 'category', label: 'Category' },
  { key: 'amount', label: 'Amount', align: 'right' },
  { key: 'freq', label: 'Repeats' },
  { key: 'ends', label: 'Ends' },
  { key: 'auto', label: 'Auto', align: 'center' },
];

/** `accounts` and, after them, every account and category a schedule names that is not among them. */
function withNamedAccounts(accounts: ReadonlyArray<BillsAccount>, list: ReadonlyArray<ScheduleView>): BillsAccount[] {
  const out = [...accounts];
  const seen = new Set(out.map((a) => a.id));
  for (const s of list) {
    if (!seen.has(s.account_id)) {
      seen.add(s.account_id);
      // Only balance-sheet accounts carry schedules; the exact kind is not known here.
      out.push({ id: s.account_id, name: s.account_name, kind: 'asset', currency: s.currency });
    }
    for (const leg of s.legs) {
      if (seen.has(leg.account_id) || leg.account_name === '(missing)') continue;
      seen.add(leg.account_id);
      const category = leg.account_kind === 'income' || leg.account_kind === 'expense';
      out.push({ id: leg.account_id, name: leg.account_name, kind: leg.account_kind, currency: s.currency, path: category ? leg.account_name : undefined });
    }
  }
  return out;
}

/** The saved sort, else by next date, earliest first. */
function loadSort(): { key: SortKey; desc: boolean } {
  try {
    const saved = JSON.parse(localStorage.getItem(SORT_KEY) ?? 'null');
    if (saved && COLUMNS.some((c) => c.key === saved.key) && typeof saved.desc === 'boolean') return saved;
  } catch {
    // A damaged setting falls back to the default order.
  }
  return { key: 'next', desc: false };
}

function sortRows(list: ScheduleView[], key: SortKey, desc: boolean): ScheduleView[] {
  const value = (s: ScheduleView): string | number => {
    switch (key) {
      case 'next': return s.next_date;
      case 'name': return s.name;
      case 'payee': return s.payee ?? '';
      case 'account': return s.account_name;
      case 'category': return categoryText(s);
      case 'amount': return s.amount;
      case 'freq': return frequencyLabel(s.frequency);
      case 'ends': return endsText(s, shortDate);
      case 'auto': return s.auto_enter ? 1 : 0;
    }
  };
  const sorted = [...list].sort((a, b) => {
    const x = value(a);
    const y = value(b);
    const c = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y), undefined, { sensitivity: 'base' });
    return desc ? -c : c;
  });
  return sorted;
}
