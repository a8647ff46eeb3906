/**
 * The loan panel's and the what-if card's pure logic: the records the loan commands answer, the
 * rate text and reader, the worked-out payment hint, reading the terms dialog and the what-if
 * form into the records the commands take, and the figures the cards show. No DOM, no calls.
 */
import { readAmount, readDate } from '../bills/format';

export interface RateChange {
  date: string;
  rate_e6: number;
  payment: number | null;
  term_months: number | null;
}

export interface LoanTerms {
  account_id: string;
  original_amount: number;
  first_payment_date: string;
  term_months: number;
  rate_e6: number;
  payment: number | null;
  interest_category_id: string | null;
  rate_changes: RateChange[];
}

export interface ScheduleRow {
  n: number;
  date: string;
  rate_e6: number;
  scheduled: number;
  principal: number;
  interest: number;
  extra: number;
  balance: number;
}

export interface LoanSchedule {
  rows: ScheduleRow[];
  total_interest: number;
  total_paid: number;
  payoff_date: string | null;
}

export interface ActualRow {
  date: string;
  transaction_id: string;
  principal: number;
  interest: number;
  other: number;
  balance: number;
}

export interface LoanView {
  terms: LoanTerms | null;
  balance: number;
  payment: number | null;
  rate_e6: number | null;
  next: { date: string; principal: number; interest: number } | null;
  plan: LoanSchedule | null;
  projection: LoanSchedule | null;
  actual: ActualRow[];
  suggested_interest_category_id: string | null;
}

export interface WhatIf {
  extra_monthly: number;
  extra_from: string | null;
  lump_sums: { date: string; amount: number }[];
  recast: boolean;
  payoff_on: string | null;
  rate_changes: RateChange[];
}

export interface WhatIfResult {
  base: LoanSchedule;
  scenario: LoanSchedule;
  from_today: boolean;
}

/** A category as the terms dialog offers it. */
export interface CategoryRef {
  id: string;
  path: string;
}

/** 3875000 as "3.875%", 3500000 as "3.5%", 0 as "0%". */
export function rateText(rateE6: number): string {
  return `${(rateE6 / 1e6).toFixed(3).replace(/0+$/, '').replace(/\.$/, '')}%`;
}

/** A typed percent ("3.875", "3.875%") as rate_e6, or null: a finite number from 0 to 100. */
export function readPercent(text: string): number | null {
  const t = text.replace('%', '').trim();
  if (t === '') return null;
  const n = Number(t);
  if (!Number.isFinite(n) || n < 0 || n > 100) return null;
  return Math.round(n * 1e6);
}

/** The level payment the dialog shows as a hint for a blank payment. */
export function workedPayment(amount: number, months: number, rateE6: number): number {
  if (amount <= 0) return 0;
  if (months <= 0) return amount;
  if (rateE6 <= 0) return Math.ceil(amount / months);
  const i = rateE6 / 1e6 / 100 / 12;
  return Math.round((amount * i) / (1 - Math.pow(1 + i, -months)));
}

/** The texts of one rate-change row of the terms dialog. */
export interface ChangeTexts {
  date: string;
  rate: string;
  payment: string;
  years: string;
}

/** The texts of the terms dialog. */
export interface TermsForm {
  amount: string;
  first: string;
  years: string;
  months: string;
  rate: string;
  payment: string;
  category: string;
  changes: ChangeTexts[];
}

/** A count typed in a box; anything that is not a number counts as 0. */
function countOf(text: string): number {
  const n = Number(text.trim());
  return Number.isFinite(n) ? n : 0;
}

/** Years typed for a new term: above 0 and at most 50, as months; null when not. */
function yearsToMonths(text: string): number | null {
  const n = Number(text.trim());
  if (!Number.isFinite(n) || n <= 0 || n > 50) return null;
  return Math.round(n * 12);
}

/** The terms the dialog's texts describe, or the first message of the dialog's checks. */
export function readTermsForm(
  form: TermsForm,
  accountId: string,
  categories: ReadonlyArray<CategoryRef>,
  digits: number,
  today: string,
): { terms: LoanTerms } | { error: string } {
  const amount = readAmount(form.amount, digits);
  if (amount === null || amount <= 0) return { error: 'The amount borrowed is not an amount' };
  const first = readDate(form.first, today);
  if (first === null) return { error: 'The first payment date is not a date' };
  const months = countOf(form.years) * 12 + countOf(form.months);
  if (!Number.isInteger(months) || months < 1 || months > 600) return { error: 'The term must be 1 month to 50 years' };
  const rate = readPercent(form.rate);
  if (rate === null) return { error: 'The rate is not a percentage' };
  let payment: number | null = null;
  if (form.payment.trim() !== '') {
    payment = readAmount(form.payment, digits);
    if (payment === null || payment <= 0) return { error: 'The payment is not an amount' };
  }
  let category: string | null = null;
  if (form.category.trim() !== '') {
    const found = categories.find((c) => c.path === form.category.trim());
    if (!found) return { error: `No category called ${form.category}` };
    category = found.id;
  }
  const changes: RateChange[] = [];
  for (const c of form.changes) {
    if (c.date.trim() === '' && c.rate.trim() === '') continue;
    const date = readDate(c.date, today);
    const changeRate = readPercent(c.rate);
    if (date === null || changeRate === null) return { error: 'Each rate change needs a date and a rate' };
    let changePayment: number | null = null;
    if (c.payment.trim() !== '') {
      changePayment = readAmount(c.payment, digits);
      if (changePayment === null || changePayment <= 0) return { error: "A rate change's payment is not an amount" };
    }
    let term: number | null = null;
    if (c.years.trim() !== '') {
      term = yearsToMonths(c.years);
      if (term === null) return { error: "A rate change's new term is years, up to 50" };
    }
    changes.push({ date, rate_e6: changeRate, payment: changePayment, term_months: term });
  }
  return {
    terms: {
      account_id: accountId,
      original_amount: amount,
      first_payment_date: first,
      term_months: months,
      rate_e6: rate,
      payment,
      interest_category_id: category,
      rate_changes: changes,
    },
  };
}

