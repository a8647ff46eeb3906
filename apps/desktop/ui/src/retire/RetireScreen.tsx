/**
 * The retirement screen: the plan's summary, the settings form, the lifetime-resources card and
 * the six movable, foldable sections. Every edit calls one command and then reloads the plan.
 */
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import './retire.css';
import { readSetting, writeSetting } from '../frame/storage';
import { shortDate, todayLocal } from '../bills/format';
import { CreditSection } from '../credit/CreditSection';
import type { ScreenContext } from '../views/context';
import { AllocationBlock } from '../alloc/AllocationBlock';
import { ByAgeSection } from './ByAge';
import { GuaranteedSection } from './Guaranteed';
import { HistorySection } from './History';
import { ResourcesCard } from './Resources';
import { Summary } from './Summary';
import { WhatCounts } from './WhatCounts';
import { buildSettings, moveSection, readBirthDate, sectionOrder, SECTIONS, type SectionKey, type SettingsTexts } from './logic';
import type { RetirementPlan } from './types';
import { useRetireData } from './useRetireData';
import { type Money, moneyOf, addSalary } from './shared';

const KEYS = {
  cents: 'tessary.retire.cents',
  order: 'tessary.retire.order',
  folded: 'tessary.retire.folded',
  focus: 'tessary.retire.focus',
  scroll: 'tessary.retire.scroll',
};

/**
 * Opens the retirement screen with `section` unfolded and scrolled to (the Home tiles use it).
 */
export function openRetireSection(ctx: ScreenContext, section: SectionKey): void {
  try {
    window.sessionStorage.setItem(KEYS.focus, section);
  } catch {
    // Without a session storage the screen simply opens at the top.
  }
  ctx.chooseView('retirement');
}

const emptyTexts: SettingsTexts = { birth: '', retireAge: '', planTo: '', realReturn: '', inflation: '', benefit: '', claimAge: '', spending: '' };

/** The settings texts a plan fills in. */
function textsOf(plan: RetirementPlan): SettingsTexts {
  const s = plan.settings;
  const two = (n: number | null) => (n === null ? '' : (n / 100).toFixed(2));
  return {
    birth: s.birth_date ?? '',
    retireAge: String(Math.round(s.retire_age)),
    planTo: String(Math.round(s.plan_to_age)),
    realReturn: String(s.real_return_bps / 100),
    inflation: String(s.inflation_bps / 100),
    benefit: two(s.ss_fra_monthly),
    claimAge: String(s.ss_claim_age ?? 67),
    spending: two(s.spend_monthly),
  };
}

