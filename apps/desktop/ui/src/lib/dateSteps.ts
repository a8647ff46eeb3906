/**
 * The date field's steps and its calendar's month, on "YYYY-MM-DD" dates: a day, a month or a
 * year on, and the weeks of a month. A step of months keeps the day, or the month's last day when
 * the month is shorter (January 31 and one month give February 28 or 29).
 */

const pad = (n: number) => String(n).padStart(2, '0');

function iso(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${pad(month)}-${pad(day)}`;
}

function daysIn(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** `date` moved by `days` days, then by `months` months (the day held within the month). */
export function stepDate(date: string, days: number, months: number): string {
  const [y, m, d] = date.split('-').map(Number);
  const moved = new Date(Date.UTC(y, m - 1, d + days));
  const index = moved.getUTCFullYear() * 12 + moved.getUTCMonth() + months;
  const year = Math.floor(index / 12);
  const month = index - year * 12 + 1;
  return iso(year, month, Math.min(moved.getUTCDate(), daysIn(year, month)));
}

/** The weeks of a month, Sunday first: each day's "YYYY-MM-DD", null before the 1st and after the last. */
export function monthWeeks(year: number, month: number): (string | null)[][] {
  const first = new Date(Date.UTC(year, month - 1, 1)).getUTCDay();
  const cells: (string | null)[] = Array.from({ length: first }, () => null);
  for (let d = 1; d <= daysIn(year, month); d++) cells.push(iso(year, month, d));
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (string | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}