/** The stored what-if form of one account. */
export interface WhatIfForm {
  extra: string;
  extraFrom: string;
  payoffOn: string;
  rate: string;
  rateFrom: string;
  rateYears: string;
  lumps: { date: string; amount: string }[];
  recast: boolean;
}

export const emptyWhatIfForm: WhatIfForm = {
  extra: '',
  extraFrom: '',
  payoffOn: '',
  rate: '',
  rateFrom: '',
  rateYears: '',
  lumps: [],
  recast: false,
};

/** The adjustments the form describes, or the first message of the form's checks. */
export function readWhatIfForm(form: WhatIfForm, digits: number, today: string): { whatIf: WhatIf } | { error: string } {
  const whatIf: WhatIf = {
    extra_monthly: 0,
    extra_from: null,
    lump_sums: [],
    recast: form.recast,
    payoff_on: null,
    rate_changes: [],
  };
  if (form.extra.trim() !== '') {
    const extra = readAmount(form.extra, digits);
    if (extra === null || extra < 0) return { error: 'Extra every month is not an amount' };
    whatIf.extra_monthly = extra;
  }
  if (form.extraFrom.trim() !== '') {
    const from = readDate(form.extraFrom, today);
    if (from === null) return { error: 'The start of the extra payments is not a date' };
    whatIf.extra_from = from;
  }
  for (const lump of form.lumps) {
    if (lump.date.trim() === '' && lump.amount.trim() === '') continue;
    const date = readDate(lump.date, today);
    const amount = readAmount(lump.amount, digits);
    if (date === null || amount === null || amount <= 0) return { error: 'A one-time payment needs a date and an amount' };
    whatIf.lump_sums.push({ date, amount });
  }
  if (form.payoffOn.trim() !== '') {
    const on = readDate(form.payoffOn, today);
    if (on === null) return { error: 'Pay off on is not a date' };
    whatIf.payoff_on = on;
  }
  if (form.rate.trim() !== '' || form.rateFrom.trim() !== '') {
    const rate = readPercent(form.rate);
    const from = readDate(form.rateFrom, today);
    if (rate === null || from === null) return { error: 'A new rate needs a rate and a date' };
    let term: number | null = null;
    if (form.rateYears.trim() !== '') {
      term = yearsToMonths(form.rateYears);
      if (term === null) return { error: 'The new term is years, 1 to 50' };
    }
    whatIf.rate_changes = [{ date: from, rate_e6: rate, payment: null, term_months: term }];
  }
  return { whatIf };
}

/** How much sooner the scenario ends: "2y 3m", "-1y 0m", "same month", or "—" without both dates. */
export function soonerBy(base: string | null, scenario: string | null): string {
  if (!base || !scenario) return '—';
  const months =
    (Number(base.slice(0, 4)) - Number(scenario.slice(0, 4))) * 12 + (Number(base.slice(5, 7)) - Number(scenario.slice(5, 7)));
  if (months === 0) return 'same month';
  const abs = Math.abs(months);
  return `${months < 0 ? '-' : ''}${Math.floor(abs / 12)}y ${abs % 12}m`;
}

/** The sums of the recorded payments (rows that lower the debt). */
export function recordedTotals(actual: ReadonlyArray<ActualRow>): { principal: number; interest: number; other: number } {
  const sums = { principal: 0, interest: 0, other: 0 };
  for (const r of actual) {
    if (r.principal <= 0) continue;
    sums.principal += r.principal;
    sums.interest += r.interest;
    sums.other += r.other;
  }
  return sums;
}

/** The recorded payments by month ("YYYY-MM"): principal, interest and the month's last balance. */
export function recordedMonths(actual: ReadonlyArray<ActualRow>): Map<string, { principal: number; interest: number; balance: number }> {
  const months = new Map<string, { principal: number; interest: number; balance: number }>();
  for (const r of actual) {
    if (r.principal <= 0) continue;
    const key = r.date.slice(0, 7);
    const m = months.get(key) ?? { principal: 0, interest: 0, balance: 0 };
    m.principal += r.principal;
    m.interest += r.interest;
    m.balance = r.balance;
    months.set(key, m);
  }
  return months;
}

/** The first scenario row whose payment differs from the base row at its position and is above 0. */
export function changedPayment(base: LoanSchedule, scenario: LoanSchedule): ScheduleRow | null {
  for (let i = 0; i < scenario.rows.length; i++) {
    const row = scenario.rows[i];
    if (row.scheduled > 0 && row.scheduled !== base.rows[i]?.scheduled) return row;
  }
  return null;
}

/** The balance of the first row dated on or after `date`; 0 when there is none. */
export function balanceOn(rows: ReadonlyArray<ScheduleRow>, date: string): number {
  return rows.find((r) => r.date >= date)?.balance ?? 0;
}
