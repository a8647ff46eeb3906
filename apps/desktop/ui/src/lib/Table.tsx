/**
 * The page's shared sortable table: columns given by key, label, hint, widths, alignment,
 * renderer and sort value; the sort is remembered in local storage under the table's key.
 */
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';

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

interface Sort {
  key: string;
  desc: boolean;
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
  /** A double-click on a row. */
  onRowDoubleClick?: (row: R) => void;
  /** A last row kept below the sorted ones (a total line), one cell per column. */
  footer?: ReadonlyArray<ComponentChildren>;
}

/** A table sorted by a column the user picks; a second press on a head reverses it. */
export function Table<R>({ columns, rows, rowKey, rowClass, defaultSort, storageKey, emptyText, label, onRowDoubleClick, footer }: TableProps<R>) {
  const [sort, setSort] = useState<Sort>(() => readSetting<{ sort?: Sort }>(storageKey, {}).sort ?? defaultSort);
  const column = columns.find((c) => c.key === sort.key) ?? columns[0];
  const sorted = [...rows].sort((a, b) => {
    const x = column.sortValue(a);
    const y = column.sortValue(b);
    const order = x < y ? -1 : x > y ? 1 : 0;
    return sort.desc ? -order : order;
  });
  const press = (key: string) => {
    const next = { key, desc: sort.key === key ? !sort.desc : false };
    setSort(next);
    writeSetting(storageKey, { ...readSetting<object>(storageKey, {}), sort: next });
  };
  return (
    <table class="shared-table" aria-label={label}>
      <colgroup>
        {columns.map((c) => (
          <col key={c.key} style={{ width: `${c.initial}px`, minWidth: `${c.min}px`, maxWidth: `${c.max}px` }} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {columns.map((c) => (
            <th key={c.key} class={c.align === 'right' ? 'num' : undefined} title={c.hint} onClick={() => press(c.key)}>
              {c.label}
              {sort.key === c.key ? (sort.desc ? ' ▾' : ' ▴') : ''}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {sorted.length === 0 ? (
          <tr>
            <td colSpan={columns.length} class="muted">
              {emptyText}
            </td>
          </tr>
        ) : (
          sorted.map((r) => (
            <tr key={rowKey(r)} class={rowClass?.(r)} onDblClick={onRowDoubleClick && (() => onRowDoubleClick(r))}>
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
