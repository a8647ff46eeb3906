/**
 * Column widths the user sets by dragging a heading's edge, kept in local storage under one key
 * per list (an object of column key -> pixels). A list gives each column a first width; a stored
 * width replaces it once the user has dragged that column.
 */
import { useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { ColumnGrip } from '../views/ColumnGrip';

/** The narrowest and widest a dragged column may be, pixels. */
export const LEAST_WIDTH = 36;
export const MOST_WIDTH = 800;

export type Widths = Record<string, number>;

/** The stored widths that are usable: whole pixels within the limits. Anything else is dropped. */
export function usableWidths(stored: unknown, clamp: (width: number) => number = clampWidth): Widths {
  const out: Widths = {};
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return out;
  for (const [key, value] of Object.entries(stored as Record<string, unknown>)) {
    if (typeof value === 'number' && Number.isFinite(value)) out[key] = clamp(value);
  }
  return out;
}

export function clampWidth(width: number): number {
  return Math.max(LEAST_WIDTH, Math.min(MOST_WIDTH, Math.round(width)));
}

export interface ColumnWidths {
  /** The column's width now: the stored one, else `first`. */
  widthOf: (key: string, first: number) => number;
  /** The drag handle for a column's heading. */
  grip: (key: string, label: string, first: number) => preact.JSX.Element;
}

export function useColumnWidths(storageKey: string, clamp: (width: number) => number = clampWidth): ColumnWidths {
  const [widths, setWidths] = useState<Widths>(() => usableWidths(readSetting<unknown>(storageKey, null), clamp));
  const widthOf = (key: string, first: number) => widths[key] ?? first;
  const grip = (key: string, label: string, first: number) => (
    <ColumnGrip
      label={`Resize ${label}`}
      width={widthOf(key, first)}
      clamp={clamp}
      resize={(w, done) => {
        const next = { ...widths, [key]: w };
        setWidths(next);
        if (done) writeSetting(storageKey, next);
      }}
    />
  );
  return { widthOf, grip };
}
