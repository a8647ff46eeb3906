/**
 * The register's column layout as one account shows it: the widths (the same in every account)
 * and the columns hidden in this account, with the grid template the heading and rows share, and
 * fitting, dragging and hiding, each kept in local storage.
 */
import { useState } from 'preact/hooks';
import {
  fitWidths,
  gridMinWidth,
  gridTemplate,
  loadHidden,
  loadWidths,
  shownColumns,
  storeHidden,
  storeWidths,
  toggleHidden,
  type ColumnKey,
  type Widths,
} from './columns';

export function useRegisterColumns(accountId: string) {
  const [widths, setWidths] = useState<Widths>(loadWidths);
  const [hidden, setHidden] = useState<Set<ColumnKey>>(() => loadHidden(accountId));
  const shown = shownColumns(hidden);
  const template = gridTemplate(shown, widths);
  const minWidth = gridMinWidth(shown, widths);

  /** Sizes every shown column to its texts (`textsOf`) within `room` pixels. */
  const fit = (textsOf: (key: ColumnKey) => string[], room: number) => {
    const next = fitWidths(widths, hidden, textsOf, room);
    setWidths(next);
    storeWidths(next);
  };
  /** A width while dragging (`done` false) and once the drag ends (`done` true, stored). */
  const resize = (key: ColumnKey, width: number, done: boolean) => {
    setWidths((w) => {
      const next = { ...w, [key]: width };
      if (done) storeWidths(next);
      return next;
    });
  };
  /** Hides a shown column or shows a hidden one in this account. */
  const toggle = (key: ColumnKey) => {
    const next = toggleHidden(hidden, key);
    setHidden(next);
    storeHidden(accountId, next);
  };
  return { widths, hidden, shown, template, minWidth, fit, resize, toggle };
}
