/**
 * The history fetches already asked for in this page load, one key per (security, symbol, from,
 * to), so that reopening a chart over the same dates does not fetch again. Kept in memory only.
 */
const asked = new Set<string>();

/** The set as it stands (read only). */
export function fetchedRanges(): ReadonlySet<string> {
  return asked;
}

export function noteFetched(key: string): void {
  asked.add(key);
}

/**
 * Drops every key of a security, or only those of one of its symbols, so that its next load may
 * fetch again.
 */
export function forgetFetched(securityId: string, symbol?: string): void {
  const prefix = symbol === undefined ? `${securityId}|` : `${securityId}|${symbol}|`;
  for (const key of [...asked]) if (key.startsWith(prefix)) asked.delete(key);
}
