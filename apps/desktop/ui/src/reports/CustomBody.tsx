/**
 * The custom report: rows (categories, payees, accounts or securities) by columns (one total,
 * months, quarters or years) from `report_grid`, an optional comparison range, extra filters, a
 * table with a total row, a chart, the drill-down of any cell and the CSV export of every row and
 * column through the save dialog.
 */
import { writeTextFile } from '../lib/files';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ReportDefinition } from '../frame/types';
import { LyingBarChart, StackedBarChart } from '../lib/chart';
import { pickPath } from '../lib/dialogs';
import { shortDate } from '../lib/format';
import { errorText, invoke } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
import { readAmountText } from '../register/logic';
import type { Range } from './balances';
import type { ReportGrid } from './bodies';
import {
  MAX_COLUMNS,
  MAX_ROWS,
  chartStacks,
  columnKinds,
  columnLabel,
  comparisonRange,
  comparisons,
  csvFileName,
  csvText,
  customFilter,
  customSettings,
  cutRows,
  joinGrids,
  percentText,
  rangeLabel,
  rowKinds,
  rowLabel,
  statusTicks,
  tickerOf,
  type CustomFilter,
  type CustomRow,
} from './custom';
import type { DrillRequest } from './Drill';
import type { ReportFilter } from './logic';

type Args = Record<string, never>;
const asArgs = (f: ReportFilter) => f as unknown as Args;

interface Security {
  id: string;
  name: string;
  symbol: string | null;
}

export interface CustomBodyProps {
  definition: ReportDefinition;
  filter: ReportFilter;
  range: Range;
  bySub: boolean;
  refreshKey: number;
  money: (minor: number) => string;
  showChart: boolean;
  /** The report's title, proposed as the CSV file's name. */
  title: string;
  onChange: (next: ReportDefinition) => void;
  onError: (text: string | null) => void;
  /** A passing message for the status line (where an export went). */
  onNotice: (text: string) => void;
  onLoading: (loading: boolean) => void;
  /** Opens the drill-down dialog; its "Save as report…" saves `saveAs`. */
  onDrill: (request: DrillRequest, saveAs: ReportDefinition) => void;
}

