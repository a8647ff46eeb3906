/**
 * The page's one chart module: SVG charts drawn with Preact from d3 scales and shapes — a line
 * chart with date and value axes, grid lines, optional dots and a hover mark with a label; a dot
 * chart; a donut of labelled values; and grouped bars.
 * Callers give their series as dated values; the chart knows nothing of loans or reports.
 *
 * The drawing has a fixed coordinate size (`width` × `height`) and is scaled to the width of its
 * container, so positions stay exact whatever the window size.
 */
import { useState } from 'preact/hooks';
import { scaleLinear } from 'd3-scale';
import { arc, line } from 'd3-shape';
import { utcFormat } from 'd3-time-format';
import './chart.css';

/** One dated value; `date` is "YYYY-MM-DD". */
export interface ChartPoint {
  date: string;
  value: number;
}

/** One line of the chart. */
export interface ChartSeries {
  key: string;
  label: string;
  points: ReadonlyArray<ChartPoint>;
  /** CSS class of the line and its legend swatch (for example "muted" or "accent"). */
  tone: string;
  /** Draw a dot at each point. */
  dots?: boolean;
}

export interface LineChartProps {
  series: ReadonlyArray<ChartSeries>;
  /** The dates that set the time axis and that the hover mark snaps to; ascending. */
  axisDates: ReadonlyArray<string>;
  /** The value at the top of the drawing. */
  top: number;
  /** The value at the bottom of the drawing (0 unless given). */
  bottom?: number;
  /** Trades drawn on the line: buy and sell dots at their price, dashed lines for splits. */
  marks?: ReadonlyArray<LineMark>;
  width?: number;
  height?: number;
  /** Space around the plot area, in drawing units. */
  margin?: { left: number; right: number; top: number; bottom: number };
  /** Values with a grid line and a label at the left edge. */
  valueTicks: ReadonlyArray<number>;
  valueLabel: (value: number) => string;
  /** Which axis dates get a label under the axis (by default the first of every fifth year). */
  dateTicks?: (dates: ReadonlyArray<string>) => string[];
  dateLabel?: (date: string) => string;
  /** The hover label of an axis date; none leaves the mark out. */
  hoverLabel?: (date: string) => string | null;
  ariaLabel: string;
}

/**
 * A mark on a line chart, placed at the first axis date on or after its date (the last axis date
 * when it is later than all of them); its label is its hover text.
 */
export interface LineMark {
  kind: 'buy' | 'sell' | 'split';
  date: string;
  /** The height of a buy or sell dot; null for a split. */
  value: number | null;
  label: string;
}

/** The axis date a mark is drawn at. */
export function markDate(axisDates: ReadonlyArray<string>, date: string): string | null {
  if (axisDates.length === 0) return null;
  return axisDates.find((d) => d >= date) ?? axisDates[axisDates.length - 1];
}

/** Grid values for an axis from `low` to `high`: about five round steps. */
export function fittedTicks(low: number, high: number): number[] {
  return scaleLinear().domain([low, high === low ? low + 1 : high]).ticks(5);
}

/** Month and day ("03/05") or year and month ("2024-03") of a "YYYY-MM-DD" date. */
export const monthDay = (d: string) => `${d.slice(5, 7)}/${d.slice(8, 10)}`;
export const yearMonth = (d: string) => d.slice(0, 7);

/** About six evenly spaced axis dates to label. */
export function spreadTicks(dates: ReadonlyArray<string>): string[] {
  if (dates.length === 0) return [];
  const step = Math.max(1, Math.floor(dates.length / 6));
  return dates.filter((_, i) => i % step === 0);
}

const yearOf = utcFormat('%Y');

/** Milliseconds of a "YYYY-MM-DD" date at UTC midnight. */
export function dateMillis(date: string): number {
  return Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
}

/** The first axis date of every year that is a multiple of five. */
export function everyFifthYear(dates: ReadonlyArray<string>): string[] {
  const out: string[] = [];
  let seen = '';
  for (const d of dates) {
    const year = d.slice(0, 4);
    if (year !== seen && Number(year) % 5 === 0) out.push(d);
    seen = year;
  }
  return out;
}

