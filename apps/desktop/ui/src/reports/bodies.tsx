/**
 * The bodies of the income-and-expense reports: spending and income & expense by total (tree
 * tables with shares and a pie or bars) and by period (a grid of the latest periods, bars per
 * period and "What changed"), the comparison with a year earlier, and the top payees.
 *
 * A body only draws what its kind's commands answered; clicks ask the screen for a drill-down.
 */
import { useState } from 'preact/hooks';
import { BarChart, DonutChart } from '../lib/chart';
import {
  MAX_PERIODS,
  compareRows,
  periodLabel,
  sectionRows,
  type CategoryNode,
  type SectionRow,
} from './logic';

/** A grid column and row as `report_grid` answers them. */
export interface GridColumn {
  key: string;
  from: string | null;
  to: string | null;
}
export interface GridRow {
  key: string;
  label: string;
  kind: string | null;
  cells: number[];
  total: number;
  count: number;
}
export interface ReportGrid {
  columns: GridColumn[];
  rows: GridRow[];
  column_totals: number[];
  total: number;
}

/** A figure clicked: which category (or ":self" entry), which row kind, which period. */
export interface Pick {
  /** The entry: a category id, or a head id followed by ":self". */
  id: string;
  /** What the dialog is titled. */
  title: string;
  amount: number;
  /** The period's dates, or null for the report's own range. */
  period: { key: string; from: string | null; to: string | null } | null;
}

interface Common {
  money: (minor: number) => string;
  showChart: boolean;
  onPick: (pick: Pick) => void;
}

// ---------------------------------------------------------------- by total

export interface TotalsData {
  tree: CategoryNode[];
}

