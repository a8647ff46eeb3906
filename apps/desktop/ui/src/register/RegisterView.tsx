/**
 * The register of one bank-like account: the header with its figures and buttons, the filter
 * bar, and the rows, loaded 200 at a time as they scroll into view. The editor opens in place of
 * a row (or at the top for a new entry); the reconcile screen takes the register's place while
 * it is open. With the scope "All accounts" and a search text the list area shows the search list.
 */
import { badgeLogo } from '../lib/badges';
import { iconsByName } from '../lib/payeeIcons';
import { payeeIconPopup } from '../lib/PayeeIconPopup';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import type { AccountRow } from '../frame/types';
import { errorText, invoke } from '../lib/invoke';
import { confirm } from '../lib/dialogs';
import { focusWorkIfLost } from '../lib/focus';
import { announceLedgerChanged } from '../lib/ledgerEvents';
import { formatAmount, grouped } from '../frame/text';
import { TransactionEditor, type TransactionView } from '../editor/TransactionEditor';
import { investEditor } from '../invest/InvestEditor';
import { openStoredEntry } from '../invest/opening';
import { ReconcileView } from '../reconcile/ReconcileView';
import { SearchList } from '../search/SearchList';
import { FilterChoices } from './FilterChoices';
import { moveDialog } from '../dialogs/MoveDialog';
import { accountSettingsDialog } from '../dialogs/AccountSettingsDialog';
import { mergePayeePopup } from '../dialogs/MergePayeePopup';
import { schedules } from '../bills/schedules';
import {
  buildFilter,
  deleteManyText,
  distinctTransactions,
  movedNotice,
  nextSort,
  nextStatus,
  onlySortChanged,
  keyTarget,
  pageStep,
  plainAmount,
  registerCsv,
  ROW_HEIGHT,
  showDateText,
  todayIso,
  type RegisterFilter,
  type RegisterRow,
} from './logic';
import type { PageAnswer } from './paging';
import { confirmUnreconcile, exportRowsCsv, freshFocus, indexOf, printCollected } from './table';
import { reconciledNotice, rememberedCursor, useRegisterTable, useViewSettings } from './table';
import { cellText } from './columns';
import { useRegisterColumns } from './useColumns';
import { ColumnHeads } from './ColumnHeads';
import { PeekPanel, usePeek } from './Peek';
import { DueBand } from './DueBand';
import { LoanPanel } from '../loans/LoanPanel';
import { RowCells } from './RowCells';
import { RowMenu } from './RowMenu';
import { Chips } from './Chips';
import { WaitingPanel, useAccountReview } from '../online/WaitingPanel';
import { bankChip, type BankFigures } from '../online/logic';
import { printRows } from './print';
import { ExportMenu, ImportMenu } from '../qif/RegisterMenus';
import { StatementsMenu } from '../statements/StatementsMenu';

/** An account row with the figures the register's header reads. */
export type RegisterAccount = AccountRow & {
  cleared_balance?: number;
  reconciled_balance?: number;
  postings?: number;
  credit_limit?: number | null;
};

interface Props {
  ctx: ScreenContext;
  account: RegisterAccount;
}

