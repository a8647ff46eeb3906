/**
 * Column widths the user sets by dragging a heading's edge, kept in local storage under one key
 * per list (an object of column key -> pixels). A list gives each column a first width; a stored
 * width replaces it once the user has dragged that column. A list that must show every column
 * in its box narrows them to the box's width with `fitWidths`, measured by `useInnerWidth`, and
 * keeps the columns of figures as wide as their widest figure with `useCellNeeds`.
 */
import type { RefObject } from 'preact';
import { useLayoutEffect, useState } from 'preact/hooks';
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

/** A column that `fitWidths` may narrow: its wanted width and the least it may be given, pixels. */
export interface FitColumn {
  key: string;
  width: number;
  least: number;
}

/**
 * The columns' widths within `room` pixels. While the wanted widths add up to more, every column
 * gives up part of what it has above its least, in proportion to that part, so that no column is
 * squeezed to nothing while another keeps its full width; a column whose least equals its width
 * keeps it. When even the least widths do not fit they are given, and the table scrolls. No room
 * measured yet (0 or less): the wanted widths.
 */
export function fitWidths(columns: readonly FitColumn[], room: number): Widths {
  const out: Widths = {};
  const wanted = columns.reduce((sum, c) => sum + c.width, 0);
  const spare = columns.reduce((sum, c) => sum + Math.max(0, c.width - c.least), 0);
  const excess = wanted - room;
  for (const c of columns) {
    const above = Math.max(0, c.width - c.least);
    if (room <= 0 || excess <= 0 || spare === 0) out[c.key] = c.width;
    else if (excess >= spare) out[c.key] = Math.min(c.width, c.least);
    else out[c.key] = Math.floor(c.width - (above * excess) / spare);
  }
  return out;
}

/**
 * The inner width of an element, followed as it changes; 0 until it is drawn. `ref` is the
 * callback to give the element.
 */
export function useInnerWidth(): { width: number; ref: (element: HTMLElement | null) => void } {
  const [element, setElement] = useState<HTMLElement | null>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    if (!element) return;
    const measure = () => setWidth(element.clientWidth);
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(element);
    return () => watch.disconnect();
  }, [element]);
  return { width, ref: setElement };
}

/** What `useCellNeeds` measured. */
export interface CellNeeds {
  /** Per column key, the pixels its widest cell needs; 0 for a column without cells. */
  needs: Widths;
  /** Whether the last drawing was made with these needs (a new figure is measured at once). */
  settled: boolean;
}

/**
 * The pixels the widest cell of each column of `keys` needs to show its whole text: the text's
 * own width plus the cell's padding, over the cells marked `data-col` with that key inside
 * `table`. Measured after every drawing, before it is seen, so that a longer figure widens its
 * column at once. The text is measured apart from the cell, so a column wider than its figures
 * does not keep its width as a need.
 */
export function useCellNeeds(table: RefObject<HTMLElement | null>, keys: readonly string[]): CellNeeds {
  const [state, setState] = useState<CellNeeds>({ needs: {}, settled: false });
  useLayoutEffect(() => {
    const root = table.current;
    if (!root) return;
    const next: Widths = {};
    const range = document.createRange();
    for (const key of keys) {
      const cells = root.querySelectorAll<HTMLElement>(`[data-col="${key}"]`);
      let most = 0;
      let padding = 0;
      if (cells.length > 0) {
        const style = getComputedStyle(cells[0]);
        padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
      }
      for (const cell of cells) {
        range.selectNodeContents(cell);
        most = Math.max(most, range.getBoundingClientRect().width);
      }
      // A pixel over the rounded-up need, so that the text never lands a fraction short.
      next[key] = cells.length > 0 ? Math.ceil(most + padding) + 1 : 0;
    }
    if (keys.some((k) => next[k] !== (state.needs[k] ?? 0))) setState({ needs: next, settled: false });
    else if (!state.settled) setState({ needs: state.needs, settled: true });
  });
  return state;
}
