/**
 * The drill-down dialog: the transactions behind one figure of a report (the first 500), each
 * opening in its register on a double-click, and "Save as report…" for a custom report of them.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { formatAmount } from '../frame/text';
import { errorText, invoke } from '../lib/invoke';
import { shortDate } from '../lib/format';
import { Table, type Column } from '../lib/Table';
import type { ReportFilter } from './logic';

/** What a click on a figure asks to see. */
export interface DrillRequest {
  /** The dialog's title: the category path, with " (itself)" for its own postings. */
  title: string;
  /** The period shown, already as text. */
  period: string;
  /** The figure clicked, in minor units as shown. */
  amount: number;
  filter: ReportFilter;
  /** Further filters (other ranges) whose rows join the first's, newest first, their totals added. */
  more?: ReportFilter[];
  /** The category a custom report of these rows would take; null when there is none. */
  category: string | null;
  /**
   * -1 when the figure clicked is a negated sum of its postings (the custom report's cells), so
   * that each row reads as that figure does; 1 or left out shows the postings' own amounts.
   */
  sign?: 1 | -1;
}

/** One line of `report_rows`. */
interface ReportRow {
  transaction_id: string;
  account_id: string;
  account_name: string;
  date: string;
  payee: string | null;
  memo: string | null;
  category_path: string;
  amount: number;
}

/** The rows asked for at most. */
const DRILL_LIMIT = 500;

interface DrillProps {
  request: DrillRequest;
  digits: number;
  cents: boolean;
  onClose: () => void;
  onOpen: (accountId: string, transactionId: string) => void;
  /** Saves a custom report of this figure under a name. */
  onSaveAsReport: (name: string) => Promise<void>;
}

export function DrillDialog({ request, digits, cents, onClose, onOpen, onSaveAsReport }: DrillProps) {
  const [rows, setRows] = useState<{ total: number; rows: ReportRow[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [naming, setNaming] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const page = (filter: ReportFilter) =>
      invoke<{ total: number; rows: ReportRow[] }>('report_rows', {
        filter: filter as unknown as Record<string, never>,
        offset: 0,
        limit: DRILL_LIMIT,
      });
    Promise.all([request.filter, ...(request.more ?? [])].map(page))
      .then((answers) => {
        const rows = answers.flatMap((a) => a.rows).sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
        if (live) setRows({ total: answers.reduce((sum, a) => sum + a.total, 0), rows });
      })
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [request]);

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && naming === null) onClose();
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [onClose, naming]);

  const money = (n: number) => formatAmount(n, digits, cents);
  const count = rows?.total ?? 0;
  return (
    <div class="dialog-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div class="dialog report-drill" role="dialog" aria-modal="true" aria-label={request.title}>
        <h2>{request.title}</h2>
        <p class="muted">
          {request.period} · {money(request.amount)}
          {rows && ` · ${count} ${count === 1 ? 'transaction' : 'transactions'}`}
        </p>
        {error && <p class="dialog-error">{error}</p>}
        {rows && rows.total > rows.rows.length && <p class="muted">Showing the first {rows.rows.length}.</p>}
        {rows && (
          <div class="report-drill-rows" title="Double-click to open in its register">
            <Table
              columns={drillColumns(money, request.sign ?? 1)}
              rows={rows.rows.map((r, i) => ({ ...r, line: i }))}
              rowKey={(r) => `${r.line}`}
              rowClass={() => 'pick'}
              onRowDoubleClick={(r) => r.account_id && onOpen(r.account_id, r.transaction_id)}
              defaultSort={{ key: 'date', desc: true }}
              storageKey="tessary.drill.report.cols"
              emptyText="No transactions."
              label="Transactions"
              tableClass="report-table"
              fitToBox
            />
          </div>
        )}
        <div class="dialog-buttons">
          {request.category !== null &&
            (naming === null ? (
              <button type="button" onClick={() => setNaming(request.title)}>
                Save as report…
              </button>
            ) : (
              <NameField
                value={naming}
                selected
                onChange={setNaming}
                onCancel={() => setNaming(null)}
                onSave={(name) => {
                  void onSaveAsReport(name).then(() => setNaming(null));
                }}
              />
            ))}
          <button type="button" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}

/**
 * A name field: Enter saves the trimmed text (nothing for an empty one), Escape cancels. With
 * `selected` the name it opens with is a suggestion, selected whole so that typing replaces it.
 */
export function NameField({ value, selected = false, onChange, onSave, onCancel }: {
  value: string;
  selected?: boolean;
  onChange: (text: string) => void;
  onSave: (name: string) => void;
  onCancel: () => void;
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    if (selected) field.current?.select();
  }, []);
  return (
    <input
      class="report-name"
      aria-label="Report name"
      value={value}
      ref={field}
      onInput={(e) => onChange((e.target as HTMLInputElement).value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          const name = value.trim();
          if (name !== '') onSave(name);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onCancel();
        }
      }}
    />
  );
}

/**
 * The drill table's columns, each amount times `sign`; equal dates keep the newest-first order the
 * rows came in.
 */
function drillColumns(money: (minor: number) => string, sign: 1 | -1): Column<ReportRow & { line: number }>[] {
  const text = (key: string, label: string, initial: number, value: (r: ReportRow) => string): Column<ReportRow & { line: number }> => ({
    key,
    label,
    min: 60,
    max: 600,
    initial,
    render: value,
    sortValue: (r) => value(r).toLowerCase(),
  });
  return [
    { key: 'date', label: 'Date', min: 70, max: 140, initial: 80, render: (r) => shortDate(r.date), sortValue: (r) => r.date },
    text('payee', 'Payee', 180, (r) => r.payee ?? ''),
    text('category', 'Category', 180, (r) => r.category_path),
    text('memo', 'Memo', 180, (r) => r.memo ?? ''),
    text('account', 'Account', 140, (r) => r.account_name),
    {
      key: 'amount',
      label: 'Amount',
      // Wide enough for a five-figure amount with its sign: the figure the dialog is about.
      min: 100,
      max: 200,
      initial: 110,
      align: 'right',
      render: (r) => money(sign * r.amount + 0),
      sortValue: (r) => sign * r.amount,
    },
  ];
}