/** The chart's scales: x over the axis dates (a span of at least 1 ms), y from 0 to `top`. */
export function chartScales(axisDates: ReadonlyArray<string>, top: number, width: number, height: number, margin: LineChartProps['margin'] & object, bottom = 0) {
  const first = axisDates.length ? dateMillis(axisDates[0]) : 0;
  const last = axisDates.length ? dateMillis(axisDates[axisDates.length - 1]) : 0;
  const x = scaleLinear()
    .domain([first, first + Math.max(last - first, 1)])
    .range([margin.left, width - margin.right]);
  const y = scaleLinear()
    .domain([bottom, bottom === 0 ? Math.max(top, 1) : top > bottom ? top : bottom + 1])
    .range([height - margin.bottom, margin.top]);
  return { x, y };
}

/** The value axis: a grid line and a label at each tick, the labels left of the plot. */
function ValueGrid({ ticks, y, left, right, label }: {
  ticks: ReadonlyArray<number>;
  y: (v: number) => number;
  left: number;
  right: number;
  label: (v: number) => string;
}) {
  return (
    <>
      {ticks.map((v) => (
        <g key={`v${v}`} class="chart-grid">
          <line x1={left} x2={right} y1={y(v)} y2={y(v)} />
          <text x={left - 6} y={y(v)} text-anchor="end" dominant-baseline="middle">
            {label(v)}
          </text>
        </g>
      ))}
    </>
  );
}

/**
 * The left margin that fits the value axis's longest label (11px text, about 6.4 units a
 * character, 6 units from the axis), and never less than `least`: a total in the hundreds of
 * thousands with cents would otherwise be cut at the chart's edge.
 */
function valueAxisLeft(ticks: ReadonlyArray<number>, label: (v: number) => string, least: number): number {
  const longest = ticks.reduce((n, v) => Math.max(n, label(v).length), 0);
  return Math.max(least, Math.ceil(longest * 6.4) + 10);
}

/** A bar group's label under the axis, cut to 14 characters. */
function shortGroupLabel(label: string, longest = 14): string {
  return label.length > longest ? `${label.slice(0, longest - 1)}…` : label;
}

/** Renders the chart; nothing when there are no axis dates. */
export function LineChart({
  series,
  axisDates,
  top,
  bottom = 0,
  marks = [],
  width = 900,
  height = 200,
  margin = { left: 64, right: 12, top: 10, bottom: 24 },
  valueTicks,
  valueLabel,
  dateTicks = everyFifthYear,
  dateLabel = (d) => yearOf(new Date(dateMillis(d))),
  hoverLabel,
  ariaLabel,
}: LineChartProps) {
  const [hover, setHover] = useState<number | null>(null);
  if (axisDates.length === 0) return null;
  const frame = { ...margin, left: valueAxisLeft(valueTicks, valueLabel, margin.left) };
  const { x, y } = chartScales(axisDates, top, width, height, frame, bottom);
  const path = line<ChartPoint>()
    .x((p) => x(dateMillis(p.date)))
    .y((p) => y(p.value))
    .digits(1);
  const xs = axisDates.map((d) => x(dateMillis(d)));

  const move = (e: MouseEvent) => {
    const svg = e.currentTarget as SVGSVGElement;
    const box = svg.getBoundingClientRect();
    const at = ((e.clientX - box.left) / Math.max(box.width, 1)) * width;
    let best = 0;
    for (let i = 1; i < xs.length; i++) if (Math.abs(xs[i] - at) < Math.abs(xs[best] - at)) best = i;
    setHover(best);
  };
  const marked = hover !== null && hover < axisDates.length ? axisDates[hover] : null;
  const label = marked !== null && hoverLabel ? hoverLabel(marked) : null;

  return (
    <svg
      class="line-chart"
      viewBox={`0 0 ${width} ${height}`}
      width="100%"
      role="img"
      aria-label={ariaLabel}
      onMouseMove={move}
      onMouseLeave={() => setHover(null)}
    >
      <ValueGrid ticks={valueTicks} y={y} left={frame.left} right={width - frame.right} label={valueLabel} />
      {dateTicks(axisDates).map((d) => (
        <text key={`d${d}`} class="chart-axis" x={x(dateMillis(d))} y={height - 6} text-anchor="middle">
          {dateLabel(d)}
        </text>
      ))}
      {series.map((s) => (
        <g key={s.key} class={`chart-series ${s.tone}`} data-series={s.key}>
          <path d={path(s.points as ChartPoint[]) ?? ''} fill="none" />
          {s.dots && s.points.map((p) => <circle cx={x(dateMillis(p.date))} cy={y(p.value)} r={2.5} />)}
        </g>
      ))}
      {marks.map((m, i) => {
        const at = markDate(axisDates, m.date);
        if (at === null) return null;
        const mx = x(dateMillis(at));
        if (m.kind === 'split') {
          return (
            <g key={`m${i}`} class="chart-split" data-mark="split">
              <title>{m.label}</title>
              <line x1={mx} x2={mx} y1={frame.top} y2={height - frame.bottom} stroke-dasharray="4 3" />
              <text x={mx + 3} y={frame.top + 10}>split</text>
            </g>
          );
        }
        return (
          <circle key={`m${i}`} class={`chart-mark ${m.kind}`} data-mark={m.kind} cx={mx} cy={y(m.value ?? bottom)} r={4.5}>
            <title>{m.label}</title>
          </circle>
        );
      })}
      {marked !== null && label !== null && (
        <g class="chart-hover">
          <line x1={xs[hover!]} x2={xs[hover!]} y1={frame.top} y2={height - frame.bottom} />
          <text x={Math.min(xs[hover!] + 8, width - 220)} y={frame.top + 12} font-weight="bold">
            {label}
          </text>
        </g>
      )}
    </svg>
  );
}

