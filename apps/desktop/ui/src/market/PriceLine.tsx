/** The price line of the security and ticker charts: fitted value axis and the date labels. */
import { fittedTicks, LineChart, monthDay, spreadTicks, yearMonth, type ChartSeries, type LineMark } from '../lib/chart';

interface Props {
  series: ReadonlyArray<ChartSeries>;
  /** Month and day labels; else year and month. */
  short: boolean;
  valueLabel: (value: number) => string;
  marks?: ReadonlyArray<LineMark>;
  ariaLabel: string;
}

/** A line chart whose value axis is fitted to the data; nothing when there are no points. */
export function PriceLine({ series, short, valueLabel, marks, ariaLabel }: Props) {
  const values = series.flatMap((s) => s.points.map((p) => p.value)).concat((marks ?? []).flatMap((m) => (m.value === null ? [] : [m.value])));
  const dates = [...new Set(series.flatMap((s) => s.points.map((p) => p.date)))].sort();
  if (dates.length === 0) return null;
  const low = Math.min(...values);
  const high = Math.max(...values);
  const pad = (high - low) * 0.05 || Math.abs(high) * 0.05 || 1;
  const ticks = fittedTicks(low - pad, high + pad);
  const label = short ? monthDay : yearMonth;
  const byDate = new Map<string, string>();
  for (const s of series) for (const p of s.points) byDate.set(`${s.key}|${p.date}`, valueLabel(p.value));
  return (
    <LineChart
      series={series}
      axisDates={dates}
      bottom={Math.min(low - pad, ticks[0] ?? low)}
      top={Math.max(high + pad, ticks[ticks.length - 1] ?? high)}
      marks={marks}
      valueTicks={ticks}
      valueLabel={valueLabel}
      dateTicks={spreadTicks}
      dateLabel={label}
      hoverLabel={(d) => {
        const parts = series.map((s) => byDate.get(`${s.key}|${d}`)).filter((t): t is string => !!t);
        return parts.length ? `${d}: ${parts.join(' / ')}` : null;
      }}
      ariaLabel={ariaLabel}
    />
  );
}
