/**
 * The page's shared data table: columns given by key, label, hint, widths, alignment, renderer
 * and sort value; child rows under a parent row, a row click, a footer and an empty text. The
 * widths the user drags are kept in local storage under the table's key, the sort under that key
 * followed by ".sort", and, for a table with `fitting`, the widths fitted to the contents under
 * that key followed by ".fit". A table with `fitToBox` narrows its columns to its box.
 */
import type { ComponentChildren } from 'preact';
import { useCallback, useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { fitWidths, useInnerWidth } from './columnWidths';
import { ColumnGrip } from '../views/ColumnGrip';
import { cleanSort, cleanTableWidths, drawnRows, type Sort } from './tableRows';

export interface Column<R> {
  key: string;
  label: string;
  hint?: string;
  min: number;
  max: number;
  initial: number;
  align?: 'right' | 'center';
  /** The width stays the initial one: no drag handle. */
  fixed?: boolean;
  /** Extra class of every cell of the column (for example "muted"). */
  cellClass?: string | ((row: R) => string);
  render: (row: R) => ComponentChildren;
  /** Absent: the column does not sort. */
  sortValue?: (row: R) => number | string;
}

interface TableProps<R> {
  columns: ReadonlyArray<Column<R>>;
  rows: ReadonlyArray<R>;
  rowKey: (row: R) => string;
  rowClass?: (row: R) => string;
  defaultSort: Sort;
  storageKey: string;
  emptyText: string;
  label?: string;
  /** Further classes of the table element. */
  tableClass?: string;
  /** A double-click on a row. */
  onRowDoubleClick?: (row: R) => void;
  /** A click on a row. */
  onRowClick?: (row: R) => void;
  /** A row's child rows, drawn under it and sorted like the rows above; empty when folded. */
  childRows?: (row: R) => ReadonlyArray<R>;
  /** A last row kept below the sorted ones (a total line), one cell per column. */
  footer?: ReadonlyArray<ComponentChildren>;
  /** A double-click on a heading's drag handle sizes the column to its widest heading or cell. */
  fitting?: boolean;
  /**
   * The columns narrow, down to their least widths, to the width of the box the table sits in
   * (a dialog), instead of running past its edge; a text too long for its cell ends in "…".
   */
  fitToBox?: boolean;
}

/**
 * A table sorted by a column the user picks; a second press on a head reverses it. Child rows sit
 * under their parent (class "depth-N"), sorted among themselves.
 */
export function Table<R>({
  columns, rows, rowKey, rowClass, defaultSort, storageKey, emptyText, label, tableClass, onRowDoubleClick, onRowClick, childRows, footer, fitting, fitToBox,
}: TableProps<R>) {
  const sortKey = `${storageKey}.sort`;
  const fitKey = `${storageKey}.fit`;
  const sortable = columns.filter((c) => c.sortValue);
  const [sort, setSort] = useState<Sort>(() => cleanSort(readSetting<unknown>(sortKey, null), sortable.map((c) => c.key), defaultSort));
  const [widths, setWidths] = useState<Record<string, number>>(() => cleanTableWidths(readSetting<unknown>(storageKey, null), columns));
  const [fitted, setFitted] = useState<Record<string, number>>(() =>
    fitting ? cleanTableWidths(readSetting<unknown>(fitKey, null), columns) : {},
  );
  const column = sortable.find((c) => c.key === sort.key) ?? sortable[0] ?? columns[0];
  const drawn = drawnRows(rows, column.sortValue ?? (() => 0), sort.desc, childRows);
  const widthOf = (c: Column<R>) => (c.fixed ? c.initial : widths[c.key] ?? fitted[c.key] ?? c.initial);
  const box = useInnerWidth();
  const measureBox = useCallback((table: HTMLTableElement | null) => box.ref(table?.parentElement ?? null), [box.ref]);
  const inBox = fitToBox
    ? fitWidths(columns.map((c) => ({ key: c.key, width: widthOf(c), least: c.fixed ? widthOf(c) : c.min })), box.width)
    : null;
  const drawnWidth = (c: Column<R>) => inBox?.[c.key] ?? widthOf(c);
  const fit = (c: Column<R>, index: number, table: HTMLTableElement | null) => {
    if (!table) return;
    const width = Math.min(c.max, Math.max(c.min, Math.ceil(contentWidth(table, index))));
    const nextFitted = { ...fitted, [c.key]: width };
    const nextWidths = { ...widths };
    delete nextWidths[c.key]; // the fit replaces an earlier drag
    setFitted(nextFitted);
    setWidths(nextWidths);
    writeSetting(fitKey, nextFitted);
    writeSetting(storageKey, nextWidths);
  };
  const press = (key: string) => {
    if (!sortable.some((c) => c.key === key)) return;
    const next = { key, desc: sort.key === key ? !sort.desc : false };
    setSort(next);
    writeSetting(sortKey, next);
  };
  const resize = (key: string, width: number, done: boolean) => {
    const next = { ...widths, [key]: width };
    setWidths(next);
    if (done) writeSetting(storageKey, next);
  };
  return (
    <table
      class={`shared-table${fitToBox ? ' fitted' : ''}${tableClass ? ` ${tableClass}` : ''}`}
      aria-label={label}
      ref={fitToBox ? measureBox : undefined}
    >
      <colgroup>
        {columns.map((c) => (
          <col key={c.key} style={{ width: `${drawnWidth(c)}px`, minWidth: `${c.min}px`, maxWidth: `${c.max}px` }} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {columns.map((c, i) => (
            <th
              key={c.key}
              class={alignClass(c)}
              title={c.hint}
              onClick={() => press(c.key)}
              onDblClick={
                fitting && !c.fixed
                  ? (e) => (e.target as HTMLElement).classList.contains('col-grip') && fit(c, i, e.currentTarget.closest('table'))
                  : undefined
              }
            >
              {c.label}
              {sort.key === c.key && c.sortValue ? (sort.desc ? ' ▾' : ' ▴') : ''}
              {!c.fixed && (
                <ColumnGrip
                  label={`Resize ${c.label}`}
                  width={widthOf(c)}
                  clamp={(w) => Math.min(c.max, Math.max(c.min, Math.round(w)))}
                  resize={(w, done) => resize(c.key, w, done)}
                />
              )}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {drawn.length === 0 ? (
          <tr>
            <td colSpan={columns.length} class="muted">
              {emptyText}
            </td>
          </tr>
        ) : (
          drawn.map(({ row: r, depth }) => (
            <tr
              key={rowKey(r)}
              class={`${childRows ? `depth-${depth} ` : ''}${rowClass?.(r) ?? ''}`.trim() || undefined}
              onClick={onRowClick && (() => onRowClick(r))}
              onDblClick={onRowDoubleClick && (() => onRowDoubleClick(r))}
            >
              {columns.map((c) => {
                const extra = typeof c.cellClass === 'function' ? c.cellClass(r) : c.cellClass ?? '';
                return (
                  <td key={c.key} class={`${alignClass(c) ?? ''} ${extra}`.trim() || undefined}>
                    {c.render(r)}
                  </td>
                );
              })}
            </tr>
          ))
        )}
      </tbody>
      {footer && (
        <tfoot>
          <tr>
            {columns.map((c, i) => (
              <th key={c.key} class={alignClass(c)}>
                {footer[i]}
              </th>
            ))}
          </tr>
        </tfoot>
      )}
    </table>
  );
}

function alignClass<R>(c: Column<R>): string | undefined {
  return c.align === 'right' ? 'num' : c.align === 'center' ? 'center' : undefined;
}

/** The widest heading or cell of the column at `index`, its padding included (pixels). */
function contentWidth(table: HTMLTableElement, index: number): number {
  let widest = 0;
  const range = document.createRange();
  for (const row of Array.from(table.rows)) {
    const cell = row.cells[index];
    if (!cell || cell.colSpan > 1 || row.cells.length !== table.rows[0]?.cells.length) continue;
    range.selectNodeContents(cell);
    // A heading's drag handle sits on its edge: it is no content.
    const grip = cell.querySelector(':scope > .col-grip');
    if (grip) range.setEndBefore(grip);
    const style = getComputedStyle(cell);
    const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    widest = Math.max(widest, range.getBoundingClientRect().width + padding);
  }
  return widest;
}
