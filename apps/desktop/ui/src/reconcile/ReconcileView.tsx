/**
 * The reconcile screen: a statement form (date and ending balance), then the entries up to the
 * statement date to tick off until the difference is zero. The marks are stored as they are
 * ticked, so "Finish later" loses nothing; the screen does the running arithmetic itself and
 * `finish_reconcile` checks the final figure. The list's sorting, columns, keys and figures are
 * pure functions in ./logic.
 */
import { useFitInWindow } from '../lib/placement';
import { reportedAt, type BankFigures } from '../online/logic';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { invoke, errorText } from '../lib/invoke';
import { formatAmount } from '../frame/text';
import { TransactionEditor, type TransactionView } from '../editor/TransactionEditor';
import { investEditor } from '../invest/InvestEditor';
import { openStoredEntry } from '../invest/opening';
import { ColumnGrip } from '../views/ColumnGrip';
import { mergePayeePopup } from '../dialogs/MergePayeePopup';
import { iconsByName, PayeeMark } from '../lib/payeeIcons';
import {
  addMonths,
  endingFromTyped,
  nextStatementDate,
  plainAmount,
  readAmountText,
  readDateText,
  settleAmountText,
  showDateText,
  todayIso,
  type RegisterRow,
} from '../register/logic';
import { readValue, writeValue, readKeyed, writeKeyed } from '../register/settings';
import type { RegisterAccount } from '../register/RegisterView';
import {
  ALWAYS_SHOWN,
  columnWidth,
  drawnRows,
  footFigures,
  gridTemplate,
  isStatementDate,
  laterNote,
  layoutKey,
  movedSelection,
  nextReconcileSort,
  pickAt,
  pickedIndex,
  otherSideText,
  readLayout,
  readSort,
  reconcileColumns,
  RECONCILE_ROW_HEIGHT,
  replacePayee,
  rowsThrough,
  screenful,
  scrollToShow,
  shownColumns,
  sortReconcileRows,
  totalWidth,
  unreadableBalance,
  withToggled,
  withWidth,
  clampWidth,
  type Column,
  type ColumnLayout,
  type Picked,
  type ReconcileRow,
} from './logic';
import './reconcile.css';

interface Props {
  ctx: ScreenContext;
  account: RegisterAccount & { cash_cleared?: number | null };
  homeCurrency: string;
  /** Reconciles the cash side of an investment account only (its share legs follow). */
  cashOnly?: boolean;
  /**
   * Enters or edits a transaction with an editor of the owner's (the investment editor); true
   * when something was saved. Absent: the transaction editor opens in place.
   */
  openEditor?: (transactionId: string | null) => Promise<boolean>;
  /** Leaves the screen: the count of reconciled postings, or null when not finished. */
  close: (count: number | null) => void;
}

interface Reconciliation {
  statement_date: string;
  ending_balance: number;
}

/** The saved statement form, when it reads as one. */
function readDraft(key: string): { date: string; ending: string } | null {
  const stored = readValue<unknown>(key, null);
  if (!stored || typeof stored !== 'object') return null;
  const { date, ending } = stored as { date?: unknown; ending?: unknown };
  return typeof date === 'string' && typeof ending === 'string' ? { date, ending } : null;
}

/** Whether a key press belongs to a field, a pop-up or a dialog rather than to the list. */
function keyOwnedElsewhere(e: KeyboardEvent): boolean {
  const target = e.target as HTMLElement | null;
  if (!target || !target.closest) return false;
  if (target.closest('input, select, textarea, [contenteditable="true"], [role="dialog"], .dialog')) return true;
  // A focused button keeps its own Space and Enter.
  return target.tagName === 'BUTTON' && (e.key === ' ' || e.key === 'Enter');
}

