/**
 * The what-if card: extra payments, one-time payments, a payoff date and a new rate, compared
 * with the loan on its stored terms. The form is kept per account in local storage; a valid form
 * is sent 250 ms after its last change, and an answer to a form since changed is dropped.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { DateField } from '../lib/fields';
import { ChartLegend, LineChart } from '../lib/chart';
import { formatAmount } from '../frame/text';
import { shortDate } from '../bills/format';
import { readKeyed, writeKeyed } from '../register/settings';
import { todayIso } from '../register/logic';
import { Figure } from './Figure';
import type { LoanAccount } from './LoanPanel';
import {
  balanceOn,
  changedPayment,
  emptyWhatIfForm,
  readWhatIfForm,
  soonerBy,
  type LoanSchedule,
  type LoanView,
  type WhatIfForm,
  type WhatIfResult,
} from './logic';

interface Props {
  account: Pick<LoanAccount, 'id' | 'minor_units' | 'balance'>;
  view: LoanView;
}

const FORM_KEY = 'tessary.loan.whatif';
const DEBOUNCE_MS = 250;

export function WhatIfCard({ account, view }: Props) {
  const digits = account.minor_units;
  const [form, setForm] = useState<WhatIfForm>(() => ({ ...emptyWhatIfForm, ...readKeyed(FORM_KEY, account.id, emptyWhatIfForm) }));
  const [result, setResult] = useState<WhatIfResult | null>(null);
  const [sendError, setSendError] = useState<string | null>(null);
  const asked = useRef(0);
  const today = todayIso();
  const read = readWhatIfForm(form, digits, today);
  const formError = 'error' in read ? read.error : null;
  const money = (n: number) => formatAmount(n, digits);
  const whole = (n: number) => formatAmount(n, digits, false);

  useEffect(() => writeKeyed(FORM_KEY, account.id, form), [form, account.id]);
  useEffect(() => {
    if (!('whatIf' in read)) return;
    const ticket = ++asked.current;
    const timer = setTimeout(() => {
      invoke<WhatIfResult>('loan_what_if', { accountId: account.id, whatIf: read.whatIf as unknown as Record<string, never> })
        .then((r) => {
          if (ticket !== asked.current) return;
          setResult(r);
          setSendError(null);
        })
        .catch((e) => ticket === asked.current && setSendError(errorText(e)));
    }, DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [JSON.stringify(form), account.id, view.balance]);

  const set = (patch: Partial<WhatIfForm>) => setForm((f) => ({ ...f, ...patch }));
  const setLump = (i: number, patch: Partial<{ date: string; amount: string }>) =>
    setForm((f) => ({ ...f, lumps: f.lumps.map((l, j) => (j === i ? { ...l, ...patch } : l)) }));

  return (
    <div class="loan-card whatif" aria-label="What if">
      {result && !result.from_today && (
        <p class="muted">This loan is paid off, so the what-if runs from its first payment: what the loan would have done.</p>
      )}
      <div class="whatif-form">
        <label>
          Extra every month
          <input type="text" placeholder="0.00" value={form.extra} onInput={(e) => set({ extra: e.currentTarget.value })} />
        </label>
        <label>
          Starting
          <DateField value={form.extraFrom} onInput={(t) => set({ extraFrom: t })} placeholder="next payment" today={today} label="Starting" />
        </label>
        <div class="whatif-lumps">
          One-time payments
          {form.lumps.map((l, i) => (
            <div key={i} class="whatif-lump">
              <DateField value={l.date} onInput={(t) => setLump(i, { date: t })} placeholder="date" today={today} />
              <input type="text" placeholder="amount" value={l.amount} onInput={(e) => setLump(i, { amount: e.currentTarget.value })} />
              <button type="button" class="link" title="Remove" onClick={() => set({ lumps: form.lumps.filter((_, j) => j !== i) })}>
                ×
              </button>
            </div>
          ))}
          <button type="button" class="link" onClick={() => set({ lumps: [...form.lumps, { date: '', amount: '' }] })}>
            + add a payment
          </button>
          {form.lumps.length > 0 && (
            <label class="check">
              <input type="checkbox" checked={form.recast} onChange={(e) => set({ recast: e.currentTarget.checked })} />
              {' Lower the payment instead (keep the payoff date)'}
            </label>
          )}
        </div>
        <label>
          Pay it all off on
          <DateField value={form.payoffOn} onInput={(t) => set({ payoffOn: t })} placeholder="date" today={today} label="Pay it all off on" />
        </label>
        <label class="span2">
          New rate
          <span class="whatif-rate">
            <input type="text" placeholder="%" title="Annual rate, e.g. 5.25" value={form.rate} onInput={(e) => set({ rate: e.currentTarget.value })} />
            <DateField value={form.rateFrom} onInput={(t) => set({ rateFrom: t })} placeholder="from" today={today} />
            <input
              type="text"
              placeholder="years"
              title="A new term from that date (a refinance); blank keeps the payoff date"
              value={form.rateYears}
              onInput={(e) => set({ rateYears: e.currentTarget.value })}
            />
          </span>
        </label>
        <button type="button" class="link" onClick={() => setForm(emptyWhatIfForm)}>
          Clear
        </button>
      </div>
      {formError && <p class="error-line">{formError}</p>}
      {sendError && <p class="error-line">{sendError}</p>}
      {result && <Results result={result} form={form} money={money} whole={whole} />}
    </div>
  );
}

/** The figures and the chart of one answer. */
function Results({ result, form, money, whole }: { result: WhatIfResult; form: WhatIfForm; money: (n: number) => string; whole: (n: number) => string }) {
  const { base, scenario } = result;
  const dateOr = (d: string | null) => (d ? shortDate(d) : 'never');
  const saved = base.total_interest - scenario.total_interest;
  const changed = changedPayment(base, scenario);
  const lastRow = scenario.rows[scenario.rows.length - 1];
  const showPayoff = form.payoffOn.trim() !== '' && lastRow !== undefined && lastRow.scheduled === 0;
  return (
    <>
      <div class="loan-figures whatif-results">
        <Figure label="Payoff" value={`${dateOr(base.payoff_date)} → ${dateOr(scenario.payoff_date)}`} />
        <Figure label="Sooner by" value={soonerBy(base.payoff_date, scenario.payoff_date)} />
        <Figure label="Interest" value={`${money(base.total_interest)} → ${money(scenario.total_interest)}`} />
        <Figure label={saved < 0 ? 'Interest added' : 'Interest saved'} value={money(Math.abs(saved))} />
        {changed && <Figure label={`Payment from ${shortDate(changed.date)}`} value={money(changed.scheduled)} title="Principal and interest after the change" />}
        {showPayoff && (
          <Figure label={`Payoff amount ${shortDate(lastRow.date)}`} value={money(lastRow.principal + lastRow.interest)} title="What is owed plus interest to that day" />
        )}
      </div>
      <BalanceChart base={base} scenario={scenario} whole={whole} />
    </>
  );
}

