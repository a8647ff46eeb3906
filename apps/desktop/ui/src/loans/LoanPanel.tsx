/**
 * The loan panel of a loan or liability register: what is owed and how the loan is going, the
 * plan card, the what-if card and the terms dialog. It calls `loan_view`, `save_loan` and
 * `delete_loan`; after a change it loads again and tells the register.
 */
import { useEffect, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { readKeyed, writeKeyed } from '../register/settings';
import { formatAmount } from '../frame/text';
import { shortDate } from '../bills/format';
import { todayIso } from '../register/logic';
import { Figure } from './Figure';
import { PlanCard } from './PlanCard';
import { TermsDialog } from './TermsDialog';
import { WhatIfCard } from './WhatIfCard';
import { rateText, recordedTotals, type CategoryRef, type LoanView } from './logic';
import './loans.css';

/** The loan account as the register hands it over. */
export interface LoanAccount {
  id: string;
  name: string;
  minor_units: number;
  balance: number;
}

interface Props {
  account: LoanAccount;
  /** Every category with its path, for the interest category. */
  categories: ReadonlyArray<CategoryRef>;
  /** The ledger changed: balances, bills and the rest of the page refresh. */
  changed: () => void;
}

type Tab = '' | 'plan' | 'whatif';

export function LoanPanel({ account, categories, changed }: Props) {
  const [view, setView] = useState<LoanView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState(false);
  const [tab, setTab] = useState<Tab>(() => readKeyed<Tab>('tessary.loan.tab', account.id, ''));
  const [folded, setFolded] = useState<boolean>(() => readKeyed('tessary.loan.folded', account.id, false));
  const digits = account.minor_units;
  const money = (n: number) => formatAmount(n, digits);

  const load = () => {
    invoke<LoanView>('loan_view', { accountId: account.id })
      .then((v) => {
        setView(v);
        setError(null);
      })
      .catch((e) => setError(errorText(e)));
  };
  useEffect(load, [account.id, account.balance]);
  useEffect(() => {
    setTab(readKeyed<Tab>('tessary.loan.tab', account.id, ''));
    setFolded(readKeyed('tessary.loan.folded', account.id, false));
  }, [account.id]);

  if (error !== null) return <div class="loan-panel muted">{`Loan: ${error}`}</div>;
  if (view === null) return null;

  const fold = () => {
    writeKeyed('tessary.loan.folded', account.id, !folded);
    setFolded(!folded);
  };
  const pick = (card: Tab) => {
    const next = tab === card ? '' : card;
    writeKeyed('tessary.loan.tab', account.id, next);
    setTab(next);
  };
  const done = () => {
    setDialog(false);
    load();
    changed();
  };
  const foldButton = (
    <button
      type="button"
      class="link loan-fold"
      title={folded ? 'Show the loan panel' : 'Fold the loan panel'}
      aria-label={folded ? 'Show the loan panel' : 'Fold the loan panel'}
      onClick={fold}
    >
      {folded ? '▸' : '▾'}
    </button>
  );
  const terms = dialog && (
    <TermsDialog account={account} view={view} categories={categories} close={() => setDialog(false)} done={done} />
  );

  if (view.terms === null) {
    return (
      <section class="loan-panel" aria-label="Loan">
        {foldButton}
        {folded ? (
          <span class="muted">Loan terms not set</span>
        ) : (
          <>
            <strong>Loan terms not set.</strong>{' '}
            <span class="muted">
              Add them to see the payment plan, how each payment splits into principal and interest, and what-ifs.
            </span>{' '}
            <button type="button" class="small" onClick={() => setDialog(true)}>
              Set up loan…
            </button>
          </>
        )}
        {terms}
      </section>
    );
  }

  const paidOff = view.balance <= 0;
  const payoffDate = paidOff ? null : view.projection?.payoff_date ?? null;
  const payoffText = paidOff
    ? shortDate(view.actual.length ? view.actual[view.actual.length - 1].date : view.terms.first_payment_date)
    : payoffDate
      ? shortDate(payoffDate)
      : 'never';
  const owed = Math.max(view.balance, 0);

  if (folded) {
    return (
      <section class="loan-panel folded" aria-label="Loan">
        {foldButton}
        <strong>Loan</strong> <span class="muted">Owed</span> {money(owed)}
        {view.payment !== null && (
          <>
            {' '}
            <span class="muted">Payment</span> {money(view.payment)}
          </>
        )}{' '}
        <span class="muted">{paidOff ? 'Paid off' : 'Payoff'}</span> {payoffText}
        {terms}
      </section>
    );
  }

  const totals = recordedTotals(view.actual);
  const totalTitle =
    totals.other !== 0
      ? `Principal and interest; ${money(totals.other)} of taxes, insurance and other lines came with the payments`
      : 'Principal and interest';
  return (
    <section class="loan-panel" aria-label="Loan">
      <div class="loan-figures">
        {foldButton}
        <Figure label={paidOff ? 'Owed' : 'Owed now'} value={money(owed)} />
        <Figure label="Rate" value={view.rate_e6 === null ? '—' : rateText(view.rate_e6)} />
        <Figure
          label="Payment"
          value={view.payment === null ? '—' : money(view.payment)}
          title="Principal and interest; escrow lines come on top"
        />
        {view.next && (
          <Figure
            label={`Next · ${shortDate(view.next.date)}`}
            value={`${money(view.next.principal)} + ${money(view.next.interest)}`}
            title="Principal + interest"
          />
        )}
        <Figure
          label={paidOff ? 'Paid off' : 'Payoff'}
          value={payoffText}
          title={paidOff ? 'The last entry in this account' : payoffDate ? "At today's payment" : 'The payment does not cover the interest'}
          tone={!paidOff && !payoffDate ? 'negative' : undefined}
        />
        {!paidOff && view.projection && <Figure label="Interest to go" value={money(view.projection.total_interest)} />}
        {(totals.principal !== 0 || totals.interest !== 0) && (
          <>
            <span class="loan-sep" />
            <Figure label="Principal paid" value={money(totals.principal)} title="Recorded payments toward the balance" />
            <Figure label="Interest paid" value={money(totals.interest)} title="Recorded interest" />
            <Figure label="Total paid" value={money(totals.principal + totals.interest)} title={totalTitle} />
          </>
        )}
        <span class="loan-buttons">
          <button type="button" class={tab === 'plan' ? 'small toggle on' : 'small toggle'} onClick={() => pick('plan')}>
            Plan
          </button>
          <button type="button" class={tab === 'whatif' ? 'small toggle on' : 'small toggle'} onClick={() => pick('whatif')}>
            What if
          </button>
          <button type="button" class="small" onClick={() => setDialog(true)}>
            Terms…
          </button>
        </span>
      </div>
      {tab === 'plan' && <PlanCard view={view} digits={digits} today={todayIso()} />}
      {tab === 'whatif' && <WhatIfCard account={account} view={view} />}
      {terms}
    </section>
  );
}
