/**
 * "Guaranteed income": what the pensions and streams promised each month on each date, with what
 * the savings could pay ("Guaranteed"), or the whole "if retirement started today" figure as it
 * stood on each date ("If retiring then"); as bars, a line or a table over a chosen period.
 */
import { useEffect, useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { PART_COLORS, SlotChart, type Slot } from '../lib/chart';
import { Table, type Column } from '../lib/Table';
import { invoke } from '../lib/invoke';
import { chartDateLabel, changeText, coveringRow, guaranteedRows, labelEvery, lateBands, niceTop, SAVINGS, shortValue, signedWhole, yearsBefore, type GuaranteedRow } from './logic';
import type { IncomeSeries, ResourcesPoint, ResourcesSeries, RetirementPlan } from './types';

type Measure = 'guaranteed' | 'lifetime';
type Range = '1y' | '3y' | '5y' | 'all';
type View = 'bars' | 'line' | 'table';

const KEYS = { measure: 'tessary.pension.measure', range: 'tessary.pension.range', view: 'tessary.pension.view' };
const RANGES: [Range, string, number | null][] = [['1y', '1 year', 1], ['3y', '3 years', 3], ['5y', '5 years', 5], ['all', 'All', null]];

const emptyIncome = (home: string): IncomeSeries => ({ home_currency: home, home_minor_units: 2, bands: [], points: [] });
const emptyResources: ResourcesSeries = { points: [], spend_plan: 0, warnings: [] };

export function GuaranteedSection({ plan, today, folded }: { plan: RetirementPlan; today: string; folded: boolean }) {
  const home = plan.home_currency;
  const [income, setIncome] = useState<IncomeSeries | null>(null);
  const [resources, setResources] = useState<ResourcesSeries | null>(null);
  const [measure, setMeasure] = useState<Measure>(() => readSetting<string>(KEYS.measure, 'guaranteed') === 'lifetime' ? 'lifetime' : 'guaranteed');
  const [range, setRange] = useState<Range>(() => readSetting<Range>(KEYS.range, '3y'));
  const [view, setView] = useState<View>(() => readSetting<View>(KEYS.view, 'bars'));

  useEffect(() => {
    let live = true;
    setIncome(null);
    setResources(null);
    invoke<IncomeSeries>('income_series').then((s) => live && setIncome(s)).catch(() => live && setIncome(emptyIncome(home)));
    invoke<ResourcesSeries>('resources_series').then((s) => live && setResources(s)).catch(() => live && setResources(emptyResources));
    return () => {
      live = false;
    };
  }, [home]);

  const pick = <T,>(key: string, set: (v: T) => void) => (v: T) => {
    set(v);
    writeSetting(key, v);
  };
  const years = RANGES.find((r) => r[0] === range)?.[2] ?? null;
  const cutoff = years === null ? null : yearsBefore(today, years);
  const digits = income?.home_minor_units ?? 2;
  const whole = (n: number) => signedWhole(n, digits, home);

  const header = (latest: string | null) => (
    <div class="retire-chart-tools">
      <strong>
        {measure === 'guaranteed' ? 'Guaranteed monthly and savings' : 'If retirement started then'} · in {home}
      </strong>
      {latest && <span class="retire-latest">{latest} a month</span>}
      {!folded && (
        <span class="segmented">
          <button type="button" aria-pressed={measure === 'guaranteed'} title="What each pension promised a month, with what the savings on hand could pay" onClick={() => pick(KEYS.measure, setMeasure)('guaranteed')}>
            Guaranteed
          </button>
          <button
            type="button"
            aria-pressed={measure === 'lifetime'}
            title={'The "if retirement started today" figure as it stood on each date: the savings then plus every payout still to come, spread to the plan-to age'}
            onClick={() => pick(KEYS.measure, setMeasure)('lifetime')}
          >
            If retiring then
          </button>
        </span>
      )}
    </div>
  );
  const tools = (
    <div class="retire-chart-tools">
      <span class="segmented">
        {(['bars', 'line', 'table'] as View[]).map((v) => (
          <button type="button" key={v} aria-pressed={view === v} onClick={() => pick(KEYS.view, setView)(v)}>
            {v === 'bars' ? 'Bars' : v === 'line' ? 'Line' : 'Table'}
          </button>
        ))}
      </span>
      <span class="segmented">
        {RANGES.map(([key, label]) => (
          <button type="button" key={key} aria-pressed={range === key} onClick={() => pick(KEYS.range, setRange)(key)}>
            {label}
          </button>
        ))}
      </span>
    </div>
  );

  if (income === null) return <div class="retire-pension" />;
  if (measure === 'lifetime') {
    if (resources === null) return <div class="retire-pension">{header(null)}{tools}<p class="muted">Working out what retiring on each date would have paid…</p></div>;
    if (resources.points.length === 0) return <div class="retire-pension">{header(null)}{tools}<p class="muted">{resources.warnings[0] ?? 'Nothing on file yet.'}</p></div>;
    const rows = resources.points.filter((p) => cutoff === null || p.as_of >= cutoff);
    const latest = rows.length ? whole(rows[rows.length - 1].monthly_if_then) : null;
    return (
      <div class="retire-pension">
        {header(latest)}
        {tools}
        {rows.length === 0 ? <p class="muted">Nothing in this period.</p> : <LifetimeBody rows={rows} resources={resources} view={view} whole={whole} today={today} digits={digits} />}
      </div>
    );
  }
  const res = resources ?? emptyResources;
  if (income.points.length === 0) {
    return (
      <div class="retire-pension">
        {header(null)}
        {tools}
        <p class="muted">
          Nothing on file yet. Each pension statement, and each Social Security statement, carries the monthly payment it promises; once those
          are recorded they are drawn here.
        </p>
      </div>
    );
  }
  const rows = guaranteedRows(income, res, cutoff);
  const bands = [...income.bands, ...(res.points.length ? [{ key: SAVINGS, name: 'Savings, as a monthly draw', first: res.points[0].as_of }] : [])];
  return (
    <div class="retire-pension">
      {header(rows.length ? whole(rows[rows.length - 1].total) : null)}
      {tools}
      {rows.length === 0 ? <p class="muted">Nothing in this period.</p> : <GuaranteedBody rows={rows} bands={bands} view={view} whole={whole} today={today} home={home} digits={digits} />}
    </div>
  );
}

interface Band {
  key: string;
  name: string;
  first: string;
}

function GuaranteedBody({ rows, bands, view, whole, today, home, digits }: { rows: GuaranteedRow[]; bands: Band[]; view: View; whole: (n: number) => string; today: string; home: string; digits: number }) {
  const color = (key: string) => PART_COLORS[Math.max(bands.findIndex((b) => b.key === key), 0) % PART_COLORS.length];
  const name = (key: string) => bands.find((b) => b.key === key)?.name ?? key;
  const cellText = (c: GuaranteedRow['cells'][number]) => {
    const amount = whole(c.key === SAVINGS ? c.native : c.home);
    const own = c.currency !== home ? ` (${signedWhole(c.native, c.minor_units, c.currency)})` : '';
    return `${amount}${own}`;
  };
  const first = rows[0];
  const last = rows[rows.length - 1];
  const label = (d: string) => chartDateLabel(d, today);
  const shown = bands.filter((b) => rows.some((r) => r.cells.some((c) => c.key === b.key)));
  const late = lateBands(rows, bands);
  const every = labelEvery(rows.length, 12);
  const scale = 10 ** digits;
  const top = niceTop(Math.max(...rows.map((r) => r.total)) / scale);
  let body;
  if (view === 'table') {
    const columns: Column<GuaranteedRow>[] = [
      { key: 'date', label: 'Date', min: 70, max: 140, initial: 90, render: (r) => label(r.as_of), sortValue: (r) => r.as_of },
      ...shown.map((b) => ({
        key: b.key,
        label: b.name,
        min: 80,
        max: 220,
        initial: 120,
        align: 'right' as const,
        render: (r: GuaranteedRow) => {
          const c = r.cells.find((x) => x.key === b.key);
          if (!c) return '';
          return `${cellText(c)}${c.savings !== undefined ? ` of ${whole(c.savings)}` : ''}${c.estimate ? ' est.' : ''}`;
        },
        sortValue: (r: GuaranteedRow) => r.cells.find((x) => x.key === b.key)?.home ?? 0,
      })),
      { key: 'total', label: 'Total', min: 80, max: 160, initial: 100, align: 'right', render: (r) => whole(r.total), sortValue: (r) => r.total },
    ];
    body = <Table columns={columns} rows={rows} rowKey={(r) => r.as_of} defaultSort={{ key: 'date', desc: true }} storageKey="tessary.pension.sources.cols" emptyText="" label="Guaranteed income" />;
  } else {
    const slots: Slot[] = rows.map((r, i) => ({
      key: r.as_of,
      segments: view === 'bars' ? r.cells.map((c) => ({ value: c.home / scale, color: color(c.key), opacity: c.estimate ? 0.38 : 1, part: c.key })) : [],
      tip: [
        label(r.as_of),
        ...[...r.cells].reverse().map((c) => `${cellText(c)} ${name(c.key)}${c.savings !== undefined ? ` from ${whole(c.savings)}` : ''}${c.estimate ? ' estimate' : ''}`),
        `${whole(r.total)} a month in all`,
      ],
      aria: `${label(r.as_of)}: ${whole(r.total)} a month`,
      axisLabel: i % every === 0 ? label(r.as_of) : undefined,
    }));
    body = (
      <>
        <SlotChart
          slots={slots}
          lines={view === 'line' ? [{ key: 'total', values: rows.map((r) => r.total / scale), color: PART_COLORS[0], dots: true, hollow: rows.map((r) => r.cells.some((c) => c.estimate)) }] : []}
          top={top}
          ticks={[0, 0.25, 0.5, 0.75, 1].map((t) => t * top)}
          valueLabel={shortValue}
          ariaLabel="Guaranteed income over time"
        />
        <div class="chart-legend">
          {view === 'bars' ? (
            <>
              {shown.map((b) => (
                <span key={b.key} class="chart-key">
                  <span class="retire-swatch" style={{ background: color(b.key) }} />
                  {b.name}
                </span>
              ))}
              <span class="chart-key muted">lighter: an estimate, not a statement figure</span>
            </>
          ) : (
            <>
              <span class="chart-key">Every source and the savings together</span>
              <span class="chart-key muted">includes an estimate</span>
            </>
          )}
        </div>
      </>
    );
  }
  return (
    <>
      {body}
      <p class="retire-caption">
        {whole(last.total)} a month at {label(last.as_of)}
        {rows.length > 1 && `, against ${whole(first.total)} at ${label(first.as_of)}${changeText(last.total, first.total, whole)}`}
      </p>
      {shown.some((b) => b.key === SAVINGS) && (
        <p class="muted small">Savings: what the liquid assets on each date could pay each month from that date to the plan-to age, at the plan's real return.</p>
      )}
      {late.length > 0 && (
        <p class="muted small">{late.map((b) => `${b.name} from ${label(b.first)}`).join(' · ')}: the bars before that leave it out.</p>
      )}
    </>
  );
}

function LifetimeBody({ rows, resources, view, whole, today, digits }: { rows: ResourcesPoint[]; resources: ResourcesSeries; view: View; whole: (n: number) => string; today: string; digits: number }) {
  const label = (d: string) => chartDateLabel(d, today);
  const plan = resources.spend_plan;
  const share = (v: number, spend: number | null) => (spend ? `${Math.round((v * 100) / spend)}%` : '');
  const cover = coveringRow(rows);
  const first = rows[0];
  const last = rows[rows.length - 1];
  const scale = 10 ** digits;
  const top = niceTop(Math.max(...rows.map((r) => Math.max(r.monthly_if_then, r.spend_then ?? 0, plan))) / scale);
  const every = labelEvery(rows.length, 12);
  const coverPlan = plan > 0 ? coveringRow(rows.map((r) => ({ monthly_if_then: r.monthly_if_then, spend_then: plan }))) : null;
  const coveredText = (what: string, from: number | null) =>
    from === null ? `does not cover ${what} yet` : from === 0 ? `has covered ${what} all along` : `has covered ${what} since ${label(rows[from].as_of)}`;
  let body;
  if (view === 'table') {
    const columns: Column<ResourcesPoint>[] = [
      { key: 'date', label: 'Date', min: 70, max: 140, initial: 90, render: (r) => label(r.as_of), sortValue: (r) => r.as_of },
      { key: 'liquid', label: 'Savings', min: 80, max: 160, initial: 100, align: 'right', render: (r) => whole(r.liquid), sortValue: (r) => r.liquid },
      { key: 'guaranteed', label: 'Promised a month', min: 80, max: 160, initial: 110, align: 'right', render: (r) => whole(r.guaranteed), sortValue: (r) => r.guaranteed },
      { key: 'lifetime', label: 'Lifetime resources', min: 80, max: 180, initial: 120, align: 'right', render: (r) => whole(r.lifetime_resources), sortValue: (r) => r.lifetime_resources },
      { key: 'months', label: 'Months left', min: 60, max: 120, initial: 80, align: 'right', render: (r) => String(r.months_left), sortValue: (r) => r.months_left },
      { key: 'then', label: 'If retiring then', min: 80, max: 160, initial: 110, align: 'right', render: (r) => <strong>{whole(r.monthly_if_then)}</strong>, sortValue: (r) => r.monthly_if_then },
      { key: 'spend', label: 'Spending then', min: 80, max: 160, initial: 100, align: 'right', render: (r) => (r.spend_then === null ? '—' : whole(r.spend_then)), sortValue: (r) => r.spend_then ?? -1 },
      { key: 'covered', label: 'Covered', min: 60, max: 120, initial: 80, align: 'right', render: (r) => share(r.monthly_if_then, r.spend_then), sortValue: (r) => (r.spend_then ? r.monthly_if_then / r.spend_then : -1) },
    ];
    body = <Table columns={columns} rows={rows} rowKey={(r) => r.as_of} defaultSort={{ key: 'date', desc: true }} storageKey="tessary.pension.lifetime.cols" emptyText="" label="If retiring then" />;
  } else {
    const slots: Slot[] = rows.map((r, i) => ({
      key: r.as_of,
      segments: view === 'bars' ? [{ value: r.monthly_if_then / scale, color: PART_COLORS[0] }] : [],
      tip: [
        label(r.as_of),
        `${whole(r.monthly_if_then)} a month if retiring then`,
        ...(r.spend_then !== null ? [`${whole(r.spend_then)} spending then ${share(r.monthly_if_then, r.spend_then)}`] : []),
        ...(plan > 0 ? [`${whole(plan)} today's plan spending ${share(r.monthly_if_then, plan)}`] : []),
        `${whole(r.lifetime_resources)} over ${r.months_left} months: ${whole(r.liquid)} in savings, ${whole(r.guaranteed)} a month promised`,
      ],
      aria: `${label(r.as_of)}: ${whole(r.monthly_if_then)} a month if retiring then`,
      axisLabel: i % every === 0 ? label(r.as_of) : undefined,
    }));
    body = (
      <>
        <SlotChart
          slots={slots}
          lines={[
            ...(view === 'line' ? [{ key: 'then', values: rows.map((r) => r.monthly_if_then / scale), color: PART_COLORS[0], dots: true }] : []),
            { key: 'spend', values: rows.map((r) => (r.spend_then === null ? null : r.spend_then / scale)), color: PART_COLORS[3] },
            ...(plan > 0 ? [{ key: 'plan', values: rows.map(() => plan / scale), color: '#33322e', dashed: true }] : []),
          ]}
          top={top}
          ticks={[0, 0.25, 0.5, 0.75, 1].map((t) => t * top)}
          valueLabel={shortValue}
          mark={cover !== null && cover > 0 ? { index: cover, label: 'covers the spending then from here' } : undefined}
          ariaLabel="If retiring then, over time"
        />
        <div class="chart-legend">
          <span class="chart-key">If retiring then, a month</span>
          <span class="chart-key">Spending then (3-year average)</span>
          {plan > 0 && <span class="chart-key">Today's plan spending (dashed)</span>}
        </div>
      </>
    );
  }
  return (
    <>
      {body}
      <p class="retire-caption">
        {whole(last.monthly_if_then)} a month if retiring at {label(last.as_of)}
        {rows.length > 1 && `, against ${whole(first.monthly_if_then)} at ${label(first.as_of)}${changeText(last.monthly_if_then, first.monthly_if_then, whole)}`}
      </p>
      <p class="retire-caption">
        {last.spend_then ? `${share(last.monthly_if_then, last.spend_then)} of the spending then, ` : ''}
        {plan > 0 ? `${share(last.monthly_if_then, plan)} of today's plan spending · ` : ''}
        {coveredText('the spending then', cover)}
        {plan > 0 && `, ${coveredText("today's plan spending", coverPlan)}`}
      </p>
      <p class="muted small">
        Each date: the savings then plus every payout promised then, still to come to the plan-to age, spread over the months left, the way the
        figure above works today. {resources.warnings.join(' ')}
      </p>
    </>
  );
}