export function ReconcileView({ ctx, account, homeCurrency, cashOnly = false, openEditor, close }: Props) {
  const digits = account.minor_units;
  const credit = account.kind === 'credit';
  const draftKey = `tessary.reconcile.draft.${account.id}`;
  const [draft] = useState(() => readDraft(draftKey));
  const money = (v: number) => formatAmount(v, digits, true);
  const shown = (v: number) => money(credit ? Math.abs(v) : v);
  const columns = reconcileColumns(account.kind);
  const payeeIcons = useMemo(() => iconsByName(ctx.ledger.payeeIcons), [ctx.ledger.payeeIcons]);
  const colsKey = layoutKey(account.kind);

  const [step, setStep] = useState<1 | 2>(1);
  const [last, setLast] = useState<Reconciliation | null | undefined>(undefined);
  const [date, setDate] = useState<string>(draft?.date ?? todayIso());
  const [dateText, setDateText] = useState(showDateText(draft?.date ?? todayIso()));
  const dateTouched = useRef(draft !== null);
  const [ending, setEnding] = useState(draft?.ending ?? '');
  const [formError, setFormError] = useState<string | null>(null);
  const [registerOn, setRegisterOn] = useState<number | null>(null);
  const [reconciledCash, setReconciledCash] = useState(0);
  const [rows, setRows] = useState<ReconcileRow[]>([]);
  const [later, setLater] = useState(0);
  const [picked, setPicked] = useState<Picked | null>(null);
  const [footError, setFootError] = useState<string | null>(null);
  const [footNote, setFootNote] = useState<string | null>(null);
  const [editing, setEditing] = useState<TransactionView | 'new' | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; row: ReconcileRow } | null>(null);
  const [columnMenu, setColumnMenu] = useState<{ x: number; y: number } | null>(null);
  const rowMenuBox = useFitInWindow<HTMLDivElement>(menu);
  const columnMenuBox = useFitInWindow<HTMLDivElement>(columnMenu);
  const [sort, setSort] = useState(() => readSort(readKeyed('tessary.reconcile.sort', account.id, null), columns));
  const [layout, setLayout] = useState<ColumnLayout>(() => readLayout(window.localStorage.getItem(colsKey), columns));
  const [scrollTop, setScrollTop] = useState(0);
  const [listHeight, setListHeight] = useState(480);
  useEffect(() => writeKeyed('tessary.reconcile.sort', account.id, sort), [sort]);
  const list = useRef<HTMLDivElement>(null);

  const opening = cashOnly ? reconciledCash : (account.reconciled_balance ?? 0);
  const suggested = cashOnly ? (account.cash_cleared ?? 0) : (account.cleared_balance ?? 0);

  useEffect(() => {
    invoke<Reconciliation | null>('last_reconciliation', { accountId: account.id })
      .then((r) => {
        setLast(r);
        // The date typed or saved wins over the suggestion.
        if (!dateTouched.current && r) {
          const next = nextStatementDate(r.statement_date);
          setDate(next);
          setDateText(showDateText(next));
        }
      })
      .catch(() => setLast(null));
    if (cashOnly) {
      invoke<number>('reconciled_cash', { accountId: account.id })
        .then(setReconciledCash)
        .catch(() => undefined); // the figure stays; nothing is said, as for other reads
    }
  }, []);

  // The saved form lasts while the ending balance is typed.
  useEffect(() => {
    if (ending.trim() === '') writeValue(draftKey, null);
    else writeValue(draftKey, { date, ending });
  }, [date, ending]);

  // A late answer for an older date is dropped.
  useEffect(() => {
    if (!isStatementDate(date)) {
      setRegisterOn(null);
      return;
    }
    let current = true;
    invoke<number>('balance_on', { accountId: account.id, date, cashOnly })
      .then((b) => current && setRegisterOn(b))
      .catch(() => current && setRegisterOn(null));
    return () => {
      current = false;
    };
  }, [date, account.balance]);

  const loadRows = async () => {
    const items = await invoke<RegisterRow[]>('reconcile_items', { accountId: account.id, cashOnly });
    const through = rowsThrough(items, date);
    setLater(through.later);
    setRows(through.rows);
  };

  const typedEnding = readAmountText(ending, digits);
  const endingBalance = typedEnding === null ? 0 : endingFromTyped(typedEnding, account.kind);

  const start = async () => {
    setFormError(null);
    if (!isStatementDate(date)) {
      setFormError('Statement date must be YYYY-MM-DD');
      return;
    }
    if (ending.trim() === '') {
      setFormError("Enter the statement's ending balance");
      return;
    }
    if (typedEnding === null) {
      setFormError(unreadableBalance(ending));
      return;
    }
    try {
      await loadRows();
      if (cashOnly) setReconciledCash(await invoke<number>('reconciled_cash', { accountId: account.id }));
      // The list opens at its top, also when it comes back after "Change statement".
      setScrollTop(0);
      setStep(2);
      setTimeout(() => list.current?.focus(), 0);
    } catch {
      // The form stays as it was.
    }
  };

  const setMark = async (row: RegisterRow, status: 'Cleared' | 'None') => {
    if (row.status === status) return;
    try {
      await invoke('set_status', { postingId: row.posting_id, status });
      setRows((rs) => rs.map((r) => (r.posting_id === row.posting_id ? { ...r, status } : r)));
    } catch {
      // The row keeps its mark.
    }
  };
  const toggle = (row: RegisterRow) => setMark(row, row.status === 'Cleared' ? 'None' : 'Cleared');

  const sorted = useMemo(() => sortReconcileRows(rows, sort), [rows, sort]);
  const selected = useMemo(() => pickedIndex(sorted, picked), [sorted, picked]);
  const clearedThisStatement = useMemo(() => rows.reduce((s, r) => (r.status === 'Cleared' ? s + r.amount : s), 0), [rows]);
  const figures = footFigures({ opening, cleared: clearedThisStatement, ending: endingBalance, credit });

  // One finish or mark-all at a time: a second finish would record the statement twice, the
  // second time with no items, and two mark-alls would send every change twice.
  const [busy, setBusy] = useState(false);
  const running = useRef(false); // set at once, before a second click can see the state
  const once = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const finish = () =>
    once(async () => {
      setFootError(null);
      try {
        const count = await invoke<number>('finish_reconcile', {
          accountId: account.id,
          statementDate: date,
          endingBalance,
          cashOnly,
        });
        writeValue(draftKey, null);
        close(count);
      } catch (e) {
        setFootError(errorText(e));
      }
    });

  const markAll = (status: 'Cleared' | 'None') =>
    once(async () => {
      for (const row of sorted) await setMark(row, status);
    });

  const edit = async (row: RegisterRow) => {
    setMenu(null);
    if (openEditor) {
      if (await openEditor(row.transaction_id)) void loadRows().catch(() => undefined);
      return;
    }
    let stored: TransactionView;
    try {
      stored = await invoke<TransactionView>('transaction', { id: row.transaction_id });
    } catch {
      return; // nothing opens
    }
    // An entry that moves shares is edited in the investment editor, as in the register.
    if (openStoredEntry(stored, account, () => account.minor_units).editor === 'invest') {
      if (await investEditor({ ctx, account, transactionId: stored.id, action: 'Buy' })) {
        ctx.changed();
        void loadRows().catch(() => undefined);
      }
      return;
    }
    setEditing(stored);
  };

  const mergePayee = async (row: RegisterRow, at: { x: number; y: number }) => {
    setMenu(null);
    const old = row.payee;
    if (!old) return;
    const merged = await mergePayeePopup(old, at);
    if (!merged) return;
    // The kept name shows at once; the reload then brings what the ledger holds.
    setRows((rs) => replacePayee(rs, old, merged.kept));
    setFootError(null);
    setFootNote(merged.notice);
    ctx.changed();
    void loadRows().catch(() => undefined);
  };

  // ---- keys: the list owns them while no editor, field or pop-up has them ----
  // The listener is added once per step; it reads this render's state and callbacks from here.
  const keyState = useRef({ sorted, selected, editing, menu, columnMenu, toggle, edit, close });
  keyState.current = { sorted, selected, editing, menu, columnMenu, toggle, edit, close };
  useEffect(() => {
    if (step !== 2) return;
    const onKey = (e: KeyboardEvent) => {
      const s = keyState.current;
      if (e.defaultPrevented || s.editing || keyOwnedElsewhere(e)) return;
      if (s.menu || s.columnMenu) {
        if (e.key === 'Escape') {
          e.preventDefault();
          setMenu(null);
          setColumnMenu(null);
        }
        return;
      }
      const row = s.selected === null ? undefined : s.sorted[s.selected];
      if (e.key === 'Escape') {
        e.preventDefault();
        s.close(null);
      } else if (e.key === ' ') {
        e.preventDefault();
        if (row && s.selected !== null) {
          void s.toggle(row);
          setPicked(pickAt(s.sorted, Math.min(s.sorted.length - 1, s.selected + 1)));
        }
      } else if (e.key === 'Enter') {
        if (row) {
          e.preventDefault();
          void s.edit(row);
        }
      } else {
        const el = list.current;
        const to = movedSelection(e.key, s.selected, s.sorted.length, screenful(el ? el.clientHeight - headerHeight(el) : 320));
        if (to === undefined) return;
        e.preventDefault();
        setPicked(pickAt(s.sorted, to));
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [step]);

  // The selected row stays in view, below the header that stays on top of the list.
  useEffect(() => {
    const el = list.current;
    if (!el || selected === null) return;
    const next = scrollToShow(selected, el.scrollTop, el.clientHeight - headerHeight(el));
    if (next !== el.scrollTop) el.scrollTop = next;
  }, [selected]);

  // Menus close on any click elsewhere.
  useEffect(() => {
    if (!menu && !columnMenu) return;
    const shut = () => {
      setMenu(null);
      setColumnMenu(null);
    };
    window.addEventListener('click', shut);
    return () => window.removeEventListener('click', shut);
  }, [menu, columnMenu]);

  // The list's height decides which rows are drawn and how far Page Down goes.
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    setListHeight(el.clientHeight);
    const watch = new ResizeObserver(() => setListHeight(el.clientHeight));
    watch.observe(el);
    return () => watch.disconnect();
  }, [step]);

  const layoutNow = useRef(layout);
  layoutNow.current = layout;
  const saveLayout = (next: ColumnLayout) => {
    setLayout(next);
    writeValue(colsKey, next);
  };

  const subtitle =
    last === undefined
      ? ''
      : last
        ? `Last reconciled through ${showDateText(last.statement_date)} at ${shown(last.ending_balance)}`
        : 'Never reconciled in Tessary';

  if (step === 1) {
    const picks: { label: string; value: number; title: string }[] = [
      { label: 'The cleared balance', value: suggested, title: 'What the register shows as cleared' },
    ];
    if (registerOn !== null) {
      picks.push({
        label: `The register's balance on ${showDateText(date)}`,
        value: registerOn,
        title: `Every entry up to the end of ${showDateText(date)}, cleared or not`,
      });
    }
    const bank = ctx.ledger.review.bankBalances[account.id] as BankFigures | undefined;
    if (bank && typeof bank.current === 'number') {
      picks.push({ label: "The bank's balance", value: bank.current, title: `The bank's balance as of ${reportedAt(bank.as_of)}` });
    }
    const asTyped = (v: number) => plainAmount(credit ? Math.abs(v) : v, digits);
    const balanceLabel = cashOnly ? 'Statement ending cash balance' : 'Statement ending balance';
    return (
      <section class="reconcile" aria-label={`Reconcile ${account.name}`}>
        <header class="register-head">
          <h1>{`Reconcile ${account.name}`}</h1>
          <p class="muted">{subtitle}</p>
        </header>
        <div class="reconcile-form dialog-form">
          <label title="The statement's closing date. Page Up and Page Down move a month, with Shift a year">
            Statement ending date
            <input
              aria-label="Statement ending date"
              value={dateText}
              onInput={(e) => {
                dateTouched.current = true;
                setDateText(e.currentTarget.value);
                const iso = readDateText(e.currentTarget.value);
                setDate(iso ?? e.currentTarget.value);
              }}
              onKeyDown={(e) => {
                if (e.key !== 'PageUp' && e.key !== 'PageDown') return;
                if (!isStatementDate(date)) return;
                e.preventDefault();
                dateTouched.current = true;
                const by = (e.key === 'PageUp' ? -1 : 1) * (e.shiftKey ? 12 : 1);
                const next = addMonths(date, by);
                setDate(next);
                setDateText(showDateText(next));
              }}
            />
          </label>
          <label title="Empty: Enter takes the suggested figure">
            {balanceLabel}
            <input
              aria-label={balanceLabel}
              value={ending}
              placeholder={asTyped(suggested)}
              onInput={(e) => setEnding(e.currentTarget.value)}
              onBlur={() => setEnding((t) => settleAmountText(t, digits))}
              onKeyDown={(e) => {
                if ((e.key === 'Enter' || e.key === 'Tab') && ending.trim() === '') {
                  e.preventDefault();
                  setEnding(asTyped(suggested));
                } else if (e.key === 'Enter') {
                  e.preventDefault();
                  void start();
                } else if (e.key === 'Escape') {
                  close(null);
                }
              }}
            />
          </label>
          <p>Type the ending balance printed on the statement, or start from one of these:</p>
          <div class="quick-picks">
            {picks.map((p) => {
              const on = typedEnding !== null && endingBalance === p.value;
              return (
                <button type="button" class={on ? 'picked' : undefined} aria-pressed={on} title={p.title} onClick={() => setEnding(asTyped(p.value))}>
                  <span class="check">{on ? '✓' : ''}</span>
                  {`${p.label}: ${shown(p.value)}`}
                </button>
              );
            })}
          </div>
          <p>{`Opening balance is what was already reconciled: ${shown(opening)}.`}</p>
          {formError && <p class="dialog-error">{formError}</p>}
          <div class="dialog-buttons start">
            <button type="button" onClick={() => close(null)}>
              Cancel
            </button>
            <button type="button" class="primary" onClick={() => void start()}>
              Start
            </button>
          </div>
        </div>
      </section>
    );
  }

  const visible = shownColumns(columns, layout);
  const template = gridTemplate(visible, layout);
  const minWidth = `${totalWidth(visible, layout)}px`;
  const [first, end] = drawnRows(scrollTop, listHeight, sorted.length);
  const drawn = sorted.slice(first, end);

  const cell = (c: Column, row: ReconcileRow) => {
    switch (c.key) {
      case 'status':
        return <span class="tick">{row.status === 'Cleared' ? '✓' : ''}</span>;
      case 'date':
        return <span>{showDateText(row.date)}</span>;
      case 'num':
        return <span class="muted">{row.num ?? ''}</span>;
      case 'payee_icon':
        return (
          <span data-field="payee_icon" class="icon-cell">
            <PayeeMark icons={payeeIcons} payee={row.payee} />
          </span>
        );
      case 'payee':
        return <span data-field="payee">{row.payee ?? ''}</span>;
      case 'action':
        return <span>{row.action ?? ''}</span>;
      case 'security':
        return <span>{row.security ?? ''}</span>;
      case 'ticker':
        return <span>{row.symbol ?? ''}</span>;
      case 'category':
        return <span>{otherSideText(row.other)}</span>;
      case 'memo':
        return (
          <span class="muted" title={row.memo ?? ''}>
            {row.memo ?? ''}
          </span>
        );
      case 'payment':
        return <span class="num">{row.amount < 0 ? money(-row.amount) : ''}</span>;
      case 'deposit':
        return <span class="num">{row.amount > 0 ? money(row.amount) : ''}</span>;
      default:
        return <span />;
    }
  };

  return (
    <section class="reconcile" aria-label={`Reconcile ${account.name}`}>
      <header class="register-head">
        <h1>{`Reconcile ${account.name}`}</h1>
        <p class="muted">
          {`Statement through ${showDateText(date)} · ending ${shown(endingBalance)}${laterNote(later)} · click a row, or press Space to mark it cleared and move on · double-click or Enter to edit it`}
        </p>
        <div class="register-buttons">
          <button type="button" disabled={busy} onClick={() => void markAll('Cleared')}>
            Mark all cleared
          </button>
          <button type="button" disabled={busy} onClick={() => void markAll('None')}>
            Clear all marks
          </button>
        </div>
      </header>
      {editing && (
        <TransactionEditor
          account={account}
          accounts={ctx.ledger.accounts}
          homeCurrency={homeCurrency}
          stored={editing === 'new' ? null : editing}
          saved={() => {
            setEditing(null);
            ctx.changed();
            void loadRows().catch(() => undefined);
          }}
          categoryMade={() => void ctx.ledger.loadCategories()}
          cancel={() => setEditing(null)}
        />
      )}
      <div
        class="reconcile-list"
        ref={list}
        tabIndex={0}
        role="grid"
        aria-rowcount={sorted.length}
        onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      >
        <div
          class="reconcile-columns"
          role="row"
          style={{ gridTemplateColumns: template, minWidth }}
          title="Drag a column's right edge to size it; right-click to show or hide columns"
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu(null);
            setColumnMenu({ x: e.clientX, y: e.clientY });
          }}
        >
          {visible.map((c) => {
            const on = sort.key === c.key;
            return (
              <div class={`col-cell${c.numeric ? ' num' : ''}`} role="columnheader" data-column={c.key}>
                {c.unsorted ? (
                  <span class="col-head">{c.heading}</span>
                ) : (
                  <button
                    type="button"
                    class={`col-head${on ? ' sorted' : ''}`}
                    // The list keeps the focus, so the keys go on working after a sort.
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => setSort((s) => nextReconcileSort(s, c.key))}
                  >
                    {c.heading}
                    {on ? (sort.desc ? ' ▾' : ' ▴') : ''}
                  </button>
                )}
                <ColumnGrip
                  label={`${c.heading} width`}
                  width={columnWidth(layout, c)}
                  clamp={(w) => clampWidth(c, w)}
                  resize={(w, done) => {
                    const next = withWidth(layoutNow.current, c, w, 0);
                    layoutNow.current = next;
                    setLayout(next);
                    if (done) writeValue(colsKey, next);
                  }}
                />
              </div>
            );
          })}
        </div>
        {sorted.length === 0 && <p class="muted empty-note">Nothing left to reconcile.</p>}
        <div class="reconcile-space" style={{ height: `${sorted.length * RECONCILE_ROW_HEIGHT}px`, minWidth }}>
          {drawn.map((row, k) => {
            const i = first + k;
            return (
              <div
                key={row.posting_id}
                class={`reconcile-row${i === selected ? ' cursor' : ''}${row.status === 'Cleared' ? ' cleared' : ''}`}
                style={{ top: `${i * RECONCILE_ROW_HEIGHT}px`, gridTemplateColumns: template }}
                role="row"
                aria-selected={i === selected}
                onClick={() => {
                  setPicked(pickAt(sorted, i));
                  void toggle(row);
                }}
                onDblClick={() => void edit(row)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  setColumnMenu(null);
                  setPicked(pickAt(sorted, i));
                  setMenu({ x: e.clientX, y: e.clientY, row });
                }}
              >
                {visible.map((c) => cell(c, row))}
              </div>
            );
          })}
        </div>
      </div>
      <footer class="reconcile-foot">
        <span class="figure">
          Opening (reconciled) <strong>{money(figures.opening)}</strong>
        </span>
        <span class="figure">
          Cleared this statement <strong>{money(figures.cleared)}</strong>
        </span>
        <span class="figure">
          Cleared balance <strong>{money(figures.clearedBalance)}</strong>
        </span>
        <span class="figure">
          Statement balance <strong>{money(figures.statement)}</strong>
        </span>
        <span class={`figure ${figures.balanced ? 'good' : 'bad'}`} data-difference={figures.difference}>
          Difference <strong>{money(figures.difference)}</strong>
        </span>
        {footError && <span class="dialog-error">{footError}</span>}
        {footNote && !footError && <span class="reconcile-note">{footNote}</span>}
        <span class="reconcile-buttons">
          <button
            type="button"
            title="Enter something the statement shows and the register lacks; it joins the list to be ticked"
            onClick={() => {
              if (!openEditor) {
                setEditing('new');
                return;
              }
              void openEditor(null).then((saved) => {
                if (saved) void loadRows().catch(() => undefined);
              });
            }}
          >
            New transaction
          </button>
          <button type="button" onClick={() => setStep(1)}>
            Change statement
          </button>
          <button type="button" onClick={() => close(null)}>
            Finish later
          </button>
          <button
            type="button"
            class="primary"
            disabled={!figures.balanced || busy}
            title={figures.balanced ? undefined : 'Difference must be zero'}
            onClick={() => void finish()}
          >
            Finish
          </button>
        </span>
      </footer>
      {menu && (
        <div ref={rowMenuBox} class="context-menu" role="menu" style={menuPlace(menu, 3)}>
          <button type="button" role="menuitem" onClick={() => void setMark(menu.row, menu.row.status === 'Cleared' ? 'None' : 'Cleared')}>
            {menu.row.status === 'Cleared' ? 'Not cleared' : 'Cleared'}
          </button>
          <button type="button" role="menuitem" onClick={() => void edit(menu.row)}>
            Edit
          </button>
          <button
            type="button"
            role="menuitem"
            disabled={!menu.row.payee}
            title={menu.row.payee ? `Fold ${menu.row.payee} into another payee` : undefined}
            onClick={() => void mergePayee(menu.row, { x: menu.x, y: menu.y })}
          >
            Merge payee…
          </button>
        </div>
      )}
      {columnMenu && (
        <div
          ref={columnMenuBox}
          class="context-menu"
          role="menu"
          aria-label="Columns"
          style={menuPlace(columnMenu, columns.length + 1)}
          // It stays open while columns are ticked on and off.
          onClick={(e) => e.stopPropagation()}
        >
          {columns.map((c) => (
            <button
              type="button"
              role="menuitemcheckbox"
              aria-checked={!layout.hidden.includes(c.key)}
              disabled={c.key === ALWAYS_SHOWN}
              onClick={() => saveLayout(withToggled(layout, columns, c.key))}
            >
              <span class="check">{layout.hidden.includes(c.key) ? '' : '✓'}</span>
              {c.heading}
            </button>
          ))}
          <hr />
          <button type="button" role="menuitem" onClick={() => saveLayout(readLayout(null, columns))}>
            Reset columns
          </button>
        </div>
      )}
    </section>
  );
}

/** A menu's place at the pointer, moved in so that a menu of `items` stays inside the window. */
function menuPlace(at: { x: number; y: number }, items: number): { left: string; top: string } {
  const left = Math.max(4, Math.min(at.x, window.innerWidth - 240));
  const top = Math.max(4, Math.min(at.y, window.innerHeight - items * 34 - 16));
  return { left: `${left}px`, top: `${top}px` };
}

/** Height of the list's header row, which scrolls with the rows but stays on top. */
function headerHeight(list: HTMLElement): number {
  return (list.querySelector('.reconcile-columns') as HTMLElement | null)?.offsetHeight ?? 0;
}
