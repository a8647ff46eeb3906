/**
 * The rate sections of the Currencies report: for each foreign currency the report holds, its
 * rate against the home currency over a chosen period, how it moved, and what the move did to
 * the accounts kept in it.
 */
import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import { shortDate } from '../lib/format';
import { fittedTicks, LineChart, monthDay, spreadTicks, yearMonth } from '../lib/chart';
import { PeriodControls, usePeriod } from './PeriodControls';
import { CURRENCY_KEYS } from './period';
import { gainSentence, rateNote, shortSpan, thinPoints, usableRate } from './logic';
import './market.css';

interface Group {
  currency: string;
  symbol: string;
  /** The group's accounts (identifiers). */
  accounts: string[];
}

interface Props {
  /** The foreign currencies to show, in the report's order (largest home value first). */
  groups: Group[];
  homeCode: string;
  homeSymbol: string;
  /** An amount in minor units of the home currency in the report's money format. */
  money: (minor: number) => string;
}

/** One currency's loaded answers: its rates and the rate gain (null when not known). */
interface Loaded {
  points: { date: string; rate: number }[];
  gain: number | null;
}

export function RateSections({ groups, homeCode, homeSymbol, money }: Props): JSX.Element | null {
  const period = usePeriod(CURRENCY_KEYS);
  const shown = groups.filter((g) => g.currency !== homeCode);
  const groupsKey = JSON.stringify(shown.map((g) => [g.currency, g.accounts.map(String)]));
  const [loaded, setLoaded] = useState<Record<string, Loaded>>({});
  const from = period.range === 'max' ? null : period.from;

  useEffect(() => {
    let alive = true;
    const run = async () => {
      const next: Record<string, Loaded> = {};
      // One currency after the other: each asks the ledger for a history and a series.
      for (const g of shown) {
        const series = invoke<{ currency_gain: number }[]>('report_portfolio_series', {
          filter: {
            from,
            to: period.to,
            account_ids: g.accounts.map(String),
            category_ids: [],
            exact_categories: false,
            exclude_category_ids: [],
            payee: null,
            include_separate: true,
          },
          // One period over the whole range: its gain is what the rates did to these accounts.
          stepMonths: 0,
        }).catch(() => [] as { currency_gain: number }[]);
        const [history, points] = await Promise.all([
          invoke<[string, number][]>('rate_history', { currency: g.currency, from, to: period.to }),
          series,
        ]);
        if (!alive) return;
        next[g.currency] = {
          points: history.filter(([, r]) => usableRate(r)).map(([date, rate]) => ({ date, rate })),
          gain: points.length ? points.reduce((a, p) => a + (p.currency_gain ?? 0), 0) : null,
        };
      }
      if (alive) setLoaded(next);
    };
    run().catch(() => {
      // A failed history leaves the sections as they were.
    });
    return () => {
      alive = false;
    };
  }, [groupsKey, from, period.to]);

  if (shown.length === 0) return null;
  return (
    <div class="rate-sections">
      {shown.map((g) => {
        const data = loaded[g.currency];
        const points = data?.points ?? [];
        const last = points[points.length - 1];
        const title = `${homeSymbol || '$'}1 in ${g.currency}`;
        return (
          <section key={g.currency} class="card rate-section" aria-label={title}>
            <h3>
              {title}
              <span class="muted">{last ? ` ${g.symbol}${last.rate.toFixed(3)} on ${shortDate(last.date)}` : ''}</span>
            </h3>
            <PeriodControls period={period} />
            {points.length === 0 ? (
              <p class="muted">No {g.currency} rates on file for this range.</p>
            ) : (
              <>
                <RateNote points={points} group={g} homeCode={homeCode} homeSymbol={homeSymbol} gain={data.gain} money={money} />
                <RateChart points={points} symbol={g.symbol} title={title} />
              </>
            )}
          </section>
        );
      })}
    </div>
  );
}

function RateNote({ points, group, homeCode, homeSymbol, gain, money }: {
  points: { date: string; rate: number }[];
  group: Group;
  homeCode: string;
  homeSymbol: string;
  gain: number | null;
  money: (minor: number) => string;
}) {
  const text = rateNote(points[0], points[points.length - 1], group.currency, group.symbol, homeCode);
  const sentence = gainSentence(gain, group.currency);
  return (
    <p class="rate-note">
      {text}
      {sentence && gain !== null && (
        <>
          {sentence[0]}
          <span class={gain > 0 ? 'gain' : 'loss'}>{`${homeSymbol}${money(Math.abs(gain))}`}</span>
          {sentence[1]}
        </>
      )}
    </p>
  );
}

function RateChart({ points, symbol, title }: { points: { date: string; rate: number }[]; symbol: string; title: string }) {
  const thin = thinPoints(points);
  const values = thin.map((p) => p.rate);
  const low = Math.min(...values);
  const high = Math.max(...values);
  const pad = (high - low) * 0.05 || high * 0.01 || 0.01;
  const ticks = fittedTicks(low - pad, high + pad);
  const label = shortSpan(thin[0].date, thin[thin.length - 1].date) ? monthDay : yearMonth;
  const byDate = new Map(thin.map((p) => [p.date, p.rate]));
  return (
    <LineChart
      series={[{ key: 'rate', label: title, tone: 'accent', points: thin.map((p) => ({ date: p.date, value: p.rate })) }]}
      axisDates={thin.map((p) => p.date)}
      bottom={Math.min(low - pad, ticks[0] ?? low)}
      top={Math.max(high + pad, ticks[ticks.length - 1] ?? high)}
      valueTicks={ticks}
      valueLabel={(v) => v.toFixed(2)}
      dateTicks={spreadTicks}
      dateLabel={label}
      hoverLabel={(d) => (byDate.has(d) ? `${d}: ${symbol}${byDate.get(d)!.toFixed(3)}` : null)}
      ariaLabel={title}
    />
  );
}
