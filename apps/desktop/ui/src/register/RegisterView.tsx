/**
 * The register of one bank-like account: the header with its figures and buttons, the filter
 * bar, and the rows, loaded 200 at a time as they scroll into view. The editor opens in place of
 * a row (or at the top for a new entry); the reconcile screen takes the register's place while
 * it is open. With the scope "All accounts" and a search text the list area shows the search list.
 */
import { writeTextFile } from '../lib/files';
import { useFitInWindow } from '../lib/placement';
import { badgeLogo } from '../lib/badges';
import { iconsByName } from '../lib/payeeIcons';
import { payeeIconPopup } from '../lib/PayeeIconPopup';
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import type { AccountRow } from '../frame/types';
import { errorText, invoke } from '../lib/invoke';
import { confirm, pickPath } from '../lib/dialogs';
import { announceLedgerChanged } from '../lib/ledgerEvents';
import { formatAmount, grouped } from '../frame/text';
import { TransactionEditor, type TransactionView } from '../editor/TransactionEditor';
import { ReconcileView } from '../reconcile/ReconcileView';
import { SearchList } from '../search/SearchList';
import { ScopeToggle } from './ScopeToggle';
import { moveDialog } from '../dialogs/MoveDialog';
import { accountSettingsDialog } from '../dialogs/AccountSettingsDialog';
import { mergePayeePopup } from '../dialogs/MergePayeePopup';
import { schedules } from '../bills/schedules';
import {
  buildFilter,
  csvFileName,
  dateChoices,
  dateRange,
  deleteManyText,
  distinctTransactions,
  drawnRange,
  exportChunks,
  movedNotice,
  nextSort,
  nextStatus,
  onlySortChanged,
  PAGE_SIZE,
  pagesTouched,
  pageStep,
  plainAmount,
  registerCsv,
  ROW_HEIGHT,
  showDateText,
  statusChoices,
  todayIso,
  type RegisterFilter,
  type RegisterRow,
} from './logic';
import { PagedRows, type PageAnswer } from './paging';
import { readKeyed, writeKeyed } from './settings';
import {
  cellText,
  fitWidths,
  gridMinWidth,
  gridTemplate,
  loadHidden,
  loadWidths,
  shownColumns,
  storeHidden,
  storeWidths,
  toggleHidden,
  type ColumnKey,
  type Widths,
} from './columns';
import { ColumnHeads } from './ColumnHeads';
import { PeekPanel, usePeek } from './Peek';
import { DueBand } from './DueBand';
import { LoanPanel } from '../loans/LoanPanel';
import { RowCells } from './RowCells';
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

