/**
 * The drill-down of a budget line: the category's transactions of the month in the reports'
 * transaction table, amounts in the ledger's sign as the reports' drill shows them (spending
 * positive, beside the line's "spent"). A double-click opens a row in its register.
 */
import { useEffect } from 'preact/hooks';
import { shortDate } from '../lib/format';
import { Table, type Column } from '../lib/Table';
import type { DrillRow } from './budget';

interface Props {
  /** "{path}, {month label} · {n} transactions". */
  title: string;
  rows: DrillRow[];
  /** How many rows match, beyond those shown too. */
  total: number;
  fmt: (n: number) => string;
  close: () => void;
  open: (row: DrillRow) => void;
}

const columns: Column<DrillRow>[] = [
  { key: 'date', label: 'Date', min: 70, max: 120, initial: 84, render: (r) => shortDate(r.date), sortValue: (r) => r.date },
  { key: 'payee', label: 'Payee', min: 100, max: 300, initial: 180, render: (r) => r.payee ?? '', sortValue: (r) => r.payee ?? '' },
  { key: 'category', label: 'Category', min: 100, max: 300, initial: 160, render: (r) => r.category_path ?? '', sortValue: (r) => r.category_path ?? '' },
  { key: 'memo', label: 'Memo', min: 80, max: 300, initial: 140, cellClass: 'muted', render: (r) => r.memo ?? '', sortValue: (r) => r.memo ?? '' },
  { key: 'account', label: 'Account', min: 80, max: 240, initial: 130, render: (r) => r.account_name, sortValue: (r) => r.account_name },
];

export function DrillDialog({ title, rows, total, fmt, close, open }: Props) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);
  const heading = title;
  const all: Column<DrillRow>[] = [
    ...columns,
    { key: 'amount', label: 'Amount', min: 80, max: 160, initial: 100, align: 'right', render: (r) => fmt(r.amount), sortValue: (r) => r.amount },
  ];
  return (
    <div class="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div class="dialog budget-drill" role="dialog" aria-label={heading}>
        <h2>{heading}</h2>
        <Table
          columns={all}
          rows={rows}
          rowKey={(r) => `${r.transaction_id}|${r.account_id}|${r.date}|${r.amount}`}
          defaultSort={{ key: 'date', desc: true }}
          storageKey="tessary.drill.cols"
          emptyText="No transactions."
          label="Transactions"
          onRowDoubleClick={open}
        />
        {total > rows.length && <p class="muted">Showing the first {rows.length}.</p>}
        <p class="muted">Double-click a row to open it in its register</p>
        <button type="button" onClick={close}>
          Close
        </button>
      </div>
    </div>
  );
}
