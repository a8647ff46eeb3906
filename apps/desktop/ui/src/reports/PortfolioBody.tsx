/**
 * "Portfolio": the holdings today and the series of periods (step rule) together — value by
 * account, gain and money in or out (a click opens the period drill), "Performance" and
 * "Holdings today" with the ticker chart beneath; a holding's row opens the security's chart.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { BarChart, StackedBarChart } from '../lib/chart';
import { shortDate } from '../lib/format';
import { errorText, invoke } from '../lib/invoke';
import { Table, type Column } from '../lib/Table';
import { SecurityChart } from '../market/SecurityChart';
import { TickerChart } from '../market/TickerChart';
import {
  drillRow,
  holdingRows,
  periodAccounts,
  portfolioLabel,
  returnText,
  sourcesText,
  spansMonths,
  stackParts,
  stepFor,
  type DrillAccountRow,
  type FlowSource,
  type HoldingRow,
  type PortfolioHolding,
  type PortfolioPeriod,
} from './balances';
import type { BodyProps } from './NetWorthBody';
import type { ReportFilter } from './logic';

type Args = Record<string, never>;
const asArgs = (f: ReportFilter) => f as unknown as Args;

const PERFORMANCE_HINT =
  'Gain over the money at work: the start value plus each deposit or withdrawal weighted by the share of the period it was in the account (Modified Dietz). Money added on the first day counts in full, on the last day not at all.';

export function PortfolioBody({
  filter,
  range,
  step,
  refreshKey,
  money,
  showChart,
  onError,
  onLoading,
  homeCode,
  onSecurityChanged,
}: BodyProps & { homeCode: string; onSecurityChanged: () => void }) {
  const [data, setData] = useState<{ holdings: PortfolioHolding[]; periods: PortfolioPeriod[]; step: number } | null>(null);
  // The drilled period, by its end date: a reload of the same view (the ledger changed, say after
  // the start's price update) keeps it open, while another filter or step closes it.
  const [drillDate, setDrillDate] = useState<string | null>(null);
  const loadedView = useRef<string | null>(null);
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [security, setSecurity] = useState<{ id: string; accountId: string | null } | null>(null);
  const generation = useRef(0);
  // Leaving the kind drops answers still on their way and ends the header's loading note.
  useEffect(
    () => () => {
      generation.current++;
      onLoading(false);
    },
    [],
  );
  const months = stepFor('portfolio', step, range);
  const filterText = JSON.stringify(filter);

  useEffect(() => {
    const mine = ++generation.current;
    onLoading(true);
    Promise.all([
      invoke<PortfolioHolding[]>('report_portfolio', { filter: asArgs(filter) }),
      invoke<PortfolioPeriod[]>('report_portfolio_series', { filter: asArgs(filter), stepMonths: months }),
    ])
      .then(([holdings, periods]) => {
        if (mine !== generation.current) return;
        setData({ holdings, periods, step: months });
        const view = `${filterText}|${months}`;
        const sameView = loadedView.current === view;
        loadedView.current = view;
        setDrillDate((d) => (sameView && d !== null && periods.some((p) => p.date === d) ? d : null));
        onError(null);
      })
      .catch((e) => mine === generation.current && onError(errorText(e)))
      .finally(() => mine === generation.current && onLoading(false));
  }, [filterText, months, refreshKey]);

  if (!data) return null;
  const { holdings, periods } = data;
  const label = (p: PortfolioPeriod) => portfolioLabel(p.date, data.step);
  const drillAt = drillDate === null ? -1 : periods.findIndex((p) => p.date === drillDate);
  const withCurrency = periods.some((p) => p.currency_gain !== 0);
  const earned = periods.reduce((a, p) => a + p.gain, 0);
  const putIn = periods.reduce((a, p) => a + p.flows, 0);
  const currencyGain = periods.reduce((a, p) => a + p.currency_gain, 0);
  const stacks = stackParts(periods.map((p) => ({ by_account: p.by_account })));
  const toggle = (key: string) =>
    setOpen((o) => {
      const next = new Set(o);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  return (
    <div class="report-body">
      {showChart && periods.length > 0 && (
        <section class="report-section" aria-label="Value by account">
          <h3>Value by account</h3>
          <StackedBarChart
            groups={periods.map((p, i) => ({ key: p.date, label: label(p), values: stacks.values[i] }))}
            parts={stacks.labels}
            valueLabel={money}
            ariaLabel="Value by account"
          />
        </section>
      )}
      <section class="report-section" aria-label="Gain and money in or out">
        <h3>Gain (blue) and money in or out (orange)</h3>
        <p class="report-summary">
          Earned <strong>{money(earned)}</strong>
          {withCurrency && (
            <span class="muted">
              {' '}
              (growth {money(earned - currencyGain)}, currency {money(currencyGain)})
            </span>
          )}{' '}
          · put in <strong>{money(putIn)}</strong>
        </p>
        {showChart && (
          <BarChart
            groups={periods.map((p) => ({ key: p.date, label: label(p), values: [p.gain, p.flows] }))}
            series={[
              { label: 'Gain', tone: 'gain' },
              { label: 'Money in or out', tone: 'flow' },
            ]}
            valueLabel={money}
            ariaLabel="Gain and money in or out"
            onPick={setDrillDate}
          />
        )}
      </section>
      {drillAt >= 0 && (
        <PeriodDrill
          filter={filter}
          periods={periods}
          at={drillAt}
          title={label(periods[drillAt])}
          money={money}
          refreshKey={refreshKey}
          onClose={() => setDrillDate(null)}
        />
      )}
      <section class="report-section" aria-label="Performance">
        <h3 title={PERFORMANCE_HINT}>Performance</h3>
        <p class="muted report-hint">{PERFORMANCE_HINT}</p>
        <Table
          columns={performanceColumns(label, withCurrency, money)}
          rows={periods}
          rowKey={(p) => p.date}
          rowClass={() => 'pick'}
          onRowClick={(p) => setDrillDate(p.date)}
          defaultSort={{ key: 'period', desc: false }}
          storageKey="tessary.report.performance.cols"
          emptyText="Nothing in this range."
          label="Performance by period"
          tableClass="report-table"
        />
      </section>
      <section class="report-section" aria-label="Holdings today">
        <h3>Holdings today, in {homeCode}</h3>
        <Table
          columns={holdingColumns(open, money)}
          rows={holdingRows(holdings)}
          rowKey={(r) => r.key}
          rowClass={(r) => (r.parts.length > 0 ? 'pick parent' : 'pick')}
          childRows={(r) => (open.has(r.key) ? r.parts : [])}
          onRowClick={(r) => (r.parts.length > 0 ? toggle(r.key) : setSecurity({ id: r.securityId, accountId: r.chartAccountId }))}
          defaultSort={{ key: 'value', desc: true }}
          storageKey="tessary.report.holdings.cols"
          emptyText="No holdings."
          label="Holdings"
          tableClass="report-table"
        />
        <TickerChart />
      </section>
      {security !== null && (
        <SecurityChart
          securityId={security.id}
          accountId={security.accountId ?? undefined}
          onClose={() => setSecurity(null)}
          onChanged={onSecurityChanged}
        />
      )}
    </div>
  );
}

function shares(e8: number): string {
  return (e8 / 1e8).toLocaleString('en-US', { maximumFractionDigits: 4 });
}

/** A missing figure sorts below every number. */
const orLowest = (v: number | null) => v ?? -Infinity;

