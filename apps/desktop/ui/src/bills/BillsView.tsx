import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { confirm } from '../lib/dialogs';
import { errorText } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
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

/**
 * The Bills view: every schedule in a table with its due tag, the header's counts, and the
 * actions Enter, Skip, Edit and delete; "New schedule" and Edit open the schedule editor.
 */
export function BillsView({ accounts, categoryPaths, today, notify, refresh, reloadKey, categoriesChanged, home }: Props) {
  const [list, setList] = useState<ScheduleView[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ record: ScheduleInput | null } | null>(null);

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

  // A schedule whose dates do not read is listed to be deleted; it is never due and adds nothing.
  const usable = (list ?? []).filter((s) => s.unreadable === undefined);
  const due = usable.filter((s) => isDue(s, today)).length;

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

  const columns: Column<ScheduleView>[] = [
    {
      key: 'next', label: 'Next', min: 90, initial: 150, max: 200,
      render: (s) => <NextCell s={s} today={today} />,
      sortValue: (s) => s.next_date,
    },
    { key: 'name', label: 'Name', min: 120, initial: 200, max: 400, render: (s) => s.name, sortValue: (s) => s.name },
    { key: 'payee', label: 'Payee', min: 100, initial: 180, max: 400, cellClass: 'muted', render: (s) => s.payee ?? '', sortValue: (s) => s.payee ?? '' },
    { key: 'account', label: 'Account', min: 100, initial: 180, max: 300, render: (s) => s.account_name, sortValue: (s) => s.account_name },
    { key: 'category', label: 'Category', min: 100, initial: 180, max: 300, render: categoryText, sortValue: categoryText },
    {
      key: 'amount', label: 'Amount', min: 100, initial: 130, max: 180, align: 'right',
      cellClass: (s) => (s.amount < 0 ? 'neg' : 'pos'),
      render: (s) => `${symbolOf(s)}${formatMoney(s.amount, digitsOf(s))}`,
      sortValue: (s) => s.amount,
    },
    { key: 'freq', label: 'Repeats', min: 90, initial: 120, max: 160, render: (s) => frequencyLabel(s.frequency), sortValue: (s) => frequencyLabel(s.frequency) },
    {
      key: 'ends', label: 'Ends', min: 80, initial: 110, max: 160, cellClass: 'muted',
      render: (s) => (s.unreadable_end_date !== undefined ? <UnreadableTag reason={s.unreadable_end_date} /> : endsText(s, shortDate)),
      sortValue: (s) => endsText(s, shortDate),
    },
    { key: 'auto', label: 'Auto', min: 50, initial: 56, max: 70, align: 'center', render: (s) => (s.auto_enter ? '✓' : ''), sortValue: (s) => (s.auto_enter ? 1 : 0) },
    {
      key: 'actions', label: '', min: 200, initial: 220, max: 260, align: 'right', fixed: true, cellClass: 'sched-actions',
      render: (s) => {
        const usable = s.unreadable === undefined;
        return (
          <span onClick={(e) => e.stopPropagation()} onDblClick={(e) => e.stopPropagation()}>
            <button type="button" title="Write this occurrence to the register now" disabled={!usable} onClick={() => enter(s)}>
              Enter
            </button>
            <button type="button" title="Move on to the next date without entering" disabled={!usable} onClick={() => skip(s)}>
              Skip
            </button>
            <button type="button" disabled={!usable} onClick={() => setEditing({ record: inputOf(s) })}>
              Edit
            </button>
            <button type="button" title="Delete schedule" onClick={() => remove(s)}>
              ×
            </button>
          </span>
        );
      },
    },
  ];

  const n = list?.length ?? 0;
  return (
    <div class="bills">
      <div class="view-head">
        <div>
          <h1>Bills</h1>
          <div class="muted">
            {n === 0
              ? 'Bills, paychecks and transfers that repeat'
              : `${n} ${n === 1 ? 'schedule' : 'schedules'} · ${due} due · about ${formatMoney(monthlyNet(usable.filter((s) => !home || s.currency === home.code)), home?.digits ?? 2, true)} a month net`}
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
      <div class="bills-table-box">
        <Table
          columns={columns}
          rows={list ?? []}
          rowKey={(s) => s.id}
          rowClass={(s) => `sched-${s.unreadable !== undefined ? 'unreadable' : dueTag(s, today).tone}`}
          defaultSort={{ key: 'next', desc: false }}
          storageKey="tessary.scheduled.cols"
          emptyText={list === null ? '' : 'No schedules yet. Select a transaction in a register and press Schedule, or start one here.'}
          label="Schedules"
          tableClass="bills-table"
          onRowDoubleClick={(s) => s.unreadable === undefined && setEditing({ record: inputOf(s) })}
          fitting
        />
      </div>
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

/** The next date with its due tag; the stored text marked when it does not read. */
function NextCell({ s, today }: { s: ScheduleView; today: string }) {
  if (s.unreadable !== undefined) {
    return (
      <span title={s.unreadable}>
        {s.next_date} <UnreadableTag />
      </span>
    );
  }
  const tag = dueTag(s, today);
  return (
    <>
      {shortDate(s.next_date)} <span class={`due-tag ${tag.tone}`}>{tag.text}</span>
    </>
  );
}

/** The mark of a stored date that does not read; `reason` is its hover text when given. */
function UnreadableTag({ reason }: { reason?: string }) {
  return (
    <span class="due-tag unreadable" title={reason}>
      unreadable date
    </span>
  );
}
