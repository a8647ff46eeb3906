/**
 * The Home view's retirement card: what retiring today would pay, the donut of lifetime resources
 * and the verdict. The plan is asked for once; a failure or a plan without years leaves the card out.
 */
import { useEffect, useState } from 'preact/hooks';
import './retire.css';
import { DonutChart } from '../lib/chart';
import { invoke } from '../lib/invoke';
import { useHomeDigits } from '../lib/useHomeDigits';
import type { ScreenContext } from '../views/context';
import { lifetimeSlices } from './Resources';
import { shortValue } from './logic';
import { moneyOf } from './shared';
import type { RetirementPlan } from './types';

export function HomeRetirementCard({ ctx }: { ctx: ScreenContext }) {
  const [plan, setPlan] = useState<RetirementPlan | null>(null);
  const digits = useHomeDigits(plan?.home_currency ?? null) ?? 2;
  useEffect(() => {
    let live = true;
    invoke<RetirementPlan>('retirement_plan')
      .then((p) => live && setPlan(p))
      .catch(() => live && setPlan(null));
    return () => {
      live = false;
    };
  }, []);
  if (plan === null || plan.years.length === 0) return null;
  const money = moneyOf(digits, false);
  const open = () => ctx.chooseView('retirement');
  return (
    <section class="home-card home-retire" aria-label="Retirement" role="button" tabIndex={0} onClick={open} onKeyDown={(e) => e.key === 'Enter' && open()}>
      <header>
        <h2>Retirement</h2>
        <span class="muted">{plan.retired ? 'Retirement income, now' : 'If retirement started today'}</span>
      </header>
      <p class="home-figures">
        <strong>{money(plan.monthly_if_today)} a month</strong>
        <span class="muted">
          {money(plan.monthly_if_today * 12)} a year, for {plan.months_left_today} months
        </span>
      </p>
      <DonutChart
        values={lifetimeSlices(plan, 'Savings today')}
        valueLabel={money}
        ariaLabel="Lifetime resources"
        size={160}
        centre={[shortValue(plan.lifetime_resources / 10 ** digits), 'lifetime']}
        listed={5}
        shares
      />
      {plan.verdict && <p class={plan.estate_runs_out_age !== null ? 'bad' : 'good'}>{plan.verdict}</p>}
    </section>
  );
}
