/**
 * "What counts": the income that is not an account (Social Security, other streams, a salary,
 * lump sums) and how each account counts. Every edit saves at once and reloads the plan.
 */
import { message } from '../lib/dialogs';
import { useEffect, useState } from 'preact/hooks';
import { readAmount } from '../bills/format';
import { readSetting, writeSetting } from '../frame/storage';
import { Table, type Column } from '../lib/Table';
import { openAddress } from '../lib/transport';
import { accessAgeText, claimFactor, fraText, fullRetirementMonths, isSocialSecurity, lifetimeExplanation, readAccessAge, ssBenefit, yearlyToMonthly, type SettingsTexts } from './logic';
import { addLump, addOther, addSalary, type Money } from './shared';
import type { PlanAccount, RetirementPlan, Stream, Treatment } from './types';
import type { RetireData } from './useRetireData';

/** The Social Security Administration's site, where the user's statement shows the benefit. */
export const SSA_SITE = { name: 'my Social Security', address: 'https://www.ssa.gov/myaccount/' };

interface Props {
  plan: RetirementPlan;
  data: RetireData;
  texts: SettingsTexts;
  setText: (name: keyof SettingsTexts, value: string) => void;
  save: (patch: Partial<SettingsTexts>) => Promise<void>;
  money: Money;
}

const enter = (e: KeyboardEvent) => {
  if (e.key === 'Enter') (e.currentTarget as HTMLInputElement).blur();
};

