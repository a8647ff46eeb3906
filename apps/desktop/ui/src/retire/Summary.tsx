/** The plan's summary block: verdict, the "if retirement started today" figures, spending and warnings. */
import { joinNames } from './logic';
import type { Money } from './shared';
import type { RetirementPlan } from './types';

interface Props {
  plan: RetirementPlan;
  money: Money;
  onAddSalary: () => void;
}

/** The names and latest start age of the payouts that start at the later age. */
export function laterPayouts(plan: RetirementPlan): { names: string[]; age: number | null } {
  const later = plan.later_age;
  if (later === null) return { names: [], age: null };
  const starts = (a: number | null) => a !== null && (Math.floor(a) === later || Math.ceil(a) === later);
  const found = [
    ...plan.streams.filter((s) => !s.work && !s.lump && starts(s.start_age)).map((s) => ({ name: s.name, age: s.start_age })),
    ...plan.accounts.filter((a) => a.treatment === 'pension' && starts(a.start_age)).map((a) => ({ name: a.account.name, age: a.start_age ?? later })),
  ];
  if (found.length === 0) return { names: [], age: later };
  return { names: found.map((f) => f.name), age: Math.max(...found.map((f) => f.age)) };
}

export function Summary({ plan, money, onAddSalary }: Props) {
  const s = plan.settings;
  const years = plan.years;
  const retRow = years.find((y) => y.age >= s.retire_age) ?? years[0];
  const payouts = laterPayouts(plan);
  const laterAge = payouts.age;
  const fromAge = laterAge !== null ? (payouts.names.length ? laterAge.toFixed(1) : String(laterAge)) : retRow ? String(Math.floor(retRow.age)) : String(s.retire_age);
  const laterAfter = laterAge !== null && retRow !== undefined && laterAge > retRow.age;
  const one = payouts.names.length === 1;
  const spendShown = plan.spend_months > 0 || plan.spend_is_override;
  return (
    <div class="retire-summary" aria-label="Summary">
      {plan.verdict && <p class={plan.verdict_ok ? 'retire-verdict good' : 'retire-verdict bad'}>{plan.verdict}</p>}
      <h2>{plan.retired ? 'Retirement income, starting now' : 'If retirement started today'}</h2>
      <p class="retire-headline">
        <strong>{money.whole(plan.monthly_if_today)} a month</strong> · {money.whole(plan.monthly_if_today * 12)} a year
      </p>
      <p class="muted">
        for {plan.months_left_today} months: lifetime resources of {money.whole(plan.lifetime_resources)} spread to age {s.plan_to_age}
      </p>
      {!plan.retired && (
        <div class="retire-from">
          {years.length === 0 ? (
            <p class="muted">enter a birth date</p>
          ) : (
            <>
              <p>
                From age {fromAge}: <strong>{money.whole(plan.monthly_when_all_started)} a month</strong> ·{' '}
                {money.whole(plan.monthly_when_all_started * 12)} a year
              </p>
              {laterAfter ? (
                <>
                  <p class="muted">
                    {payouts.names.length
                      ? `with ${joinNames(payouts.names)}, which start${one ? 's' : ''} at ${fromAge}`
                      : `with every payout started, from ${fromAge}`}
                  </p>
                  <p class="muted">
                    {Math.floor(retRow.age)} to {fromAge}: {money.whole(plan.monthly_at_retirement)} a month, before{' '}
                    {payouts.names.length ? `${joinNames(payouts.names)} ${one ? 'starts' : 'start'}` : 'then'}
                  </p>
                </>
              ) : (
                <p class="muted">savings plus every payout still to come, spread to age {s.plan_to_age}</p>
              )}
            </>
          )}
        </div>
      )}
      {spendShown && (
        <p title="Expense categories across every account not kept separate, averaged over the months with data; or the figure you entered below">
          {plan.spend_is_override
            ? `You plan to spend ${money.whole(plan.spend_monthly)} a month (${money.whole(plan.spend_monthly * 12)} a year).`
            : `You spent ${money.whole(plan.spend_monthly)} a month on average over the last ${plan.spend_months >= 36 ? '3 years' : `${plan.spend_months} months`} (${money.whole(plan.spend_monthly * 12)} a year).`}
          {plan.spend_monthly > 0 &&
            ` Today's figure covers ${plan.cover_today_pct}%${plan.retired ? '' : `, from ${fromAge} ${plan.cover_later_pct}%`}.`}
        </p>
      )}
      {plan.verdict && plan.work_note && (
        <p class="retire-work">
          {plan.work_note}{' '}
          <button type="button" class="small" onClick={onAddSalary}>
            Add salary
          </button>
        </p>
      )}
      {plan.warnings.map((w, i) => (
        <p key={i} class="retire-warning" role="note">
          {w}
        </p>
      ))}
    </div>
  );
}