export function RegisterView({ ctx, account }: Props) {
  const digits = account.minor_units;
  const home = ctx.ledger.status?.home_currency ?? account.currency;
  const accounts = ctx.ledger.accounts as RegisterAccount[];
  const payeeIcons = useMemo(() => iconsByName(ctx.ledger.payeeIcons), [ctx.ledger.payeeIcons]);

  // ---- view settings ----
  const { query, setQuery, typedQuery, setTypedQuery, view, setView, status, setStatus, sort, setSort, range, clear } = useViewSettings(
    account.id,
    'tessary.register.sort',
  );
  const columns = useRegisterColumns(account.id);
  const { shown, template } = columns;

  const filter = useMemo(
    () => buildFilter({ query, range, sort, status }),
    [query, range.from, range.to, sort.key, sort.desc, status],
  );
  const filterRef = useRef(filter);
  const searching = view.scope === 'all' && filter.query !== null;
  const [reconciling, setReconciling] = useState(false);

  // ---- rows ----
  const table = useRegisterTable<RegisterRow>({
    accountId: account.id,
    fetch: (offset, limit) =>
      invoke<PageAnswer<RegisterRow>>('register', {
        accountId: account.id,
        offset,
        limit,
        filter: filterRef.current as unknown as Record<string, string | boolean | null>,
      }),
    provisionalLength: account.postings ?? 0,
    firstHeight: 600,
    remeasure: [searching, reconciling],
  });
  const { rows, redraw, list, height, gutter, cursor, setCursor, select } = table;
  const head = useRef<HTMLDivElement>(null);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const rememberedField = useRef<{ position: number; field: string } | null>(null);
  const [editing, setEditing] = useState<{
    position: number | null;
    stored: TransactionView | null;
    field?: string | null;
  } | null>(null);
  const review = useAccountReview(ctx, account.id);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [undoLabel, setUndoLabel] = useState<string | null>(null);
  const [redoLabel, setRedoLabel] = useState<string | null>(null);

  // Counts changes of the filter (and of the account, which mounts a new view). A reload of the
  // same rows after a ledger change keeps a pending look-up alive: a save announces the change
  // that reloads the rows while it is still finding the saved entry.
  const filterEpoch = useRef(0);

  /** Finds a transaction in the filtered register and shows it selected in the middle. */
  const showIndexed = async (transactionId: string, epoch: number, clearSet: boolean) => {
    const n = await indexOf('register_index', {
      accountId: account.id,
      transactionId,
      filter: filterRef.current as unknown as Record<string, string | boolean | null>,
    });
    if (n === null || epoch !== filterEpoch.current) return;
    if ((await table.bring(n, () => epoch === filterEpoch.current, true)) && clearSet) setPicked(new Set());
  };

  // A register that opens with the focus fallen to the page (the first account made from the
  // welcome screen, which went with it) takes the keys at once: Ctrl+N and the arrows work.
  useEffect(focusWorkIfLost, []);

  // Opening the account: a remembered transaction is shown again.
  useEffect(() => {
    // A jump into this account asks for its own transaction; the remembered one would race it.
    if (freshFocus(ctx.focus)) return;
    const remembered = rememberedCursor(account.id);
    if (remembered) void showIndexed(remembered, filterEpoch.current, true);
  }, []);

  // A change of the filter throws the rows away; a change of the sort alone keeps the selected entry.
  useEffect(() => {
    const before = filterRef.current;
    if (before === filter) return;
    filterRef.current = filter;
    filterEpoch.current++;
    const keep = onlySortChanged(before, filter) && cursor !== null ? rows.row(cursor)?.transaction_id : undefined;
    rows.reset();
    setCursor(null);
    setPicked(new Set());
    setEditing(null);
    table.toTop();
    redraw();
    if (keep) void showIndexed(keep, filterEpoch.current, true);
    if (pendingNew.current) {
      pendingNew.current = false;
      setEditing({ position: null, stored: null });
    }
  }, [filter]);

  /** The ledger changed (here or elsewhere): the rows are read again, the selection kept. */
  const reload = useCallback(() => {
    rows.reset();
    redraw();
  }, []);

  // Only a key that changes while the register is shown reloads: a register opened after an
  // earlier bump reads fresh rows already, and reloading then would drop a jump's focus lookup.
  const seenRefreshKey = useRef(ctx.refreshKey);
  useEffect(() => {
    if (ctx.refreshKey === seenRefreshKey.current) return;
    seenRefreshKey.current = ctx.refreshKey;
    reload();
    // A renamed or merged payee looks its icon up under the new name.
    ctx.ledger.loadDecorations();
  }, [ctx.refreshKey]);

  const afterChange = () => {
    reload();
    announceLedgerChanged();
    ctx.changed();
    void loadUndoLabels();
  };

  const loadUndoLabels = async () => {
    try {
      const [u, r] = await Promise.all([invoke<string | null>('undo_peek'), invoke<string | null>('redo_peek')]);
      setUndoLabel(u);
      setRedoLabel(r);
    } catch {
      // The buttons keep their last labels.
    }
  };
  useEffect(() => void loadUndoLabels(), [ctx.refreshKey]);

  // Load the pages the drawn rows touch.
  useEffect(() => {
    if (!searching && !reconciling) table.loadDrawn();
  });

  // A request from elsewhere to show a transaction (a search hit, another register): the filter
  // is cleared first, and the transaction is looked for once the cleared filter is in force.
  const pendingFocus = useRef<string | null>(null);
  const [focusTick, setFocusTick] = useState(0);
  useEffect(() => {
    const focus = freshFocus(ctx.focus);
    if (!focus) return;
    clear();
    setReconciling(false);
    pendingFocus.current = focus.transactionId;
    setFocusTick((t) => t + 1);
  }, [ctx.focus?.stamp]);

  useEffect(() => {
    const transactionId = pendingFocus.current;
    if (!transactionId || filter.query !== null || filter.from !== null || filter.to !== null || filter.status !== null) return;
    pendingFocus.current = null;
    const generation = rows.generation;
    void (async () => {
      const n = await indexOf('transaction_index', { accountId: account.id, transactionId });
      if (generation !== rows.generation) return;
      if (n === null) {
        await rows.ensure([0]);
        return;
      }
      if (await table.bring(n, () => generation === rows.generation, false)) setPicked(new Set());
    })();
  }, [filter, focusTick]);

  // ---- acting on rows ----
  const actedOn = (): { position: number; row: RegisterRow }[] => {
    const positions = new Set(picked);
    if (cursor !== null) positions.add(cursor);
    return [...positions]
      .sort((a, b) => a - b)
      .map((position) => ({ position, row: rows.row(position)! }))
      .filter((x) => x.row);
  };

  const openEditor = async (position: number, field: string | null) => {
    const row = rows.row(position);
    if (!row) return;
    let stored: TransactionView;
    try {
      stored = await invoke<TransactionView>('transaction', { id: row.transaction_id });
    } catch (e) {
      ctx.setNotice(errorText(e));
      return;
    }
    // An entry that moves shares (a purchase paid from here, a sale paid in here) is edited in
    // the investment editor, on the account its shares are in: the line editor has no shares.
    if (openStoredEntry(stored, account, () => account.minor_units).editor === 'invest') {
      const id = await investEditor({ ctx, account, transactionId: stored.id, action: 'Buy' });
      if (id) saved(id);
      else list.current?.focus();
      return;
    }
    setEditing({ position, stored, field });
  };

  const cycleStatus = async (position: number) => {
    const row = rows.row(position);
    if (!row) return;
    const next = nextStatus(row.status);
    if (row.status === 'Reconciled' && !(await confirmUnreconcile())) return;
    try {
      await invoke('set_status', { postingId: row.posting_id, status: next });
      rows.update(position, { ...row, status: next });
      announceLedgerChanged();
      ctx.changed();
      void loadUndoLabels();
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  const flag = async () => {
    const chosen = actedOn();
    if (chosen.length === 0) return;
    const all = chosen.every((c) => c.row.flagged);
    try {
      await invoke('set_flagged', { transactionIds: distinctTransactions(chosen.map((c) => c.row)), flagged: !all });
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
    afterChange();
  };

  const deleteChosen = async () => {
    const chosen = actedOn();
    if (chosen.length === 0) return;
    const ids = distinctTransactions(chosen.map((c) => c.row));
    try {
      if (ids.length === 1) {
        const r = chosen[0].row;
        const text = `${showDateText(r.date)}  ${r.payee ?? ''}  ${plainAmount(r.amount, digits)}\n\nThis removes it from every account it touches.`;
        const go = await confirm(text, { title: 'Delete this transaction?', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Keep' });
        if (!go) return;
        await invoke('delete_transaction', { id: ids[0] });
      } else {
        const reconciled = chosen.filter((c) => c.row.status === 'Reconciled').length;
        const go = await confirm(deleteManyText(ids.length, reconciled), {
          title: 'Delete these transactions?',
          kind: 'warning',
          okLabel: `Delete ${ids.length}`,
          cancelLabel: 'Keep',
        });
        if (!go) return;
        await invoke('delete_transactions', { ids });
      }
      setEditing(null);
      afterChange();
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  const moveChosen = async () => {
    const chosen = actedOn();
    if (chosen.length === 0) return;
    const ids = distinctTransactions(chosen.map((c) => c.row));
    const choice = await moveDialog(ids.length, account, accounts);
    if (!choice) return;
    try {
      const moved = await invoke<number>('move_transactions', { ids, from: account.id, to: choice.to.id, across: choice.across });
      ctx.setNotice(movedNotice(moved, choice.to.name));
      setEditing(null);
      setPicked(new Set());
      afterChange();
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  // A cancelled editor hands the keys back to the list, so Ctrl+N and the arrows work at once.
  const closeEditor = () => {
    setEditing(null);
    list.current?.focus();
  };

  const saved = (id: string) => {
    setEditing(null);
    rows.reset();
    redraw();
    announceLedgerChanged();
    ctx.changed();
    void loadUndoLabels();
    void showIndexed(id, filterEpoch.current, true);
    list.current?.focus();
  };

  // A new entry asked for while a search was in force waits for the cleared filter: the change of
  // filter closes every editor when it throws the rows away.
  const pendingNew = useRef(false);
  const newEntry = () => {
    if (editing && editing.stored === null) return;
    if (typedQuery !== '' || query !== '' || view.scope === 'all') {
      setTypedQuery('');
      setQuery('');
      setView((v) => ({ ...v, scope: 'account' }));
      if (query !== '') {
        pendingNew.current = true;
        return;
      }
    }
    setEditing({ position: null, stored: null });
  };
  // Ctrl+N (Cmd+N) from anywhere in the register, its fields included.
  const onRegisterKey = (e: KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'n') {
      e.preventDefault();
      newEntry();
    }
  };

  // ---- export and print ----
  const exportCsv = () => exportRowsCsv(ctx, account.name, filter, table.collect, (collected) => registerCsv(collected, digits));
  const print = () => printCollected(ctx, table.collect, (collected) => printRows(account, collected));

  // ---- columns ----
  const fitColumns = () => {
    const sample = rows.loadedRows().slice(0, 400).map(([, r]) => r);
    const room = list.current ? list.current.clientWidth - gutter : Infinity;
    columns.fit((key) => sample.map((r) => cellText(key, r, digits)), room);
  };

  // ---- the peek, merging a payee, scheduling ----
  const peek = usePeek(rows.generation);
  const digitsOf = (currency: string) =>
    accounts.find((a) => a.currency === currency)?.minor_units ?? (currency === account.currency ? digits : 2);

  const mergePayee = async (payee: string, at: { x: number; y: number }) => {
    const merged = await mergePayeePopup(payee, at);
    if (!merged) return;
    ctx.setNotice(merged.notice);
    // A merge empties the undo history; afterChange reads the labels again.
    afterChange();
  };

  const scheduleFrom = async (row: RegisterRow) => {
    try {
      ctx.openScheduleEditor(await schedules.fromTransaction(row.transaction_id, account.id));
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  // ---- mouse and keys ----
  const clickRow = (e: MouseEvent, position: number) => {
    const field = (e.target as HTMLElement).closest('[data-field]')?.getAttribute('data-field') ?? null;
    if (editing) {
      setEditing(null);
      select(position);
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      if (cursor === null) {
        select(position);
        return;
      }
      setPicked((set) => {
        const next = new Set(set);
        next.add(cursor);
        if (next.has(position)) next.delete(position);
        else next.add(position);
        return next;
      });
      return;
    }
    if (e.shiftKey && cursor !== null) {
      const next = new Set<number>();
      for (let p = Math.min(cursor, position); p <= Math.max(cursor, position); p++) next.add(p);
      setPicked(next);
      return;
    }
    if (position === cursor && picked.size === 0) {
      void openEditor(position, field);
      return;
    }
    select(position);
    setPicked(new Set());
    rememberedField.current = { position, field: field ?? 'payee' };
  };

  const rightClick = (e: MouseEvent, position: number) => {
    e.preventDefault();
    if (!(position === cursor || picked.has(position))) {
      select(position);
      setPicked(new Set());
    }
    setMenu({ x: e.clientX, y: e.clientY });
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (editing) return;
    const target = e.target as HTMLElement;
    if (target.tagName === 'INPUT' || target.tagName === 'SELECT' || target.tagName === 'TEXTAREA') return;
    const move = (to: number) => {
      e.preventDefault();
      table.moveTo(to);
      setPicked(new Set());
    };
    const to = keyTarget(e.key, cursor, rows.length, pageStep(list.current?.clientHeight ?? height));
    if (to !== null) {
      move(to);
      return;
    }
    switch (e.key) {
      case 'Enter':
        if (cursor !== null) {
          e.preventDefault();
          const remembered = rememberedField.current;
          void openEditor(cursor, remembered && remembered.position === cursor ? remembered.field : null);
        }
        break;
      case 'Escape':
        setPicked(new Set());
        break;
      case 'Delete':
      case 'Backspace':
        e.preventDefault();
        void deleteChosen();
        break;
    }
  };

  if (reconciling) {
    return (
      <ReconcileView
        ctx={ctx}
        account={account}
        homeCurrency={home}
        close={(count) => {
          setReconciling(false);
          if (count !== null) ctx.setNotice(reconciledNotice(account.name, count));
          afterChange();
        }}
      />
    );
  }

  const waiting = ctx.ledger.review.pendingByAccount[account.id] ?? 0;
  const headLogo = badgeLogo(ctx.ledger.badges[account.id]);
  const transferLogo = (name: string) => {
    const target = accounts.find((a) => a.name === name);
    return target ? badgeLogo(ctx.ledger.badges[target.id]) : null;
  };
  const bankFigures = ctx.ledger.review.bankBalances[account.id] as BankFigures | undefined;
  const bank = bankFigures ? bankChip(bankFigures, account.balance, review.held, (v) => formatAmount(v, digits)) : null;
  const chosen = actedOn();
  const cursorRow = cursor === null ? undefined : rows.row(cursor);
  const allFlagged = chosen.length > 0 && chosen.every((c) => c.row.flagged);
  const filtered = filter.query !== null || filter.from !== null || filter.to !== null || filter.status !== null;
  const drawn: number[] = [];
  for (let p = table.first; p < table.end; p++) drawn.push(p);

  return (
    <section class="register" aria-label={`${account.name} register`} onKeyDown={onRegisterKey}>
      <header class="register-head">
        <h1>
          {headLogo && <img class="badge badge-head" src={headLogo} alt="" title={account.name} />}
          {account.name}
          {waiting > 0 && (
            <button type="button" class="link review-link" title="Review them in Online" onClick={() => ctx.openOnline(account.id)}>
              {waiting} download{waiting === 1 ? '' : 's'} waiting in Online
            </button>
          )}
        </h1>
        <Chips account={account} home={home} bank={bank} />
        <div class="register-buttons">
          <button
            type="button"
            class="icon-button"
            title="Account settings"
            aria-label="Account settings"
            onClick={() =>
              void accountSettingsDialog(account).then((outcome) => {
                if (outcome === 'deleted') ctx.setNotice(`Deleted ${account.name}`);
                if (outcome) ctx.changed(true);
              })
            }
          >
            ⚙
          </button>
          <button type="button" title="Size every column to fit this account's contents" onClick={fitColumns}>
            Fit columns
          </button>
          <button type="button" disabled={!undoLabel} title={undoLabel ? `Undo ${undoLabel} (Ctrl+Z)` : 'Nothing to undo'} onClick={ctx.undo}>
            ↶ Undo
          </button>
          <button type="button" disabled={!redoLabel} title={redoLabel ? `Redo ${redoLabel} (Ctrl+Y)` : 'Nothing to redo'} onClick={ctx.redo}>
            Redo ↷
          </button>
          <ImportMenu account={account} accounts={ctx.ledger.accounts} categories={ctx.ledger.categories} importQif={ctx.importQif} notice={ctx.setNotice} done={afterChange} />
          <StatementsMenu
            accountId={account.id}
            rows={ctx.ledger.review.statementFiles}
            openStatements={() => ctx.openStatements(account.id)}
            onError={ctx.setNotice}
            onOpened={ctx.changed}
          />
          <button type="button" onClick={() => void exportCsv()}>
            Export CSV…
          </button>
          <ExportMenu account={account} exportQif={ctx.exportQif} />
          <button type="button" onClick={() => void print()}>
            Print…
          </button>
          <button
            type="button"
            disabled={cursor === null}
            title="Mark these entries to come back to (the Flagged filter finds them)"
            onClick={() => void flag()}
          >
            {allFlagged ? 'Unflag' : 'Flag'}
          </button>
          <button
            type="button"
            disabled={!cursorRow?.payee}
            title="Fold the selected entry's payee into another (a bank's name into yours); right-click a payee does the same"
            onClick={(e) => {
              const box = e.currentTarget.getBoundingClientRect();
              if (cursorRow?.payee) void mergePayee(cursorRow.payee, { x: box.left, y: box.bottom + 4 });
            }}
          >
            Merge payee…
          </button>
          <button type="button" onClick={() => setReconciling(true)}>
            Reconcile
          </button>
          <button
            type="button"
            disabled={!cursorRow}
            title={cursorRow ? 'Repeat the selected transaction on a schedule' : 'Select a transaction to repeat it on a schedule'}
            onClick={() => cursorRow && void scheduleFrom(cursorRow)}
          >
            Schedule
          </button>
          <button type="button" class="primary" disabled={editing !== null && editing.stored === null} onClick={newEntry}>
            New transaction
          </button>
        </div>
      </header>
      <WaitingPanel ctx={ctx} accountId={account.id} review={review} registerChanged={afterChange} />
      <div class="filter-bar register-filter">
        <input
          type="search"
          class="register-search"
          placeholder="Search payee, memo, category, amount"
          value={typedQuery}
          onInput={(e) => setTypedQuery(e.currentTarget.value)}
        />
        <FilterChoices view={view} setView={setView} status={status} setStatus={setStatus} />
        {filtered && !searching && rows.answered && (
          <span class="muted filter-count">{`${grouped(rows.length)} of ${grouped(account.postings ?? rows.length)} shown`}</span>
        )}
        {!(sort.key === 'date' && sort.desc) && (
          <button type="button" class="link" onClick={() => setSort({ key: 'date', desc: true })}>
            Reset sort
          </button>
        )}
      </div>
      {!searching && (account.kind === 'loan' || account.kind === 'liability') && (
        <LoanPanel
          account={account}
          categories={ctx.ledger.categories as { id: string; path: string }[]}
          changed={() => ctx.changed(true)}
        />
      )}
      {!searching && (
        <DueBand
          due={ctx.ledger.due}
          accountId={account.id}
          digits={digits}
          today={todayIso()}
         
          enter={ctx.enterSchedule}
          skip={ctx.skipSchedule}
        />
      )}
      {editing && editing.stored === null && (
        <TransactionEditor
          account={account}
          accounts={accounts}
          homeCurrency={home}
          stored={null}
          saved={saved}
          categoryMade={() => void ctx.ledger.loadCategories()}
          cancel={closeEditor}
        />
      )}
      {searching ? (
        <SearchList
          filter={filter}
          note="Click a result to open it in its register"
          open={(hit) => ctx.jump(hit.account_id, hit.row.transaction_id)}
         
          accounts={accounts}
        />
      ) : (
        <div class="register-grid">
          <ColumnHeads
            shown={shown}
            hidden={columns.hidden}
            widths={columns.widths}
            template={template}
            sort={sort}
            gutter={gutter}
            pickSort={(key) => setSort((current) => nextSort(current, key))}
            resize={columns.resize}
            toggle={columns.toggle}
            headRef={head}
          />
          <div
            class="register-list"
            ref={list}
            data-work-focus=""
            tabIndex={0}
            role="grid"
            aria-rowcount={rows.length}
            onScroll={(e) => {
              table.setScrollTop(e.currentTarget.scrollTop);
              if (head.current) head.current.scrollLeft = e.currentTarget.scrollLeft;
              peek.leave();
            }}
            onKeyDown={onKeyDown}
          >
            <div class="register-space" style={{ height: `${rows.length * ROW_HEIGHT}px`, minWidth: `${columns.minWidth}px` }}>
              {drawn.map((position) => {
                const row = rows.row(position);
                const style = { top: `${position * ROW_HEIGHT}px`, gridTemplateColumns: template };
                if (!row) return <div class="register-row placeholder" style={style} key={`p${position}`} />;
                const on = position === cursor;
                const inSet = picked.has(position);
                return (
                  <div
                    key={`${rows.generation}-${position}`}
                    class={`register-row${on ? ' cursor' : ''}${inSet ? ' picked' : ''}`}
                    style={style}
                    role="row"
                    aria-selected={on || inSet}
                    data-position={position}
                    onClick={(e) => clickRow(e, position)}
                    onContextMenu={(e) => rightClick(e, position)}
                  >
                    <RowCells
                      row={row}
                      shown={shown}
                      digits={digits}
                     
                      peek={peek}
                      openTransfer={(name) => {
                        const target = accounts.find((a) => a.name === name);
                        if (target) ctx.jump(target.id, row.transaction_id);
                      }}
                      cycleStatus={() => void cycleStatus(position)}
                      transferLogo={transferLogo}
                      icons={payeeIcons}
                      openIcon={(payee, at) => void payeeIconPopup(payee, at)}
                    />
                  </div>
                );
              })}
              {editing && editing.position !== null && editing.stored && (
                <div class="register-editing" style={{ top: `${editing.position * ROW_HEIGHT}px` }}>
                  <TransactionEditor
                    account={account}
                    accounts={accounts}
                    homeCurrency={home}
                    stored={editing.stored}
                    focusField={editing.field}
                    saved={saved}
                    categoryMade={() => void ctx.ledger.loadCategories()}
                    cancel={closeEditor}
                    remove={() => void deleteChosen()}
                    move={() => void moveChosen()}
                  />
                </div>
              )}
            </div>
            {rows.answered && rows.length === 0 && <p class="muted empty-note">{filtered ? 'No entries match.' : 'No entries yet.'}</p>}
          </div>
        </div>
      )}
      {menu && (
        <RowMenu
          at={menu}
          close={() => setMenu(null)}
          count={chosen.length}
          cursorRow={cursorRow}
          allFlagged={allFlagged}
          actions={{
            edit: () => cursor !== null && void openEditor(cursor, null),
            mergePayee: (payee, at) => void mergePayee(payee, at),
            flag: () => void flag(),
            move: () => void moveChosen(),
            schedule: (row) => void scheduleFrom(row),
            remove: () => void deleteChosen(),
          }}
          ctx={ctx}
          accounts={accounts}
        />
      )}
      {peek.panel && <PeekPanel shown={peek.panel} digitsOf={digitsOf} />}
    </section>
  );
}

export type { RegisterFilter };
