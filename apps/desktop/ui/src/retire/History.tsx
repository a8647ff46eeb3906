/** "How you did": each past year's return of the liquid accounts against inflation, the target and the S&P 500. */
import { Fragment } from 'preact';
import { useState } from 'preact/hooks';
import { bpsText } from './logic';
import type { Money } from './shared';
import type { HistoryYear } from './types';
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
  const growth = (start: number, end: number) => (start > 0 ? bpsText(Math.round((end / start - 1) * 10000)) : '—');
  const years = history ? [...history.years].sort((a, b) => b.year - a.year) : [];
  const toggle = (y: HistoryYear) => setOpen((o) => (o.includes(y.year) ? o.filter((x) => x !== y.year) : [...o, y.year]));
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
          <table class="shared-table retire-history-table" aria-label="How you did">
            <thead>
              <tr>
                <th>Year</th>
                <th class="num">Start</th>
                <th class="num" title={HINTS.flows}>Flows</th>
                <th class="num">End</th>
                <th class="num" title={HINTS.growth}>Growth</th>
                <th class="num" title={HINTS.gain}>Gain</th>
                <th class="num" title={HINTS.ret}>Return</th>
                <th class="num" title={HINTS.inflation}>Inflation</th>
                <th class="num" title={HINTS.real}>Real</th>
                <th class="num" title={HINTS.sp500}>S&amp;P 500</th>
                <th class="num">Target</th>
              </tr>
            </thead>
            <tbody>
              {years.length === 0 && (
                <tr>
                  <td colSpan={11} class="muted">
                    No full year yet.
                  </td>
                </tr>
              )}
              {years.map((y) => (
                <Fragment key={y.year}>
                  <tr class="pick" onClick={() => toggle(y)}>
                    <td>
                      {y.year}
                      {y.to_date ? ' to date' : ''}
                    </td>
                    <td class="num">{money(y.start_value)}</td>
                    <td class="num">{money(y.flows)}</td>
                    <td class="num">{money(y.end_value)}</td>
                    <td class="num">{growth(y.start_value, y.end_value)}</td>
                    <td class="num">{money(y.gain)}</td>
                    <td class="num">{bpsText(y.return_bps)}</td>
                    <td class="num" title={y.to_date && y.inflation_to_month !== null ? `January to month ${y.inflation_to_month}` : undefined}>
                      {bpsText(y.inflation_bps)}
                    </td>
                    <td class={`num ${y.real_bps === null ? '' : y.real_bps >= target ? 'good' : y.real_bps < 0 ? 'bad' : ''}`}>{bpsText(y.real_bps)}</td>
                    <td class="num">{bpsText(y.sp500_bps)}</td>
                    <td class="num">{bpsText(target)}</td>
                  </tr>
                  {open.includes(y.year) &&
                    y.by_account.map((a) => (
                      <tr key={`${y.year}-${a.account_id}`} class="retire-history-account">
                        <td>{a.name}</td>
                        <td class="num">{money(a.start_value)}</td>
                        <td class="num">{money(a.flows)}</td>
                        <td class="num">{money(a.end_value)}</td>
                        <td class="num">{growth(a.start_value, a.end_value)}</td>
                        <td class="num">{money(a.gain)}</td>
                        <td class="num">{bpsText(a.return_bps)}</td>
                        <td class="num">—</td>
                        <td class="num">—</td>
                        <td class="num">—</td>
                        <td class="num">—</td>
                      </tr>
                    ))}
                </Fragment>
              ))}
            </tbody>
          </table>
        </>
      )}
    </div>
  );
}
