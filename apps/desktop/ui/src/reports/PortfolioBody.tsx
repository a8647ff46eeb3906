/**
 * "Portfolio": the holdings today and the series of periods (step rule) together — value by
 * account, gain and money in or out (a click opens the period drill), "Performance" and
 * "Holdings today" with the ticker chart beneath; a holding's row opens the security's chart.
 */
import { Fragment } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { BarChart, StackedBarChart } from '../lib/chart';
import { errorText, invoke } from '../lib/invoke';
import { SecurityChart } from '../market/SecurityChart';
import { TickerChart } from '../market/TickerChart';
import {
  drillRow,
  holdingWeight,
  periodAccounts,
  portfolioLabel,
  returnText,
  sourcesText,
  spansMonths,
  stackParts,
  stepFor,
  type DrillAccountRow,
  type FlowSource,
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
  const [drillAt, setDrillAt] = useState<number | null>(null);
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());
  const [security, setSecurity] = useState<string | null>(null);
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
        setDrillAt(null);
        onError(null);
      })
      .catch((e) => mine === generation.current && onError(errorText(e)))
      .finally(() => mine === generation.current && onLoading(false));
  }, [filterText, months, refreshKey]);

  if (!data) return null;
  const { holdings, periods } = data;
  const label = (p: PortfolioPeriod) => portfolioLabel(p.date, data.step);
  const withCurrency = periods.some((p) => p.currency_gain !== 0);
  const earned = periods.reduce((a, p) => a + p.gain, 0);
  const putIn = periods.reduce((a, p) => a + p.flows, 0);
  const currencyGain = periods.reduce((a, p) => a + p.currency_gain, 0);
  const stacks = stackParts(periods.map((p) => ({ by_account: p.by_account })));
  const toggle = (name: string) =>
    setOpen((o) => {
      const next = new Set(o);
      if (next.has(name)) next.delete(name);
      else next.add(name);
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
            onPick={(key) => setDrillAt(periods.findIndex((p) => p.date === key))}
          />
        )}
      </section>
      {drillAt !== null && drillAt >= 0 && (
        <PeriodDrill
          filter={filter}
          periods={periods}
          at={drillAt}
          title={label(periods[drillAt])}
          money={money}
          onClose={() => setDrillAt(null)}
        />
      )}
      <section class="report-section" aria-label="Performance">
        <h3 title={PERFORMANCE_HINT}>Performance</h3>
        <p class="muted report-hint">{PERFORMANCE_HINT}</p>
        <table class="report-table" aria-label="Performance by period">
          <thead>
            <tr>
              <th>Period</th>
              <th class="num">Start</th>
              <th class="num">In/out</th>
              <th class="num">Gain</th>
              {withCurrency && <th class="num">Growth</th>}
              {withCurrency && <th class="num">Currency</th>}
              <th class="num">Return</th>
              <th class="num">End</th>
            </tr>
          </thead>
          <tbody>
            {periods.length === 0 && (
              <tr>
                <td colSpan={8} class="muted">
                  Nothing in this range.
                </td>
              </tr>
            )}
            {periods.map((p, i) => (
              <tr key={p.date} class="pick" onClick={() => setDrillAt(i)}>
                <td>{label(p)}</td>
                <td class="num">{money(p.start_value)}</td>
                <td class="num">{money(p.flows)}</td>
                <td class="num">{money(p.gain)}</td>
                {withCurrency && <td class="num">{money(p.gain - p.currency_gain)}</td>}
                {withCurrency && <td class="num">{money(p.currency_gain)}</td>}
                <td class="num">{returnText(p.return_bps)}</td>
                <td class="num">{money(p.end_value)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <section class="report-section" aria-label="Holdings today">
        <h3>Holdings today, in {homeCode}</h3>
        <table class="report-table" aria-label="Holdings">
          <thead>
            <tr>
              <th>Security</th>
              <th>Ticker</th>
              <th>Account</th>
              <th class="num">Shares</th>
              <th class="num">Price</th>
              <th class="num">Value</th>
              <th class="num">Cost</th>
              <th class="num">Today</th>
              <th class="num">Gain</th>
              <th class="num">Weight</th>
            </tr>
          </thead>
          <tbody>
            {holdings.length === 0 && (
              <tr>
                <td colSpan={10} class="muted">
                  No holdings.
                </td>
              </tr>
            )}
            {holdings.map((h) => {
              const name = h.security.name;
              const many = h.accounts.length > 1;
              const weight = holdingWeight(h, holdings);
              return (
                <Fragment key={name}>
                  <tr class="pick" onClick={() => (many ? toggle(name) : setSecurity(String(h.security.id)))}>
                    <td>
                      {many ? (open.has(name) ? '▾ ' : '▸ ') : ''}
                      {name}
                    </td>
                    <td>{h.security.symbol ?? ''}</td>
                    <td>{many ? `${h.accounts.length} accounts` : h.accounts[0]?.account_name ?? ''}</td>
                    <td class="num">{shares(h.quantity_e8)}</td>
                    <td class="num">{h.price_e6 === null ? '' : (h.price_e6 / 1e6).toLocaleString('en-US', { maximumFractionDigits: 4 })}</td>
                    <td class="num">{money(h.market_value)}</td>
                    <td class="num">{money(h.cost_basis)}</td>
                    <td class="num">{h.day_change === null ? '' : money(h.day_change)}</td>
                    <td class="num">{money(h.market_value - h.cost_basis)}</td>
                    <td class="num">{weight === null ? '' : `${(weight * 100).toFixed(1)}%`}</td>
                  </tr>
                  {many &&
                    open.has(name) &&
                    h.accounts.map((a) => (
                      <tr key={`${name}/${a.account_id}`} class="pick depth-1" onClick={() => setSecurity(String(h.security.id))}>
                        <td>{name}</td>
                        <td />
                        <td>{a.account_name}</td>
                        <td class="num">{shares(a.quantity_e8)}</td>
                        <td />
                        <td class="num">{money(a.market_value)}</td>
                        <td />
                        <td class="num">{a.day_change === null ? '' : money(a.day_change)}</td>
                        <td />
                        <td />
                      </tr>
                    ))}
                </Fragment>
              );
            })}
          </tbody>
        </table>
        <TickerChart />
      </section>
      {security !== null && (
        <SecurityChart securityId={security} onClose={() => setSecurity(null)} onChanged={onSecurityChanged} />
      )}
    </div>
  );
}

function shares(e8: number): string {
  return (e8 / 1e8).toLocaleString('en-US', { maximumFractionDigits: 4 });
}

/**
 * The accounts of one period: for each account of the period or the one before, its own series
 * (step 0), its closed trades and its flow sources, in parallel. The trades and sources count as
 * empty when their calls fail; a failed series shows in the drill. Answers that arrive after the
 * period changed again are dropped.
 */
function PeriodDrill({ filter, periods, at, title, money, onClose }: {
  filter: ReportFilter;
  periods: PortfolioPeriod[];
  at: number;
  title: string;
  money: (minor: number) => string;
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
          invoke<{ result: number; closed: string }[]>('round_trips', { accountId: a.account_id }).catch(() => []),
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
  }, [at, period.date, JSON.stringify(filter)]);

  return (
    <section class="report-section report-drill-period" aria-label="Period drill">
      <h3>
        {title}{' '}
        <span class="muted">
          {period.from} to {period.date}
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
      <table class="report-table" aria-label="Accounts in the period">
        <thead>
          <tr>
            <th>Account</th>
            <th class="num">Start</th>
            <th class="num">In/out</th>
            <th>From / to</th>
            <th class="num">Gain</th>
            <th class="num">Growth</th>
            <th class="num">Currency</th>
            <th class="num">Return</th>
            <th class="num">End</th>
            <th class="num">Trades closed</th>
          </tr>
        </thead>
        <tbody>
          {rows === null && !error && (
            <tr>
              <td colSpan={10} class="muted">
                Loading…
              </td>
            </tr>
          )}
          {rows?.length === 0 && (
            <tr>
              <td colSpan={10} class="muted">
                Nothing moved in this period.
              </td>
            </tr>
          )}
          {rows?.map((r) => (
            <tr key={r.account_id}>
              <td>{r.name}</td>
              <td class="num">{money(r.start)}</td>
              <td class="num">{money(r.flows)}</td>
              <td title={r.sources.map((s) => `${s.name || '(none)'}: ${money(s.amount)} (${s.transactions})`).join('\n')}>{sourcesText(r.sources)}</td>
              <td class="num">{money(r.gain)}</td>
              <td class="num">{money(r.gain - r.currencyGain)}</td>
              <td class="num">{money(r.currencyGain)}</td>
              <td class="num">{returnText(r.returnBps)}</td>
              <td class="num">{money(r.end)}</td>
              <td class="num">{r.trades === 0 ? '' : `${r.trades} · ${money(r.tradeResult)}`}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
