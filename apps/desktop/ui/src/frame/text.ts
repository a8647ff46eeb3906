/** Small pure helpers for the texts the frame shows. */

/** "s" unless `n` is 1. */
export function plural(n: number): string {
  return n === 1 ? '' : 's';
}

/** The part of a path after its last "/" or "\". */
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

/** The text after the last "." of a path, lower-cased; "" when there is none. */
export function extensionOf(path: string): string {
  const name = fileName(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/**
 * "YYYY-MM-DD" as month/day/two-digit year without leading zeros (2024-03-05 is 3/5/24); a text
 * that does not split into three numbers comes back unchanged.
 */
export function shortDate(text: string): string {
  const parts = text.split('-');
  if (parts.length !== 3 || !parts.every((p) => /^\d+$/.test(p))) return text;
  const [y, m, d] = parts.map((p) => Number(p));
  return `${m}/${d}/${String(y % 100).padStart(2, '0')}`;
}

/** A ledger path with a leading home folder written "~" (/Users/name or C:\Users\name). */
export function homeTilde(path: string): string {
  const unix = path.match(/^\/Users\/[^/]+/);
  if (unix) return `~${path.slice(unix[0].length)}`;
  const windows = path.match(/^[A-Za-z]:\\Users\\[^\\]+/);
  if (windows) return `~${path.slice(windows[0].length)}`;
  return path;
}

/** The proposed file of "New ledger…": "new.db" beside the open ledger, or alone. */
export function newLedgerDefault(ledgerPath: string | null): string {
  if (!ledgerPath) return 'new.db';
  const cut = Math.max(ledgerPath.lastIndexOf('/'), ledgerPath.lastIndexOf('\\'));
  const separator = ledgerPath.includes('\\') ? '\\' : '/';
  return `${ledgerPath.slice(0, Math.max(cut, 0))}${separator}new.db`;
}

/** A path cut in the middle with "…" when longer than `max` characters. */
export function shortenPath(path: string, max = 60): string {
  if (path.length <= max) return path;
  const keep = max - 1;
  const head = Math.ceil(keep / 2);
  return `${path.slice(0, head)}…${path.slice(path.length - (keep - head))}`;
}

/** A whole number with the user's digit grouping. */
export function grouped(n: number): string {
  return new Intl.NumberFormat().format(n);
}

/**
 * An amount in minor units as text: digit grouping, `minorUnits` decimals (none when `cents` is
 * false), a true minus sign for negatives so that they read without colour.
 */
export function formatAmount(minor: number, minorUnits: number, cents = true, symbol = ''): string {
  const value = minor / 10 ** minorUnits;
  const digits = cents ? minorUnits : 0;
  const text = new Intl.NumberFormat(undefined, {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(Math.abs(value));
  const shownZero = Number(Math.abs(value).toFixed(digits)) === 0;
  return `${value < 0 && !shownZero ? '\u2212' : ''}${symbol}${text}`;
}

/** The first letter in upper case. */
export function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** A month "YYYY-MM" (or a date) as the full month name and year: "March 2024". */
export function monthName(text: string): string {
  const m = text.match(/^(\d{4})-(\d{2})/);
  if (!m) return text;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, 1);
  return date.toLocaleString('en-US', { month: 'long', year: 'numeric' });
}

/** The notice after entering or skipping a due schedule; `skippedStillRuns` is skip_schedule's answer. */
export function scheduleNotice(
  schedule: { name: string; next_date?: string } | undefined,
  action: 'enter' | 'skip',
  skippedStillRuns = true,
): string {
  const when = schedule?.next_date ? shortDate(schedule.next_date) : '';
  if (action === 'enter') return schedule ? `Entered ${schedule.name} for ${when} (Ctrl+Z to take it back)` : 'Entered';
  if (!schedule) return 'Skipped';
  return skippedStillRuns ? `Skipped ${schedule.name} for ${when}` : `${schedule.name} finished`;
}

/**
 * The text the error screen shows for a failure: name, message and stack. The page's address
 * carries the access token of page mode, and a stack names that address; the token is cut out,
 * since the text is meant to be copied into a message.
 */
export function errorReport(error: { name: string; message: string; stack?: string }): string {
  const text = `${error.name}: ${error.message}\n${error.stack ?? ''}`;
  return text.replace(/([?&]token=)[0-9a-z]*/gi, '$1…');
}