export function CustomBody(p: CustomBodyProps) {
  const { definition, range, money } = p;
  const c = customSettings(definition);
  const filter = customFilter(definition, p.filter);
  const compared = comparisonRange(c.compare, range, { from: c.compareFrom, to: c.compareTo });
  const compareFilter: CustomFilter | null = compared.range ? { ...filter, ...compared.range } : null;
  const [grids, setGrids] = useState<{ main: ReportGrid; comparison: ReportGrid | null; rows: string; cols: string } | null>(null);
  const [loading, setLoading] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const [securities, setSecurities] = useState<Security[]>([]);
  const generation = useRef(0);
  // Leaving the kind drops answers still on their way and ends the header's loading note.
  useEffect(
    () => () => {
      generation.current++;
      p.onLoading(false);
    },
    [],
  );
  const loadKey = JSON.stringify([filter, compareFilter, c.rows, c.cols, p.bySub]);

  useEffect(() => {
    const mine = ++generation.current;
    setLoading(true);
    p.onLoading(true);
    Promise.all([
      invoke<ReportGrid>('report_grid', { filter: asArgs(filter), rows: c.rows, columns: c.cols, subcategories: p.bySub }),
      compareFilter
        ? invoke<ReportGrid>('report_grid', { filter: asArgs(compareFilter), rows: c.rows, columns: 'total', subcategories: p.bySub })
        : Promise.resolve(null),
    ])
      .then(([main, comparison]) => {
        if (mine !== generation.current) return;
        setGrids({ main, comparison, rows: c.rows, cols: c.cols });
        p.onError(null);
      })
      .catch((e) => mine === generation.current && p.onError(errorText(e)))
      .finally(() => {
        if (mine !== generation.current) return;
        setLoading(false);
        p.onLoading(false);
      });
  }, [loadKey, p.refreshKey]);

  useEffect(() => {
    let live = true;
    // Without the list the chips show their identifiers' fallback text; nothing else depends on it.
    invoke<Security[]>('securities', {})
      .then((list) => live && setSecurities(list))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [p.refreshKey]);

  const set = (patch: Record<string, unknown>) => p.onChange({ ...definition, ...patch });
  const joined = useMemo(() => (grids ? joinGrids(grids.main, grids.comparison, c.flip) : null), [grids, c.flip]);
  const symbols = useMemo(() => new Map(securities.map((s) => [s.id, s.symbol ?? ''])), [securities]);

  const exportCsv = async () => {
    if (!grids || !joined) return;
    const text = csvText({
      rows: grids.rows,
      cols: grids.cols,
      grid: joined.grid,
      lines: joined.rows,
      beforeTotal: joined.beforeTotal,
      range,
      comparison: grids.comparison ? compared.range : null,
      symbols,
    });
    const path = await pickPath('save', { title: 'Export report as CSV', extensions: ['csv'], filterName: 'CSV', defaultName: csvFileName(p.title) });
    if (path === null) return;
    try {
      await writeTextFile(path, text);
      // A success takes the place of an earlier failure.
      p.onError(null);
      p.onNotice(`Report saved to ${path}`);
    } catch (e) {
      p.onError(errorText(e));
    }
  };

  // ---- drill-down ----
  const drill = (row: CustomRow, column: { key: string; from: string | null; to: string | null } | 'total' | 'before', amount: number) => {
    if (!grids) return;
    const base = column === 'before' && compareFilter ? compareFilter : filter;
    const dates = column === 'total' ? range : column === 'before' ? compared.range ?? range : { from: column.from, to: column.to };
    const byRow: Partial<CustomFilter> =
      grids.rows === 'category'
        ? { category_ids: [row.key], exact_categories: p.bySub }
        : grids.rows === 'payee'
          ? { payees: [row.key] }
          : grids.rows === 'security'
            ? { security_ids: [row.key] }
            : { account_ids: [row.key] };
    const label = rowLabel(row, grids.rows);
    const suffix =
      column === 'total' ? '' : column === 'before' ? ` · ${rangeLabel(compared.range ?? range)}` : ` · ${columnLabel(column.key)}`;
    const own = dates.from !== range.from || dates.to !== range.to;
    const saveAs: ReportDefinition = {
      ...definition,
      compare: 'none',
      ...(own ? { preset: 'custom', from: dates.from, to: dates.to } : {}),
      ...(grids.rows === 'category'
        ? { categories: [row.key], bySub: true }
        : grids.rows === 'payee'
          ? { payees: [row.key] }
          : grids.rows === 'security'
            ? { securities: [row.key] }
            : { accounts: [row.key] }),
    };
    p.onDrill(
      {
        title: `${label}${suffix}`,
        period: rangeLabel(dates),
        amount,
        filter: { ...base, ...dates, ...byRow } as ReportFilter,
        category: row.key,
        // The cells are negated sums (turned back by "Flip signs"): the rows read as the cell.
        sign: c.flip ? 1 : -1,
      },
      saveAs,
    );
  };

  // ---- table ----
  const main = joined?.grid ?? null;
  const allRows = joined?.rows ?? [];
  const shown = cutRows(allRows, showAll);
  const comparing = grids?.comparison != null;
  const tooMany = main !== null && grids!.cols !== 'total' && main.columns.length > MAX_COLUMNS;
  const periodColumns = main !== null && grids!.cols !== 'total' && !tooMany && !(comparing && main.columns.length === 1);
  const rowsKind = grids?.rows ?? c.rows;
  const cell = (value: number, onClick: () => void) =>
    value === 0 ? '' : (
      <span class="pick" onClick={onClick}>
        {money(value)}
      </span>
    );
  const columns: Column<CustomRow>[] = [
    {
      key: 'label',
      label: rowKinds.find((k) => k.key === rowsKind)?.label ?? 'Row',
      min: 120,
      max: 480,
      initial: 240,
      render: (r) => rowLabel(r, rowsKind),
      sortValue: (r) => rowLabel(r, rowsKind).toLowerCase(),
    },
  ];
  if (rowsKind === 'security') {
    columns.push({ key: 'ticker', label: 'Ticker', min: 60, max: 160, initial: 80, render: (r) => tickerOf(r, symbols), sortValue: (r) => tickerOf(r, symbols) });
  }
  if (periodColumns && main) {
    main.columns.forEach((col, i) =>
      columns.push({
        key: `p:${col.key}`,
        label: columnLabel(col.key),
        min: 70,
        max: 160,
        initial: 96,
        align: 'right',
        render: (r) => cell(r.cells[i], () => drill(r, col, r.cells[i])),
        sortValue: (r) => r.cells[i],
      }),
    );
  }
  if (comparing) {
    columns.push({
      key: 'before',
      label: rangeLabel(compared.range ?? range),
      min: 80,
      max: 180,
      initial: 110,
      align: 'right',
      render: (r) => cell(r.before ?? 0, () => drill(r, 'before', r.before ?? 0)),
      sortValue: (r) => r.before ?? 0,
    });
  }
  columns.push({
    key: 'total',
    label: comparing ? rangeLabel(range) : 'Total',
    min: 80,
    max: 180,
    initial: 110,
    align: 'right',
    render: (r) => cell(r.total, () => drill(r, 'total', r.total)),
    sortValue: (r) => r.total,
  });
  if (comparing) {
    columns.push(
      {
        key: 'change',
        label: 'Change',
        min: 80,
        max: 180,
        initial: 110,
        align: 'right',
        render: (r) => signed(money, r.total - (r.before ?? 0)),
        sortValue: (r) => r.total - (r.before ?? 0),
      },
      { key: 'percent', label: '%', min: 50, max: 100, initial: 64, align: 'right', render: (r) => percentText(r.total, r.before ?? 0), sortValue: (r) => r.total - (r.before ?? 0) },
    );
  }
  const entries = allRows.reduce((a, r) => a + r.count, 0);
  const footer = main
    ? columns.map((col) => {
        if (col.key === 'label') return `Total · ${entries} entries`;
        if (col.key.startsWith('p:')) return money(main.column_totals[main.columns.findIndex((x) => `p:${x.key}` === col.key)] ?? 0);
        if (col.key === 'before') return money(joined!.beforeTotal ?? 0);
        if (col.key === 'total') return money(main.total);
        if (col.key === 'change') return signed(money, main.total - (joined!.beforeTotal ?? 0));
        if (col.key === 'percent') return percentText(main.total, joined!.beforeTotal ?? 0);
        return '';
      })
    : undefined;

  return (
    <div class="report-body custom-report">
      <div class="report-filters no-print" aria-label="Custom report settings">
        <Choice label="Rows" value={c.rows} options={rowKinds} onChange={(v) => set({ rows: v })} />
        <Choice label="Columns" value={c.cols} options={columnKinds} onChange={(v) => set({ cols: v })} />
        <Choice label="Compare" value={c.compare} options={comparisons} onChange={(v) => set({ compare: v })} />
        {c.compare === 'range' && (
          <>
            <input type="date" aria-label="Compare from" value={c.compareFrom ?? ''} onChange={(e) => set({ compareFrom: e.currentTarget.value || null })} />
            <input type="date" aria-label="Compare to" value={c.compareTo ?? ''} onChange={(e) => set({ compareTo: e.currentTarget.value || null })} />
          </>
        )}
        {compared.message && <span class="muted report-compare-note">{compared.message}</span>}
        {compared.range && (
          <span class="muted report-compare-note">
            Comparing with {compared.range.from ? shortDate(compared.range.from) : '…'} to {compared.range.to ? shortDate(compared.range.to) : 'today'}
          </span>
        )}
        <button type="button" disabled={!grids} onClick={() => void exportCsv()}>
          Export CSV
        </button>
      </div>
      <CustomFilters definition={definition} securities={securities} onChange={set} />
      {shown.length < allRows.length && (
        <p class="muted">
          Showing the {MAX_ROWS} largest of {allRows.length} rows; the totals, chart and CSV cover them all.{' '}
          <button type="button" class="link" onClick={() => setShowAll(true)}>
            Show all
          </button>
        </p>
      )}
      {tooMany && main && (
        <p class="muted">
          {main.columns.length} {grids!.cols === 'month' ? 'months' : grids!.cols === 'quarter' ? 'quarters' : 'years'} are too many
          to show: totals only. Pick {grids!.cols === 'month' ? 'By quarter or By year' : 'By year'} to see each; the CSV has every column.
        </p>
      )}
      {p.showChart && main && allRows.length > 0 && <CustomChart grid={main} rows={allRows} perColumn={grids!.cols !== 'total' && !tooMany} money={money} />}
      <div class="report-grid-wrap">
        <Table
          columns={columns}
          rows={main ? shown : []}
          rowKey={(r) => `${r.kind ?? ''}/${r.key}`}
          defaultSort={{ key: 'total', desc: false }}
          storageKey="tessary.custom.table"
          emptyText={loading && !main ? 'Loading…' : 'Nothing matches these filters.'}
          label="Custom report"
          footer={footer}
        />
      </div>
    </div>
  );
}

function signed(money: (n: number) => string, n: number): string {
  return n > 0 ? `+${money(n)}` : money(n);
}

function Choice({ label, value, options, onChange }: {
  label: string;
  value: string;
  options: { key: string; label: string }[];
  onChange: (v: string) => void;
}) {
  return (
    <label>
      {label}{' '}
      <select value={value} onChange={(e) => onChange(e.currentTarget.value)}>
        {options.map((o) => (
          <option key={o.key} value={o.key}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The second row: payee and security chips, "Payee contains", "Memo contains", amounts, statuses. */
function CustomFilters({ definition, securities, onChange }: {
  definition: ReportDefinition;
  securities: Security[];
  onChange: (patch: Record<string, unknown>) => void;
}) {
  const payees = Array.isArray(definition.payees) ? (definition.payees as string[]) : [];
  const chosen = Array.isArray(definition.securities) ? (definition.securities as string[]) : [];
  const statuses = Array.isArray(definition.statuses) ? (definition.statuses as string[]) : [];
  const [payeeText, setPayeeText] = useState('');
  const [suggested, setSuggested] = useState<string[]>([]);
  const [securityText, setSecurityText] = useState('');
  const labelOf = (s: Security) => (s.symbol && s.symbol !== s.name ? `${s.symbol} · ${s.name}` : s.name);

  useEffect(() => {
    let live = true;
    if (payeeText.trim() === '') {
      setSuggested([]);
      return;
    }
    invoke<string[]>('payees', { prefix: payeeText, limit: 30 })
      .then((names) => live && setSuggested(names))
      .catch(() => live && setSuggested([]));
    return () => {
      live = false;
    };
  }, [payeeText]);

  const securityHits = securityText.trim()
    ? securities
        .filter((s) => labelOf(s).toLowerCase().includes(securityText.trim().toLowerCase()) && !chosen.includes(s.id))
        .map((s) => ({ id: s.id, label: labelOf(s) }))
        .sort((a, b) => a.label.localeCompare(b.label))
        .slice(0, 30)
    : [];
  const addSecurity = (id: string) => {
    if (!chosen.includes(id)) onChange({ securities: [...chosen, id] });
    setSecurityText('');
  };
  const amount = (key: 'amountMin' | 'amountMax', text: string) => {
    if (text.trim() === '') return onChange({ [key]: null });
    const minor = readAmountText(text, 2);
    if (minor !== null) onChange({ [key]: Math.abs(minor) });
  };
  const amountText = (v: unknown) => (typeof v === 'number' ? (v / 100).toFixed(2) : '');
  return (
    <div class="report-filters no-print" aria-label="Custom report filters">
      <span class="chips">
        {payees.map((name) => (
          <span key={`p${name}`} class="chip">
            {name === '' ? '(no payee)' : name}
            <button type="button" aria-label={`Remove ${name || '(no payee)'}`} onClick={() => onChange({ payees: payees.filter((x) => x !== name) })}>
              ×
            </button>
          </span>
        ))}
        <input
          list="custom-payees"
          placeholder="Payee"
          aria-label="Payee"
          value={payeeText}
          onInput={(e) => setPayeeText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            const name = payeeText.trim();
            if (name !== '' && !payees.includes(name)) onChange({ payees: [...payees, name] });
            setPayeeText('');
          }}
        />
        <datalist id="custom-payees">
          {suggested.map((n) => (
            <option key={n} value={n} />
          ))}
        </datalist>
      </span>
      <span class="chips">
        {chosen.map((id) => {
          const s = securities.find((x) => x.id === id);
          return (
            <span key={`s${id}`} class="chip">
              {s ? labelOf(s) : '(a security no longer here)'}
              <button type="button" aria-label="Remove security" onClick={() => onChange({ securities: chosen.filter((x) => x !== id) })}>
                ×
              </button>
            </span>
          );
        })}
        <input
          list="custom-securities"
          placeholder="Security"
          aria-label="Security"
          value={securityText}
          onInput={(e) => {
            const text = e.currentTarget.value;
            const exact = securities.find((s) => labelOf(s) === text || s.symbol === text || s.name === text);
            if (exact) addSecurity(exact.id);
            else setSecurityText(text);
          }}
        />
        <datalist id="custom-securities">
          {securityHits.map((h) => (
            <option key={h.id} value={h.label} />
          ))}
        </datalist>
      </span>
      <input
        placeholder="Payee contains"
        aria-label="Payee contains"
        value={typeof definition.payeeText === 'string' ? definition.payeeText : ''}
        onChange={(e) => onChange({ payeeText: e.currentTarget.value })}
      />
      <input
        placeholder="Memo contains"
        aria-label="Memo contains"
        value={typeof definition.memo === 'string' ? definition.memo : ''}
        onChange={(e) => onChange({ memo: e.currentTarget.value })}
      />
      <label>
        Amount{' '}
        <input class="amount" aria-label="Amount from" value={amountText(definition.amountMin)} onChange={(e) => amount('amountMin', e.currentTarget.value)} />
        {' to '}
        <input class="amount" aria-label="Amount to" value={amountText(definition.amountMax)} onChange={(e) => amount('amountMax', e.currentTarget.value)} />
      </label>
      {statusTicks.map((t) => (
        <label key={t.key}>
          <input
            type="checkbox"
            checked={statuses.includes(t.key)}
            onChange={() => onChange({ statuses: statuses.includes(t.key) ? statuses.filter((x) => x !== t.key) : [...statuses, t.key] })}
          />{' '}
          {t.label}
        </label>
      ))}
    </div>
  );
}

/**
 * Rows by |total|, largest first: horizontal-ish bars of the first 15 totals, or one stacked bar
 * per column of the first 6 rows and "Other (n)" with the column total as its net, and per column
 * from the second on a note of the change against the column before and the rows that moved most.
 */
function CustomChart({ grid, rows, perColumn, money }: { grid: ReportGrid; rows: CustomRow[]; perColumn: boolean; money: (n: number) => string }) {
  const ranked = [...rows].sort((a, b) => Math.abs(b.total) - Math.abs(a.total));
  if (!perColumn) {
    return (
      <LyingBarChart
        rows={ranked.slice(0, 15).map((r) => ({ key: `${r.kind ?? ''}/${r.key}`, label: r.key === '' ? '(none)' : r.label, value: r.total }))}
        valueLabel={money}
        ariaLabel="Custom report chart"
      />
    );
  }
  const stacks = chartStacks(rows);
  const kept = new Set(stacks.keys);
  const groups = grid.columns.map((col, i) => {
    const values = stacks.keys.map((k) => rows.find((r) => r.key === k)?.cells[i] ?? 0);
    if (stacks.rest > 0) values.push(rows.filter((r) => !kept.has(r.key)).reduce((a, r) => a + r.cells[i], 0));
    return { key: col.key, label: columnLabel(col.key), values };
  });
  const notes = grid.columns.slice(1).map((col, j) => {
    const i = j + 1;
    const change = grid.column_totals[i] - grid.column_totals[i - 1];
    const movers = [...rows]
      .map((r) => ({ label: r.key === '' ? '(none)' : r.label, by: r.cells[i] - r.cells[i - 1] }))
      .filter((m) => m.by !== 0)
      .sort((a, b) => Math.abs(b.by) - Math.abs(a.by))
      .slice(0, 3);
    return {
      key: col.key,
      text: `${columnLabel(col.key)}: ${signed(money, change)}${movers.length ? ` (${movers.map((m) => `${m.label} ${signed(money, m.by)}`).join(', ')})` : ''}`,
    };
  });
  return (
    <div>
      <StackedBarChart groups={groups} parts={stacks.parts} nets={grid.column_totals} valueLabel={money} ariaLabel="Custom report chart" />
      <ul class="report-notes muted">
        {notes.map((n) => (
          <li key={n.key}>{n.text}</li>
        ))}
      </ul>
    </div>
  );
}
