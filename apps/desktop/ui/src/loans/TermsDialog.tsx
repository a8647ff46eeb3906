/**
 * The terms dialog: amount, first payment, term, rate, fixed payment, interest category and rate
 * changes, checked on the page before `save_loan`; "Remove terms" calls `delete_loan`.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { ComboBox, DateField } from '../lib/fields';
import { readAmount, shortDate } from '../bills/format';
import { plainAmount, todayIso } from '../register/logic';
import type { LoanAccount } from './LoanPanel';
import { readPercent, readTermsForm, workedPayment, type CategoryRef, type ChangeTexts, type LoanView, type TermsForm } from './logic';

interface Props {
  account: LoanAccount;
  view: LoanView;
  categories: ReadonlyArray<CategoryRef>;
  close: () => void;
  /** Saved or removed: the panel loads again. */
  done: () => void;
}

export function TermsDialog({ account, view, categories, close, done }: Props) {
  const digits = account.minor_units;
  const [form, setForm] = useState<TermsForm>(() => startingForm(view, categories, digits));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const first = useRef<HTMLInputElement>(null);
  const today = todayIso();
  useEffect(() => first.current?.focus(), []);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !busy) close();
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [busy]);

  const set = (patch: Partial<TermsForm>) => setForm((f) => ({ ...f, ...patch }));
  const setChange = (i: number, patch: Partial<ChangeTexts>) =>
    setForm((f) => ({ ...f, changes: f.changes.map((c, j) => (j === i ? { ...c, ...patch } : c)) }));

  const amount = readAmount(form.amount, digits);
  const rate = readPercent(form.rate);
  const months = (Number(form.years) || 0) * 12 + (Number(form.months) || 0);
  const hint = amount !== null && rate !== null && months > 0 ? plainAmount(workedPayment(amount, months, rate), digits) : 'worked out';

  const save = async () => {
    const read = readTermsForm(form, account.id, categories, digits, today);
    if ('error' in read) {
      setError(read.error);
      return;
    }
    setBusy(true);
    try {
      await invoke('save_loan', { terms: read.terms as unknown as Record<string, never> });
      done();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  const remove = async () => {
    setBusy(true);
    try {
      await invoke('delete_loan', { accountId: account.id });
      done();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  return (
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => {
        if (!busy && box.current && !box.current.contains(e.target as Node)) close();
      }}
    >
      <div class="dialog loan-terms" role="dialog" aria-label="Loan terms" ref={box}>
        <h2>{`Loan terms · ${account.name}`}</h2>
        <div class="loan-grid">
          <label>
            Amount borrowed
            <input ref={first} type="text" value={form.amount} onInput={(e) => set({ amount: e.currentTarget.value })} />
          </label>
          <label>
            First payment
            <DateField value={form.first} onInput={(t) => set({ first: t })} placeholder="date" today={today} label="First payment" />
          </label>
          <label>
            Term
            <span class="loan-term">
              <input type="text" aria-label="Years" value={form.years} onInput={(e) => set({ years: e.currentTarget.value })} /> years{' '}
              <input type="text" aria-label="Months" value={form.months} onInput={(e) => set({ months: e.currentTarget.value })} /> months
            </span>
          </label>
          <label>
            Rate (annual %)
            <input type="text" placeholder="e.g. 3.875" value={form.rate} onInput={(e) => set({ rate: e.currentTarget.value })} />
          </label>
          <label>
            Principal and interest
            <input
              type="text"
              title="Leave blank to work it out from the terms"
              placeholder={hint}
              value={form.payment}
              onInput={(e) => set({ payment: e.currentTarget.value })}
            />
          </label>
          <label>
            Interest goes to
            <ComboBox
              value={form.category}
              onInput={(t) => set({ category: t })}
              options={categories.map((c) => c.path)}
              placeholder="Category"
              label="Interest goes to"
            />
          </label>
        </div>
        <p class="muted">
          A scheduled payment that pays this account and the interest category splits itself each month: principal and interest from the
          balance and rate, escrow lines as set.
        </p>
        <h3>Rate changes</h3>
        {form.changes.map((c, i) => (
          <div class="loan-change" key={i}>
            <DateField value={c.date} onInput={(t) => setChange(i, { date: t })} placeholder="from" today={today} />
            <input type="text" placeholder="%" value={c.rate} onInput={(e) => setChange(i, { rate: e.currentTarget.value })} />
            <input
              type="text"
              placeholder="payment"
              title="Blank: worked out again"
              value={c.payment}
              onInput={(e) => setChange(i, { payment: e.currentTarget.value })}
            />
            <input
              type="text"
              placeholder="new term (years)"
              title="Blank: same payoff date"
              value={c.years}
              onInput={(e) => setChange(i, { years: e.currentTarget.value })}
            />
            <button type="button" class="link" title="Remove" onClick={() => set({ changes: form.changes.filter((_, j) => j !== i) })}>
              ×
            </button>
          </div>
        ))}
        <button type="button" class="link" onClick={() => set({ changes: [...form.changes, { date: '', rate: '', payment: '', years: '' }] })}>
          + add a rate change
        </button>
        {error && <p class="error-line">{error}</p>}
        <div class="dialog-buttons">
          {view.terms && (
            <button type="button" class="danger" title="Forget the terms; the register stays as it is" disabled={busy} onClick={remove}>
              Remove terms
            </button>
          )}
          <span class="spacer" />
          <button type="button" disabled={busy} onClick={close}>
            Cancel
          </button>
          <button type="button" class="primary" disabled={busy} onClick={save}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}

/** The dialog's texts from the stored terms, or those of a new loan. */
function startingForm(view: LoanView, categories: ReadonlyArray<CategoryRef>, digits: number): TermsForm {
  const pathOf = (id: string | null) => categories.find((c) => c.id === id)?.path ?? '';
  const t = view.terms;
  if (!t) {
    return {
      amount: view.balance > 0 ? plainAmount(view.balance, digits) : '',
      first: '',
      years: '30',
      months: '0',
      rate: '',
      payment: '',
      category: pathOf(view.suggested_interest_category_id),
      changes: [],
    };
  }
  return {
    amount: plainAmount(t.original_amount, digits),
    first: shortDate(t.first_payment_date),
    years: String(Math.floor(t.term_months / 12)),
    months: String(t.term_months % 12),
    rate: String(t.rate_e6 / 1e6),
    payment: t.payment === null ? '' : plainAmount(t.payment, digits),
    category: pathOf(t.interest_category_id) || pathOf(view.suggested_interest_category_id),
    changes: t.rate_changes.map((c) => ({
      date: shortDate(c.date),
      rate: String(c.rate_e6 / 1e6),
      payment: c.payment === null ? '' : plainAmount(c.payment, digits),
      years: c.term_months === null ? '' : String(c.term_months / 12),
    })),
  };
}