/** A right-aligned column of an amount in minor units, sorted by that amount. */
function amountColumn<R>(key: string, label: string, value: (row: R) => number, money: (minor: number) => string): Column<R> {
  return { key, label, min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(value(r)), sortValue: value };
}

/** The columns of "Performance"; growth and currency only when some period has a currency gain. */
function performanceColumns(
  label: (p: PortfolioPeriod) => string,
  withCurrency: boolean,
  money: (minor: number) => string,
): Column<PortfolioPeriod>[] {
  const amount = (key: string, text: string, value: (p: PortfolioPeriod) => number) => amountColumn(key, text, value, money);
  return [
    { key: 'period', label: 'Period', min: 70, max: 200, initial: 110, render: label, sortValue: (p) => p.date },
    amount('start', 'Start', (p) => p.start_value),
    amount('flows', 'In/out', (p) => p.flows),
    amount('gain', 'Gain', (p) => p.gain),
    ...(withCurrency ? [amount('growth', 'Growth', (p) => p.gain - p.currency_gain), amount('currency', 'Currency', (p) => p.currency_gain)] : []),
    { key: 'return', label: 'Return', min: 60, max: 140, initial: 80, align: 'right', render: (p) => returnText(p.return_bps), sortValue: (p) => orLowest(p.return_bps) },
    amount('end', 'End', (p) => p.end_value),
  ];
}