export function RetireScreen({ ctx }: { ctx: ScreenContext }) {
  const today = todayLocal();
  const [texts, setTexts] = useState<SettingsTexts>(emptyTexts);
  const [birthText, setBirthText] = useState('');
  // A claiming age the plan refused (saved as none): the field keeps it through every reload
  // until another age is saved, so the user sees what was refused instead of the default.
  const refusedClaim = useRef<string | null>(null);
  const data = useRetireData(
    (plan) => {
      const next = textsOf(plan);
      if (plan.settings.ss_claim_age === null && refusedClaim.current !== null) next.claimAge = refusedClaim.current;
      setTexts(next);
      setBirthText(plan.settings.birth_date ? shortDate(plan.settings.birth_date) : '');
    },
    // Set on the element, not through the state: a render in the middle of a change would put a
    // ticked box back.
    (busy) => top.current?.setAttribute('aria-busy', String(busy)),
  );
  const { plan, error } = data;
  const [cents, setCents] = useState(() => readSetting<boolean>(KEYS.cents, false));
  const [order, setOrder] = useState<SectionKey[]>(() => sectionOrder(readSetting<string[]>(KEYS.order, [])));
  const [folded, setFolded] = useState<string[]>(() => readSetting<string[]>(KEYS.folded, []));
  const top = useRef<HTMLDivElement>(null);
  const digits = data.currencies.find((c) => c.code === plan?.home_currency)?.minor_units ?? 2;
  const money: Money = moneyOf(digits, cents);

  useFocusRequest(top, plan !== null, ctx.byStep, (key) => setFolded((f) => f.filter((k) => k !== key)));

  const setText = (name: keyof SettingsTexts, value: string) => setTexts((t) => ({ ...t, [name]: value }));
  /** Saves the settings with `patch` in place of the fields' texts; an unreadable form refills the fields. */
  const save = async (patch: Partial<SettingsTexts>) => {
    const next = { ...texts, ...patch };
    setTexts(next);
    const settings = buildSettings(next);
    if (settings === null) {
      if (plan) setTexts(textsOf(plan));
      return;
    }
    refusedClaim.current = next.claimAge.trim() !== '' && settings.ss_claim_age === null ? next.claimAge : null;
    await data.write('set_retirement_settings', { settings });
  };
  const commitBirth = () => {
    const read = readBirthDate(birthText, today);
    if (read === null) {
      setBirthText(plan?.settings.birth_date ? shortDate(plan.settings.birth_date) : '');
      return;
    }
    setBirthText(read ? shortDate(read) : '');
    if (read !== (plan?.settings.birth_date ?? '')) void save({ birth: read });
  };

  const toggleFold = (key: string) => {
    const next = folded.includes(key) ? folded.filter((k) => k !== key) : [...folded, key];
    setFolded(next);
    writeSetting(KEYS.folded, next);
  };
  const move = (key: SectionKey, by: -1 | 1) => {
    const next = moveSection(order, key, by);
    setOrder(next);
    writeSetting(KEYS.order, next);
  };
  const jump = (key: string) => {
    if (folded.includes(key)) toggleFold(key);
    requestAnimationFrame(() => document.getElementById(`retire-${key}`)?.scrollIntoView({ block: 'start' }));
  };
  const foldAll = (fold: boolean) => {
    const next = fold ? [...SECTIONS.map((s) => s.key as string), 'resources'] : [];
    setFolded(next);
    writeSetting(KEYS.folded, next);
  };

  if (plan === null) {
    return (
      <div class="retire-screen">
        <p class={error ? 'error-line' : 'muted'}>{error ?? 'Loading…'}</p>
      </div>
    );
  }

  const s = plan.settings;
  const realPct = texts.realReturn;
  const sectionBody = (key: SectionKey): ComponentChildren => {
    switch (key) {
      case 'pension':
        return <GuaranteedSection plan={plan} today={today} folded={folded.includes('pension')} />;
      case 'counts':
        return <WhatCounts plan={plan} data={data} texts={texts} setText={setText} save={save} money={money} />;
      case 'byage':
        return <ByAgeSection plan={plan} money={money} />;
      case 'history':
        return <HistorySection data={data} money={money} />;
      default:
        return null;
    }
  };
  const allFolded = order.every((k) => folded.includes(k));

  return (
    <div class="retire-screen" ref={top}>
      <header class="retire-header">
        <div>
          <h1>Retirement planner</h1>
          <p class="muted">
            Live from your accounts · in today's {plan.home_currency}
            {plan.age_today !== null && ` · age ${plan.age_today.toFixed(1)}`}
            {s.real_return_bps === 0 ? ' · no growth' : ` · ${s.real_return_bps / 100}% real return`}
            {s.inflation_bps !== 0 && ` · ${s.inflation_bps / 100}% inflation`}
          </p>
        </div>
        <div class="retire-tools">
          <button type="button" title="Print the plan, or save it as a PDF, through the print dialog" onClick={() => window.print()}>
            Print…
          </button>
          <label title="Show cents in the tables, or round to whole dollars">
            <input
              type="checkbox"
              checked={cents}
              onChange={(e) => {
                setCents(e.currentTarget.checked);
                writeSetting(KEYS.cents, e.currentTarget.checked);
              }}
            />{' '}
            Cents
          </label>
          <span class="retire-returns" title="Assume a real (after inflation) return on liquid assets">
            <button type="button" aria-pressed={Number(realPct) === 0} onClick={() => void save({ realReturn: '0' })}>
              No growth
            </button>
            <button type="button" aria-pressed={Number(realPct) === 4} onClick={() => void save({ realReturn: '4' })}>
              4% real return
            </button>
          </span>
          <label title="Any other annual real (after inflation) return">
            <input
              type="number"
              class="retire-num"
              step="0.5"
              min="-10"
              max="20"
              aria-label="% real"
              value={texts.realReturn}
              onInput={(e) => setText('realReturn', e.currentTarget.value)}
              onBlur={(e) => void save({ realReturn: e.currentTarget.value })}
            />{' '}
            % real
          </label>
          <label title="Assumed inflation: only used to state the growth as the nominal gain the statements would show">
            <input
              type="number"
              class="retire-num"
              step="0.5"
              min="0"
              max="20"
              aria-label="% inflation"
              value={texts.inflation}
              onInput={(e) => setText('inflation', e.currentTarget.value)}
              onBlur={(e) => void save({ inflation: e.currentTarget.value })}
            />{' '}
            % inflation
          </label>
        </div>
      </header>
      {error !== null && (
        <p class="error-line" role="alert">
          {error}
        </p>
      )}
      <nav class="retire-nav" aria-label="Sections">
        <button type="button" class="chip" onClick={() => top.current?.scrollIntoView({ block: 'start' })}>
          Plan
        </button>
        {order.map((key) => (
          <button
            type="button"
            key={key}
            class={folded.includes(key) ? 'chip dimmed' : 'chip'}
            title={folded.includes(key) ? 'Folded: click to open it' : 'Jump to it'}
            onClick={() => jump(key)}
          >
            {SECTIONS.find((x) => x.key === key)?.label}
          </button>
        ))}
        <button type="button" class="chip" onClick={() => foldAll(!allFolded)}>
          {allFolded ? 'Expand all' : 'Fold all'}
        </button>
      </nav>
      <div class="retire-top">
        <Summary plan={plan} money={money} onAddSalary={() => void addSalary(data, plan, texts.retireAge)} />
        <SettingsForm
          plan={plan}
          texts={texts}
          setText={setText}
          save={save}
          birthText={birthText}
          setBirthText={setBirthText}
          commitBirth={commitBirth}
          money={money}
        />
      </div>
      <ResourcesCard plan={plan} money={money} folded={folded.includes('resources')} toggle={() => toggleFold('resources')} />
      {order.map((key, i) => {
        const label = SECTIONS.find((x) => x.key === key)!.label;
        const buttons = (
          <span class="retire-move">
            <button type="button" class="small" disabled={i === 0} onClick={() => move(key, -1)}>
              Move up
            </button>
            <button type="button" class="small" disabled={i === order.length - 1} onClick={() => move(key, 1)}>
              Move down
            </button>
          </span>
        );
        if (key === 'credit') {
          return (
            <div id="retire-credit" key={key}>
              <CreditSection className="card retire-section" folded={folded.includes('credit')} toggleFold={() => toggleFold('credit')} moveButtons={buttons} />
            </div>
          );
        }
        if (key === 'allocation') {
          return (
            <div id="retire-allocation" key={key} class="retire-section" aria-label={label}>
              <AllocationBlock
                money={money}
                reloadKey={String(ctx.refreshKey)}
                folded={folded.includes('allocation')}
                onFold={() => toggleFold('allocation')}
                moveButtons={buttons}
              />
            </div>
          );
        }
        if (key === 'byage' && plan.years.length === 0) return null;
        const isFolded = folded.includes(key);
        return (
          <section key={key} id={`retire-${key}`} class="card retire-section" aria-label={label}>
            <div class="report-section-title">
              <span class="fold-title" title="Click to fold or unfold" onClick={() => toggleFold(key)}>
                {isFolded ? '▸' : '▾'} {label}
              </span>
              {buttons}
            </div>
            {/* The guaranteed-income section loads while folded, so it is built either way. */}
            <div hidden={isFolded}>{sectionBody(key)}</div>
          </section>
        );
      })}
    </div>
  );
}

