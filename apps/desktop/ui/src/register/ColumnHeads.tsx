/**
 * The register's heading row: a sort button per shown column, a grip at each column's right edge
 * that drags its width, and a right-click menu that hides and shows columns.
 */
import { useFitInWindow } from '../lib/placement';
import { useEffect, useState } from 'preact/hooks';
import { ColumnGrip } from '../views/ColumnGrip';
import { clampWidth, COLUMNS, widthOf, type Column, type ColumnKey, type Widths } from './columns';

interface Props {
  /** The columns drawn, in order. */
  shown: readonly Column[];
  /** The account's hidden columns. */
  hidden: ReadonlySet<ColumnKey>;
  widths: Widths;
  /** The grid template the rows use too. */
  template: string;
  sort: { key: string; desc: boolean };
  /** Pixels the rows lose to the list's vertical scroll bar; the heading row keeps the same room. */
  gutter: number;
  /** Sorts by a column's sort value. */
  pickSort: (sort: string) => void;
  /** A width while dragging (`done` false) and once the drag ends (`done` true). */
  resize: (key: ColumnKey, width: number, done: boolean) => void;
  /** Ticks or unticks a column in the menu. */
  toggle: (key: ColumnKey) => void;
  /** The element whose horizontal scroll the heading row follows. */
  headRef: { current: HTMLDivElement | null };
}

export function ColumnHeads({ shown, hidden, widths, template, sort, gutter, pickSort, resize, toggle, headRef }: Props) {
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const menuBox = useFitInWindow<HTMLDivElement>(menu);

  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (!(e.target as HTMLElement | null)?.closest?.('.column-menu')) setMenu(null);
    };
    const escape = (e: KeyboardEvent) => e.key === 'Escape' && setMenu(null);
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', escape);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', escape);
    };
  }, [menu]);

  return (
    <div
      class="register-columns"
      ref={headRef}
      style={{ gridTemplateColumns: template, paddingRight: `${gutter}px` }}
      role="row"
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      {shown.map((c) => {
        const by = c.sort;
        const on = by !== null && sort.key === by;
        return (
          <div class={`col-cell col-${c.key}`} role="columnheader" key={c.key} title={c.hint}>
            {by === null ? (
              <span class="col-head">{c.heading}</span>
            ) : (
              <button type="button" class={`col-head${on ? ' sorted' : ''}`} onClick={() => pickSort(by)}>
                {c.heading}
                {on ? (sort.desc ? ' ▾' : ' ▴') : ''}
              </button>
            )}
            <ColumnGrip
              label={`Resize ${c.heading}`}
              width={widthOf(c, widths)}
              clamp={(w) => clampWidth(c, w)}
              resize={(w, done) => resize(c.key, w, done)}
            />
          </div>
        );
      })}
      {menu && (
        <div ref={menuBox} class="context-menu column-menu" role="menu" aria-label="Columns" style={{ left: `${menu.x}px`, top: `${menu.y}px` }}>
          {COLUMNS.map((c) => {
            const showing = !hidden.has(c.key);
            return (
              <button
                type="button"
                role="menuitemcheckbox"
                aria-checked={showing}
                key={c.key}
                title={showing ? `Hide the ${c.heading} column` : `Show the ${c.heading} column`}
                onClick={() => toggle(c.key)}
              >
                <span class="tick">{showing ? '✓' : ''}</span>
                {c.heading}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
