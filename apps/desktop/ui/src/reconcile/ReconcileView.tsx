/**
 * The reconcile screen: a statement form (date and ending balance), then the entries up to the
 * statement date to tick off until the difference is zero. The marks are stored as they are
 * ticked, so "Finish later" loses nothing; the screen does the running arithmetic itself and
 * `finish_reconcile` checks the final figure.
 */
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { invoke, errorText } from '../lib/invoke';
import { formatAmount } from '../frame/text';
import { TransactionEditor, type TransactionView } from '../editor/TransactionEditor';
import {
  addMonths,
  endingFromTyped,
  nextStatementDate,
  otherText,
  pageStep,
  plainAmount,
  readAmountText,
  readDateText,
  reconcileDifference,
  settleAmountText,
  showDateText,
  todayIso,
  type RegisterRow,
} from '../register/logic';
import { readValue, writeValue, readKeyed, writeKeyed } from '../register/settings';
import type { RegisterAccount } from '../register/RegisterView';

interface Props {
  ctx: ScreenContext;
  account: RegisterAccount;
  homeCurrency: string;
  /** Leaves the screen: the count of reconciled postings, or null when not finished. */
  close: (count: number | null) => void;
}

interface Reconciliation {
  statement_date: string;
  ending_balance: number;
}

const columns: [string, string][] = [
  ['status', 'Clr'],
  ['date', 'Date'],
  ['num', 'Num'],
  ['payee', 'Payee'],
  ['category', 'Category'],
  ['memo', 'Memo'],
  ['payment', 'Payment'],
  ['deposit', 'Deposit'],
];

