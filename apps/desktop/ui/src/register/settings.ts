/** The register's view settings in local storage: one JSON object per key, keyed by account id. */
import { shapedLike } from '../frame/storage';

/** The value stored for `id` under `key`, or `fallback`. */
export function readKeyed<T>(key: string, id: string, fallback: T): T {
  try {
    const all = JSON.parse(window.localStorage.getItem(key) ?? '{}');
    return all && typeof all === 'object' && id in all ? shapedLike(all[id], fallback) : fallback;
  } catch {
    return fallback;
  }
}

/** Stores `value` for `id` under `key`; null removes it. */
export function writeKeyed(key: string, id: string, value: unknown): void {
  try {
    const raw = JSON.parse(window.localStorage.getItem(key) ?? '{}');
    const all = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
    if (value === null) delete all[id];
    else all[id] = value;
    window.localStorage.setItem(key, JSON.stringify(all));
  } catch {
    // Storage full or refused: the setting lasts for this run only.
  }
}

/** A whole-value setting (not keyed by account). */
export function readValue<T>(key: string, fallback: T): T {
  try {
    const raw = window.localStorage.getItem(key);
    return raw === null ? fallback : shapedLike(JSON.parse(raw), fallback);
  } catch {
    return fallback;
  }
}

export function writeValue(key: string, value: unknown): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // as writeKeyed
  }
}
