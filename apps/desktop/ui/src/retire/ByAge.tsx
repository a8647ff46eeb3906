/** The "By age" section: income, spending and estate per plan year, as a chart and a table. */
import { useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { PART_COLORS, SlotChart, type Slot } from '../lib/chart';
import { Table, type Column } from '../lib/Table';
import { labelEvery, niceTop, rowFigures, shortValue } from './logic';
import type { Money } from './shared';
import type { RetirementPlan, RetirementYear } from './types';

const YEARLY_KEY = 'tessary.retire.yearly';
const COLORS = { pensions: PART_COLORS[0], draw: PART_COLORS[1], streams: PART_COLORS[2], spending: '#33322e', short: '#e45756', gap: '#eeca3b', estate: '#8a6bb5' };

/** The column hints, filled in from the plan's return, inflation and plan-to age. */
export function columnHints(plan: RetirementPlan, money: Money): Record<string, string> {
  const r = plan.settings.real_return_bps / 10000;
  const i = plan.settings.inflation_bps / 10000;
  const pct = (v: number, d: number) => `${(v * 100).toFixed(d)}%`;
  const rm = (1 + r) ** (1 / 12) - 1;
  const im = (1 + i) ** (1 / 12) - 1;
  const A = plan.settings.plan_to_age;
  const firstMonths = plan.years[0]?.months ?? 12;
  return {
    age: [
      `Everything is in today's money: the ${pct(r, 1)} return is a real return, after inflation.`,
      `The first row is the rest of this year (${firstMonths} months to the next birthday); every other row is twelve months.`,
      'Inside a row the savings are carried month by month.',
    ].join('\n'),
    income: ['Every pension and income stream paying that year, per month.', 'One that starts or stops part-way through counts its share of the row.'].join('\n'),
    available: [
      `Savings at the start of the row plus every payout still to come up to age ${A}, spread evenly over the months left.`,
      r !== 0
        ? `Each future year's income is first divided by ${(1 + r).toFixed(3)} for every year it is away, and the spread is the level payment that empties the pot exactly at ${A} while the rest keeps earning ${pct(r, 1)}.`
        : 'With no return that is simply (savings + future income) / months left.',
      "The tooltip on each cell is the savings' own share: the same spread over the savings alone.",
    ].join('\n'),
    spending:
      plan.settings.spend_monthly !== null && plan.settings.spend_monthly > 0
        ? `Your planned ${money.whole(plan.settings.spend_monthly)} a month, the same every row (today's money).`
        : "No spending figure yet: the row spends what is on hand, the savings' own spread plus that year's income.",
    draw: ['Spending minus pensions + other, per month, capped at what the savings hold.', 'A negative gap is a surplus and is added to the savings.'].join('\n'),
    growth: [
      'For each month of the row, E = savings at the start of the month, D = the month\'s draw:',
      `  rm      = (1 + ${r})^(1/12) - 1 = ${pct(rm, 5)}   (monthly real rate)`,
      '  E_grown = E x (1 + rm)',
      '  gain    = E_grown - E',
      '  E_next  = E_grown - D',
      "Growth is the sum of the months' gains, in today's dollars.",
      'Estate at year end = estate at start - draws + growth.',
    ].join('\n'),
    nominal: [
      `The same months restated in that year's dollars at ${pct(i, 1)} inflation.`,
      'P = price level relative to today (1 in the first month of the table, rising every month):',
      `  im      = (1 + ${i})^(1/12) - 1 = ${pct(im, 5)}   (monthly inflation)`,
      '  nominal = gain x P  +  E_grown x P x im',
      '  P_next  = P x (1 + im)',
      'First term: the real gain at that month\'s prices. Second: the inflation the grown balance must earn just to stand still.',
      'Together: the nominal balance E x P earning (1 + rm)(1 + im) - 1.',
      'This is what your statements, net of what you withdraw, would have to gain that year. At 0% inflation it equals Growth to the cent.',
    ].join('\n'),
    estate: `Savings after the row's draws and growth, in today's dollars. The last row is the estate left at ${A}.`,
  };
}

export function ByAgeSection({ plan, money }: { plan: RetirementPlan; money: Money }) {
  const [yearly, setYearly] = useState(() => readSetting<boolean>(YEARLY_KEY, false));
  const rows = plan.years;
  if (rows.length === 0) return null;
  const per = yearly ? 'a year' : 'a month';
  const fig = (r: RetirementYear) => rowFigures(r, yearly);
  const every = labelEvery(rows.length, 13);
  const top = niceTop(Math.max(...rows.map((r) => { const f = fig(r); return Math.max(f.pensions + f.draw + f.streams + f.short + f.bridge, f.spending); })) / 10 ** money.digits);
  const scale = 10 ** money.digits;
  const estateTop = niceTop(Math.max(...rows.map((r) => r.estate_end)) / scale);
  const slots: Slot[] = rows.map((r, i) => {
    const f = fig(r);
    const short = r.months < 12 && i === 0;
    const total = f.pensions + f.draw + f.streams;
    const tip = [
      `Age ${Math.floor(r.age)}${short ? ` · ${r.months} months` : ''} · ${money(total)} ${yearly && short ? `for ${r.months} months` : per}`,
      `Pensions ${money(f.pensions)}`,
      `From savings ${money(f.draw)}`,
      `Other income ${money(f.streams)}`,
      `Spending ${money(f.spending)}`,
      ...(f.short > 0 ? [`Short ${money(f.short)}`] : []),
      ...(f.bridge > 0 ? [`Gap until accounts open ${money(f.bridge)}`] : []),
      `Estate, year end ${money(r.estate_end)}`,
    ];
    return {
      key: String(r.age),
      segments: [
        { value: f.pensions / scale, color: COLORS.pensions },
        { value: f.draw / scale, color: COLORS.draw },
        { value: f.streams / scale, color: COLORS.streams },
        f.short > 0 ? { value: f.short / scale, color: COLORS.short, opacity: 0.5, part: 'short' } : { value: f.bridge / scale, color: COLORS.gap, opacity: 0.5, part: 'gap' },
      ],
      tip,
      aria: tip[0],
      axisLabel: i % every === 0 || i === rows.length - 1 ? String(Math.floor(r.age)) : undefined,
    };
  });
  const hints = columnHints(plan, money);
  const unit = yearly ? '/yr' : '/mo';
  const anyLump = rows.some((r) => r.lump > 0);
  const columns: Column<RetirementYear>[] = [
    { key: 'age', label: 'Age', hint: hints.age, min: 60, max: 160, initial: 90, render: (r) => <span title={r.months < 12 && r === rows[0] ? 'The rest of this year, to the next birthday' : undefined}>{Math.floor(r.age)}{r.months < 12 && r === rows[0] ? ` · ${r.months} mo` : ''}</span>, sortValue: (r) => r.age },
    { key: 'income', label: `Pensions + other ${unit}`, hint: hints.income, min: 80, max: 200, initial: 130, align: 'right', render: (r) => money(fig(r).pensions + fig(r).streams), sortValue: (r) => r.pensions + r.streams },
    { key: 'available', label: 'Could spend', hint: hints.available, min: 80, max: 200, initial: 110, align: 'right', render: (r) => <span title={`${money(fig(r).could_draw)} ${per} of it from savings`}>{money(fig(r).available)}</span>, sortValue: (r) => r.available },
    { key: 'spending', label: 'Spending', hint: hints.spending, min: 80, max: 200, initial: 100, align: 'right', render: (r) => money(fig(r).spending), sortValue: (r) => r.spending },
    {
      key: 'draw',
      label: 'From savings',
      hint: hints.draw,
      min: 80,
      max: 200,
      initial: 110,
      align: 'right',
      render: (r) => {
        const f = fig(r);
        return (
          <>
            {money(f.draw)}
            {f.short > 0 && <span class="bad" title={`${money(f.short)} ${per} cannot be met`}> !</span>}
            {f.short <= 0 && f.bridge > 0 && (
              <span class="warn" title={`${money(f.bridge)} ${per} short while retirement accounts are not open yet: a gap to bridge`}> ⧗</span>
            )}
          </>
        );
      },
      sortValue: (r) => r.draw,
    },
    { key: 'growth', label: 'Growth', hint: hints.growth, min: 80, max: 200, initial: 100, align: 'right', render: (r) => money(fig(r).growth), sortValue: (r) => r.growth },
    { key: 'nominal', label: 'Nominal gain needed', hint: hints.nominal, min: 80, max: 200, initial: 120, align: 'right', render: (r) => money(fig(r).nominal_gain), sortValue: (r) => r.nominal_gain },
    ...(anyLump
      ? [{ key: 'lump', label: 'Lump sums', hint: 'Money received once that year (an inheritance, a sale), the whole amount. It joins the savings that month.', min: 80, max: 200, initial: 100, align: 'right' as const, render: (r: RetirementYear) => (r.lump > 0 ? money(r.lump) : ''), sortValue: (r: RetirementYear) => r.lump }]
      : []),
    { key: 'estate', label: 'Estate, year end', hint: hints.estate, min: 90, max: 200, initial: 120, align: 'right', render: (r) => money(r.estate_end), sortValue: (r) => r.estate_end },
  ];
  const legend: [string, string][] = [
    ['Pensions', COLORS.pensions],
    ['From savings', COLORS.draw],
    ['Other income', COLORS.streams],
    ['Spending', COLORS.spending],
    ['Short', COLORS.short],
    ...(plan.bridge_note ? ([['Gap until accounts open', COLORS.gap]] as [string, string][]) : []),
    ['Estate line (right scale)', COLORS.estate],
  ];
  return (
    <div class="retire-byage">
      <h3>Income, spending and estate by age</h3>
      {plan.bridge_note && <p class="muted">{plan.bridge_note}</p>}
      <p>
        {plan.estate_runs_out_age !== null ? (
          <span class="bad">savings run out at {plan.estate_runs_out_age}</span>
        ) : (
          `estate left at ${plan.settings.plan_to_age}: ${money(plan.estate_at_end)}`
        )}
      </p>
      <div class="retire-chart-tools">
        <span class="chart-legend">
          {legend.map(([label, color]) => (
            <span key={label} class="chart-key">
              <span class="retire-swatch" style={{ background: color }} />
              {label}
            </span>
          ))}
        </span>
        <span class="segmented" title="Show the amounts per month or per year">
          {[false, true].map((y) => (
            <button
              type="button"
              key={String(y)}
              aria-pressed={yearly === y}
              onClick={() => {
                setYearly(y);
                writeSetting(YEARLY_KEY, y);
              }}
            >
              {y ? 'Yearly' : 'Monthly'}
            </button>
          ))}
        </span>
      </div>
      <SlotChart
        slots={slots}
        lines={[
          { key: 'spending', values: rows.map((r) => fig(r).spending / scale), color: COLORS.spending },
          { key: 'estate', values: rows.map((r) => r.estate_end / scale), color: COLORS.estate, right: true },
        ]}
        top={top}
        ticks={[0, 0.25, 0.5, 0.75, 1].map((t) => t * top)}
        valueLabel={shortValue}
        right={{ low: 0, top: estateTop, ticks: [0, 0.5, 1].map((t) => t * estateTop), label: shortValue }}
        ariaLabel="Income, spending and estate by age"
      />
      <Table
        columns={columns}
        rows={rows}
        rowKey={(r) => String(r.age)}
        rowClass={(r) => (r.age < plan.settings.retire_age ? 'retire-before' : '')}
        defaultSort={{ key: 'age', desc: false }}
        storageKey="tessary.retire.plan.cols"
        emptyText=""
        label="By age"
      />
    </div>
  );
}