interface FormProps {
  plan: RetirementPlan;
  texts: SettingsTexts;
  setText: (name: keyof SettingsTexts, value: string) => void;
  save: (patch: Partial<SettingsTexts>) => Promise<void>;
  birthText: string;
  setBirthText: (text: string) => void;
  commitBirth: () => void;
  money: Money;
}

/** The settings fields; each commits on losing focus or on Enter. */
function SettingsForm({ plan, texts, setText, save, birthText, setBirthText, commitBirth, money }: FormProps) {
  const age = plan.age_today;
  const retireAge = Number(texts.retireAge);
  const enter = (e: KeyboardEvent) => {
    if (e.key === 'Enter') (e.currentTarget as HTMLInputElement).blur();
  };
  const spendYearly = plan.settings.spend_monthly !== null ? money.whole(plan.settings.spend_monthly * 12) : '';
  const first = plan.years[0];
  return (
    <div class="retire-form">
      <label class="retire-field">
        <span>Birth date</span>
        <input
          type="text"
          placeholder="m/d/yy"
          title="Type a date like 11/16/61, or pick one"
          aria-label="Birth date"
          value={birthText}
          onInput={(e) => setBirthText(e.currentTarget.value)}
          onBlur={commitBirth}
          onKeyDown={enter}
        />
        <small class="muted">{age !== null ? `age ${age.toFixed(1)}` : 'needed for the projection'}</small>
      </label>
      <label class="retire-field">
        <span>Retire at</span>
        <input
          type="number"
          min="30"
          max="100"
          aria-label="Retire at"
          value={texts.retireAge}
          onInput={(e) => setText('retireAge', e.currentTarget.value)}
          onBlur={(e) => void save({ retireAge: e.currentTarget.value })}
          onKeyDown={enter}
        />
        <small class="muted">
          {age === null ? '' : retireAge > age ? `in ${(retireAge - age).toFixed(1)} years` : 'already there'}
        </small>
      </label>
      <label class="retire-field">
        <span>Plan to age</span>
        <input
          type="number"
          min="50"
          max="120"
          aria-label="Plan to age"
          value={texts.planTo}
          onInput={(e) => setText('planTo', e.currentTarget.value)}
          onBlur={(e) => void save({ planTo: e.currentTarget.value })}
          onKeyDown={enter}
        />
        <small class="muted">life expectancy</small>
      </label>
      <label class="retire-field">
        <span>Monthly spending to plan with</span>
        <input
          type="text"
          title="Leave blank to use the measured average"
          aria-label="Monthly spending to plan with"
          placeholder={plan.spend_months > 0 ? `${money.whole(plan.avg_monthly_spend)} measured` : 'e.g. 5000'}
          value={texts.spending}
          onInput={(e) => setText('spending', e.currentTarget.value)}
          onBlur={(e) => void save({ spending: e.currentTarget.value })}
          onKeyDown={enter}
        />
        <small class="muted">
          {plan.settings.spend_monthly !== null
            ? `${spendYearly} a year · measured average ${money.whole(plan.avg_monthly_spend)}`
            : plan.spend_months > 0
              ? `using the ${plan.spend_months >= 36 ? '3-year' : `${plan.spend_months}-month`} average, ${money.whole(plan.avg_monthly_spend * 12)} a year`
              : 'no spending history yet'}
        </small>
      </label>
      <div class="retire-field">
        <span>Months to fund</span>
        <strong>{plan.months_to_fund}</strong>
        <small class="muted">
          {plan.years.length > 0 ? `${plan.years.length} years, ${Math.floor(first.age)} to ${plan.settings.plan_to_age}` : ''}
        </small>
      </div>
    </div>
  );
}

