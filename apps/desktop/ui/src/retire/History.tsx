/** "How you did": each past year's return of the liquid accounts against inflation, the target and the S&P 500. */
import { useState } from 'preact/hooks';
import { Table, type Column } from '../lib/Table';
import { bpsText, historyRows, historyYearOrder, type HistoryRow } from './logic';
import type { Money } from './shared';
import type { RetireData } from './useRetireData';

const HINTS = {
  flows:
    'Money in from (+) or out to (-) accounts outside the liquid set: salary, spending, transfers. For an account row: from any other account, the other liquid ones included',
  growth: 'End over start, minus one: how much the money grew from whatever source, salary and spending included, before inflation',
  gain: 'End - start - flows',
  // The figure weights each flow by the days it was at work, as the portfolio report's Performance does.
  ret: 'Gain over the money at work: the start value plus each deposit or withdrawal weighted by the share of the year it was in the account (Modified Dietz). Money added on the first day counts in full, on the last day not at all.',
  inflation: 'US CPI-U, December to December; a partial year runs to the latest month published',
  real: '(1 + return) / (1 + inflation) - 1',
  sp500: 'S&P 500 total return (dividends reinvested) over the same span, nominal',
};

export function HistorySection({ data, money }: { data: RetireData; money: Money }) {
  const { history, historyError, historyYears, setHistoryYears } = data;
  const [open, setOpen] = useState<number[]>([]);
  const target = history?.target_bps ?? 0;
  const rows = history ? historyRows(history.years) : [];
  const toggle = (year: number) => setOpen((o) => (o.includes(year) ? o.filter((x) => x !== year) : [...o, year]));
  return (
    <div class="retire-history">
      <h3>
        How you actually did
        {history?.avg_real_bps !== null && history?.avg_real_bps !== undefined && (
          <span class="muted">
            {' '}
            {bpsText(history.avg_real_bps)} a year real over the last {history.years_measured} full years · target {bpsText(target)}
          </span>
        )}{' '}
        <label class="small">
          last{' '}
          <select aria-label="Years" value={historyYears} onChange={(e) => setHistoryYears(Number(e.currentTarget.value))}>
            {[5, 10, 15, 20, 30].map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>{' '}
          years
        </label>
      </h3>
      {historyError !== null ? (
        <p class="error-line">{historyError}</p>
      ) : history === null ? (
        <p class="muted">Working out the returns…</p>
      ) : (
        <>
          {history.warnings.map((w, i) => (
            <p key={i} class="retire-warning">
              {w}
            </p>
          ))}
          {history.years.length > 0 && (
            <p class="muted small">
              The liquid accounts, {history.accounts} in all counting the ones closed since, the same money the projection spends down. Gain
              is what was left after taking out everything that flowed in or out (salary, spending, transfers), so it is interest, dividends,
              price and currency change. Return is the gain over the money at work.
              {history.years_measured > 0 && (
                <>
                  {' '}
                  <strong>
                    {history.years_met} of {history.years_measured}
                  </strong>{' '}
                  full years met the {bpsText(target)} real target
                  {history.avg_return_bps !== null && ` · ${bpsText(history.avg_return_bps)} a year nominal on average`}
                  {history.sp500_avg_bps !== null && ` · S&P 500 ${bpsText(history.sp500_avg_bps)} over the same years`}.
                </>
              )}
              {history.cpi_as_of && ` Consumer prices (US CPI-U) through ${history.cpi_as_of.slice(0, 7)}.`}
            </p>
          )}
          <Table
            columns={historyColumns(money, target)}
            rows={rows}
            rowKey={(r) => r.key}
            rowClass={(r) => (r.account ? 'retire-history-account' : 'pick')}
            onRowClick={(r) => !r.account && toggle(r.year)}
            childRows={(r) => (open.includes(r.year) ? r.children : [])}
            defaultSort={{ key: 'year', desc: true }}
            storageKey="tessary.retire.history.cols"
            emptyText="No full year yet."
            label="How you did"
            tableClass="retire-history-table"
          />
        </>
      )}
    </div>
  );
}

/** End over start less one in basis points; none unless the start is above 0. */
function growthBps(r: HistoryRow): number | null {
  return r.start > 0 ? Math.round((r.end / r.start - 1) * 10000) : null;
}

/** A figure that may be missing sorts below every known one. */
const known = (n: number | null) => n ?? -Infinity;

function historyColumns(money: Money, target: number): Column<HistoryRow>[] {
  const amount = (key: string, label: string, value: (r: HistoryRow) => number, hint?: string): Column<HistoryRow> => ({
    key, label, hint, min: 70, max: 220, initial: 110, align: 'right', render: (r) => money(value(r)), sortValue: value,
  });
  const bps = (key: string, label: string, value: (r: HistoryRow) => number | null, hint?: string): Column<HistoryRow> => ({
    key, label, hint, min: 60, max: 160, initial: 80, align: 'right', render: (r) => bpsText(value(r)), sortValue: (r) => known(value(r)),
  });
  // The account rows carry no inflation, real return, benchmark or target.
  const yearOnly = (r: HistoryRow, text: string) => (r.account ? '—' : text);
  return [
    { key: 'year', label: 'Year', min: 80, max: 260, initial: 120, render: (r) => r.label, sortValue: historyYearOrder },
    amount('start', 'Start', (r) => r.start),
    amount('flows', 'Flows', (r) => r.flows, HINTS.flows),
    amount('end', 'End', (r) => r.end),
    bps('growth', 'Growth', growthBps, HINTS.growth),
    amount('gain', 'Gain', (r) => r.gain, HINTS.gain),
    bps('return', 'Return', (r) => r.ret, HINTS.ret),
    {
      ...bps('inflation', 'Inflation', (r) => r.inflation, HINTS.inflation),
      render: (r) =>
        r.inflationToMonth !== null ? (
          <span title={`January to month ${r.inflationToMonth}`}>{bpsText(r.inflation)}</span>
        ) : (
          yearOnly(r, bpsText(r.inflation))
        ),
    },
    {
      ...bps('real', 'Real', (r) => r.real, HINTS.real),
      render: (r) => yearOnly(r, bpsText(r.real)),
      cellClass: (r) => (r.real === null ? '' : r.real >= target ? 'good' : r.real < 0 ? 'bad' : ''),
    },
    { ...bps('sp500', 'S&P 500', (r) => r.sp500, HINTS.sp500), render: (r) => yearOnly(r, bpsText(r.sp500)) },
    { ...bps('target', 'Target', () => target), render: (r) => yearOnly(r, bpsText(target)) },
  ];
}
