/**
 * The page's shared data table: columns given by key, label, hint, widths, alignment, renderer
 * and sort value; child rows under a parent row, a row click, a footer and an empty text. The
 * widths the user drags are kept in local storage under the table's key, the sort under that key
 * followed by ".sort".
 */
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { ColumnGrip } from '../views/ColumnGrip';
import { cleanSort, cleanTableWidths, drawnRows, type Sort } from './tableRows';

export interface Column<R> {
  key: string;
  label: string;
  hint?: string;
  min: number;
  max: number;
  initial: number;
  align?: 'right';
  /** Extra class of every cell of the column (for example "muted"). */
  cellClass?: string | ((row: R) => string);
  render: (row: R) => ComponentChildren;
  sortValue: (row: R) => number | string;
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
}

/**
 * A table sorted by a column the user picks; a second press on a head reverses it. Child rows sit
 * under their parent (class "depth-N"), sorted among themselves.
 */
export function Table<R>({
  columns, rows, rowKey, rowClass, defaultSort, storageKey, emptyText, label, tableClass, onRowDoubleClick, onRowClick, childRows, footer,
}: TableProps<R>) {
  const sortKey = `${storageKey}.sort`;
  const [sort, setSort] = useState<Sort>(() => cleanSort(readSetting<unknown>(sortKey, null), columns.map((c) => c.key), defaultSort));
  const [widths, setWidths] = useState<Record<string, number>>(() => cleanTableWidths(readSetting<unknown>(storageKey, null), columns));
  const column = columns.find((c) => c.key === sort.key) ?? columns[0];
  const drawn = drawnRows(rows, column.sortValue, sort.desc, childRows);
  const press = (key: string) => {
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
    <table class={`shared-table${tableClass ? ` ${tableClass}` : ''}`} aria-label={label}>
      <colgroup>
        {columns.map((c) => (
          <col key={c.key} style={{ width: `${widths[c.key] ?? c.initial}px`, minWidth: `${c.min}px`, maxWidth: `${c.max}px` }} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c.key} class={c.align === 'right' ? 'num' : undefined} title={c.hint} onClick={() => press(c.key)}>
              {c.label}
              {sort.key === c.key ? (sort.desc ? ' ▾' : ' ▴') : ''}
              <ColumnGrip
                label={`Resize ${c.label}`}
                width={widths[c.key] ?? c.initial}
                clamp={(w) => Math.min(c.max, Math.max(c.min, Math.round(w)))}
                resize={(w, done) => resize(c.key, w, done)}
              />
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
                  <td key={c.key} class={`${c.align === 'right' ? 'num' : ''} ${extra}`.trim() || undefined}>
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
              <th key={c.key} class={c.align === 'right' ? 'num' : undefined}>
                {footer[i]}
              </th>
            ))}
          </tr>
        </tfoot>
      )}
    </table>
  );
}