/**
 * Honours a focus request or a back / forward step once the plan is drawn: scrolls to the asked
 * section (or the last scroll position) every 100 ms for 3 s, until the user scrolls, clicks,
 * types or touches. Otherwise keeps the scroll position for a later step back.
 */
function useFocusRequest(top: { current: HTMLDivElement | null }, ready: boolean, byStep: boolean, unfold: (key: string) => void) {
  useEffect(() => {
    if (!ready) return;
    const scroller = scrollParent(top.current);
    let asked: string | null = null;
    let saved: number | null = null;
    try {
      asked = window.sessionStorage.getItem(KEYS.focus);
      window.sessionStorage.removeItem(KEYS.focus);
      saved = byStep ? Number(window.sessionStorage.getItem(KEYS.scroll) ?? 'NaN') : null;
    } catch {
      // No session storage: nothing to restore.
    }
    if (asked) unfold(asked);
    const keep = () => {
      try {
        window.sessionStorage.setItem(KEYS.scroll, String(scroller?.scrollTop ?? 0));
      } catch {
        // as above
      }
    };
    scroller?.addEventListener('scroll', keep, { passive: true });
    if (!asked && (saved === null || !Number.isFinite(saved))) return () => scroller?.removeEventListener('scroll', keep);
    let done = false;
    const stop = () => {
      done = true;
    };
    const events = ['wheel', 'mousedown', 'keydown', 'touchstart'];
    for (const e of events) window.addEventListener(e, stop, { passive: true });
    const started = Date.now();
    const timer = window.setInterval(() => {
      if (done || Date.now() - started > 3000) {
        window.clearInterval(timer);
        return;
      }
      if (asked) document.getElementById(`retire-${asked}`)?.scrollIntoView({ block: 'start' });
      else if (scroller && saved !== null) scroller.scrollTop = saved;
    }, 100);
    return () => {
      window.clearInterval(timer);
      for (const e of events) window.removeEventListener(e, stop);
      scroller?.removeEventListener('scroll', keep);
    };
  }, [ready]);
}

function scrollParent(el: HTMLElement | null): HTMLElement | null {
  for (let at = el?.parentElement ?? null; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (/(auto|scroll)/.test(style.overflowY)) return at;
  }
  return document.scrollingElement as HTMLElement | null;
}
