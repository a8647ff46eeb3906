/** Number and date forms the screens share. */

const grouping = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });

/** A count with the user's locale grouping ("1,234"). */
export function groupNumber(n: number): string {
  return grouping.format(n);
}

/** "YYYY-MM-DD" as month/day/two-digit year without leading zeros ("3/7/25"); other text unchanged. */
export function shortDate(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return iso;
  return `${Number(m[2])}/${Number(m[3])}/${m[1].slice(2)}`;
}

/** `one` when n is 1, else `many`. */
export function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}
