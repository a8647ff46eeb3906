/**
 * The bodies of the income-and-expense reports: spending and income & expense by total (tree
 * tables with shares and a pie or bars) and by period (a grid of the latest periods, bars per
 * period and "What changed"), the comparison with a year earlier, and the top payees.
 *
 * A body only draws what its kind's commands answered; clicks ask the screen for a drill-down.
 */
import { useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { BarChart, DonutChart } from '../lib/chart';
import { Table, type Column } from '../lib/Table';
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

/** The category heads the user folded, kept across reports and visits. */
const FOLDED_KEY = 'tessary.report.folded';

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
  const [folded, setFolded] = useState<ReadonlySet<string>>(() => new Set(readSetting<string[]>(FOLDED_KEY, []).filter((x) => typeof x === 'string')));
  const fold = (id: string) =>
    setFolded((f) => {
      const next = new Set(f);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      writeSetting(FOLDED_KEY, next.size === 0 ? null : [...next]);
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
  const treeRows = sectionRows(tree, side, new Set());
  const heads = treeRows.filter((r) => r.depth === 0);
  const rows = bySub ? flatRows(tree, side) : heads;
  const childRows = (r: SectionRow) =>
    bySub || folded.has(r.node.id) ? [] : treeRows.filter((c) => c.depth === 1 && c.node.parent === r.node.id);
  const title = side === 'income' ? 'Income' : 'Expenses';
  const total = heads.reduce((a, r) => a + r.amount, 0);
  const chartValues = heads.map((r) => ({ label: r.node.name, value: r.amount }));
  const columns: Column<SectionRow>[] = [
    {
      key: 'category',
      label: 'Category',
      min: 120,
      max: 600,
      initial: 280,
      render: (r) => (
        <>
          {r.node.hasChildren && !bySub ? (folded.has(r.node.id) ? '▸ ' : '▾ ') : ''}
          {bySub ? r.node.node.path : r.node.name}
        </>
      ),
      sortValue: (r) => (bySub ? r.node.node.path : r.node.name).toLowerCase(),
    },
    { key: 'items', label: 'Items', min: 50, max: 120, initial: 70, align: 'right', render: (r) => r.node.count, sortValue: (r) => r.node.count },
    {
      key: 'share',
      label: 'Share',
      min: 60,
      max: 120,
      initial: 80,
      align: 'right',
      render: (r) => (r.share === null ? '' : `${(r.share * 100).toFixed(1)}%`),
      sortValue: (r) => r.share ?? -1,
    },
    { key: 'amount', label: 'Amount', min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(r.amount), sortValue: (r) => r.amount },
  ];
  return (
    <section class="report-section" aria-label={title}>
      <h3>
        {title} <span class="muted">{money(total)}</span>
      </h3>
      <div class="report-split">
        <Table
          columns={columns}
          rows={rows}
          rowKey={(r) => r.node.id}
          rowClass={(r) => `pick${r.node.hasChildren && !bySub ? ' parent' : ''}`}
          childRows={childRows}
          onRowClick={(r) =>
            r.node.hasChildren && !bySub
              ? onFold(r.node.id)
              : onPick({ id: r.node.id, title: pickTitle(tree, r.node, bySub), amount: r.amount, period: null })
          }
          defaultSort={{ key: 'category', desc: false }}
          storageKey={`tessary.report.${side}.cols`}
          emptyText="Nothing in this range."
          label={`${title} by category`}
          tableClass="report-table"
        />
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
  const pickCell = (r: GridRow, amount: number, period: GridColumn | null, text: string) => (
    <span class="pick cell-pick" onClick={() => onPick({ id: r.key, title: r.label, amount, period })}>
      {text}
    </span>
  );
  const gridColumns: Column<GridRow>[] = [
    { key: 'label', label: 'Category', min: 120, max: 500, initial: 220, render: (r) => r.label, sortValue: (r) => r.label.toLowerCase() },
    ...columns.map((c, j): Column<GridRow> => ({
      key: c.key,
      label: periodLabel(c.key),
      min: 60,
      max: 200,
      initial: 90,
      align: 'right',
      render: (r) => pickCell(r, r.cells[shownFrom + j], c, r.cells[shownFrom + j] === 0 ? '' : money(r.cells[shownFrom + j])),
      sortValue: (r) => r.cells[shownFrom + j],
    })),
    { key: 'total', label: 'Total', min: 80, max: 200, initial: 110, align: 'right', render: (r) => pickCell(r, r.total, null, money(r.total)), sortValue: (r) => r.total },
  ];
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
        <Table
          columns={gridColumns}
          rows={rows}
          rowKey={(r) => r.key}
          defaultSort={{ key: 'label', desc: false }}
          storageKey="tessary.report.grid.cols"
          emptyText="Nothing in this range."
          label="Categories by period"
          tableClass="report-table report-grid"
          footer={['Total', ...columns.map((_, j) => money(columnTotal(shownFrom + j))), money(rows.reduce((a, r) => a + r.total, 0))]}
        />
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
      {rows === null ? (
        <p class="muted">Loading…</p>
      ) : (
        <Table
          columns={changeColumns(by, money)}
          rows={rows}
          rowKey={(r) => r.key}
          defaultSort={{ key: 'change', desc: true }}
          storageKey="tessary.report.changed.cols"
          emptyText="Nothing changed."
          label="What changed"
          tableClass="report-table"
        />
      )}
    </section>
  );
}

/** The columns of "What changed"; the change sorts by its size, so the largest comes first. */
function changeColumns(by: 'category' | 'account', money: (minor: number) => string): Column<ChangeRow>[] {
  return [
    {
      key: 'label',
      label: by === 'category' ? 'Category' : 'Account',
      min: 120,
      max: 500,
      initial: 220,
      render: (r) => r.label,
      sortValue: (r) => r.label.toLowerCase(),
    },
    { key: 'before', label: 'Before', min: 80, max: 200, initial: 110, align: 'right', render: (r) => money(r.before), sortValue: (r) => r.before },
    { key: 'after', label: 'After', min: 80, max: 200, initial: 110, align: 'right', render: (r) => money(r.after), sortValue: (r) => r.after },
    {
      key: 'change',
      label: 'Change',
      min: 80,
      max: 200,
      initial: 110,
      align: 'right',
      render: (r) => money(r.after - r.before),
      sortValue: (r) => Math.abs(r.after - r.before),
    },
  ];
}

// ---------------------------------------------------------------- compare

export interface CompareData {
  now: CategoryNode[];
  before: CategoryNode[];
}

/** This period against the same period one year earlier, by top-level expense category. */
export function CompareBody({ data, money, showChart, onPick }: Common & { data: CompareData }) {
  const rows = compareRows(data.now, data.before);
  const headOf = (r: CompareRow) =>
    data.now.find((n) => n.parent === null && n.kind === 'expense' && n.name.toLowerCase() === r.name.toLowerCase());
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
      <Table
        columns={compareColumns(money)}
        rows={rows}
        rowKey={(r) => r.name}
        rowClass={(r) => (headOf(r) ? 'pick' : '')}
        onRowClick={(r) => {
          const head = headOf(r);
          if (head) onPick({ id: head.id, title: head.name, amount: r.current, period: null });
        }}
        defaultSort={{ key: 'current', desc: true }}
        storageKey="tessary.report.compare.cols"
        emptyText="Nothing in either range."
        label="Compared with a year earlier"
        tableClass="report-table"
      />
    </div>
  );
}

type CompareRow = ReturnType<typeof compareRows>[number];

function compareColumns(money: (minor: number) => string): Column<CompareRow>[] {
  return [
    { key: 'name', label: 'Category', min: 120, max: 500, initial: 220, render: (r) => r.name, sortValue: (r) => r.name.toLowerCase() },
    { key: 'current', label: 'This period', min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(r.current), sortValue: (r) => r.current },
    { key: 'earlier', label: 'Year earlier', min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(r.earlier), sortValue: (r) => r.earlier },
    {
      key: 'change',
      label: 'Change',
      min: 100,
      max: 260,
      initial: 170,
      align: 'right',
      render: (r) => (
        <>
          {money(r.change)}
          {r.percent !== null && <span class="muted"> ({r.percent >= 0 ? '+' : ''}{r.percent.toFixed(1)}%)</span>}
        </>
      ),
      sortValue: (r) => r.change,
    },
  ];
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
      <Table
        columns={[
          { key: 'payee', label: 'Payee', min: 120, max: 500, initial: 240, render: (p) => name(p), sortValue: (p) => name(p).toLowerCase() },
          { key: 'items', label: 'Items', min: 50, max: 120, initial: 70, align: 'right', render: (p) => p.count, sortValue: (p) => p.count },
          { key: 'amount', label: 'Amount', min: 80, max: 200, initial: 120, align: 'right', render: (p) => money(p.amount), sortValue: (p) => p.amount },
        ]}
        rows={data}
        rowKey={(p) => `${data.indexOf(p)}`}
        defaultSort={{ key: 'amount', desc: true }}
        storageKey="tessary.report.payees.cols"
        emptyText="Nothing in this range."
        label="Top payees"
        tableClass="report-table"
      />
    </div>
  );
}