/** Both balances over time; the longer schedule sets the time axis. */
function BalanceChart({ base, scenario, whole }: { base: LoanSchedule; scenario: LoanSchedule; whole: (n: number) => string }) {
  const axis = scenario.rows.length > base.rows.length ? scenario : base;
  if (axis.rows.length === 0) return null;
  let top = 1;
  for (const r of [...base.rows, ...scenario.rows]) top = Math.max(top, r.balance + r.principal + r.extra);
  const series = [
    { key: 'base', label: 'As it stands', tone: 'muted', points: base.rows.map((r) => ({ date: r.date, value: r.balance })) },
    { key: 'scenario', label: 'What if', tone: 'accent', points: scenario.rows.map((r) => ({ date: r.date, value: r.balance })) },
  ];
  return (
    <div class="whatif-chart">
      <ChartLegend series={series} />
      <LineChart
        series={series}
        axisDates={axis.rows.map((r) => r.date)}
        top={top}
        valueTicks={[0, top / 2, top]}
        valueLabel={whole}
        hoverLabel={(d) => `${shortDate(d)} · ${whole(balanceOn(base.rows, d))} → ${whole(balanceOn(scenario.rows, d))}`}
        ariaLabel="Balance as it stands and with the what-if"
      />
    </div>
  );
}
