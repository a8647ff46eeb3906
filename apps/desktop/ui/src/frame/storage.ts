/**
 * The frame's view settings in local storage, under keys that begin "tessary.". Values are JSON;
 * a missing key or a value that does not parse reads as the default, and a storage that fails
 * is ignored (the page then simply forgets its settings).
 */

/** The value under `key`, or `fallback` when it is missing, does not parse or is not shaped like it. */
export function readSetting<T>(key: string, fallback: T): T {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return fallback;
    return shapedLike(JSON.parse(text), fallback);
  } catch {
    return fallback;
  }
}

/**
 * `value` when it has the JSON type of `fallback` (for an object, every member of the fallback
 * with its type), else `fallback`. A stored setting is outside input: an older page or a hand
 * edit may have left a number where a text is read. A null fallback takes any value; its reader
 * checks what it gets.
 */
export function shapedLike<T>(value: unknown, fallback: T): T {
  if (fallback === null || fallback === undefined) return value as T;
  if (Array.isArray(fallback)) return (Array.isArray(value) ? value : fallback) as T;
  if (typeof value !== typeof fallback || value === null || Array.isArray(value)) return fallback;
  if (typeof fallback === 'object') {
    const members = fallback as Record<string, unknown>;
    const stored = value as Record<string, unknown>;
    for (const name of Object.keys(members)) {
      const want = members[name];
      if (want !== null && want !== undefined && typeof stored[name] !== typeof want) return fallback;
    }
  }
  return value as T;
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
