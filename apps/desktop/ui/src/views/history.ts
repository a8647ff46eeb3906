/**
 * The navigation history that the back and forward controls walk: at most 200 places and a
 * position, for the page load only. Pure functions; the frame keeps the state.
 *
 * Two entries are the same place when their place keys are equal, so changes within one place
 * (a report's settings) overwrite the entry instead of adding one.
 */
import type { ReportDefinition } from '../frame/types';

/** Where the user is. */
export interface Place {
  view: string;
  /** An account id, "*all*" or null. */
  account: string | null;
  report: ReportDefinition;
  /** The saved report's id, or null. */
  savedReport: string | null;
}

export interface History {
  entries: Place[];
  /** Index of the current entry; -1 before the first place is recorded. */
  position: number;
  /** Set by a step until the place it moved to is recorded. */
  stepping: boolean;
}

export const MAX_ENTRIES = 200;

export const emptyHistory: History = { entries: [], position: -1, stepping: false };

/** view|account (accounts view only)|saved report id or kind (reports view only). */
export function placeKey(place: Place): string {
  const account = place.view === 'accounts' ? (place.account ?? '') : '';
  const report = place.view === 'reports' ? (place.savedReport ?? place.report.kind ?? '') : '';
  return `${place.view}|${account}|${report}`;
}

/** The history after the current place changed to `place`. */
export function record(history: History, place: Place): History {
  const { entries, position } = history;
  if (position >= 0 && (history.stepping || placeKey(entries[position]) === placeKey(place))) {
    const next = entries.slice();
    next[position] = place;
    return { entries: next, position, stepping: false };
  }
  const next = [...entries.slice(0, position + 1), place];
  if (next.length > MAX_ENTRIES) next.shift();
  return { entries: next, position: next.length - 1, stepping: false };
}

/**
 * A step of -1 or 1 from `current`: the new history and the place to go to, or null when the
 * step leaves the list. The place is null when the entry there is the current place already.
 */
export function step(history: History, by: number, current: Place): { history: History; goTo: Place | null } | null {
  const target = history.position + by;
  if (history.position < 0 || target < 0 || target >= history.entries.length) return null;
  const entry = history.entries[target];
  const moved = placeKey(entry) !== placeKey(current);
  return { history: { ...history, position: target, stepping: moved }, goTo: moved ? entry : null };
}

export function canGoBack(history: History): boolean {
  return history.position > 0;
}

export function canGoForward(history: History): boolean {
  return history.position >= 0 && history.position < history.entries.length - 1;
}