/** The legend of a chart's series: a swatch in each series' tone and its label. */
export function ChartLegend({ series }: { series: ReadonlyArray<Pick<ChartSeries, 'key' | 'label' | 'tone'>> }) {
  return (
    <div class="chart-legend">
      {series.map((s) => (
        <span key={s.key} class={`chart-key ${s.tone}`}>
          <span class="chart-swatch" />
          {s.label}
        </span>
      ))}
    </div>
  );
}

/** One line of a dot chart, drawn in its own colour. */
export interface DotSeries {
  key: string;
  label: string;
  color: string;
  /** Ascending by date. */
  points: ReadonlyArray<ChartPoint>;
}

export interface DotChartProps {
  series: ReadonlyArray<DotSeries>;
  /** The time axis, "YYYY-MM-DD" dates; `last` after `first`. */
  span: { first: string; last: string };
  /** The value axis from `low` (bottom) to `high` (top). */
  low: number;
  high: number;
  /** Values with a grid line and a label at the left edge. */
  gridValues: ReadonlyArray<number>;
  /** Labels under the plot, each centred on its date. */
  dateLabels: ReadonlyArray<{ date: string; text: string }>;
  width: number;
  height: number;
  margin: { left: number; right: number; top: number; bottom: number };
  /** The label shown beside a dot under the pointer. */
  dotLabel: (series: DotSeries, point: ChartPoint) => string;
  ariaLabel: string;
}

/** The scales of a dot chart: x over the day span, y from `low` to `high` (1 for an empty range). */
export function dotScales(span: DotChartProps['span'], low: number, high: number, width: number, height: number, margin: DotChartProps['margin']) {
  const x = scaleLinear()
    .domain([dateMillis(span.first), dateMillis(span.last)])
    .range([margin.left, width - margin.right]);
  const y = scaleLinear()
    .domain([low, high === low ? low + 1 : high])
    .range([height - margin.bottom, margin.top]);
  return { x, y };
}

