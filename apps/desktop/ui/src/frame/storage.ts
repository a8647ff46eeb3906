/**
 * The frame's view settings in local storage, under keys that begin "tessary.". Values are JSON;
 * a missing key or a value that does not parse reads as the default, and a storage that fails
 * is ignored (the page then simply forgets its settings).
 */

/** The value under `key`, or `fallback`. */
export function readSetting<T>(key: string, fallback: T): T {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return fallback;
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

/** Writes `value` under `key`; null or undefined removes the key. */
export function writeSetting(key: string, value: unknown): void {
  try {
    if (value === null || value === undefined) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or disabled storage only costs the setting.
  }
}

/** The plain (not JSON) text under `key`, or null. */
export function readPlain(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes a plain text under `key`. */
export function writePlain(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // as writeSetting
  }
}

export const keys = {
  view: 'tessary.ui.view',
  account: 'tessary.ui.account',
  report: 'tessary.ui.report',
  reportSaved: 'tessary.ui.report.saved',
  reportLast: 'tessary.ui.report.last',
  startHome: 'tessary.ui.startHome',
  fileAssocSeen: 'tessary.ui.fileAssocSeen',
  sidebarFolded: 'tessary.sidebar.folded',
  sidebarCollapsed: 'tessary.sidebar.collapsed',
  sidebarCents: 'tessary.sidebar.cents',
  updatesTest: 'tessary.updates.test',
} as const;
