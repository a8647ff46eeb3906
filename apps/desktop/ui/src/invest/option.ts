/**
 * An option contract read from a symbol or a description, by the same rules as the core's reader,
 * so that the editor takes as an option exactly what the ledger will: "AAPL JAN 17 '25 $150 CALL",
 * "AAPL 01/17/2025 150 C" (or 17JAN25 for the date), or the compact "AAPL250117C00150000" (spaces
 * between its parts allowed). Leading "-" are dropped; letter case does not matter.
 */

/** What the reader finds in a text. */
export interface OptionContract {
  underlying: string; // 1 to 6 letters, digits or ".", beginning with a letter
  put: boolean; // false for a call
  strike: number; // above 0, at most 1,000,000
  expiry: string; // "YYYY-MM-DD"
}

/** The option a text names, or null when it reads as none. */
export function readOptionContract(text: string): OptionContract | null {
  const t = text.trim().replace(/^-+/, '').replace(/[a-z]/g, (c) => c.toUpperCase());
  const words = t.split(/[ \t\n\r\f\v]+/).filter((w) => w !== '');
  let parts: OptionParts | null = null;
  if (words.length === 6) parts = sixWords(words);
  if (words.length === 4) parts = fourWords(words);
  if (!parts) parts = compact(words.join(''));
  if (!parts) return null;
  return makeContract(parts);
}

// ---------------------------------------------------------------- the reader's parts

interface OptionParts {
  underlying: string;
  put: boolean;
  strike: number;
  expiry: [number, number, number] | null; // year, month, day
}

const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
const FULL_MONTHS = [
  'JANUARY', 'FEBRUARY', 'MARCH', 'APRIL', 'MAY', 'JUNE', 'JULY', 'AUGUST', 'SEPTEMBER', 'OCTOBER', 'NOVEMBER', 'DECEMBER',
];

function makeContract(p: OptionParts): OptionContract | null {
  if (!/^[A-Z][A-Z0-9.]{0,5}$/.test(p.underlying)) return null;
  if (!(p.strike > 0) || p.strike > 1000000 || Math.round(p.strike * 1e6) <= 0 || !p.expiry) return null;
  const [y, m, d] = p.expiry;
  const pad = (n: number, w: number) => String(n).padStart(w, '0');
  return { underlying: p.underlying, put: p.put, strike: p.strike, expiry: `${pad(y, 4)}-${pad(m, 2)}-${pad(d, 2)}` };
}

/** A run of 1 to 4 digits. */
function smallNumber(text: string): number | null {
  return /^\d{1,4}$/.test(text) ? Number(text) : null;
}

/** Digits with at most one ".", at least one digit. */
function decimalNumber(text: string): number | null {
  return /^(\d+\.?\d*|\.\d+)$/.test(text) ? Number(text) : null;
}

function sideWord(word: string): boolean | null {
  if (word === 'CALL' || word === 'C') return false;
  if (word === 'PUT' || word === 'P') return true;
  return null;
}

function monthOfName(name: string): number | null {
  const i = MONTHS.indexOf(name);
  if (i >= 0) return i + 1;
  const f = FULL_MONTHS.indexOf(name);
  return f >= 0 ? f + 1 : null;
}

function makeDate(year: number, month: number, day: number): [number, number, number] | null {
  if (month < 1 || month > 12 || day < 1) return null;
  const days = new Date(Date.UTC(2000, month, 0)).getUTCDate(); // month length in a leap year
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  if (day > days || (month === 2 && day === 29 && !leap)) return null;
  return [year, month, day];
}

/** A two-digit year as the date reader takes it: 69-99 are the 1900s, 00-68 the 2000s. */
function centuryYear(yy: number): number {
  return yy >= 69 ? 1900 + yy : 2000 + yy;
}

// AAPL JAN 17 '25 $150 CALL
function sixWords(w: string[]): OptionParts | null {
  const put = sideWord(w[5]);
  const strike = decimalNumber(w[4].replace(/^\$+/, ''));
  if (put === null || strike === null) return null;
  let year = w[3].replace(/^'+/, '');
  if (year.length === 2) year = `20${year}`;
  const month = monthOfName(w[1]);
  if (month === null || w[2].length > 2) return null;
  const day = smallNumber(w[2]);
  const y = smallNumber(year);
  if (day === null || y === null) return null;
  const expiry = makeDate(y, month, day);
  return expiry ? { underlying: w[0], put, strike, expiry } : null;
}

// AAPL 01/17/2025 150 C, or AAPL 17JAN25 150 C
function fourWords(w: string[]): OptionParts | null {
  const put = sideWord(w[3]);
  const strike = decimalNumber(w[2]);
  if (put === null || strike === null) return null;
  const expiry = monthDayYear(w[1]) ?? dayMonthYear(w[1]);
  return expiry ? { underlying: w[0], put, strike, expiry } : null;
}

function monthDayYear(text: string): [number, number, number] | null {
  const parts = text.split('/');
  if (parts.length < 3) return null;
  const [m, d] = parts;
  const y = parts.slice(2).join('/');
  if (m.length > 2 || d.length > 2) return null;
  const mm = smallNumber(m);
  const dd = smallNumber(d);
  const yy = smallNumber(y);
  if (mm === null || dd === null || yy === null) return null;
  return makeDate(yy, mm, dd);
}

function dayMonthYear(text: string): [number, number, number] | null {
  const m = /^(\d{1,2})(.{3})(.{2})$/.exec(text);
  if (!m) return null;
  const month = monthOfName(m[2]);
  const yy = smallNumber(m[3]);
  if (month === null || yy === null) return null;
  return makeDate(centuryYear(yy), month, Number(m[1]));
}

// AAPL250117C00150000 (or SPY250117P450.5)
function compact(text: string): OptionParts | null {
  const first = text.search(/\d/);
  if (first < 0 || text.length - first < 8) return null;
  const date = text.slice(first, first + 6);
  if (!/^\d{6}$/.test(date)) return null;
  const expiry = makeDate(centuryYear(Number(date.slice(0, 2))), Number(date.slice(2, 4)), Number(date.slice(4, 6)));
  if (!expiry) return null;
  const side = text[first + 6];
  if (side !== 'C' && side !== 'P') return null;
  const rest = text.slice(first + 7);
  if (!/^[\d.]*$/.test(rest)) return null;
  const strike = rest.length === 8 && !rest.includes('.') ? Number(rest) / 1000 : decimalNumber(rest);
  if (strike === null) return null;
  return { underlying: text.slice(0, first), put: side === 'P', strike, expiry };
}