export function WhatCounts({ plan, data, texts, setText, save, money }: Props) {
  const ss = plan.streams.filter((s) => isSocialSecurity(s.name));
  const others = plan.streams.filter((s) => !isSocialSecurity(s.name));
  const digitsOf = (code: string | null) => data.currencies.find((c) => c.code === (code ?? plan.home_currency))?.minor_units ?? money.digits;
  return (
    <div class="retire-counts">
      <div class="retire-box">
        <h3>
          Other monthly income{' '}
          <button
            type="button"
            class="link"
            title="Your pay until the age you stop working: the plan then saves what you don't spend, and draws when the work stops"
            onClick={() => void addSalary(data, plan, texts.retireAge)}
          >
            + Add salary
          </button>{' '}
          <button type="button" class="link" onClick={() => void addOther(data, texts.retireAge)}>
            + Add
          </button>{' '}
          <button
            type="button"
            class="link"
            title="Money received once, not yet in Tessary: an inheritance, a house sale. It joins your savings at that age."
            onClick={() => void addLump(data, plan, texts.retireAge)}
          >
            + Add lump sum
          </button>
        </h3>
        <SocialSecurityLine plan={plan} data={data} streams={ss} texts={texts} setText={setText} save={save} money={money} />
        {others.length === 0 && <p class="muted">Nothing else yet. Add an annuity, rent, a spouse's pension.</p>}
        {others.map((s) => (
          <StreamRow key={s.id} stream={s} plan={plan} data={data} money={money} digitsOf={digitsOf} />
        ))}
      </div>
      <AccountsTable plan={plan} data={data} money={money} />
    </div>
  );
}

function SocialSecurityLine({ plan, data, streams, texts, setText, save, money }: Omit<Props, never> & { streams: Stream[] }) {
  const birth = plan.settings.birth_date;
  const stream = streams[0] ?? null;
  const claim = Number(texts.claimAge);
  const benefitMinor = readAmount(texts.benefit, 2);
  const benefit = ssBenefit(birth, benefitMinor, claim);
  const fra = birth ? fullRetirementMonths(Number(birth.slice(0, 4))) : null;
  const commit = async (patch: Partial<SettingsTexts>) => {
    await save(patch);
    const next = { ...texts, ...patch };
    const amount = readAmount(next.benefit, 2);
    if (amount === null || amount <= 0) {
      if (stream) await data.write('delete_stream', { id: stream.id });
      return;
    }
    const age = Number(next.claimAge);
    const monthly = ssBenefit(birth, amount, age);
    if (monthly === null) return;
    if (stream && stream.monthly === monthly && stream.start_age === age) return;
    await data.write('save_stream', {
      stream: { id: stream?.id ?? '', name: 'Social Security', monthly, start_age: age, end_age: null, cola_bps: 0, currency: null, pension: true, work: false, monthly_home: null, lifetime_value: null },
    });
  };
  let effect = '';
  if (benefit !== null && fra !== null) {
    const factor = claimFactor(claim, fra);
    const pct = Math.round(Math.abs(factor - 1) * 100);
    effect = factor < 1 ? `${pct}% less for claiming early` : factor > 1 ? `${pct}% more for waiting` : 'at full retirement age';
  }
  return (
    <div
      class="retire-ss"
      title="In today's dollars: Social Security's yearly cost-of-living increase keeps it level in real terms, so it has no increase here. A spouse's benefit or an Israeli old-age pension (Bituach Leumi) goes in as another line."
    >
      <strong>Social Security</strong>{' '}
      <input
        type="text"
        class="retire-amount"
        aria-label="Social Security benefit"
        placeholder={`from ${SSA_SITE.name}`}
        title={`The monthly benefit at full retirement age on your SSA statement (${SSA_SITE.address})`}
        value={texts.benefit}
        onInput={(e) => setText('benefit', e.currentTarget.value)}
        onBlur={(e) => void commit({ benefit: e.currentTarget.value })}
        onKeyDown={enter}
      />{' '}
      at full retirement age {fra !== null ? fraText(fra) : '(enter a birth date above)'}{' '}
      <a
        href={SSA_SITE.address}
        onClick={(e) => {
          e.preventDefault();
          void openAddress(SSA_SITE.address).then((failed) => {
            if (failed) void message(failed);
          });
        }}
      >
        {SSA_SITE.name}
      </a>{' '}
      · claim at{' '}
      <input
        type="text"
        class="retire-age"
        aria-label="Claim at"
        title="62 to 70; tenths allowed, e.g. 64.9"
        value={texts.claimAge}
        onInput={(e) => setText('claimAge', e.currentTarget.value)}
        onBlur={(e) => void commit({ claimAge: e.currentTarget.value })}
        onKeyDown={enter}
      />{' '}
      <span class="retire-ss-result">
        {benefit !== null ? (
          <>
            = {money.exact(benefit)}/mo for life, {effect}
          </>
        ) : stream ? (
          `in the plan: ${money.exact(stream.monthly)}/mo from ${stream.start_age}; enter the ${SSA_SITE.name} figure to work it out`
        ) : (
          'not in the plan yet'
        )}
      </span>
      {stream?.lifetime_value && benefit !== null && (
        <span class="muted" title={`${lifetimeExplanation(stream.lifetime_value, stream.monthly_home ?? stream.monthly, money.exact)}Every payment still to come, from today or the claiming age to the plan-to age, in today's money`}>
          {' '}
          lifetime {money.whole(stream.lifetime_value)} {plan.home_currency}
        </span>
      )}
      {streams.length > 1 && (
        <p class="retire-warning">
          {streams.length} lines are named Social Security, so it counts {streams.length} times.{' '}
          <button
            type="button"
            class="small"
            onClick={async () => {
              for (const extra of streams.slice(1)) if (!(await data.write('delete_stream', { id: extra.id }))) return;
            }}
          >
            Keep one
          </button>
        </p>
      )}
    </div>
  );
}

/** One stream other than Social Security: a lump sum or a monthly income. */
function StreamRow({ stream, plan, data, money, digitsOf }: { stream: Stream; plan: RetirementPlan; data: RetireData; money: Money; digitsOf: (code: string | null) => number }) {
  const yearKey = `tessary.retire.stream-yearly.${stream.id}`;
  const [yearly, setYearly] = useState(() => readSetting<boolean>(yearKey, stream.work));
  const currency = stream.currency ?? plan.home_currency;
  const digits = digitsOf(currency);
  const amountText = (per: boolean) => (per ? String(Math.round((stream.monthly * 12) / 10 ** digits)) : (stream.monthly / 10 ** digits).toFixed(digits));
  const [f, setF] = useState(() => fieldsOf(stream, currency, amountText(yearly && !stream.lump)));
  useEffect(() => setF(fieldsOf(stream, currency, amountText(yearly && !stream.lump))), [stream, yearly]);
  const set = (name: keyof StreamFields, value: string | boolean) => setF((x) => ({ ...x, [name]: value }));

  const send = (over: Partial<StreamFields>) => {
    const v = { ...f, ...over };
    const read = readAmount(v.amount, digits) ?? 0;
    const monthly = yearly && !stream.lump ? yearlyToMonthly(read) : read;
    const startNum = Number(v.start);
    const endNum = Number(v.end);
    const next: Stream = stream.lump
      ? { ...stream, name: v.name, monthly, currency: v.currency === plan.home_currency ? null : v.currency, start_age: v.start.trim() === '' ? 0 : Number.isFinite(startNum) ? startNum : stream.start_age }
      : {
          ...stream,
          name: v.name,
          monthly,
          currency: v.currency === plan.home_currency ? null : v.currency,
          start_age: v.start.trim() !== '' && Number.isFinite(startNum) && startNum !== 0 ? startNum : stream.start_age,
          end_age: v.end.trim() === '' || !Number.isFinite(endNum) ? null : endNum,
          cola_bps: Number.isFinite(Number(v.cola)) ? Math.round(Number(v.cola) * 100) : 0,
          pension: v.pension,
          work: v.work,
        };
    void data.write('save_stream', { stream: next });
  };
  const blur = (name: keyof StreamFields) => (e: Event) => send({ [name]: (e.currentTarget as HTMLInputElement).value });
  const homeNote = currency !== plan.home_currency && stream.monthly_home !== null && (
    <span class="muted" title="At today's rate">
      = {money.whole(stream.monthly_home * (yearly && !stream.lump ? 12 : 1))} {plan.home_currency}
    </span>
  );
  const picker = (
    <select aria-label="Currency" title="Currency this amount is in" value={f.currency} onChange={(e) => send({ currency: e.currentTarget.value })}>
      {(data.currencies.length ? data.currencies.map((c) => c.code) : [plan.home_currency]).map((c) => (
        <option key={c} value={c}>
          {c}
        </option>
      ))}
    </select>
  );
  const name = <input type="text" class="retire-name" aria-label="Name" value={f.name} onInput={(e) => set('name', e.currentTarget.value)} onBlur={blur('name')} onKeyDown={enter} />;
  const amount = <input type="text" class="retire-amount" aria-label="Amount" value={f.amount} onInput={(e) => set('amount', e.currentTarget.value)} onBlur={blur('amount')} onKeyDown={enter} />;
  const remove = (
    <button type="button" class="small" title="Remove" aria-label="Remove" onClick={() => void data.write('delete_stream', { id: stream.id })}>
      ×
    </button>
  );
  if (stream.lump) {
    return (
      <div class="retire-stream" data-stream={stream.name}>
        {name} {picker} {amount} {homeNote} <span title="Received once, in today's money; it joins your savings at that age">once, at age</span>{' '}
        <input
          type="text"
          class="retire-age"
          aria-label="Age"
          placeholder="today"
          title="The age it arrives; empty, or today's age or earlier, counts it as received today"
          value={f.start}
          onInput={(e) => set('start', e.currentTarget.value)}
          onBlur={blur('start')}
          onKeyDown={enter}
        />{' '}
        {remove}
      </div>
    );
  }
  const lifetimeTip = `${lifetimeExplanation(stream.lifetime_value, stream.monthly_home ?? stream.monthly, money.exact)}Every payment still to come, from today or the start age to the end age or plan-to age, in today's money`;
  return (
    <div class="retire-stream" data-stream={stream.name}>
      {name} {picker} {amount} {homeNote}{' '}
      <button
        type="button"
        class="link"
        title="Enter this amount a month or a year at a time"
        onClick={() => {
          setYearly(!yearly);
          writeSetting(yearKey, !yearly);
        }}
      >
        {yearly ? '/yr' : '/mo'}
      </button>{' '}
      from <input type="text" class="retire-age" aria-label="From age" value={f.start} onInput={(e) => set('start', e.currentTarget.value)} onBlur={blur('start')} onKeyDown={enter} /> to{' '}
      <input type="text" class="retire-age" aria-label="To age" placeholder="life" value={f.end} onInput={(e) => set('end', e.currentTarget.value)} onBlur={blur('end')} onKeyDown={enter} />{' '}
      {stream.work ? (
        <span
          class="muted"
          title={`Paid ${stream.end_age !== null ? `until ${stream.end_age}` : 'for life'} while you work: the plan saves what you don't spend while it pays. It is not a lifetime resource, and not counted if you retire today.`}
        >
          while working
        </span>
      ) : (
        stream.lifetime_value !== null && (
          <span class="muted" title={lifetimeTip}>
            lifetime {money.whole(stream.lifetime_value)} {plan.home_currency}
          </span>
        )
      )}{' '}
      +<input type="text" class="retire-age" aria-label="Yearly increase" title="Yearly increase, percent" value={f.cola} onInput={(e) => set('cola', e.currentTarget.value)} onBlur={blur('cola')} onKeyDown={enter} />
      %/yr{' '}
      <label title="Counts with the pension accounts in the by-age chart, not as other income">
        <input type="checkbox" checked={f.pension} onChange={(e) => send({ pension: e.currentTarget.checked })} /> pension
      </label>{' '}
      <label title="Work: pay that stops when you stop working (give the end age). The plan saves what you don't spend while it pays, and draws when it stops.">
        <input type="checkbox" checked={f.work} onChange={(e) => send({ work: e.currentTarget.checked })} /> work
      </label>{' '}
      {remove}
    </div>
  );
}

interface StreamFields {
  name: string;
  currency: string;
  amount: string;
  start: string;
  end: string;
  cola: string;
  pension: boolean;
  work: boolean;
}

function fieldsOf(s: Stream, currency: string, amount: string): StreamFields {
  return {
    name: s.name,
    currency,
    amount,
    start: s.lump && s.start_age === 0 ? '' : String(s.start_age),
    end: s.end_age === null ? '' : String(s.end_age),
    cola: String(s.cola_bps / 100),
    pension: s.pension,
    work: s.work,
  };
}

const TREATMENTS: [Treatment, string, string][] = [
  ['liquid', 'Liquid', 'Its balance is spent down over the plan'],
  ['pension', 'Pension', 'Ignore the balance; it pays a monthly amount'],
  ['excluded', 'Excluded', 'Does not count'],
];

/** The treatment object `set_treatment` takes for an account with `edit` applied. */
export function treatmentOf(a: PlanAccount, edit: Partial<{ treatment: Treatment; monthly: number | null; start_age: number | null; end_age: number | null; access: number | null }>) {
  const access = 'access' in edit ? edit.access ?? null : a.access_explicit ? a.access_age ?? 0 : null;
  return {
    account_id: a.account.id,
    treatment: edit.treatment ?? a.treatment,
    monthly: 'monthly' in edit ? edit.monthly ?? null : a.monthly,
    start_age: 'start_age' in edit ? edit.start_age ?? null : a.start_age,
    end_age: 'end_age' in edit ? edit.end_age ?? null : a.end_age,
    cola_bps: a.cola_bps,
    access_age: access,
  };
}

const ageOrNull = (text: string) => (text.trim() === '' || !Number.isFinite(Number(text)) ? null : Number(text));

function AccountsTable({ plan, data, money }: { plan: RetirementPlan; data: RetireData; money: Money }) {
  const [showExcluded, setShowExcluded] = useState(false);
  const rows = plan.accounts.filter((a) => showExcluded || a.treatment !== 'excluded');
  const saveAccount = (a: PlanAccount, edit: Parameters<typeof treatmentOf>[1]) => void data.write('set_treatment', { treatment: treatmentOf(a, edit) });
  const rank = { pension: 0, liquid: 1, excluded: 2 };
  const columns: Column<PlanAccount>[] = [
    {
      key: 'account',
      label: 'Account',
      min: 120,
      max: 400,
      initial: 220,
      render: (a) => (
        <span title={a.account.currency}>
          {a.account.name}
          {a.account.separate ? ' (separate)' : ''}
          {a.account.closed ? ' (closed)' : ''}
        </span>
      ),
      sortValue: (a) => a.account.name.toLowerCase(),
    },
    {
      key: 'treatment',
      label: 'Treatment',
      min: 90,
      max: 160,
      initial: 110,
      render: (a) => (
        <select aria-label={`Treatment of ${a.account.name}`} value={a.treatment} onChange={(e) => saveAccount(a, { treatment: e.currentTarget.value as Treatment })}>
          {TREATMENTS.map(([key, label, hint]) => (
            <option key={key} value={key} title={hint}>
              {label}
            </option>
          ))}
        </select>
      ),
      sortValue: (a) => rank[a.treatment],
    },
    {
      key: 'counted',
      label: 'Counted as',
      min: 200,
      max: 700,
      initial: 420,
      render: (a) =>
        a.treatment === 'pension' ? (
          <PensionEditor account={a} plan={plan} money={money} onSave={(edit) => saveAccount(a, edit)} />
        ) : a.treatment === 'liquid' ? (
          <span>
            {money(a.home_balance)} <span class="muted">balance today · can be spent from</span> <AccessAgeField account={a} onSave={(access) => saveAccount(a, { access })} />
          </span>
        ) : (
          <span class="muted">not counted · balance {money(a.home_balance)}</span>
        ),
      sortValue: (a) => (a.treatment === 'pension' ? a.lifetime_value ?? a.monthly_home ?? 0 : a.treatment === 'excluded' ? -1 : a.home_balance),
    },
  ];
  return (
    <div class="retire-box">
      <h3>
        Accounts{' '}
        <label class="small">
          <input type="checkbox" checked={showExcluded} onChange={(e) => setShowExcluded(e.currentTarget.checked)} /> Show excluded
        </label>
      </h3>
      <Table
        columns={columns}
        rows={rows}
        rowKey={(a) => a.account.id}
        defaultSort={{ key: 'treatment', desc: false }}
        storageKey="tessary.retire.treat.cols"
        emptyText="No accounts."
        label="Accounts"
        footer={['Liquid assets today', '', money(plan.liquid_today)]}
      />
    </div>
  );
}

function PensionEditor({ account: a, plan, money, onSave }: { account: PlanAccount; plan: RetirementPlan; money: Money; onSave: (edit: { monthly: number | null; start_age: number | null; end_age: number | null }) => void }) {
  const initial = () => ({
    monthly: a.monthly === null ? '' : (a.monthly / 10 ** a.minor_units).toFixed(a.minor_units),
    start: a.start_age === null ? '' : String(a.start_age),
    end: a.end_age === null ? '' : String(a.end_age),
  });
  const [f, setF] = useState(initial);
  useEffect(() => setF(initial()), [a]);
  const commit = (over: Partial<typeof f>) => {
    const v = { ...f, ...over };
    onSave({ monthly: readAmount(v.monthly, a.minor_units), start_age: ageOrNull(v.start), end_age: ageOrNull(v.end) });
  };
  const field = (name: keyof typeof f, label: string, placeholder: string) => (
    <input
      type="text"
      class={name === 'monthly' ? 'retire-amount' : 'retire-age'}
      aria-label={`${label} of ${a.account.name}`}
      placeholder={placeholder}
      value={f[name]}
      onInput={(e) => setF((x) => ({ ...x, [name]: e.currentTarget.value }))}
      onBlur={(e) => commit({ [name]: e.currentTarget.value })}
      onKeyDown={enter}
    />
  );
  return (
    <span class="retire-pension-editor">
      <span title={`Enter the payout in ${a.account.currency}`}>{a.currency_symbol}</span>
      {field('monthly', 'Monthly', 'monthly')}{' '}
      {a.account.currency !== plan.home_currency && a.monthly_home !== null && (
        <span class="muted" title="At today's rate">
          = {money.whole(a.monthly_home)} {plan.home_currency}{' '}
        </span>
      )}
      /mo from {field('start', 'Start age', 'age')} to {field('end', 'End age', 'life')}{' '}
      <span class="muted" title="Balance is ignored for a pension">
        bal {money.whole(a.home_balance)}
      </span>
      {a.lifetime_value !== null && (
        <span
          class="muted"
          title={`${lifetimeExplanation(a.lifetime_value, a.monthly_home ?? a.monthly, money.exact)}Every payment still to come, from today or the start age to the end age or plan-to age, in today's money`}
        >
          {' '}
          lifetime {money.whole(a.lifetime_value)} {plan.home_currency}
        </span>
      )}
    </span>
  );
}

function AccessAgeField({ account: a, onSave }: { account: PlanAccount; onSave: (access: number | null) => void }) {
  const shown = a.access_explicit ? accessAgeText(a.access_age) : '';
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  return (
    <input
      type="text"
      class="retire-age"
      aria-label={`Access age of ${a.account.name}`}
      title="The age this money can be spent from without penalty: 59½ for a 401(k) or IRA by default. Type now for money you can reach (Roth contributions, the rule of 55), an age such as 55, or leave it blank for the default."
      placeholder={accessAgeText(a.access_age)}
      value={text}
      onInput={(e) => setText(e.currentTarget.value)}
      onKeyDown={enter}
      onBlur={(e) => {
        const edit = readAccessAge(e.currentTarget.value, shown);
        if (edit.kind === 'same') return;
        if (edit.kind === 'bad') {
          setText(shown);
          return;
        }
        onSave(edit.kind === 'default' ? null : edit.age);
      }}
    />
  );
}