/** "spending" and "income_expense" by total: one section per side and, for both, the Net line. */
export function TotalsBody({ data, kind, bySub, chart, money, showChart, onPick }: Common & {
  data: TotalsData;
  kind: string;
  bySub: boolean;
  chart: 'pie' | 'bars';
}) {
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());
  const fold = (id: string) =>
    setFolded((f) => {
      const next = new Set(f);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const sections: ('income' | 'expense')[] = kind === 'income_expense' ? ['income', 'expense'] : ['expense'];
  const totalOf = (side: 'income' | 'expense') =>
    data.tree.filter((n) => n.kind === side && n.parent === null).reduce((a, n) => a + n.total, 0);
  return (
    <div class="report-body">
      {sections.map((side) => (
        <Section
          key={side}
          side={side}
          tree={data.tree}
          bySub={bySub}
          chart={chart}
          folded={folded}
          onFold={fold}
          money={money}
          showChart={showChart}
          onPick={onPick}
        />
      ))}
      {kind === 'income_expense' && (
        <p class="report-net">
          Net <strong>{money(-totalOf('income') - totalOf('expense'))}</strong>
        </p>
      )}
    </div>
  );
}

function Section({ side, tree, bySub, chart, folded, onFold, money, showChart, onPick }: Common & {
  side: 'income' | 'expense';
  tree: CategoryNode[];
  bySub: boolean;
  chart: 'pie' | 'bars';
  folded: ReadonlySet<string>;
  onFold: (id: string) => void;
}) {
  const rows: SectionRow[] = bySub ? flatRows(tree, side) : sectionRows(tree, side, folded);
  const heads = sectionRows(tree, side, new Set(tree.map((n) => n.id))).filter((r) => r.depth === 0);
  const title = side === 'income' ? 'Income' : 'Expenses';
  const total = heads.reduce((a, r) => a + r.amount, 0);
  const chartValues = heads.map((r) => ({ label: r.node.name, value: r.amount }));
  return (
    <section class="report-section" aria-label={title}>
      <h3>
        {title} <span class="muted">{money(total)}</span>
      </h3>
      <div class="report-split">
        <table class="report-table" aria-label={`${title} by category`}>
          <thead>
            <tr>
              <th>Category</th>
              <th class="num">Items</th>
              <th class="num">Share</th>
              <th class="num">Amount</th>
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 && (
              <tr>
                <td colSpan={4} class="muted">
                  Nothing in this range.
                </td>
              </tr>
            )}
            {rows.map((r) => (
              <tr
                key={r.node.id}
                class={`pick depth-${r.depth}${r.node.hasChildren ? ' parent' : ''}`}
                onClick={() =>
                  r.node.hasChildren && !bySub
                    ? onFold(r.node.id)
                    : onPick({ id: r.node.id, title: pickTitle(tree, r.node, bySub), amount: r.amount, period: null })
                }
              >
                <td>
                  {r.node.hasChildren && !bySub ? (folded.has(r.node.id) ? '▸ ' : '▾ ') : ''}
                  {bySub ? r.node.node.path : r.node.name}
                </td>
                <td class="num">{r.node.count}</td>
                <td class="num">{r.share === null ? '' : `${(r.share * 100).toFixed(1)}%`}</td>
                <td class="num">{money(r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {showChart &&
          (chart === 'pie' ? (
            <DonutChart values={chartValues} valueLabel={money} ariaLabel={`${title} chart`} />
          ) : (
            <BarChart
              groups={[...chartValues]
                .sort((a, b) => b.value - a.value)
                .slice(0, 15)
                .map((v) => ({ key: v.label, label: v.label, values: [v.value] }))}
              series={[{ label: title, tone: side }]}
              valueLabel={money}
              ariaLabel={`${title} chart`}
              width={520}
            />
          ))}
      </div>
    </section>
  );
}

/** "By subcategory": every category's own figure under its full path. */
function flatRows(tree: CategoryNode[], side: 'income' | 'expense'): SectionRow[] {
  const sign = side === 'income' ? -1 : 1;
  const own = tree.filter((n) => n.kind === side && (n.parent !== null || !n.hasChildren) && n.node.count > 0);
  const sum = own.map((n) => sign * n.node.amount).filter((x) => x > 0).reduce((a, b) => a + b, 0);
  return own
    .map((n) => {
      const amount = sign * n.node.amount;
      return { node: n, amount, share: amount > 0 && sum > 0 ? amount / sum : null, depth: 0 };
    })
    .sort((a, b) => a.node.node.path.toLowerCase().localeCompare(b.node.node.path.toLowerCase()));
}

function pickTitle(tree: CategoryNode[], n: CategoryNode, bySub: boolean): string {
  if (bySub) return n.node.path + (n.id.endsWith(':self') ? ' (itself)' : '');
  if (n.id.endsWith(':self')) return n.name;
  const head = n.parent === null ? null : tree.find((h) => h.id === n.parent);
  return head ? `${head.name}:${n.name}` : n.name;
}

// ---------------------------------------------------------------- by period

export interface PeriodData {
  grid: ReportGrid;
}

/** "spending" and "income_expense" by month, quarter or year: the grid, bars and "What changed". */
export function PeriodBody({ data, kind, money, showChart, onPick, onChanged }: Common & {
  data: PeriodData;
  kind: string;
  /** A bar clicked: the period's key; the screen lists what changed from the period before. */
  onChanged: (key: string) => void;
}) {
  const { grid } = data;
  const rows = grid.rows.filter((r) => kind === 'income_expense' || r.kind !== 'income');
  const shownFrom = Math.max(0, grid.columns.length - MAX_PERIODS);
  const columns = grid.columns.slice(shownFrom);
  const income = (i: number) => rows.filter((r) => r.kind === 'income').reduce((a, r) => a + r.cells[i], 0);
  const expense = (i: number) => -rows.filter((r) => r.kind !== 'income').reduce((a, r) => a + r.cells[i], 0);
  const columnTotal = (i: number) => rows.reduce((a, r) => a + r.cells[i], 0);
  const series = kind === 'income_expense'
    ? [{ label: 'Income', tone: 'income' }, { label: 'Expenses', tone: 'expense' }]
    : [{ label: 'Expenses', tone: 'expense' }];
  return (
    <div class="report-body">
      {showChart && (
        <BarChart
          groups={columns.map((c, j) => {
            const i = shownFrom + j;
            return { key: c.key, label: periodLabel(c.key), values: kind === 'income_expense' ? [income(i), expense(i)] : [expense(i)] };
          })}
          series={series}
          valueLabel={money}
          ariaLabel="Income and expenses by period"
          onPick={onChanged}
        />
      )}
      {grid.columns.length > MAX_PERIODS && (
        <p class="muted">
          Showing the latest {MAX_PERIODS} of {grid.columns.length} periods; pick Quarterly or Yearly, or a shorter range, for
          all of them.
        </p>
      )}
      <div class="report-grid-wrap">
        <table class="report-table report-grid" aria-label="Categories by period">
          <thead>
            <tr>
              <th>Category</th>
              {columns.map((c) => (
                <th key={c.key} class="num">
                  {periodLabel(c.key)}
                </th>
              ))}
              <th class="num">Total</th>
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 && (
              <tr>
                <td colSpan={columns.length + 2} class="muted">
                  Nothing in this range.
                </td>
              </tr>
            )}
            {rows.map((r) => (
              <tr key={r.key}>
                <td>{r.label}</td>
                {columns.map((c, j) => (
                  <td
                    key={c.key}
                    class="num pick"
                    onClick={() => onPick({ id: r.key, title: r.label, amount: r.cells[shownFrom + j], period: c })}
                  >
                    {r.cells[shownFrom + j] === 0 ? '' : money(r.cells[shownFrom + j])}
                  </td>
                ))}
                <td class="num pick" onClick={() => onPick({ id: r.key, title: r.label, amount: r.total, period: null })}>
                  {money(r.total)}
                </td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr>
              <th>Total</th>
              {columns.map((c, j) => (
                <th key={c.key} class="num">
                  {money(columnTotal(shownFrom + j))}
                </th>
              ))}
              <th class="num">{money(rows.reduce((a, r) => a + r.total, 0))}</th>
            </tr>
          </tfoot>
        </table>
      </div>
    </div>
  );
}

/** What changed from one period to the next, by category or by account. */
export interface ChangeRow {
  key: string;
  label: string;
  before: number;
  after: number;
}

/** The "What changed" list: each row's two figures and the change, largest change first. */
export function WhatChanged({ title, rows, by, onBy, money, onClose }: {
  title: string;
  rows: ChangeRow[] | null;
  by: 'category' | 'account';
  onBy: (by: 'category' | 'account') => void;
  money: (minor: number) => string;
  onClose: () => void;
}) {
  const sorted = rows ? [...rows].sort((a, b) => Math.abs(b.after - b.before) - Math.abs(a.after - a.before)) : [];
  return (
    <section class="report-section" aria-label="What changed">
      <h3>
        What changed <span class="muted">{title}</span>
      </h3>
      <div class="report-tools">
        <button type="button" class={by === 'category' ? 'on' : ''} onClick={() => onBy('category')}>
          By category
        </button>
        <button type="button" class={by === 'account' ? 'on' : ''} onClick={() => onBy('account')}>
          By account
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      <table class="report-table">
        <thead>
          <tr>
            <th>{by === 'category' ? 'Category' : 'Account'}</th>
            <th class="num">Before</th>
            <th class="num">After</th>
            <th class="num">Change</th>
          </tr>
        </thead>
        <tbody>
          {rows === null && (
            <tr>
              <td colSpan={4} class="muted">
                Loading…
              </td>
            </tr>
          )}
          {sorted.map((r) => (
            <tr key={r.key}>
              <td>{r.label}</td>
              <td class="num">{money(r.before)}</td>
              <td class="num">{money(r.after)}</td>
              <td class="num">{money(r.after - r.before)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

// ---------------------------------------------------------------- compare

export interface CompareData {
  now: CategoryNode[];
  before: CategoryNode[];
}

/** This period against the same period one year earlier, by top-level expense category. */
export function CompareBody({ data, money, showChart, onPick }: Common & { data: CompareData }) {
  const rows = compareRows(data.now, data.before);
  return (
    <div class="report-body">
      {showChart && (
        <BarChart
          groups={rows.slice(0, 15).map((r) => ({ key: r.name, label: r.name, values: [r.current, r.earlier] }))}
          series={[{ label: 'This period', tone: 'expense' }, { label: 'Year earlier', tone: 'earlier' }]}
          valueLabel={money}
          ariaLabel="This period and a year earlier"
        />
      )}
      <table class="report-table" aria-label="Compared with a year earlier">
        <thead>
          <tr>
            <th>Category</th>
            <th class="num">This period</th>
            <th class="num">Year earlier</th>
            <th class="num">Change</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 && (
            <tr>
              <td colSpan={4} class="muted">
                Nothing in either range.
              </td>
            </tr>
          )}
          {rows.map((r) => {
            const head = data.now.find((n) => n.parent === null && n.kind === 'expense' && n.name.toLowerCase() === r.name.toLowerCase());
            return (
              <tr key={r.name} class={head ? 'pick' : undefined} onClick={() => head && onPick({ id: head.id, title: head.name, amount: r.current, period: null })}>
                <td>{r.name}</td>
                <td class="num">{money(r.current)}</td>
                <td class="num">{money(r.earlier)}</td>
                <td class="num">
                  {money(r.change)}
                  {r.percent !== null && <span class="muted"> ({r.percent >= 0 ? '+' : ''}{r.percent.toFixed(1)}%)</span>}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

// ---------------------------------------------------------------- payees

export interface PayeeTotal {
  payee: string;
  amount: number;
  count: number;
}

/** The payees with the most spending: a table of up to 40 and bars of the first 20. */
export function PayeesBody({ data, money, showChart }: Omit<Common, 'onPick'> & { data: PayeeTotal[] }) {
  const name = (p: PayeeTotal) => (p.payee === '' ? '(no payee)' : p.payee);
  return (
    <div class="report-body">
      <p class="report-caption">Top payees by spending</p>
      {showChart && (
        <BarChart
          groups={data.slice(0, 20).map((p, i) => ({ key: `${i}`, label: name(p), values: [p.amount] }))}
          series={[{ label: 'Spending', tone: 'expense' }]}
          valueLabel={money}
          ariaLabel="Top payees chart"
        />
      )}
      <table class="report-table" aria-label="Top payees">
        <thead>
          <tr>
            <th>Payee</th>
            <th class="num">Items</th>
            <th class="num">Amount</th>
          </tr>
        </thead>
        <tbody>
          {data.length === 0 && (
            <tr>
              <td colSpan={3} class="muted">
                Nothing in this range.
              </td>
            </tr>
          )}
          {data.map((p, i) => (
            <tr key={`${i}`}>
              <td>{name(p)}</td>
              <td class="num">{p.count}</td>
              <td class="num">{money(p.amount)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