export function ReconcileView({ ctx, account, homeCurrency, close }: Props) {
  const digits = account.minor_units;
  const credit = account.kind === 'credit';
  const draftKey = `tessary.reconcile.draft.${account.id}`;
  const draft = readValue<{ date: string; ending: string } | null>(draftKey, null);
  const money = (v: number) => formatAmount(v, digits, true);
  const shown = (v: number) => money(credit ? Math.abs(v) : v);

  const [step, setStep] = useState<1 | 2>(1);
  const [last, setLast] = useState<Reconciliation | null | undefined>(undefined);
  const [date, setDate] = useState<string>(draft?.date ?? todayIso());
  const [dateText, setDateText] = useState(showDateText(draft?.date ?? todayIso()));
  const [ending, setEnding] = useState(draft?.ending ?? '');
  const [formError, setFormError] = useState<string | null>(null);
  const [registerOn, setRegisterOn] = useState<number | null>(null);
  const [rows, setRows] = useState<(RegisterRow & { order: number })[]>([]);
  const [later, setLater] = useState(0);
  const [selected, setSelected] = useState<number | null>(null);
  const [footError, setFootError] = useState<string | null>(null);
  const [editing, setEditing] = useState<TransactionView | 'new' | null>(null);
  const [sort, setSort] = useState<{ key: string; desc: boolean }>(() =>
    readKeyed('tessary.reconcile.sort', account.id, { key: 'date', desc: false }),
  );
  useEffect(() => writeKeyed('tessary.reconcile.sort', account.id, sort), [sort]);
  const list = useRef<HTMLDivElement>(null);

  const opening = account.reconciled_balance ?? 0;
  const suggested = account.cleared_balance ?? 0;

  useEffect(() => {
    invoke<Reconciliation | null>('last_reconciliation', { accountId: account.id })
      .then((r) => {
        setLast(r);
        if (!draft && r) {
          const next = nextStatementDate(r.statement_date);
          setDate(next);
          setDateText(showDateText(next));
        }
      })
      .catch(() => setLast(null));
  }, []);

  // The saved form lasts while the ending balance is typed.
  useEffect(() => {
    if (ending.trim() === '') writeValue(draftKey, null);
    else writeValue(draftKey, { date, ending });
  }, [date, ending]);

  useEffect(() => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) return;
    invoke<number>('balance_on', { accountId: account.id, date, cashOnly: false })
      .then((b) => setRegisterOn(b))
      .catch(() => setRegisterOn(null));
  }, [date, account.balance]);

  const loadRows = async () => {
    const items = await invoke<RegisterRow[]>('reconcile_items', { accountId: account.id, cashOnly: false });
    const kept = items.map((r, order) => ({ ...r, order })).filter((r) => r.date <= date);
    setLater(items.length - kept.length);
    setRows(kept);
  };

  const typedEnding = readAmountText(ending, digits);
  const endingBalance = typedEnding === null ? 0 : endingFromTyped(typedEnding, account.kind);

  const start = async () => {
    setFormError(null);
    if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) {
      setFormError('Statement date must be YYYY-MM-DD');
      return;
    }
    if (ending.trim() === '') {
      setFormError("Enter the statement's ending balance");
      return;
    }
    if (typedEnding === null) {
      setFormError(
        `I cannot read "${ending.trim()}" as an amount. Give the figure alone, like 1234.56. A currency symbol, commas and spaces are fine; letters are not.`,
      );
      return;
    }
    try {
      await loadRows();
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

  const sorted = useMemo(() => sortRows(rows, sort), [rows, sort]);
  const clearedThisStatement = rows.filter((r) => r.status === 'Cleared').reduce((s, r) => s + r.amount, 0);
  const difference = reconcileDifference(endingBalance, opening, clearedThisStatement);
  const flip = (v: number) => (credit ? -v : v);

  const finish = async () => {
    setFootError(null);
    try {
      const count = await invoke<number>('finish_reconcile', {
        accountId: account.id,
        statementDate: date,
        endingBalance,
        cashOnly: false,
      });
      writeValue(draftKey, null);
      close(count);
    } catch (e) {
      setFootError(errorText(e));
    }
  };

  const markAll = async (status: 'Cleared' | 'None') => {
    for (const row of sorted) await setMark(row, status);
  };

  const onListKey = (e: KeyboardEvent) => {
    if (editing) return;
    const move = (to: number) => {
      e.preventDefault();
      setSelected(Math.max(0, Math.min(sorted.length - 1, to)));
    };
    switch (e.key) {
      case 'Escape':
        close(null);
        break;
      case ' ':
        e.preventDefault();
        if (selected !== null && sorted[selected]) {
          void toggle(sorted[selected]);
          setSelected(Math.min(sorted.length - 1, selected + 1));
        }
        break;
      case 'Enter':
        if (selected !== null && sorted[selected]) void edit(sorted[selected]);
        break;
      case 'ArrowDown':
        move(selected === null ? 0 : selected + 1);
        break;
      case 'ArrowUp':
        move(selected === null ? 0 : selected - 1);
        break;
      case 'PageDown':
        move((selected ?? 0) + pageStep(list.current?.clientHeight ?? 360));
        break;
      case 'PageUp':
        move((selected ?? 0) - pageStep(list.current?.clientHeight ?? 360));
        break;
      case 'Home':
        move(0);
        break;
      case 'End':
        move(sorted.length - 1);
        break;
    }
  };

  const edit = async (row: RegisterRow) => {
    try {
      setEditing(await invoke<TransactionView>('transaction', { id: row.transaction_id }));
    } catch {
      // Nothing opens.
    }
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
    const asTyped = (v: number) => plainAmount(credit ? Math.abs(v) : v, digits);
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
                setDateText(e.currentTarget.value);
                const iso = readDateText(e.currentTarget.value);
                setDate(iso ?? e.currentTarget.value);
              }}
              onKeyDown={(e) => {
                if (e.key !== 'PageUp' && e.key !== 'PageDown') return;
                if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) return;
                e.preventDefault();
                const by = (e.key === 'PageUp' ? -1 : 1) * (e.shiftKey ? 12 : 1);
                const next = addMonths(date, by);
                setDate(next);
                setDateText(showDateText(next));
              }}
            />
          </label>
          <label title="Empty: Enter takes the suggested figure">
            Statement ending balance
            <input
              aria-label="Statement ending balance"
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
            {picks.map((p) => (
              <button type="button" title={p.title} onClick={() => setEnding(asTyped(p.value))}>
                {typedEnding !== null && endingFromTyped(typedEnding, account.kind) === p.value ? '✓ ' : ''}
                {`${p.label}: ${shown(p.value)}`}
              </button>
            ))}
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

  const laterText = later > 0 ? ` · ${later} later ${later === 1 ? 'entry is' : 'entries are'} not shown` : '';
  return (
    <section class="reconcile" aria-label={`Reconcile ${account.name}`}>
      <header class="register-head">
        <h1>{`Reconcile ${account.name}`}</h1>
        <p class="muted">
          {`Statement through ${showDateText(date)} · ending ${shown(endingBalance)}${laterText} · click a row, or press Space to mark it cleared and move on · double-click or Enter to edit it`}
        </p>
        <div class="register-buttons">
          <button type="button" onClick={() => void markAll('Cleared')}>
            Mark all cleared
          </button>
          <button type="button" onClick={() => void markAll('None')}>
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
          cancel={() => setEditing(null)}
        />
      )}
      <div class="reconcile-columns" role="row">
        {columns.map(([key, heading]) => (
          <button
            type="button"
            class={`col-head${sort.key === key ? ' sorted' : ''}`}
            onClick={() =>
              setSort((s) =>
                s.key === key ? { key, desc: !s.desc } : { key, desc: key === 'payment' || key === 'deposit' },
              )
            }
          >
            {heading}
          </button>
        ))}
      </div>
      <div class="reconcile-list" ref={list} tabIndex={0} role="grid" onKeyDown={onListKey}>
        {sorted.length === 0 && <p class="muted empty-note">Nothing left to reconcile.</p>}
        {sorted.map((row, i) => (
          <div
            class={`reconcile-row${i === selected ? ' cursor' : ''}${row.status === 'Cleared' ? ' cleared' : ''}`}
            role="row"
            aria-selected={i === selected}
            onClick={() => {
              setSelected(i);
              void toggle(row);
            }}
            onDblClick={() => void edit(row)}
          >
            <span class="tick">{row.status === 'Cleared' ? '✓' : ''}</span>
            <span>{showDateText(row.date)}</span>
            <span class="muted">{row.num ?? ''}</span>
            <span>{row.payee ?? ''}</span>
            <span>{otherText(row.other)}</span>
            <span class="muted">{row.memo ?? ''}</span>
            <span class="num">{row.amount < 0 ? money(-row.amount) : ''}</span>
            <span class="num">{row.amount > 0 ? money(row.amount) : ''}</span>
          </div>
        ))}
      </div>
      <footer class="reconcile-foot">
        <span class="figure">
          Opening (reconciled) <strong>{shown(opening)}</strong>
        </span>
        <span class="figure">
          Cleared this statement <strong>{money(flip(clearedThisStatement))}</strong>
        </span>
        <span class="figure">
          Cleared balance <strong>{shown(opening + clearedThisStatement)}</strong>
        </span>
        <span class="figure">
          Statement balance <strong>{shown(endingBalance)}</strong>
        </span>
        <span class={`figure ${difference === 0 ? 'good' : 'bad'}`} data-difference={difference}>
          Difference <strong>{money(flip(difference))}</strong>
        </span>
        {footError && <span class="dialog-error">{footError}</span>}
        <span class="reconcile-buttons">
          <button
            type="button"
            title="Enter something the statement shows and the register lacks; it joins the list to be ticked"
            onClick={() => setEditing('new')}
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
            disabled={difference !== 0}
            title={difference !== 0 ? 'Difference must be zero' : undefined}
            onClick={() => void finish()}
          >
            Finish
          </button>
        </span>
      </footer>
    </section>
  );
}

/** The list's order: the chosen column, then date, then the order the command gave. */
function sortRows<R extends RegisterRow & { order: number }>(rows: R[], sort: { key: string; desc: boolean }): R[] {
  const text = (s: string | null) => (s ?? '').toLowerCase();
  const value = (r: R): string | number => {
    switch (sort.key) {
      case 'status':
        return r.status === 'Cleared' ? 1 : 0;
      case 'num':
        return text(r.num);
      case 'payee':
        return text(r.payee);
      case 'category':
        return otherText(r.other).toLowerCase();
      case 'memo':
        return text(r.memo);
      case 'payment':
      case 'deposit':
        return r.amount;
      default:
        return r.date;
    }
  };
  const dir = sort.desc ? -1 : 1;
  return [...rows].sort((a, b) => {
    const va = value(a);
    const vb = value(b);
    if (va !== vb) return (va < vb ? -1 : 1) * dir;
    if (sort.key !== 'date' && a.date !== b.date) return a.date < b.date ? -1 : 1;
    return a.order - b.order;
  });
}
