/**
 * The ticker chart: the daily closes of any symbol, alone or against a second symbol, fetched for
 * a look and never stored. Its symbols and period stay in local storage across page loads.
 */
import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { readSetting, writeSetting } from '../frame/storage';
import { PeriodControls, usePeriod } from './PeriodControls';
import { PriceLine } from './PriceLine';
import { TICKER_KEYS } from './period';
import { changePercent, compareLines, hundredths, percentLabel, proxyNote, signedPercent, storedSymbol, type QuoteHistory } from './logic';
import './market.css';

const SYMBOL_KEY = 'tessary.ticker.symbol';
const AGAINST_KEY = 'tessary.ticker.against';

export function TickerChart(): JSX.Element | null {
  const [symbol, setSymbol] = useState(() => readSetting<string>(SYMBOL_KEY, ''));
  const [against, setAgainst] = useState(() => readSetting<string>(AGAINST_KEY, ''));
  const [typed, setTyped] = useState(symbol);
  const [typedAgainst, setTypedAgainst] = useState(against);
  useEffect(() => writeSetting(SYMBOL_KEY, symbol || null), [symbol]);
  useEffect(() => writeSetting(AGAINST_KEY, against || null), [against]);
  const period = usePeriod(TICKER_KEYS);
  const [answers, setAnswers] = useState<{ main: QuoteHistory; other: QuoteHistory | null } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);

  useEffect(() => {
    setError(null);
    if (!symbol) {
      setAnswers(null);
      return;
    }
    let alive = true;
    setLoading(true);
    const ask = (s: string) => invoke<QuoteHistory>('quote_history', { symbol: s, from: period.from, to: period.to });
    Promise.all([ask(symbol), against ? ask(against) : Promise.resolve(null)])
      .then(([main, other]) => alive && setAnswers({ main, other }))
      .catch((e) => {
        if (!alive) return;
        setAnswers(null);
        setError(errorText(e));
      })
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, [symbol, against, period.from, period.to]);

  const submit = (e: Event) => {
    e.preventDefault();
    if (typed.trim() === '' || loading) return;
    setSymbol(storedSymbol(typed));
    setAgainst(storedSymbol(typedAgainst));
  };
  const clear = () => {
    setSymbol('');
    setAgainst('');
    setTyped('');
    setTypedAgainst('');
  };

  const main = answers?.main ?? null;
  const other = answers?.other && answers.other.points.length > 0 ? answers.other : null;
  const points = main?.points ?? [];
  const first = points[0];
  const last = points[points.length - 1];
  const change = first && last ? changePercent(first.price_e6, last.price_e6) : null;
  const short = ['1m', '3m', '6m'].includes(period.range);
  let chart: JSX.Element | null = null;
  if (main && points.length > 0) {
    if (other) {
      const lines = compareLines(points, other.points);
      chart = (
        <PriceLine
          series={[
            { key: 'symbol', label: main.symbol, tone: 'accent', points: lines.symbol },
            { key: 'against', label: other.symbol, tone: 'muted', points: lines.against },
          ]}
          short={short}
          valueLabel={percentLabel}
          ariaLabel={`${main.symbol} against ${other.symbol}`}
        />
      );
    } else {
      chart = (
        <PriceLine
          series={[{ key: 'symbol', label: main.symbol, tone: 'accent', points: points.map((p) => ({ date: p.date, value: hundredths(p.price_e6) })) }]}
          short={short}
          valueLabel={(v) => (v / 100).toFixed(2)}
          ariaLabel={`${main.symbol} closes`}
        />
      );
    }
  }

  return (
    <div class="ticker-box">
      <form class="ticker-form" onSubmit={submit}>
        <label>
          Chart a ticker{' '}
          <input aria-label="Chart a ticker" placeholder="e.g. VTI" value={typed} onInput={(e) => setTyped(e.currentTarget.value)} />
        </label>
        <label>
          against{' '}
          <input aria-label="against" placeholder="optional" value={typedAgainst} onInput={(e) => setTypedAgainst(e.currentTarget.value)} />
        </label>
        <button type="submit" title="Fetch the closes for a look; nothing is stored in the ledger" disabled={typed.trim() === '' || loading}>
          Chart
        </button>
        {loading && <span class="muted">loading…</span>}
      </form>
      {symbol && (
        <section class="card ticker-chart" aria-label="Ticker chart">
          <button type="button" class="close" title="Close the chart" aria-label="Close the chart" onClick={clear}>
            ×
          </button>
          <h2 class="chart-head">
            <b>{main?.symbol ?? symbol}</b>
            {other && ` against ${other.symbol}`}
            {first && last && (
              <>
                {' '}
                {(first.price_e6 / 1e6).toFixed(2)} → <b>{(last.price_e6 / 1e6).toFixed(2)}</b>
                {change !== null && <span class={change >= 0 ? 'gain' : 'loss'}> {signedPercent(change)}</span>}
                {` · ${last.date}`}
              </>
            )}
            {' · fetched for a look, not stored'}
          </h2>
          <PeriodControls period={period} />
          {error && <p class="error chart-error">{error}</p>}
          {main?.proxy && <p class="chart-note">{proxyNote(symbol, main.symbol)}</p>}
          {answers?.other?.proxy && <p class="chart-note">{proxyNote(against, answers.other.symbol)}</p>}
          {chart ?? (!loading && !error && <p class="muted">No prices came back for this period.</p>)}
        </section>
      )}
    </div>
  );
}
