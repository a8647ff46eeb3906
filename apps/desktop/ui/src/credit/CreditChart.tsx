/** The credit chart: one line per series over time on the score scale, with a legend. */
import { DotChart, type DotSeries } from '../lib/chart';
import { shortDate } from '../bills/format';
import { CHART, PALETTE, daySpan, gridValues, monthLabels, scoreRange, seriesKey, seriesLabel, type Reading } from './logic';

interface Props {
  readings: ReadonlyArray<Reading>;
  /** The latest reading of each series, in colour order. */
  latest: ReadonlyArray<Reading>;
}

export function CreditChart({ readings, latest }: Props) {
  if (readings.length < 2) return <p class="muted credit-chart">A second reading draws the chart.</p>;
  const ascending = [...readings].sort((a, b) => (a.as_of < b.as_of ? -1 : a.as_of > b.as_of ? 1 : 0));
  const series: DotSeries[] = latest.map((l, i) => ({
    key: seriesKey(l),
    label: seriesLabel(l),
    color: PALETTE[i % PALETTE.length],
    points: ascending.filter((r) => seriesKey(r) === seriesKey(l)).map((r) => ({ date: r.as_of, value: r.score })),
  }));
  const range = scoreRange(readings.map((r) => r.score));
  const dates = ascending.map((r) => r.as_of);
  return (
    <div class="credit-chart">
      <DotChart
        series={series}
        span={daySpan(dates)}
        low={range.low}
        high={range.high}
        gridValues={gridValues(range)}
        dateLabels={monthLabels(dates).map((m) => ({ date: `${m.month}-15`, text: m.text }))}
        width={CHART.width}
        height={CHART.height}
        margin={{ left: CHART.left, right: CHART.right, top: CHART.top, bottom: CHART.bottom }}
        dotLabel={(s, p) => `${p.value} · ${s.label} · ${shortDate(p.date)}`}
        ariaLabel="Credit scores over time"
      />
      <div class="chart-legend">
        {series.map((s) => (
          <span key={s.key} class="chart-key">
            <span class="credit-swatch" style={{ background: s.color }} />
            {s.label}
          </span>
        ))}
      </div>
    </div>
  );
}
