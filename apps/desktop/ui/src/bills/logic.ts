/**
 * What the Bills screens work out from schedules: frequency labels, due tags and counts, the
 * monthly net, and the texts of the category and ends columns. Pure functions.
 */
import type { ScheduleView } from './schedules';

/** The frequency words in the order of the editor's list, with their labels and monthly factors. */
export const FREQUENCIES: ReadonlyArray<{ word: string; label: string; monthly: number }> = [
  { word: 'once', label: 'Once', monthly: 0 },
  { word: 'weekly', label: 'Weekly', monthly: 52 / 12 },
  { word: 'biweekly', label: 'Every 2 weeks', monthly: 26 / 12 },
  { word: 'fourweekly', label: 'Every 4 weeks', monthly: 13 / 12 },
  { word: 'monthly', label: 'Monthly', monthly: 1 },
  { word: 'bimonthly', label: 'Every 2 months', monthly: 0.5 },
  { word: 'quarterly', label: 'Quarterly', monthly: 1 / 3 },
  { word: 'halfyearly', label: 'Twice a year', monthly: 1 / 6 },
  { word: 'yearly', label: 'Yearly', monthly: 1 / 12 },
];

/** The label of a frequency word; an unknown word shows as itself. */
export function frequencyLabel(word: string): string {
  return FREQUENCIES.find((f) => f.word === word)?.label ?? word;
}

/** Days from `today` to `date` (both "YYYY-MM-DD"), negative when `date` is earlier. */
export function daysUntil(date: string, today: string): number {
  return Math.round((Date.parse(`${date}T00:00:00Z`) - Date.parse(`${today}T00:00:00Z`)) / 86400000);
}

export type DueTone = 'overdue' | 'due' | 'later';

/** The tag beside a schedule's next date, and its tone. */
export function dueTag(s: Pick<ScheduleView, 'next_date' | 'lead_days'>, today: string): { text: string; tone: DueTone } {
  const d = daysUntil(s.next_date, today);
  if (d < 0) return { text: d === -1 ? '1 day overdue' : `${-d} days overdue`, tone: 'overdue' };
  if (d === 0) return { text: 'today', tone: 'due' };
  if (d <= s.lead_days) return { text: d === 1 ? 'tomorrow' : `in ${d} days`, tone: 'due' };
  return { text: `in ${d} days`, tone: 'later' };
}

/** Whether a schedule counts as due: an automatic one only once its day has passed. */
export function isDue(s: Pick<ScheduleView, 'next_date' | 'lead_days' | 'auto_enter'>, today: string): boolean {
  const d = daysUntil(s.next_date, today);
  return s.auto_enter ? d < 0 : d <= s.lead_days;
}

/** About how much the schedules move in a month, in minor units (halves upward). */
export function monthlyNet(list: ReadonlyArray<Pick<ScheduleView, 'amount' | 'frequency'>>): number {
  let sum = 0;
  for (const s of list) sum += s.amount * (FREQUENCIES.find((f) => f.word === s.frequency)?.monthly ?? 0);
  return Math.floor(sum + 0.5);
}

/** "Split (n)", a category's path, an account's name in brackets, or nothing without legs. */
export function categoryText(s: Pick<ScheduleView, 'legs'>): string {
  if (s.legs.length > 1) return `Split (${s.legs.length})`;
  const leg = s.legs[0];
  if (!leg) return '';
  return leg.account_kind === 'income' || leg.account_kind === 'expense' ? leg.account_name : `[${leg.account_name}]`;
}

/** "{n} more", "until {date}" or nothing. */
export function endsText(s: Pick<ScheduleView, 'frequency' | 'remaining' | 'end_date'>, shortDate: (d: string) => string): string {
  if (s.frequency === 'once') return '';
  if (s.remaining !== null) return `${s.remaining} more`;
  if (s.end_date !== null) return `until ${shortDate(s.end_date)}`;
  return '';
}