/** The columns of "Holdings today"; a holding in several accounts shows whether it is unfolded. */
function holdingColumns(open: ReadonlySet<string>, money: (minor: number) => string): Column<HoldingRow>[] {
  const optional = (v: number | null) => (v === null ? '' : money(v));
  return [
    {
      key: 'security',
      label: 'Security',
      min: 120,
      max: 500,
      initial: 220,
      render: (r) => (
        <>
          {r.parts.length > 0 ? (open.has(r.key) ? '▾ ' : '▸ ') : ''}
          {r.security}
        </>
      ),
      sortValue: (r) => r.security.toLowerCase(),
    },
    { key: 'ticker', label: 'Ticker', min: 50, max: 160, initial: 80, render: (r) => r.ticker, sortValue: (r) => r.ticker.toLowerCase() },
    { key: 'account', label: 'Account', min: 100, max: 400, initial: 160, render: (r) => r.account, sortValue: (r) => r.account.toLowerCase() },
    { key: 'shares', label: 'Shares', min: 70, max: 180, initial: 100, align: 'right', render: (r) => shares(r.quantity_e8), sortValue: (r) => r.quantity_e8 },
    {
      key: 'price',
      label: 'Price',
      min: 70,
      max: 180,
      initial: 100,
      align: 'right',
      render: (r) => (r.price_e6 === null ? '' : (r.price_e6 / 1e6).toLocaleString('en-US', { maximumFractionDigits: 4 })),
      sortValue: (r) => orLowest(r.price_e6),
    },
    { key: 'value', label: 'Value', min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(r.value), sortValue: (r) => r.value },
    { key: 'cost', label: 'Cost', min: 80, max: 200, initial: 120, align: 'right', render: (r) => optional(r.cost), sortValue: (r) => orLowest(r.cost) },
    { key: 'today', label: 'Today', min: 70, max: 200, initial: 100, align: 'right', render: (r) => optional(r.today), sortValue: (r) => orLowest(r.today) },
    { key: 'gain', label: 'Gain', min: 80, max: 200, initial: 120, align: 'right', render: (r) => optional(r.gain), sortValue: (r) => orLowest(r.gain) },
    {
      key: 'weight',
      label: 'Weight',
      min: 60,
      max: 120,
      initial: 80,
      align: 'right',
      render: (r) => (r.weight === null ? '' : `${(r.weight * 100).toFixed(1)}%`),
      sortValue: (r) => orLowest(r.weight),
    },
  ];
}

/** The columns of the period drill's accounts; "From / to" holds the full list in its hover text. */
function drillColumns(money: (minor: number) => string): Column<DrillAccountRow>[] {
  const amount = (key: string, text: string, value: (r: DrillAccountRow) => number) => amountColumn(key, text, value, money);
  return [
    { key: 'account', label: 'Account', min: 100, max: 400, initial: 160, render: (r) => r.name, sortValue: (r) => r.name.toLowerCase() },
    amount('start', 'Start', (r) => r.start),
    amount('flows', 'In/out', (r) => r.flows),
    {
      key: 'sources',
      label: 'From / to',
      min: 100,
      max: 500,
      initial: 200,
      render: (r) => (
        <span title={r.sources.map((s) => `${s.name || '(none)'}: ${money(s.amount)} (${s.transactions})`).join('\n')}>{sourcesText(r.sources)}</span>
      ),
      sortValue: (r) => sourcesText(r.sources).toLowerCase(),
    },
    amount('gain', 'Gain', (r) => r.gain),
    amount('growth', 'Growth', (r) => r.gain - r.currencyGain),
    amount('currency', 'Currency', (r) => r.currencyGain),
    { key: 'return', label: 'Return', min: 60, max: 140, initial: 80, align: 'right', render: (r) => returnText(r.returnBps), sortValue: (r) => orLowest(r.returnBps) },
    amount('end', 'End', (r) => r.end),
    {
      key: 'trades',
      label: 'Trades closed',
      min: 80,
      max: 220,
      initial: 120,
      align: 'right',
      render: (r) => (r.trades === 0 ? '' : `${r.trades} · ${money(r.tradeResult)}`),
      sortValue: (r) => r.tradeResult,
    },
  ];
}

