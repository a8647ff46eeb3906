/**
 * Dates and amounts as the Bills screens show and read them: the short date form, the typed-date
 * reader, the typed-amount reader and the money text. Pure functions (today is passed in).
 */

/** Today's local calendar date as "YYYY-MM-DD". */
export function todayLocal(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** "2026-09-15" shows as "9/15/26"; anything else shows unchanged. */
export function shortDate(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return text;
  return `${Number(m[2])}/${Number(m[3])}/${m[1].slice(2)}`;
}

/**
 * A typed date as "YYYY-MM-DD", or null: "YYYY-MM-DD"; month/day with an optional year of 2 or 4
 * digits, separated by "/", "." or "-"; or 4, 6 or 8 digits (mmdd, mmddyy, mmddyyyy). A 2-digit
 * year of 70 or more is 19xx, below 70 is 20xx; no year is `today`'s year.
 */
export function readDate(text: string, today: string): string | null {
  const t = text.trim();
  let y: number;
  let m: number;
  let d: number;
  let match: RegExpExecArray | null;
  if ((match = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t))) {
    [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  } else if ((match = /^(\d{1,2})[/.-](\d{1,2})(?:[/.-](\d{2}|\d{4}))?$/.exec(t))) {
    [m, d] = [Number(match[1]), Number(match[2])];
    y = yearOf(match[3], today);
  } else if ((match = /^(\d{2})(\d{2})(\d{2}|\d{4})?$/.exec(t))) {
    [m, d] = [Number(match[1]), Number(match[2])];
    y = yearOf(match[3], today);
  } else {
    return null;
  }
  if (m < 1 || m > 12 || d < 1 || d > 31) return null;
  const probe = new Date(Date.UTC(y, m - 1, d));
  if (probe.getUTCFullYear() !== y || probe.getUTCMonth() !== m - 1 || probe.getUTCDate() !== d) return null;
  return `${String(y).padStart(4, '0')}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

function yearOf(text: string | undefined, today: string): number {
  if (text === undefined) return Number(today.slice(0, 4));
  if (text.length === 4) return Number(text);
  const two = Number(text);
  return two >= 70 ? 1900 + two : 2000 + two;
}

/**
 * A typed amount in minor units for `digits` minor digits, or null: an optional sign or
 * parentheses; currency signs, grouping commas, blanks and apostrophes ignored; no more decimals
 * than `digits` unless the extra ones are zeros. Failing that, a small arithmetic expression with
 * + - * / (x for *) and parentheses.
 */
export function readAmount(text: string, digits: number): number | null {
  let t = text.trim();
  if (t === '') return null;
  let negative = false;
  if (/^\(.*\)$/.test(t)) {
    negative = true;
    t = t.slice(1, -1).trim();
  }
  const cleaned = t.replace(/[\s',$€£¥]/g, '');
  const m = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(cleaned);
  if (m && (m[2] !== '' || (m[3] ?? '') !== '')) {
    const frac = (m[3] ?? '').replace(/0+$/, '');
    if (frac.length > digits) return null;
    const units = Number(m[2] || '0') * 10 ** digits + Number(frac.padEnd(digits, '0') || '0');
    if (!Number.isSafeInteger(units)) return null;
    const signed = m[1] === '-' !== negative ? -units : units;
    return signed === 0 ? 0 : signed;
  }
  const value = evaluate(t.replace(/[x×]/g, '*').replace(/[\s',$€£¥]/g, ''));
  if (value === null) return null;
  const units = Math.round((negative ? -value : value) * 10 ** digits);
  return Number.isSafeInteger(units) ? units : null;
}

/** A tiny expression reader: numbers, + - * /, parentheses. Null for anything else. */
function evaluate(text: string): number | null {
  let pos = 0;
  const peek = () => text[pos];
  function expr(): number | null {
    let left = term();
    while (left !== null && (peek() === '+' || peek() === '-')) {
      const op = text[pos++];
      const right = term();
      if (right === null) return null;
      left = op === '+' ? left + right : left - right;
    }
    return left;
  }
  function term(): number | null {
    let left = factor();
    while (left !== null && (peek() === '*' || peek() === '/')) {
      const op = text[pos++];
      const right = factor();
      if (right === null || (op === '/' && right === 0)) return null;
      left = op === '*' ? left * right : left / right;
    }
    return left;
  }
  function factor(): number | null {
    if (peek() === '-') {
      pos++;
      const v = factor();
      return v === null ? null : -v;
    }
    if (peek() === '(') {
      pos++;
      const v = expr();
      if (peek() !== ')') return null;
      pos++;
      return v;
    }
    const m = /^\d+(?:\.\d*)?|^\.\d+/.exec(text.slice(pos));
    if (!m) return null;
    pos += m[0].length;
    return Number(m[0]);
  }
  const v = expr();
  return v !== null && pos === text.length && Number.isFinite(v) ? v : null;
}

/** The text of `amount` minor units with `digits` minor digits, grouped by the user's locale. */
export function formatMoney(amount: number, digits: number, whole = false): string {
  const value = amount / 10 ** digits;
  const shown = whole ? 0 : digits;
  return value.toLocaleString(undefined, { minimumFractionDigits: shown, maximumFractionDigits: shown });
}
