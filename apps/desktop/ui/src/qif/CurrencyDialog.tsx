/**
 * The currency question of a QIF import: a QIF file does not say which currency an account is
 * in, so each group of the file's accounts (accounts whose transfers agree in amount) gets one.
 */
import { useEffect, useState } from 'preact/hooks';
import { openModal } from '../dialogs/modal';
import { invoke } from '../lib/invoke';
import { useFocusOnOpen } from '../lib/focus';
import type { GroupChoice } from './summary';

/** The plan `qif_currency_plan` returns. */
export interface CurrencyPlan {
  home_currency: string;
  groups: PlanGroup[];
  needs_answer: boolean;
}

/** One group of the plan: its accounts (with the currency each has in the ledger, if any). */
export interface PlanGroup {
  accounts: { name: string; currency: string | null }[];
  suggested: string | null;
  home: boolean;
}

interface Currency {
  code: string;
  name: string;
}

/** Asks for every group's currency; resolves with one answer per group, or null when cancelled. */
export function askCurrencies(plan: CurrencyPlan): Promise<GroupChoice[] | null> {
  return openModal<GroupChoice[] | null>((answer) => <CurrencyQuestion plan={plan} answer={answer} />, null);
}

/** The answers a plan gives without asking: each group's suggestion, else the home currency. */
export function defaultAnswers(plan: CurrencyPlan): GroupChoice[] {
  return plan.groups.map((g) => ({ accounts: g.accounts.map((a) => a.name), currency: g.suggested ?? plan.home_currency }));
}

interface Props {
  /** The plan to ask about. */
  plan: CurrencyPlan;
  /** Closes the dialog with the answers, or null for no import. */
  answer: (choices: GroupChoice[] | null) => void;
}

function CurrencyQuestion({ plan, answer }: Props) {
  const [currencies, setCurrencies] = useState<Currency[]>([]);
  const [choices, setChoices] = useState<string[]>(() => plan.groups.map((g) => g.suggested ?? ''));
  // The first group still without a choice takes the focus.
  const firstOpen = choices.findIndex((c) => c === '');
  const focusRef = useFocusOnOpen<HTMLSelectElement>();

  useEffect(() => {
    let live = true;
    invoke<Currency[]>('currencies')
      .then((list) => live && setCurrencies(list))
      .catch(() => live && setCurrencies([]));  // an empty list leaves only "Choose…": Import stays off
    return () => {
      live = false;
    };
  }, []);

  const known = new Set(currencies.map((c) => c.code));
  const complete = choices.every((c) => c !== '' && known.has(c));
  const n = plan.groups.length;
  return (
    <div class="dialog qif-currency-dialog" role="dialog" aria-modal="true" aria-label="Which currency is each group in?">
      <h2>Which currency is each group in?</h2>
      <p class="dialog-note">
        {`Quicken's file does not say what currency an account is in. Its transfers show ${n} groups: within a group both sides of a transfer carry the same amount, between groups they differ. Amounts come in exactly as Quicken wrote them.`}
      </p>
      {plan.groups.map((group, i) => {
        const choice = choices[i];
        const distinct = new Set(group.accounts.map((a) => a.currency).filter((c): c is string => c !== null));
        const count = group.accounts.length;
        return (
          <fieldset class="qif-currency-group">
            <label>
              {`${group.home ? 'Main group' : `Group ${i + 1}`} · ${count} ${count === 1 ? 'account' : 'accounts'}`}
              <select
                ref={i === (firstOpen === -1 ? 0 : firstOpen) ? focusRef : undefined}
                value={choice}
                onChange={(e) => {
                  const value = e.currentTarget.value;
                  setChoices((old) => old.map((c, j) => (j === i ? value : c)));
                }}
              >
                <option value="">Choose…</option>
                {currencies.map((c) => (
                  <option value={c.code}>{`${c.code} · ${c.name}${c.code === plan.home_currency ? ' (home)' : ''}`}</option>
                ))}
              </select>
            </label>
            <ul class="qif-currency-accounts">
              {group.accounts.map((a) => {
                const differs = a.currency !== null && choice !== '' && a.currency !== choice;
                return (
                  <li class={differs ? 'marked' : undefined}>{differs ? `${a.name} (now ${a.currency})` : a.name}</li>
                );
              })}
            </ul>
            {distinct.size >= 2 && (
              <p class="muted">These accounts already have different currencies in Tessary; the one picked is given to all of them.</p>
            )}
          </fieldset>
        );
      })}
      <div class="dialog-buttons">
        <button type="button" onClick={() => answer(null)}>
          Cancel import
        </button>
        <button
          type="button"
          class="primary"
          disabled={!complete}
          onClick={() => answer(plan.groups.map((g, i) => ({ accounts: g.accounts.map((a) => a.name), currency: choices[i] })))}
        >
          Import
        </button>
      </div>
    </div>
  );
}