/** Lines joining each series' dots, grid and date labels, and a label for the dot under the pointer. */
export function DotChart(props: DotChartProps) {
  const { series, span, low, high, width, height, margin } = props;
  const [hover, setHover] = useState<{ series: number; point: number } | null>(null);
  const { x, y } = dotScales(span, low, high, width, height, margin);
  const path = line<ChartPoint>()
    .x((p) => x(dateMillis(p.date)))
    .y((p) => y(p.value))
    .digits(1);
  const marked = hover ? { s: series[hover.series], p: series[hover.series]?.points[hover.point] } : null;
  return (
    <svg
      class="dot-chart"
      viewBox={`0 0 ${width} ${height}`}
      width="100%"
      height={height}
      preserveAspectRatio="none"
      role="img"
      aria-label={props.ariaLabel}
      onMouseLeave={() => setHover(null)}
    >
      {props.gridValues.map((v) => (
        <g key={`v${v}`}>
          <line x1={margin.left} x2={width - margin.right} y1={y(v)} y2={y(v)} stroke="#e6e4dc" />
          <text x={margin.left - 6} y={y(v)} text-anchor="end" dominant-baseline="middle" font-size={10} fill="#8a8880">
            {v}
          </text>
        </g>
      ))}
      {props.dateLabels.map((d) => (
        <text key={`d${d.date}`} x={x(dateMillis(d.date))} y={height - 8} text-anchor="middle" font-size={10} fill="#8a8880">
          {d.text}
        </text>
      ))}
      {series.map((s, si) => (
        <g key={s.key} data-series={s.key}>
          {s.points.length > 1 && <path d={path(s.points as ChartPoint[]) ?? ''} fill="none" stroke={s.color} stroke-width={2} />}
          {s.points.map((p, pi) => (
            <circle
              key={`${p.date}${pi}`}
              cx={x(dateMillis(p.date))}
              cy={y(p.value)}
              r={hover?.series === si && hover.point === pi ? 5 : 3.5}
              fill={s.color}
              stroke="#fff"
              stroke-width={1.5}
              onMouseEnter={() => setHover({ series: si, point: pi })}
            />
          ))}
        </g>
      ))}
      {marked?.s && marked.p && (
        <text
          class="dot-chart-label"
          x={Math.min(x(dateMillis(marked.p.date)) + 8, width - 150)}
          y={Math.max(y(marked.p.value) - 8, 12)}
          font-size={11}
          fill="#33322e"
        >
          {props.dotLabel(marked.s, marked.p)}
        </text>
      )}
    </svg>
  );
}

/** One labelled value of a donut or a bar chart. */
export interface LabelledValue {
  label: string;
  value: number;
}

/** The colours of a donut's slices, in slice order (largest first); legends drawn apart use them too. */
export const DONUT_COLORS = ['#3b6ea5', '#e08a2c', '#5a9e5a', '#c2524a', '#8a6bb5', '#4aa3a8', '#b58a3b', '#d173a3', '#7a8a99', '#b0aea6'];
const sliceColors = DONUT_COLORS;

/**
 * The donut of a set of values: values above 0, largest first, the nine largest as slices and
 * the rest joined into one slice "Other (n)". Labels are drawn as SVG text, never as markup.
 */
export function DonutChart({ values, valueLabel, ariaLabel, size = 220, centre, listed, shares = false, title }: {
  values: ReadonlyArray<LabelledValue>;
  valueLabel: (value: number) => string;
  ariaLabel: string;
  size?: number;
  /** Two lines in the hole (a figure over a word). */
  centre?: [string, string];
  /** How many of the largest slices the list names (all unless given; 0: the caller lists them, in DONUT_COLORS order). */
  listed?: number;
  /** The list gives each slice's share of the whole in whole percent. */
  shares?: boolean;
  /** The tooltip of the drawing. */
  title?: string;
}) {
  const slices = donutSlices(values);
  const total = slices.reduce((a, s) => a + s.value, 0);
  if (total <= 0) return null;
  const r = size / 2 - 4;
  const shape = arc<{ start: number; end: number }>()
    .innerRadius(r * 0.55)
    .outerRadius(r)
    .startAngle((d) => d.start)
    .endAngle((d) => d.end);
  let at = 0;
  return (
    <div class="donut-chart" role="img" aria-label={ariaLabel} title={title}>
      <svg viewBox={`0 0 ${size} ${size}`} width={size} height={size}>
        {centre && (
          <text class="donut-centre" x={size / 2} y={size / 2} text-anchor="middle">
            <tspan x={size / 2} dy="-0.2em" font-weight="bold">{centre[0]}</tspan>
            <tspan x={size / 2} dy="1.2em">{centre[1]}</tspan>
          </text>
        )}
        <g transform={`translate(${size / 2},${size / 2})`}>
          {slices.map((s, i) => {
            const start = at;
            at += (s.value / total) * Math.PI * 2;
            return (
              <path key={s.label} d={shape({ start, end: at }) ?? ''} fill={sliceColors[i % sliceColors.length]}>
                <title>{`${s.label}: ${valueLabel(s.value)}`}</title>
              </path>
            );
          })}
        </g>
      </svg>
      {listed !== 0 && <ul class="chart-slices">
        {slices.slice(0, listed ?? slices.length).map((s, i) => (
          <li key={s.label}>
            <span class="chart-dot" style={{ background: sliceColors[i % sliceColors.length] }} />
            {s.label} <span class="muted">{shares ? `${Math.round((s.value * 100) / total)}%` : valueLabel(s.value)}</span>
          </li>
        ))}
      </ul>}
    </div>
  );
}