interface ViewSetting {
  choice: string;
  from: string;
  to: string;
  scope: 'account' | 'all';
}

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
  const [query, setQuery] = useState<string>(() => readKeyed('tessary.register.query', account.id, ''));
  const [typedQuery, setTypedQuery] = useState(query);
  const [view, setView] = useState<ViewSetting>(() =>
    readKeyed<ViewSetting>('tessary.register.view', account.id, { choice: 'all', from: '', to: '', scope: 'account' }),
  );
  const [status, setStatus] = useState<string>(() => readKeyed('tessary.register.status', account.id, 'any'));
  const [sort, setSort] = useState<{ key: string; desc: boolean }>(() =>
    readKeyed('tessary.register.sort', account.id, { key: 'date', desc: true }),
  );
  const [widths, setWidths] = useState<Widths>(loadWidths);
  const [hidden, setHidden] = useState<Set<ColumnKey>>(() => loadHidden(account.id));
  useEffect(() => writeKeyed('tessary.register.query', account.id, query || null), [query]);
  useEffect(() => writeKeyed('tessary.register.view', account.id, view), [view]);
  useEffect(() => writeKeyed('tessary.register.status', account.id, status === 'any' ? null : status), [status]);
  useEffect(() => writeKeyed('tessary.register.sort', account.id, sort), [sort]);

  // The search box is read 200 ms after the last keystroke.
  useEffect(() => {
    const timer = setTimeout(() => setQuery(typedQuery), 200);
    return () => clearTimeout(timer);
  }, [typedQuery]);

  const range = dateRange(view.choice, { from: view.from, to: view.to });
  const filter = useMemo(
    () => buildFilter({ query, range, sort, status }),
    [query, range.from, range.to, sort.key, sort.desc, status],
  );
  const filterRef = useRef(filter);
  const searching = view.scope === 'all' && filter.query !== null;

  // ---- rows ----
  const [, setVersion] = useState(0);
  const redraw = useCallback(() => setVersion((v) => v + 1), []);
  const paged = useRef<PagedRows<RegisterRow> | null>(null);
  if (!paged.current) {
    paged.current = new PagedRows<RegisterRow>(
      (offset, limit) =>
        invoke<PageAnswer<RegisterRow>>('register', {
          accountId: account.id,
          offset,
          limit,
          filter: filterRef.current as unknown as Record<string, string | boolean | null>,
        }),
      redraw,
      account.postings ?? 0,
    );
  }
  const rows = paged.current;

  const list = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const [gutter, setGutter] = useState(0);
  const head = useRef<HTMLDivElement>(null);
  const [cursor, setCursor] = useState<number | null>(null);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const rememberedField = useRef<{ position: number; field: string } | null>(null);
  const [editing, setEditing] = useState<{
    position: number | null;
    stored: TransactionView | null;
    field?: string | null;
  } | null>(null);
  const [reconciling, setReconciling] = useState(false);
  const review = useAccountReview(ctx, account.id);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const menuBox = useFitInWindow<HTMLDivElement>(menu);
  const [undoLabel, setUndoLabel] = useState<string | null>(null);
  const [redoLabel, setRedoLabel] = useState<string | null>(null);

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const measure = () => {
      setHeight(el.clientHeight || 600);
      setGutter(el.offsetWidth - el.clientWidth);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [searching, reconciling]);

  const scrollTo = (position: number, middle: boolean) => {
    const el = list.current;
    if (!el) return;
    const top = position * ROW_HEIGHT;
    if (middle) el.scrollTop = Math.max(0, top - el.clientHeight / 2 + ROW_HEIGHT / 2);
    else if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
    setScrollTop(el.scrollTop);
  };

  const select = (position: number | null) => {
    setCursor(position);
    const row = position === null ? undefined : rows.row(position);
    if (row) writeKeyed('tessary.register.cursor', account.id, row.transaction_id);
  };

  // Counts changes of the filter (and of the account, which mounts a new view). A reload of the
  // same rows after a ledger change keeps a pending look-up alive: a save announces the change
  // that reloads the rows while it is still finding the saved entry.
  const filterEpoch = useRef(0);

  /** Finds a transaction in the filtered register and shows it selected in the middle. */
  const showIndexed = async (transactionId: string, epoch: number, clearSet: boolean) => {
    let n: number | null;
    try {
      n = await invoke<number | null>('register_index', {
        accountId: account.id,
        transactionId,
        filter: filterRef.current as unknown as Record<string, string | boolean | null>,
      });
    } catch {
      return;
    }
    if (n === null || epoch !== filterEpoch.current) return;
    await rows.ensure([Math.floor(n / PAGE_SIZE)]);
    if (epoch !== filterEpoch.current) return;
    select(n);
    if (clearSet) setPicked(new Set());
    scrollTo(n, true);
  };

  // Opening the account: a remembered transaction is shown again.
  useEffect(() => {
    // A jump into this account asks for its own transaction; the remembered one would race it.
    if (ctx.focus && Date.now() - ctx.focus.stamp <= 5000) return;
    const remembered = readKeyed<string | null>('tessary.register.cursor', account.id, null);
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
    if (list.current) list.current.scrollTop = 0;
    setScrollTop(0);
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
  const [first, end] = drawnRange(scrollTop, height, rows.length);
  useEffect(() => {
    if (searching || reconciling) return;
    void rows.ensure(pagesTouched(first, end));
  });

  // A request from elsewhere to show a transaction (a search hit, another register): the filter
  // is cleared first, and the transaction is looked for once the cleared filter is in force.
  const pendingFocus = useRef<string | null>(null);
  const [focusTick, setFocusTick] = useState(0);
  useEffect(() => {
    const focus = ctx.focus;
    if (!focus || Date.now() - focus.stamp > 5000) return;
    setTypedQuery('');
    setQuery('');
    setView({ choice: 'all', from: '', to: '', scope: 'account' });
    setStatus('any');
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
      let n: number | null = null;
      try {
        n = await invoke<number | null>('transaction_index', { accountId: account.id, transactionId });
      } catch {
        n = null;
      }
      if (generation !== rows.generation) return;
      if (n === null) {
        await rows.ensure([0]);
        return;
      }
      await rows.ensure([Math.floor(n / PAGE_SIZE)]);
      if (generation !== rows.generation) return;
      select(n);
      setPicked(new Set());
      scrollTo(n, false);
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
    try {
      const stored = await invoke<TransactionView>('transaction', { id: row.transaction_id });
      setEditing({ position, stored, field });
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  const cycleStatus = async (position: number) => {
    const row = rows.row(position);
    if (!row) return;
    const next = nextStatus(row.status);
    if (row.status === 'Reconciled') {
      const go = await confirm(
        'This transaction is reconciled. Clearing the mark will throw off the reconciled balance.\n\nUn-reconcile it anyway?',
        { title: 'Reconciled transaction', kind: 'warning', okLabel: 'Un-reconcile', cancelLabel: 'Keep' },
      );
      if (!go) return;
    }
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
  const collect = async (cap: number): Promise<RegisterRow[]> => {
    const out: RegisterRow[] = [];
    for (const chunk of exportChunks(cap)) {
      const page = await invoke<PageAnswer<RegisterRow>>('register', {
        accountId: account.id,
        offset: chunk.offset,
        limit: chunk.limit,
        filter: filterRef.current as unknown as Record<string, string | boolean | null>,
      });
      out.push(...page.rows);
      if (page.rows.length < chunk.limit) break;
    }
    return out;
  };

  const exportCsv = async () => {
    try {
      const path = await pickPath('save', {
        title: 'Save the rows shown as CSV',
        extensions: ['csv'],
        defaultName: csvFileName(account.name, filter.from, filter.to),
      });
      if (!path) return;
      const collected = await collect(100000);
      await writeTextFile(path, registerCsv(collected, digits));
      ctx.setNotice(`${grouped(collected.length)} rows saved to ${path}`);
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  const print = async () => {
    try {
      const collected = await collect(10000);
      printRows(account, collected);
    } catch (e) {
      ctx.setNotice(errorText(e));
    }
  };

  // ---- columns ----
  const shown = shownColumns(hidden);
  const template = gridTemplate(shown, widths);
  const minWidth = gridMinWidth(shown, widths);
  const fitColumns = () => {
    const sample = rows.loadedRows().slice(0, 400).map(([, r]) => r);
    const room = list.current ? list.current.clientWidth - gutter : Infinity;
    const next = fitWidths(widths, hidden, (key) => sample.map((r) => cellText(key, r, digits)), room);
    setWidths(next);
    storeWidths(next);
  };
  const resizeColumn = (key: ColumnKey, width: number, done: boolean) => {
    setWidths((w) => {
      const next = { ...w, [key]: width };
      if (done) storeWidths(next);
      return next;
    });
  };
  const toggleColumn = (key: ColumnKey) => {
    const next = toggleHidden(hidden, key);
    setHidden(next);
    storeHidden(account.id, next);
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
      const n = Math.max(0, Math.min(rows.length - 1, to));
      select(n);
      setPicked(new Set());
      scrollTo(n, false);
    };
    const step = pageStep(list.current?.clientHeight ?? height);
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
      case 'ArrowDown':
        move(cursor === null ? 0 : cursor + 1);
        break;
      case 'ArrowUp':
        move(cursor === null ? 0 : cursor - 1);
        break;
      case 'PageDown':
        move((cursor ?? 0) + step);
        break;
      case 'PageUp':
        move((cursor ?? 0) - step);
        break;
      case 'Home':
        move(0);
        break;
      case 'End':
        move(rows.length - 1);
        break;
    }
  };

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const escape = (e: KeyboardEvent) => e.key === 'Escape' && setMenu(null);
    window.addEventListener('click', close);
    window.addEventListener('keydown', escape);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener('keydown', escape);
    };
  }, [menu]);

  if (reconciling) {
    return (
      <ReconcileView
        ctx={ctx}
        account={account}
        homeCurrency={home}
        close={(count) => {
          setReconciling(false);
          if (count !== null) {
            ctx.setNotice(`${account.name}: ${count} transaction${count === 1 ? '' : 's'} reconciled.`);
          }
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
  for (let p = first; p < end; p++) drawn.push(p);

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
          <button type="button" onClick={() => void exportCsv()}>
            Export CSV…
          </button>
          <ExportMenu account={account} exportQif={ctx.exportQif} />
          <ImportMenu account={account} accounts={ctx.ledger.accounts} categories={ctx.ledger.categories} importQif={ctx.importQif} notice={ctx.setNotice} done={afterChange} />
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
          <StatementsMenu
            accountId={account.id}
            rows={ctx.ledger.review.statementFiles}
            openStatements={() => ctx.openStatements(account.id)}
            onError={ctx.setNotice}
            onOpened={ctx.changed}
          />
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
      <WaitingPanel
        ctx={ctx}
        accountId={account.id}
        review={review}
        registerChanged={afterChange}
        find={(transactionId) => ctx.jump(account.id, transactionId)}
      />
      <div class="filter-bar register-filter">
        <input
          type="search"
          class="register-search"
          placeholder="Search payee, memo, category, amount"
          value={typedQuery}
          onInput={(e) => setTypedQuery(e.currentTarget.value)}
        />
        <ScopeToggle scope={view.scope} pick={(scope) => setView((v) => ({ ...v, scope }))} />
        <select aria-label="Dates" value={view.choice} onChange={(e) => setView((v) => ({ ...v, choice: e.currentTarget.value }))}>
          {dateChoices.map(([value, label]) => (
            <option value={value}>{label}</option>
          ))}
        </select>
        {view.choice === 'custom' && (
          <>
            <input type="date" aria-label="From" value={view.from} onInput={(e) => setView((v) => ({ ...v, from: e.currentTarget.value }))} />
            <input type="date" aria-label="To" value={view.to} onInput={(e) => setView((v) => ({ ...v, to: e.currentTarget.value }))} />
          </>
        )}
        <select aria-label="Status" value={status} onChange={(e) => setStatus(e.currentTarget.value)}>
          {statusChoices.map(([value, label, hint]) => (
            <option value={value} title={hint}>
              {label}
            </option>
          ))}
        </select>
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
            hidden={hidden}
            widths={widths}
            template={template}
            sort={sort}
            gutter={gutter}
            pickSort={(key) => setSort((current) => nextSort(current, key))}
            resize={resizeColumn}
            toggle={toggleColumn}
            headRef={head}
          />
          <div
            class="register-list"
            ref={list}
            tabIndex={0}
            role="grid"
            aria-rowcount={rows.length}
            onScroll={(e) => {
              setScrollTop(e.currentTarget.scrollTop);
              if (head.current) head.current.scrollLeft = e.currentTarget.scrollLeft;
              peek.leave();
            }}
            onKeyDown={onKeyDown}
          >
            <div class="register-space" style={{ height: `${rows.length * ROW_HEIGHT}px`, minWidth: `${minWidth}px` }}>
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
        <div ref={menuBox} class="context-menu" role="menu" style={{ left: `${menu.x}px`, top: `${menu.y}px` }}>
          <button type="button" role="menuitem" disabled={chosen.length !== 1} onClick={() => cursor !== null && void openEditor(cursor, null)}>
            Edit
          </button>
          <button
            type="button"
            role="menuitem"
            disabled={chosen.length !== 1 || !cursorRow?.payee}
            title={cursorRow?.payee ? `Fold ${cursorRow.payee} into another payee` : undefined}
            onClick={() => cursorRow?.payee && void mergePayee(cursorRow.payee, menu)}
          >
            Merge payee…
          </button>
          <button type="button" role="menuitem" onClick={() => void flag()}>
            {`${allFlagged ? 'Unflag' : 'Flag'}${chosen.length > 1 ? ` ${chosen.length} entries` : ''}`}
          </button>
          <button type="button" role="menuitem" onClick={() => void moveChosen()}>
            {chosen.length > 1 ? `Move ${chosen.length} entries to another account…` : 'Move to another account…'}
          </button>
          <button type="button" role="menuitem" disabled={chosen.length !== 1} onClick={() => cursorRow && void scheduleFrom(cursorRow)}>
            Make a schedule…
          </button>
          {chosen.length === 1 && cursorRow && cursorRow.other && cursorRow.other !== 'None' && 'Transfer' in cursorRow.other && (
            <GoTo ctx={ctx} name={cursorRow.other.Transfer} transactionId={cursorRow.transaction_id} accounts={accounts} />
          )}
          <hr />
          <button type="button" role="menuitem" class="danger-text" onClick={() => void deleteChosen()}>
            {chosen.length > 1 ? `Delete ${chosen.length} entries…` : 'Delete…'}
          </button>
        </div>
      )}
      {peek.panel && <PeekPanel shown={peek.panel} digitsOf={digitsOf} />}
    </section>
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

export type { RegisterFilter };
