/**
 * "Net worth over time": the series at the step rule's step and, when the range has a start, the
 * opening point (the day before the start); a line of net or stacked bars per account, the
 * summary, "What changed, by account" and "Totals by period".
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { LineChart, StackedBarChart, valueTicksOf } from '../lib/chart';
import { shortDate } from '../lib/format';
import { errorText, invoke } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
import { accountChanges, openingRange, stackParts, stepFor, type NetWorthPoint, type Range } from './balances';
import type { ReportFilter } from './logic';

type Args = Record<string, never>;

export interface BodyProps {
  filter: ReportFilter;
  range: Range;
  step: number | null;
  refreshKey: number;
  money: (minor: number) => string;
  showChart: boolean;
  /** A failed command's text; the body keeps what it showed. */
  onError: (text: string | null) => void;
  onLoading: (loading: boolean) => void;
}

interface Loaded {
  points: NetWorthPoint[];
  opening: NetWorthPoint | null;
}

export function NetWorthBody({ filter, range, step, refreshKey, money, showChart, onError, onLoading, byAccount }: BodyProps & { byAccount: boolean }) {
  const [data, setData] = useState<Loaded | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const generation = useRef(0);
  // Leaving the kind drops answers still on their way and ends the header's loading note.
  useEffect(
    () => () => {
      generation.current++;
      onLoading(false);
    },
    [],
  );
  const months = stepFor('net_worth', step, range, byAccount);
  const filterText = JSON.stringify(filter);

  useEffect(() => {
    const mine = ++generation.current;
    onLoading(true);
    const opening = openingRange(range);
    Promise.all([
      invoke<NetWorthPoint[]>('report_net_worth', { filter: filter as unknown as Args, stepMonths: months }),
      opening
        ? invoke<NetWorthPoint[]>('report_net_worth', { filter: { ...filter, ...opening } as unknown as Args, stepMonths: 1 })
        : Promise.resolve([] as NetWorthPoint[]),
    ])
      .then(([points, before]) => {
        if (mine !== generation.current) return;
        // The opening point is the value at the end of the day before the start: dated the start.
        const open = before.length > 0 ? { ...before[before.length - 1], date: range.from! } : null;
        setData({ points, opening: open });
        setPicked(null);
        onError(null);
      })
      .catch((e) => mine === generation.current && onError(errorText(e)))
      .finally(() => mine === generation.current && onLoading(false));
  }, [filterText, months, refreshKey]);

  if (!data) return null;
  const { points, opening } = data;
  if (points.length === 0) return <p class="muted">Nothing in this range.</p>;
  const first = opening ?? points[0];
  const last = points[points.length - 1];
  const at = picked === null ? -1 : points.findIndex((p) => p.date === picked);
  const changeStart = at > 0 ? points[at - 1] : at === 0 ? first : first;
  const changeEnd = at >= 0 ? points[at] : last;
  const changes = accountChanges(changeStart.by_account, changeEnd.by_account);
  const nets = points.map((p) => p.net);
  const ticks = valueTicksOf(Math.min(...nets), Math.max(...nets));
  const stacks = stackParts(points);
  const change = last.net - first.net;
  return (
    <div class="report-body">
      <p class="report-summary">
        Net worth <strong>{money(last.net)}</strong> on {shortDate(last.date)}
        <span class="muted">
          {' '}
          · {change >= 0 ? '+' : ''}
          {money(change)} since {shortDate(first.date)}
        </span>
      </p>
      {showChart && (
        <section class="report-section" aria-label="Net worth chart">
          <h3>Net worth, end of each period</h3>
          {byAccount ? (
            <StackedBarChart
              groups={points.map((p, i) => ({ key: p.date, label: shortDate(p.date), values: stacks.values[i] }))}
              parts={stacks.labels}
              nets={nets}
              valueLabel={money}
              ariaLabel="Net worth by account"
              onPick={setPicked}
            />
          ) : (
            <LineChart
              series={[{ key: 'net', label: 'Net worth', tone: 'accent', dots: true, points: points.map((p) => ({ date: p.date, value: p.net })) }]}
              axisDates={points.map((p) => p.date)}
              top={ticks.top}
              bottom={ticks.bottom}
              valueTicks={ticks.ticks}
              valueLabel={money}
              dateTicks={(dates) => dates.filter((_, i) => i % Math.max(1, Math.ceil(dates.length / 8)) === 0)}
              dateLabel={(d) => d.slice(0, 7)}
              hoverLabel={(d) => `${shortDate(d)}: ${money(points.find((p) => p.date === d)?.net ?? 0)}`}
              ariaLabel="Net worth"
            />
          )}
        </section>
      )}
      <section class="report-section" aria-label="What changed, by account">
        <h3>
          What changed, by account{' '}
          <span class="muted">
            {shortDate(changeStart.date)} to {shortDate(changeEnd.date)}
          </span>
          {picked !== null && (
            <button type="button" class="link" onClick={() => setPicked(null)}>
              Whole range
            </button>
          )}
        </h3>
        <Table
          columns={changeColumns(money)}
          rows={changes}
          rowKey={(r) => r.account_id}
          defaultSort={{ key: 'change', desc: true }}
          storageKey="tessary.report.networth.changes.cols"
          emptyText="No accounts."
          label="Change by account"
          tableClass="report-table"
        />
      </section>
      <section class="report-section" aria-label="Totals by period">
        <h3>Totals by period</h3>
        <Table
          columns={periodColumns(money)}
          rows={points}
          rowKey={(p) => p.date}
          rowClass={() => 'pick'}
          onRowClick={(p) => setPicked(p.date)}
          defaultSort={{ key: 'date', desc: false }}
          storageKey="tessary.report.networth.periods.cols"
          emptyText="Nothing in this range."
          label="Net worth by period"
          tableClass="report-table"
        />
      </section>
    </div>
  );
}

type ChangeRow = ReturnType<typeof accountChanges>[number];

/** The columns of "What changed, by account"; the change sorts by its size, largest first. */
function changeColumns(money: (minor: number) => string): Column<ChangeRow>[] {
  return [
    { key: 'account', label: 'Account', min: 120, max: 500, initial: 220, render: (r) => r.name, sortValue: (r) => r.name.toLowerCase() },
    { key: 'start', label: 'Start', min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(r.start), sortValue: (r) => r.start },
    { key: 'end', label: 'End', min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(r.end), sortValue: (r) => r.end },
    { key: 'change', label: 'Change', min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(r.change), sortValue: (r) => Math.abs(r.change) },
  ];
}

/** The columns of "Totals by period". */
function periodColumns(money: (minor: number) => string): Column<NetWorthPoint>[] {
  return [
    { key: 'date', label: 'Date', min: 90, max: 200, initial: 110, render: (p) => shortDate(p.date), sortValue: (p) => p.date },
    { key: 'assets', label: 'Assets', min: 80, max: 200, initial: 130, align: 'right', render: (p) => money(p.assets), sortValue: (p) => p.assets },
    { key: 'liabilities', label: 'Liabilities', min: 80, max: 200, initial: 130, align: 'right', render: (p) => money(p.liabilities), sortValue: (p) => p.liabilities },
    { key: 'net', label: 'Net worth', min: 80, max: 200, initial: 130, align: 'right', render: (p) => money(p.net), sortValue: (p) => p.net },
  ];
}