/** The slices a donut draws: values above 0, largest first, the nine largest and "Other (n)". */
export function donutSlices(values: ReadonlyArray<LabelledValue>): LabelledValue[] {
  const positive = values.filter((v) => v.value > 0).sort((a, b) => b.value - a.value);
  if (positive.length <= 10) return positive;
  const rest = positive.slice(9);
  return [...positive.slice(0, 9), { label: `Other (${rest.length})`, value: rest.reduce((a, b) => a + b.value, 0) }];
}

/** One group of bars (a period, a category) with one value per series. */
export interface BarGroup {
  key: string;
  label: string;
  values: ReadonlyArray<number>;
}

/**
 * Vertical bars, one group per entry and one bar per series in each group, from a zero line that
 * sits where the values need it (negative values hang below it). A click on a group calls
 * `onPick` with its key.
 */
export function BarChart({ groups, series, valueLabel, ariaLabel, onPick, width = 900, height = 220 }: {
  groups: ReadonlyArray<BarGroup>;
  series: ReadonlyArray<{ label: string; tone: string }>;
  valueLabel: (value: number) => string;
  ariaLabel: string;
  onPick?: (key: string) => void;
  width?: number;
  height?: number;
}) {
  if (groups.length === 0) return null;
  const margin = { left: 64, right: 8, top: 8, bottom: 36 };
  const all = groups.flatMap((g) => g.values);
  const high = Math.max(0, ...all);
  const low = Math.min(0, ...all);
  const y = scaleLinear().domain([low, high === low ? low + 1 : high]).range([height - margin.bottom, margin.top]).nice(4);
  margin.left = valueAxisLeft(y.ticks(4), valueLabel, margin.left);
  const band = (width - margin.left - margin.right) / groups.length;
  const barWidth = Math.max(1, (band * 0.8) / Math.max(series.length, 1));
  const every = Math.max(1, Math.ceil(groups.length / 16));
  return (
    <div class="bar-chart-box">
      {series.length > 1 && <ChartLegend series={series.map((s) => ({ key: s.label, label: s.label, tone: s.tone }))} />}
      <svg class="bar-chart" viewBox={`0 0 ${width} ${height}`} width="100%" role="img" aria-label={ariaLabel}>
        <ValueGrid ticks={y.ticks(4)} y={y} left={margin.left} right={width - margin.right} label={valueLabel} />
        {groups.map((g, gi) => {
          const x0 = margin.left + gi * band + band * 0.1;
          return (
            <g key={g.key} class={onPick ? 'bar-group pick' : 'bar-group'} data-key={g.key} onClick={onPick && (() => onPick(g.key))}>
              <rect class="bar-hit" x={margin.left + gi * band} y={margin.top} width={band} height={height - margin.top - margin.bottom} />
              {g.values.map((v, si) => (
                <rect
                  key={si}
                  class={`bar ${series[si]?.tone ?? ''}`}
                  x={x0 + si * barWidth}
                  y={Math.min(y(v), y(0))}
                  width={Math.max(barWidth - 1, 1)}
                  height={Math.abs(y(v) - y(0))}
                >
                  <title>{`${g.label} · ${series[si]?.label ?? ''}: ${valueLabel(v)}`}</title>
                </rect>
              ))}
              {gi % every === 0 && (
                <text class="chart-axis" x={margin.left + gi * band + band / 2} y={height - margin.bottom + 14} text-anchor="middle">
                  {shortGroupLabel(g.label)}
                </text>
              )}
            </g>
          );
        })}
        <line class="chart-zero" x1={margin.left} x2={width - margin.right} y1={y(0)} y2={y(0)} />
      </svg>
    </div>
  );
}

