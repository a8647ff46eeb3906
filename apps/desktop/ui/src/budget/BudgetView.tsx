/**
 * The Budget view: Month (spending against the budget with a drill-down into each category's
 * transactions), Year (twelve months, budget against actual) and Set budget (the editor of
 * amounts and options). Amounts are minor units of the home currency, shown in its own digits.
 */
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../lib/invoke';
import { budgetCalls, type BudgetLine, type BudgetMonth, type BudgetYear, type DrillRow } from './budget';
import { DrillDialog } from './DrillDialog';
import { EditMode } from './EditMode';
import {
  barOf,
  drillFilter,
  drillTitle,
  inMonth,
  lineFigures,
  lineTooltip,
  monthGroups,
  monthLabel,
  monthText,
  money,
  setChildren,
  statusText,
  stepMonth,
  type YearMonth,
} from './logic';
import { YearMode } from './YearMode';
import './budget.css';

type Mode = 'month' | 'year' | 'edit';

interface Props {
  /** The home currency's symbol ("$" when unknown). */
  symbol: string;
  /** The home currency's minor digits. */
  digits: number;
  /** Today, for the first selected month. */
  today: Date;
  /** Opens a transaction in its account's register. */
  openTransaction: (accountId: string, transactionId: string) => void;
  /** Changes whenever the ledger changed elsewhere: the shown figures load again in place. */
  reloadKey: number;
}

