/**
 * The pure part of the page's data table: the order rows are drawn in, child rows under their
 * parent, and the stored column widths read back defensively.
 */

/** A sort: the column's key and whether it runs from the largest value down. */
export interface Sort {
  key: string;
  desc: boolean;
}

/** One drawn row: the row and how deep it sits under parents (0 at the top). */
export interface DrawnRow<R> {
  row: R;
  depth: number;
}

/**
 * The rows in drawing order: each level sorted by `value` in the sort's direction (equal values
 * keep their given order), each row followed by its own child rows, sorted the same way. `children`
 * gives a row's child rows (empty for a folded or childless row). A row met again below itself is
 * not drawn twice, so a cycle in the data cannot hang the page.
 */
export function drawnRows<R>(
  rows: ReadonlyArray<R>,
  value: (row: R) => number | string,
  desc: boolean,
  children?: (row: R) => ReadonlyArray<R>,
): DrawnRow<R>[] {
  const out: DrawnRow<R>[] = [];
  const seen = new Set<R>();
  const sortLevel = (level: ReadonlyArray<R>) =>
    level
      .map((row, i) => ({ row, i, v: value(row) }))
      .sort((a, b) => {
        const order = a.v < b.v ? -1 : a.v > b.v ? 1 : 0;
        return (desc ? -order : order) || a.i - b.i;
      })
      .map((x) => x.row);
  const walk = (level: ReadonlyArray<R>, depth: number) => {
    for (const row of sortLevel(level)) {
      if (seen.has(row)) continue;
      seen.add(row);
      out.push({ row, depth });
      const below = children?.(row);
      if (below && below.length > 0) walk(below, depth + 1);
    }
  };
  walk(rows, 0);
  return out;
}

/** A column's width limits, pixels. */
export interface WidthLimits {
  key: string;
  min: number;
  max: number;
}

/**
 * Stored widths as the table uses them: known column keys with finite numbers, rounded and kept
 * within the column's limits. Anything else (an old column, a damaged value, not an object) is dropped.
 */
export function cleanTableWidths(raw: unknown, columns: ReadonlyArray<WidthLimits>): Record<string, number> {
  const out: Record<string, number> = {};
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const c of columns) {
    const v = (raw as Record<string, unknown>)[c.key];
    if (typeof v === 'number' && Number.isFinite(v)) out[c.key] = Math.min(c.max, Math.max(c.min, Math.round(v)));
  }
  return out;
}

/** A stored sort when it names one of `keys`, else `fallback`. */
export function cleanSort(raw: unknown, keys: ReadonlyArray<string>, fallback: Sort): Sort {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return fallback;
  const { key, desc } = raw as { key?: unknown; desc?: unknown };
  if (typeof key !== 'string' || !keys.includes(key)) return fallback;
  return { key, desc: desc === true };
}