/**
 * Lying bars, one row per entry with its label on the left and its value at the bar's end, from
 * a zero line that sits where the values need it (negative values reach left of it).
 */
export function LyingBarChart({ rows, valueLabel, ariaLabel, width = 900 }: {
  rows: ReadonlyArray<{ key: string; label: string; value: number }>;
  valueLabel: (value: number) => string;
  ariaLabel: string;
  width?: number;
}) {
  if (rows.length === 0) return null;
  const rowHeight = 22;
  const margin = { left: 180, right: 96, top: 4, bottom: 4 };
  const height = margin.top + margin.bottom + rows.length * rowHeight;
  const values = rows.map((r) => r.value);
  const high = Math.max(0, ...values);
  const low = Math.min(0, ...values);
  const x = scaleLinear().domain([low, high === low ? low + 1 : high]).range([margin.left, width - margin.right]);
  return (
    <svg class="bar-chart lying" viewBox={`0 0 ${width} ${height}`} width="100%" role="img" aria-label={ariaLabel}>
      {rows.map((r, i) => {
        const top = margin.top + i * rowHeight;
        const end = x(r.value);
        return (
          <g key={r.key} class="bar-group" data-key={r.key}>
            <text class="chart-axis" x={margin.left - 6} y={top + rowHeight / 2 + 4} text-anchor="end">
              {shortGroupLabel(r.label, 28)}
            </text>
            <rect class="bar accent" x={Math.min(end, x(0))} y={top + 3} width={Math.max(Math.abs(end - x(0)), 1)} height={rowHeight - 6}>
              <title>{`${r.label}: ${valueLabel(r.value)}`}</title>
            </rect>
            <text class="chart-axis" x={Math.max(end, x(0)) + 4} y={top + rowHeight / 2 + 4}>
              {valueLabel(r.value)}
            </text>
          </g>
        );
      })}
      <line class="chart-zero" x1={x(0)} x2={x(0)} y1={margin.top} y2={height - margin.bottom} />
    </svg>
  );
}

/** The colours of stacked parts, in order; the last part of a stack ("Other") takes grey. */
export const PART_COLORS = ['#4c78a8', '#f58518', '#54a24b', '#e45756', '#72b7b2', '#eeca3b', '#b279a2', '#ff9da6', '#9d755d', '#79706e', '#8cd17d'];

/**
 * Stacked bars, one bar per group: positive parts stack up from the zero line and negative ones
 * down, with an optional mark at each group's net. A click on a bar calls `onPick` with its key.
 */
