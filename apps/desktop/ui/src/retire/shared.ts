/** What the retirement screen's parts share: the money forms and the stream additions. */
import { formatAmount } from '../frame/text';
import type { RetireData } from './useRetireData';
import type { RetirementPlan, Stream } from './types';

/** The home currency's money forms. */
export interface Money {
  /** As the "Cents" switch says. */
  (minor: number): string;
  /** Whole units. */
  whole: (minor: number) => string;
  /** Always with the currency's decimals. */
  exact: (minor: number) => string;
  digits: number;
}

export function moneyOf(digits: number, cents: boolean): Money {
  const m = ((minor: number) => formatAmount(minor, digits, cents)) as Money;
  m.whole = (minor) => formatAmount(minor, digits, false);
  m.exact = (minor) => formatAmount(minor, digits, true);
  m.digits = digits;
  return m;
}

/** A new stream as the add links send it. */
function newStream(fields: Pick<Stream, 'name' | 'start_age' | 'end_age' | 'pension' | 'work'> & { lump?: boolean }): Stream {
  return { id: '', monthly: 0, cola_bps: 0, currency: null, monthly_home: null, lifetime_value: null, lump: false, ...fields };
}

/** The retirement-age field as a number above 0, or `fallback`. */
function retireAgeOr(text: string, fallback: number): number {
  const n = Number(text);
  return Number.isFinite(n) && n > 0 && text.trim() !== '' ? n : fallback;
}

/** "Add salary": pay from today's age (or 40) to the retirement age (or 65). */
export function addSalary(data: RetireData, plan: RetirementPlan, retireText: string) {
  const start = plan.age_today !== null ? Math.floor(plan.age_today) : 40;
  return data.write('save_stream', { stream: newStream({ name: 'Salary', start_age: start, end_age: retireAgeOr(retireText, 65), pension: false, work: true }) });
}

/** "Add": other income from the retirement age (or 67) for life. */
export function addOther(data: RetireData, retireText: string) {
  return data.write('save_stream', { stream: newStream({ name: 'Other income', start_age: retireAgeOr(retireText, 67), end_age: null, pension: false, work: false }) });
}

/** "Add lump sum": at the later of next year's age and the retirement age. */
export function addLump(data: RetireData, plan: RetirementPlan, retireText: string) {
  const soon = Math.ceil(plan.age_today ?? 60) + 1;
  const start = Math.max(soon, retireAgeOr(retireText, 65));
  return data.write('save_stream', { stream: newStream({ name: 'Inheritance', start_age: start, end_age: null, pension: false, work: false, lump: true }) });
}
