/** The lifetime-resources card: the donut of what the plan can spend and each source's monthly amount. */
import { DonutChart, type LabelledValue } from '../lib/chart';
import type { Money } from './shared';
import type { RetirementPlan } from './types';

/** The donut's values: savings today, pension accounts and non-work streams with a lifetime value. */
export function lifetimeSlices(plan: RetirementPlan, savingsLabel: string): LabelledValue[] {
  return [
    { label: savingsLabel, value: plan.liquid_today },
    ...plan.accounts
      .filter((a) => a.treatment === 'pension' && a.lifetime_value !== null)
      .map((a) => ({ label: a.account.name, value: a.lifetime_value ?? 0 })),
    ...plan.streams.filter((s) => !s.work && s.lifetime_value !== null).map((s) => ({ label: s.name, value: s.lifetime_value ?? 0 })),
  ];
}

interface SourceLine {
  key: string;
  name: string;
  when: string;
  monthly: number;
}

/** The "Monthly amounts by source" lines in their order. */
export function sourceLines(plan: RetirementPlan, money: Money): SourceLine[] {
  const s = plan.settings;
  const span = (start: number | null, end: number | null) => `from ${start ?? s.retire_age}${end !== null ? ` to ${end}` : ''}`;
  const pensions = [
    ...plan.accounts
      .filter((a) => a.treatment === 'pension')
      .map((a) => ({ key: `a${a.account.id}`, name: a.account.name, when: span(a.start_age, a.end_age), monthly: a.monthly_home ?? a.monthly ?? 0 })),
    ...plan.streams
      .filter((x) => x.pension && !x.lump)
      .map((x) => ({ key: `s${x.id}`, name: x.name, when: span(x.start_age, x.end_age), monthly: x.monthly_home ?? x.monthly })),
  ].sort((a, b) => b.monthly - a.monthly);
  const others = plan.streams
    .filter((x) => !x.pension && !x.lump)
    .sort((a, b) => a.start_age - b.start_age || (a.end_age ?? Infinity) - (b.end_age ?? Infinity) || (b.monthly_home ?? b.monthly) - (a.monthly_home ?? a.monthly))
    .map((x) => ({ key: `s${x.id}`, name: x.name, when: span(x.start_age, x.end_age), monthly: x.monthly_home ?? x.monthly }));
  const lumps = plan.streams
    .filter((x) => x.lump)
    .map((x) => {
      const when =
        x.start_age >= s.plan_to_age
          ? `once, at ${x.start_age.toFixed(1)} (not counted: after the plan ends at ${s.plan_to_age})`
          : plan.age_today === null || x.start_age <= plan.age_today
            ? 'once, counted today'
            : `once, at ${x.start_age.toFixed(1)}`;
      return { key: `s${x.id}`, name: x.name, when, monthly: x.monthly_home ?? x.monthly };
    });
  const savings = {
    key: 'savings',
    name: 'Available from savings',
    when: `from ${s.retire_age} to ${s.plan_to_age} · ${money.whole(plan.liquid_at_retirement)} over ${plan.months_to_fund} months`,
    monthly: plan.monthly_draw,
  };
  return [...pensions, ...others, ...lumps, savings];
}

export function ResourcesCard({ plan, money, folded, toggle }: { plan: RetirementPlan; money: Money; folded: boolean; toggle: () => void }) {
  const s = plan.settings;
  return (
    <section class="card retire-section retire-resources" aria-label="Lifetime resources">
      <div class="report-section-title">
        <span class="fold-title" title="Click to fold or unfold" onClick={toggle}>
          {folded ? '▸' : '▾'} Lifetime resources <strong>{money.whole(plan.lifetime_resources)}</strong>
        </span>
      </div>
      {!folded && (
        <>
          {plan.resources_note && <p class="muted">{plan.resources_note}</p>}
          <div class="retire-resources-body">
            <DonutChart
              values={lifetimeSlices(plan, 'Liquid assets today')}
              valueLabel={money.whole}
              ariaLabel="Lifetime resources"
              title="Savings today plus every pension and stream payment still to come, to the plan-to age"
            />
            <div>
              <h3>Monthly amounts by source</h3>
              <p class="muted small">
                Each source's own monthly amount and the ages it pays. They cover different ages, so they don't add up to a total. Savings
                are what they could pay each month if drawn evenly to {s.plan_to_age}; spending less leaves the rest.
              </p>
              <table class="retire-sources">
                <tbody>
                  {sourceLines(plan, money).map((l) => (
                    <tr key={l.key}>
                      <td>{l.name}</td>
                      <td class="muted">{l.when}</td>
                      <td class="num">{money(l.monthly)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              {s.real_return_bps !== 0 && (
                <p class="muted small">Liquid assets grow at {s.real_return_bps / 100}% real until retirement, then fund a level draw.</p>
              )}
            </div>
          </div>
        </>
      )}
    </section>
  );
}