export function BudgetView({ symbol, digits, today, openTransaction, reloadKey }: Props) {
  const [selected, setSelected] = useState<YearMonth>({ year: today.getFullYear(), month: today.getMonth() + 1 });
  const [mode, setMode] = useState<Mode>('month');
  // Each result is kept with what it was asked for, and shown only while that month (or year) is
  // the one selected: between a step and its answer nothing of the month left is shown, so
  // neither its rows nor an amount compared with them can stand under the new month's name.
  const [monthResult, setMonthResult] = useState<{ text: string; data: BudgetMonth } | null>(null);
  const [yearResult, setYearResult] = useState<{ year: number; data: BudgetYear } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [drill, setDrill] = useState<{ title: string; rows: DrillRow[]; total: number } | null>(null);
  const text = monthText(selected);
  const label = monthLabel(selected);
  const month = monthResult?.text === text ? monthResult.data : null;
  const year = yearResult?.year === selected.year ? yearResult.data : null;
  const fmt = (n: number) => money(n, digits, symbol);

  const fail = (e: unknown) => setError(errorText(e));
  // Loads and changes still on their way: the view is busy (aria-busy) until each has answered, a
  // dropped late answer included, so that what drives the page can tell when the figures stand.
  // Kept off the state: a render in the middle of a change would put a ticked box back.
  const viewRef = useRef<HTMLElement>(null);
  const outstanding = useRef(0);
  const track = <T,>(work: Promise<T>): Promise<T> => {
    const note = (by: number) => {
      outstanding.current += by;
      viewRef.current?.setAttribute('aria-busy', String(outstanding.current > 0));
    };
    note(1);
    const done = () => note(-1);
    work.then(done, done);
    return work;
  };
  // Only the last load asked for is applied: an answer that arrives after a later load was sent
  // (another month, another mode, or the reload after a change) is dropped, whatever the order
  // in which the answers come.
  const lastLoad = useRef(0);
  const answer = <T,>(asked: Promise<T>, apply: (value: T) => void) => {
    const n = ++lastLoad.current;
    // A load clears the banner when it starts, not when it answers: a refusal shown while it was
    // on its way (a bad amount typed right after switching to Set budget) must stay in view.
    setError(null);
    track(
      asked.then(
        (value) => lastLoad.current === n && apply(value),
        (e) => lastLoad.current === n && fail(e),
      ),
    );
  };
  const load = useCallback(() => {
    if (mode === 'year') {
      const asked = selected.year;
      answer(budgetCalls.year(asked), (data) => setYearResult({ year: asked, data }));
    } else {
      answer(budgetCalls.month(text), (data) => setMonthResult({ text, data }));
    }
  }, [mode, selected.year, text]);
  useEffect(load, [load]);
  // A change made elsewhere (an update, undo, an entered schedule, an import) reloads what is
  // shown; the month, the mode and any text being typed stay as they are.
  const seenReload = useRef(reloadKey);
  useEffect(() => {
    if (seenReload.current === reloadKey) return;
    seenReload.current = reloadKey;
    load();
  }, [reloadKey, load]);

  // After a change the view loads what is shown when the change has answered, not what was shown
  // when it was made: the user may have stepped on meanwhile, and an amount set for one month
  // holds in the months after it too.
  const loadShown = useRef(load);
  loadShown.current = load;
  const change = (p: Promise<unknown>) => track(p.then(() => loadShown.current()).catch(fail));
  const step = (delta: number) =>
    setSelected((s) => (mode === 'year' ? { ...s, year: s.year + delta } : stepMonth(s, delta)));
  const openDrill = (line: BudgetLine) => {
    if (!month) return;
    budgetCalls
      .rows(drillFilter(month, line.category_id), 0, 500)
      .then((answer) => setDrill({ title: drillTitle(line.path, label, answer.total), rows: answer.rows, total: answer.total }))
      .catch(fail);
  };

  const subtitle =
    mode === 'year'
      ? `${selected.year}, budget against actual by month`
      : mode === 'edit'
        ? `Amounts from ${label} on; earlier months keep theirs`
        : 'Spending against your budget, with where the usual month is by today';

  return (
    <section class="budget-view" aria-label="Budget" ref={viewRef}>
      <header class="budget-head">
        <div>
          <h1 class="screen-title">Budget</h1>
          <p class="muted">{subtitle}</p>
        </div>
        <div class="budget-step">
          <button type="button" aria-label="Earlier" onClick={() => step(-1)}>
            ‹
          </button>
          <span class="budget-when">{mode === 'year' ? selected.year : label}</span>
          <button type="button" aria-label="Later" onClick={() => step(1)}>
            ›
          </button>
        </div>
        <div class="budget-modes" role="group">
          {(['month', 'year', 'edit'] as const).map((m) => (
            <button type="button" key={m} class={mode === m ? 'on' : ''} aria-pressed={mode === m} onClick={() => setMode(m)}>
              {{ month: 'Month', year: 'Year', edit: 'Set budget' }[m]}
            </button>
          ))}
        </div>
      </header>
      {error !== null && (
        <div class="banner banner-danger budget-error" role="alert" onClick={() => setError(null)}>
          {error}
        </div>
      )}
      {mode === 'year' && year && <YearMode year={year} fmt={fmt} />}
      {mode === 'edit' && month && (
        <EditMode
          month={month}
          label={label}
          digits={digits}
          fmt={fmt}
          commit={(id, amount) => change(budgetCalls.set(id, text, amount))}
          options={(id, rollover, excluded) => change(budgetCalls.options(id, rollover, excluded))}
          useUsual={() => change(budgetCalls.useSuggestions(text))}
          fail={setError}
        />
      )}
      {mode === 'month' && month && !month.has_budget && (
        <div class="card budget-empty">
          <h2>No budget yet</h2>
          <p>
            Tessary can suggest one from your last twelve months: the typical month for each category, and a twelfth of
            the year for the ones that come a few times a year. You can change any amount afterwards.
          </p>
          <button type="button" class="primary" onClick={() => change(budgetCalls.useSuggestions(text))}>
            Use the suggestions
          </button>{' '}
          <button type="button" onClick={() => setMode('edit')}>
            Set it myself
          </button>
        </div>
      )}
      {mode === 'month' && month && month.has_budget && <MonthBody month={month} fmt={fmt} open={openDrill} />}
      {drill && (
        <DrillDialog
          title={drill.title}
          rows={drill.rows}
          total={drill.total}
          fmt={fmt}
          close={() => setDrill(null)}
          open={(row) => {
            setDrill(null);
            openTransaction(row.account_id, row.transaction_id);
          }}
        />
      )}
    </section>
  );
}

interface MonthBodyProps {
  month: BudgetMonth;
  fmt: (n: number) => string;
  open: (line: BudgetLine) => void;
}