/**
 * The accounts of one period: for each account of the period or the one before, its own series
 * (step 0), its closed trades and its flow sources, in parallel. The trades and sources count as
 * empty when their calls fail; a failed series shows in the drill. Answers that arrive after the
 * period changed again are dropped.
 */
function PeriodDrill({ filter, periods, at, title, money, refreshKey, onClose }: {
  filter: ReportFilter;
  periods: PortfolioPeriod[];
  at: number;
  title: string;
  money: (minor: number) => string;
  refreshKey: number;
  onClose: () => void;
}) {
  const [rows, setRows] = useState<DrillAccountRow[] | null>(null);
  const [months, setMonths] = useState<PortfolioPeriod[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);
  const period = periods[at];

  useEffect(() => {
    const mine = ++generation.current;
    setRows(null);
    setMonths(null);
    setError(null);
    const dates = { from: period.from, to: period.date };
    const accounts = periodAccounts(periods, at);
    const one = (id: string): ReportFilter => ({ ...filter, ...dates, account_ids: [id] });
    Promise.all(
      accounts.map(async (a) => {
        const [series, trades, sources] = await Promise.all([
          invoke<PortfolioPeriod[]>('report_portfolio_series', { filter: asArgs(one(a.account_id)), stepMonths: 0 }),
          invoke<{ result: number; commission: number; closed: string }[]>('round_trips', { accountId: a.account_id }).catch(() => []),
          invoke<FlowSource[]>('report_flow_sources', { filter: asArgs(one(a.account_id)) }).catch(() => []),
        ]);
        const closed = trades.filter((t) => t.closed >= dates.from && t.closed <= dates.to);
        return drillRow(a, series, sources, closed);
      }),
    )
      .then((list) => mine === generation.current && setRows(list.filter((r): r is DrillAccountRow => r !== null)))
      .catch((e) => mine === generation.current && setError(errorText(e)));
    if (spansMonths(period.from, period.date)) {
      invoke<PortfolioPeriod[]>('report_portfolio_series', { filter: asArgs({ ...filter, ...dates }), stepMonths: 1 })
        .then((m) => mine === generation.current && setMonths(m))
        .catch((e) => mine === generation.current && setError(errorText(e)));
    }
  }, [at, period.date, JSON.stringify(filter), refreshKey]);

  return (
    <section class="report-section report-drill-period" aria-label="Period drill">
      <h3>
        {title}{' '}
        <span class="muted">
          {shortDate(period.from)} to {shortDate(period.date)}
        </span>{' '}
        <button type="button" onClick={onClose}>
          Close
        </button>
      </h3>
      {error && <p class="report-error">{error}</p>}
      {months && months.length > 1 && (
        <BarChart
          groups={months.map((p) => ({ key: p.date, label: p.date.slice(0, 7), values: [p.gain, p.flows] }))}
          series={[
            { label: 'Gain', tone: 'gain' },
            { label: 'Money in or out', tone: 'flow' },
          ]}
          valueLabel={money}
          ariaLabel="Month by month"
        />
      )}
      <Table
        columns={drillColumns(money)}
        rows={rows ?? []}
        rowKey={(r) => r.account_id}
        defaultSort={{ key: 'account', desc: false }}
        storageKey="tessary.report.perioddrill.cols"
        emptyText={rows === null ? (error ? '' : 'Loading…') : 'Nothing moved in this period.'}
        label="Accounts in the period"
        tableClass="report-table"
      />
    </section>
  );
}