export function StackedBarChart({ groups, parts, valueLabel, ariaLabel, onPick, nets, width = 900, height = 240 }: {
  groups: ReadonlyArray<BarGroup>;
  /** The part names, in the order of each group's values; "Other (n)" may be last. */
  parts: ReadonlyArray<string>;
  valueLabel: (value: number) => string;
  ariaLabel: string;
  onPick?: (key: string) => void;
  /** A net per group, drawn as a short line across the bar. */
  nets?: ReadonlyArray<number>;
  width?: number;
  height?: number;
}) {
  if (groups.length === 0) return null;
  const margin = { left: 64, right: 8, top: 8, bottom: 36 };
  let high = 0;
  let low = 0;
  for (const g of groups) {
    high = Math.max(high, g.values.filter((v) => v > 0).reduce((a, b) => a + b, 0));
    low = Math.min(low, g.values.filter((v) => v < 0).reduce((a, b) => a + b, 0));
  }
  const y = scaleLinear().domain([low, high === low ? low + 1 : high]).range([height - margin.bottom, margin.top]).nice(4);
  margin.left = valueAxisLeft(y.ticks(4), valueLabel, margin.left);
  const band = (width - margin.left - margin.right) / groups.length;
  const every = Math.max(1, Math.ceil(groups.length / 16));
  const color = (i: number) => (parts[i]?.startsWith('Other (') ? '#bab0ac' : PART_COLORS[i % PART_COLORS.length]);
  return (
    <div class="bar-chart-box">
      <div class="chart-legend">
        {parts.map((p, i) => (
          <span key={`${i}`} class="chart-key">
            <span class="chart-swatch" style={{ background: color(i), height: '10px' }} />
            {p}
          </span>
        ))}
      </div>
      <svg class="bar-chart stacked" viewBox={`0 0 ${width} ${height}`} width="100%" role="img" aria-label={ariaLabel}>
        <ValueGrid ticks={y.ticks(4)} y={y} left={margin.left} right={width - margin.right} label={valueLabel} />
        {groups.map((g, gi) => {
          const x0 = margin.left + gi * band + band * 0.15;
          const w = Math.max(band * 0.7, 1);
          let up = 0;
          let down = 0;
          return (
            <g key={g.key} class={onPick ? 'bar-group pick' : 'bar-group'} data-key={g.key} onClick={onPick && (() => onPick(g.key))}>
              <rect class="bar-hit" x={margin.left + gi * band} y={margin.top} width={band} height={height - margin.top - margin.bottom} />
              {g.values.map((v, pi) => {
                if (v === 0) return null;
                const from = v > 0 ? up : down;
                const to = from + v;
                if (v > 0) up = to;
                else down = to;
                return (
                  <rect key={pi} class="bar part" style={{ fill: color(pi) }} x={x0} y={Math.min(y(from), y(to))} width={w} height={Math.abs(y(to) - y(from))}>
                    <title>{`${g.label} · ${parts[pi] ?? ''}: ${valueLabel(v)}`}</title>
                  </rect>
                );
              })}
              {nets && nets[gi] !== undefined && <line class="chart-net" x1={x0 - 2} x2={x0 + w + 2} y1={y(nets[gi])} y2={y(nets[gi])} />}
              {gi % every === 0 && (
                <text class="chart-axis" x={margin.left + gi * band + band / 2} y={height - margin.bottom + 14} text-anchor="middle">
                  {shortGroupLabel(g.label)}
                </text>
              )}
            </g>
          );
        })}
        <line class="chart-zero" x1={margin.left} x2={width - margin.right} y1={y(0)} y2={y(0)} />
      </svg>
    </div>
  );
}

/** Value ticks for a line from `low` to `high`: about four round steps. */
export function valueTicksOf(low: number, high: number): { bottom: number; top: number; ticks: number[] } {
  const y = scaleLinear().domain([Math.min(low, 0), high === low ? low + 1 : Math.max(high, 0)]).nice(4);
  const [bottom, top] = y.domain();
  return { bottom, top, ticks: y.ticks(4) };
}

/** One stacked part of a slot: its value, colour and, for an estimate, a lighter opacity. */
export interface SlotSegment {
  value: number;
  color: string;
  opacity?: number;
  /** Names the part for tests and styles ("short", "gap"). */
  part?: string;
}

/** One slot of a slot chart: a stack of segments, a hover text and an optional axis label. */
export interface Slot {
  key: string;
  segments: ReadonlyArray<SlotSegment>;
  /** The hover text, one line per entry. */
  tip: ReadonlyArray<string>;
  /** The accessible label of the slot. */
  aria?: string;
  /** The label under the axis; none leaves the slot unlabelled. */
  axisLabel?: string;
}

/** A line across the slots (null breaks it), on the left scale or the right one. */
export interface SlotLine {
  key: string;
  values: ReadonlyArray<number | null>;
  color: string;
  dashed?: boolean;
  /** A dot per slot; a true entry of `hollow` draws it hollow. */
  dots?: boolean;
  hollow?: ReadonlyArray<boolean>;
  right?: boolean;
}

/**
 * Stacked bars (or none) per slot with lines across them: the left scale from 0 to `top`, an
 * optional right scale from `rightLow` to `rightTop`, grid lines at `ticks`, a dotted mark at a
 * slot, and the hover text of the slot under the pointer. Texts are drawn as SVG text only.
 */