/** Month mode with a budget: the summary, the legend and the four groups. */
function MonthBody({ month, fmt, open }: MonthBodyProps) {
  const t = month.totals;
  const groups = monthGroups(month);
  const used = t.spent - t.unbudgeted;
  const over = t.budget < used;
  const kept = t.income - t.spent;
  const line = (l: BudgetLine) => <LineRow key={l.category_id} line={l} month={month} fmt={fmt} open={open} />;
  return (
    <div class="budget-month">
      <div class="card budget-summary">
        <Figure title="Spent" value={fmt(t.spent)} note={`of ${fmt(t.budget)} budgeted`} />
        <Figure
          title={over ? 'Over' : 'Left'}
          value={fmt(over ? -(used - t.budget) : t.budget - used)}
          note="in budgeted categories"
        />
        <Figure title="Income" value={fmt(t.income)} note={t.income_budget === 0 ? 'none planned' : `of ${fmt(t.income_budget)} planned`} />
        <Figure title="Kept" value={fmt(kept)} note={t.income_budget !== 0 ? `plan ${fmt(t.income_budget - t.budget)}` : ''} />
      </div>
      <p class="muted budget-legend">
        Bars are spending so far
        {inMonth(month) ? `; the thin mark is where your usual month is by day ${month.day}` : ''}. Click a category for its
        transactions.
      </p>
      <div class="budget-group" aria-label="Monthly">
        {groups.monthly.length === 0 ? <p class="muted">No monthly budget for this month.</p> : groups.monthly.map(line)}
      </div>
      {groups.yearly.length > 0 && (
        <div class="budget-group">
          <h3>A few times a year: the year so far against the year's budget</h3>
          {groups.yearly.map(line)}
        </div>
      )}
      {groups.income.length > 0 && (
        <div class="budget-group">
          <h3>Income</h3>
          {groups.income.map(line)}
        </div>
      )}
      {groups.unbudgeted.length > 0 && (
        <div class="budget-group">
          <h3>Not in the budget: {fmt(month.totals.unbudgeted)}</h3>
          {groups.unbudgeted.map((l) => (
            <div
              key={l.category_id}
              class="budget-line plain"
              role="button"
              tabIndex={0}
              onClick={() => open(l)}
              onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && open(l)}
            >
              <span class="budget-name">{l.path}</span>
              <span class="budget-figure">{fmt(l.spent)}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function Figure({ title, value, note }: { title: string; value: string; note: string }) {
  return (
    <div class="budget-figure-box">
      <div class="muted">{title}</div>
      <div class="budget-big">{value}</div>
      <div class="muted">{note}</div>
    </div>
  );
}

interface LineRowProps {
  line: BudgetLine;
  month: BudgetMonth;
  fmt: (n: number) => string;
  open: (line: BudgetLine) => void;
  child?: boolean;
}

/** One line with its bar and figures, then its children that have an amount of their own. */
function LineRow({ line, month, fmt, open, child }: LineRowProps) {
  const bar = barOf(line, month);
  const [main, of] = lineFigures(line, fmt);
  return (
    <>
      <div
        class={`budget-line${child ? ' child' : ''}`}
        style={{ paddingLeft: `${line.depth * 18}px` }}
        role="button"
        tabIndex={0}
        title={lineTooltip(line, month, fmt)}
        onClick={() => open(line)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            open(line);
          }
        }}
      >
        <span class="budget-name">{child ? line.name : line.path}</span>
        <span class="budget-bar">
          <span class={`budget-fill ${bar.tone}`} style={{ width: `${bar.fill}%` }} />
          {bar.pace !== null && <span class="budget-pace" style={{ left: `${bar.pace}%` }} />}
          {bar.available !== null && <span class="budget-available" style={{ left: `${bar.available}%` }} />}
        </span>
        <span class="budget-figure">
          {main} <span class="muted">{of}</span>
        </span>
        <span class={`budget-status ${line.status}`}>{statusText(line, fmt)}</span>
      </div>
      {setChildren(month, line.category_id).map((c) => (
        <LineRow key={c.category_id} line={c} month={month} fmt={fmt} open={open} child />
      ))}
    </>
  );
}
