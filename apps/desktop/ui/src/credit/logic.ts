/**
 * The credit section's pure logic: series of readings (one per source and bureau), labels, the
 * summary line, the add form's choices and checks, and the chart's ranges and month labels.
 */
import { readDate, shortDate } from '../bills/format';

/** One reading as the commands send it. */
export interface Reading {
  id: string;
  as_of: string;
  source: string;
  bureau: string;
  model: string;
  score: number;
  note: string | null;
}

export const PALETTE = ['#2a78d6', '#eb6834', '#1baf7a', '#eda100', '#e87ba4', '#008300', '#4a3aa7', '#e34948'];

export const PRESETS: ReadonlyArray<{ source: string; bureau: string; model: string }> = [
  { source: 'Bank of America', bureau: 'transunion', model: 'FICO 8' },
  { source: 'Chase Credit Journey', bureau: 'transunion', model: 'VantageScore 3.0' },
  { source: 'Citi', bureau: 'equifax', model: 'FICO Bankcard 8' },
  { source: 'American Express MyCredit Guide', bureau: 'transunion', model: 'VantageScore 3.0' },
  { source: 'US Bank', bureau: 'transunion', model: 'VantageScore 3.0' },
  { source: 'Discover Scorecard', bureau: 'transunion', model: 'FICO 8' },
  { source: 'Capital One CreditWise', bureau: 'transunion', model: 'VantageScore 3.0' },
  { source: 'Credit Karma', bureau: 'transunion', model: 'VantageScore 3.0' },
  { source: 'Experian', bureau: 'experian', model: 'FICO 8' },
  { source: 'Equifax', bureau: 'equifax', model: 'VantageScore 3.0' },
  { source: 'TransUnion', bureau: 'transunion', model: 'VantageScore 3.0' },
  { source: 'myFICO', bureau: 'experian', model: 'FICO 8' },
];

export const MODELS = ['FICO 8', 'FICO 9', 'FICO 10', 'FICO Bankcard 8', 'VantageScore 3.0', 'VantageScore 4.0', ''];

export function seriesKey(r: Pick<Reading, 'source' | 'bureau'>): string {
  return `${r.source}|${r.bureau}`;
}

/** The first reading of each series in list order (newest first), in that order. */
export function latestPerSeries(readings: ReadonlyArray<Reading>): Reading[] {
  const seen = new Set<string>();
  const out: Reading[] = [];
  for (const r of readings) {
    const key = seriesKey(r);
    if (!seen.has(key)) {
      seen.add(key);
      out.push(r);
    }
  }
  return out;
}

export function bureauLabel(code: string): string {
  return { experian: 'Experian', equifax: 'Equifax', transunion: 'TransUnion', '': 'bureau not stated' }[code] ?? code;
}

export function seriesLabel(r: Pick<Reading, 'source' | 'bureau'>): string {
  return r.bureau === '' ? r.source : `${r.source} · ${bureauLabel(r.bureau)}`;
}

/** The muted summary of the title row: the first three series. */
export function summaryText(readings: ReadonlyArray<Reading>): string {
  return latestPerSeries(readings)
    .slice(0, 3)
    .map((r) => `${r.score} ${bureauLabel(r.bureau)} (${r.source.split(' ').filter((w) => w !== '').slice(0, 2).join(' ')}, ${shortDate(r.as_of)})`)
    .join(' · ');
}

/** The "Read on" choices: stored sources in list order, then the presets not among them. */
export function sourceChoices(readings: ReadonlyArray<Reading>): string[] {
  const stored = [...new Set(readings.map((r) => r.source))];
  return [...stored, ...PRESETS.map((p) => p.source).filter((s) => !stored.includes(s))];
}

/** Bureau and model a picked source fills in: its newest stored reading's, else its preset's. */
export function fillFor(source: string, readings: ReadonlyArray<Reading>): { bureau: string; model: string } | null {
  const stored = readings.find((r) => r.source === source);
  if (stored) return { bureau: stored.bureau, model: stored.model };
  const preset = PRESETS.find((p) => p.source === source);
  return preset ? { bureau: preset.bureau, model: preset.model } : null;
}

/** The model choices, with a stored model outside them added. */
export function modelChoices(model: string): string[] {
  return MODELS.includes(model) ? MODELS : [...MODELS, model];
}

/** The score a form's text gives, or null: a finite number from 300 to 900, rounded. */
export function formScore(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text.trim());
  if (!Number.isFinite(n) || n < 300 || n > 900) return null;
  return Math.round(n);
}

export interface FormState {
  date: string;
  source: string;
  bureau: string;
  model: string;
  score: string;
  note: string;
}

/** The reading the form would add, or null while Add is disabled. */
export function formReading(f: FormState, today: string) {
  const asOf = readDate(f.date, today);
  const score = formScore(f.score);
  const source = f.source.trim();
  if (asOf === null || score === null || source === '') return null;
  const note = f.note.trim();
  return { id: null, as_of: asOf, source, bureau: f.bureau, model: f.model, score, note: note === '' ? null : note };
}

// ---- the chart ----

export const CHART = { width: 560, height: 200, left: 40, right: 12, top: 12, bottom: 26 };

/** The vertical range and the grid step. */
export function scoreRange(scores: ReadonlyArray<number>): { low: number; high: number; step: number } {
  const low = Math.max(300, Math.floor((Math.min(...scores) - 15) / 10) * 10);
  // 850 tops the common score models; a score above it (up to 900 is accepted) raises the top
  // only as far as the score itself, so that it is never drawn outside the chart.
  const highest = Math.max(...scores);
  const high = Math.max(Math.min(850, Math.ceil((highest + 15) / 10) * 10), Math.ceil(highest / 10) * 10);
  return { low, high, step: (high - low) / 2 <= 30 ? 10 : 20 };
}

/** The grid values from low to high. */
export function gridValues(range: { low: number; high: number; step: number }): number[] {
  const out: number[] = [];
  for (let v = range.low; v <= range.high; v += range.step) out.push(v);
  return out;
}

/** The month labels: [month "YYYY-MM", its text], every n-th of the distinct months. */
export function monthLabels(dates: ReadonlyArray<string>): { month: string; text: string }[] {
  const months = [...new Set(dates.map((d) => d.slice(0, 7)))].sort();
  const every = Math.max(1, Math.ceil(months.length / 8));
  const kept = months.filter((_, i) => i % every === 0);
  return kept.map((m) => ({ month: m, text: m.endsWith('-01') || kept.length <= 3 ? m : m.slice(5) }));
}

/** The day span of the horizontal axis, as "YYYY-MM-DD" dates: at least one day. */
export function daySpan(dates: ReadonlyArray<string>): { first: string; last: string } {
  const sorted = [...dates].sort();
  const first = sorted[0];
  const next = new Date(Date.UTC(+first.slice(0, 4), +first.slice(5, 7) - 1, +first.slice(8, 10) + 1)).toISOString().slice(0, 10);
  const last = sorted[sorted.length - 1] > next ? sorted[sorted.length - 1] : next;
  return { first, last };
}