export function SlotChart({ slots, lines = [], top, ticks, valueLabel, right, mark, ariaLabel, width = 900, height = 300 }: {
  slots: ReadonlyArray<Slot>;
  lines?: ReadonlyArray<SlotLine>;
  top: number;
  ticks: ReadonlyArray<number>;
  valueLabel: (v: number) => string;
  right?: { low: number; top: number; ticks: ReadonlyArray<number>; label: (v: number) => string };
  mark?: { index: number; label: string };
  ariaLabel: string;
  width?: number;
  height?: number;
}) {
  const [hover, setHover] = useState<number | null>(null);
  if (slots.length === 0) return null;
  const margin = { left: 56, right: right ? 56 : 12, top: 12, bottom: 26 };
  const y = scaleLinear().domain([0, Math.max(top, 1)]).range([height - margin.bottom, margin.top]);
  const yr = right ? scaleLinear().domain([right.low, right.top > right.low ? right.top : right.low + 1]).range([height - margin.bottom, margin.top]) : null;
  const band = (width - margin.left - margin.right) / slots.length;
  const cx = (i: number) => margin.left + i * band + band / 2;
  const w = Math.max(band * 0.7, 1);
  const tip = hover !== null ? slots[hover]?.tip ?? [] : [];
  return (
    <svg class="slot-chart" viewBox={`0 0 ${width} ${height}`} width="100%" role="img" aria-label={ariaLabel} onMouseLeave={() => setHover(null)}>
      <ValueGrid ticks={ticks} y={y} left={margin.left} right={width - margin.right} label={valueLabel} />
      {right && yr &&
        right.ticks.map((v) => (
          <text key={`r${v}`} class="chart-axis" x={width - margin.right + 6} y={yr(v)} dominant-baseline="middle">
            {right.label(v)}
          </text>
        ))}
      {slots.map((s, i) => {
        let base = 0;
        const drawn = s.segments.filter((g) => g.value > 0);
        return (
          <g key={s.key} class="slot" aria-label={s.aria} onMouseEnter={() => setHover(i)}>
            <rect class="bar-hit" x={margin.left + i * band} y={margin.top} width={band} height={height - margin.top - margin.bottom} />
            {drawn.map((g, gi) => {
              const from = base;
              base += g.value;
              return (
                <rect
                  key={gi}
                  data-part={g.part}
                  x={cx(i) - w / 2}
                  y={y(Math.min(base, Math.max(top, 1)))}
                  width={w}
                  height={Math.max(y(from) - y(Math.min(base, Math.max(top, 1))), 0)}
                  rx={gi === drawn.length - 1 ? Math.min(3, w / 3) : 0}
                  fill={g.color}
                  fill-opacity={g.opacity ?? 1}
                />
              );
            })}
            {s.axisLabel !== undefined && (
              <text class="chart-axis" x={cx(i)} y={height - 8} text-anchor="middle">
                {s.axisLabel}
              </text>
            )}
          </g>
        );
      })}
      {lines.map((l) => {
        const scale = l.right && yr ? yr : y;
        const path = line<number | null>()
          .defined((v) => v !== null)
          .x((_, i) => cx(i))
          .y((v) => scale(v ?? 0))
          .digits(1);
        return (
          <g key={l.key} data-series={l.key}>
            <path d={path(l.values as (number | null)[]) ?? ''} fill="none" stroke={l.color} stroke-width={2} stroke-dasharray={l.dashed ? '6 4' : undefined} />
            {l.dots &&
              l.values.map((v, i) =>
                v === null ? null : (
                  <circle key={i} cx={cx(i)} cy={scale(v)} r={3} fill={l.hollow?.[i] ? '#fff' : l.color} stroke={l.color} stroke-width={1.5} />
                ),
              )}
          </g>
        );
      })}
      {mark && mark.index >= 0 && mark.index < slots.length && (
        <g class="chart-split" data-mark="covers">
          <line x1={cx(mark.index) - band / 2} x2={cx(mark.index) - band / 2} y1={margin.top} y2={height - margin.bottom} stroke-dasharray="2 3" />
          <text x={cx(mark.index) - band / 2 + 3} y={margin.top + 10}>
            {mark.label}
          </text>
        </g>
      )}
      {hover !== null && tip.length > 0 && (
        <g class="chart-hover slot-tip">
          {tip.map((t, k) => (
            <text key={k} x={Math.min(cx(hover) + 8, width - 260)} y={margin.top + 12 + k * 14} font-weight={k === 0 ? 'bold' : undefined}>
              {t}
            </text>
          ))}
        </g>
      )}
    </svg>
  );
}
