/**
 * The sidebar's list of built-in and saved reports in the reports view. Either group is
 * reordered by dragging an entry with the primary button (the drag starts once the pointer has
 * moved 6 pixels; the entry drops before or after the entry under the pointer) or with Ctrl+Up
 * and Ctrl+Down on a focused entry; each change stores both lists through `set_report_order`.
 */
import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import type { ScreenContext } from './context';
import { moveByOne, moveNextTo, orderedKinds, orderedSaved } from './reports';

interface ReportListProps {
  ctx: ScreenContext;
}

type Group = 'builtin' | 'saved';

/** How far the pointer moves before a press becomes a drag, in CSS pixels. */
const DRAG_START = 6;

interface Drag {
  group: Group;
  key: string;
  x: number;
  y: number;
  active: boolean;
  over: { key: string; before: boolean } | null;
}

export function ReportList({ ctx }: ReportListProps) {
  const { reportOrder } = ctx.ledger;
  const savedReports = orderedSaved(ctx.ledger.savedReports, reportOrder.saved);
  const current = ctx.savedReport?.id ?? null;
  const kinds = orderedKinds(reportOrder.builtin);
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const swallowClick = useRef(false);
  const focusAfter = useRef<string | null>(null);

  const lists = (): Record<Group, string[]> => ({ builtin: kinds.map((k) => k.key), saved: savedReports.map((r) => r.id) });
  const store = (group: Group, next: string[]) => {
    const order = { ...lists(), [group]: next };
    invoke('set_report_order', { order })
      .catch(() => {
        // The list keeps its old order; nothing else depends on it.
      })
      .finally(() => void ctx.ledger.loadSavedReports());
  };

  const update = (next: Drag | null) => {
    dragRef.current = next;
    setDrag(next);
  };

  useEffect(() => {
    if (!drag) return;
    const move = (e: PointerEvent) => {
      const d = dragRef.current;
      if (!d) return;
      const active = d.active || Math.hypot(e.clientX - d.x, e.clientY - d.y) >= DRAG_START;
      if (!active) return;
      const under = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>(`li[data-group="${d.group}"]`);
      let over: Drag['over'] = null;
      if (under?.dataset.key) {
        const box = under.getBoundingClientRect();
        over = { key: under.dataset.key, before: e.clientY < box.top + box.height / 2 };
      }
      update({ ...d, active, over });
    };
    const up = () => {
      const d = dragRef.current;
      update(null);
      if (!d?.active) return;
      // The click that may follow this release is the drag's end, not a choice; a click comes in
      // the same task as the release, so a timer lets go of the flag after it.
      swallowClick.current = true;
      window.setTimeout(() => (swallowClick.current = false), 0);
      if (d.over) store(d.group, moveNextTo(lists()[d.group], d.key, d.over.key, d.over.before));
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [drag !== null]);

  // Keeps the focus on an entry that Ctrl+Up/Down moved, once the list has its new order.
  useEffect(() => {
    if (focusAfter.current === null) return;
    document.querySelector<HTMLElement>(`li[data-key="${CSS.escape(focusAfter.current)}"] button`)?.focus();
    focusAfter.current = null;
  });

  const entry = (group: Group, key: string, label: string, on: boolean, hint: string | undefined, open: () => void) => {
    const cls = [
      drag?.active && drag.key === key ? 'dragging' : '',
      drag?.active && drag.over?.key === key && drag.key !== key ? (drag.over.before ? 'drop-before' : 'drop-after') : '',
    ]
      .filter(Boolean)
      .join(' ');
    return (
      <li key={key} data-group={group} data-key={key} class={cls || undefined}>
        <button
          type="button"
          class={`row-button${on ? ' on' : ''}`}
          title={hint}
          onPointerDown={(e) => {
            if (e.button === 0) update({ group, key, x: e.clientX, y: e.clientY, active: false, over: null });
          }}
          onClick={() => {
            if (swallowClick.current) {
              swallowClick.current = false;
              return;
            }
            open();
          }}
          onKeyDown={(e) => {
            if (!e.ctrlKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return;
            e.preventDefault();
            const list = lists()[group];
            const next = moveByOne(list, key, e.key === 'ArrowUp' ? -1 : 1);
            if (next.join('\u0000') === list.join('\u0000')) return;
            focusAfter.current = key;
            store(group, next);
          }}
        >
          {label}
        </button>
      </li>
    );
  };

  return (
    <nav class="report-list" aria-label="Reports">
      <h2 class="list-heading">Reports</h2>
      <ul role="list">
        {kinds.map((kind) =>
          entry('builtin', kind.key, kind.name, current === null && ctx.report.kind === kind.key, kind.hint, () =>
            ctx.selectReport({ kind: kind.key }),
          ),
        )}
      </ul>
      {savedReports.length > 0 && (
        <>
          <h2 class="list-heading">Saved</h2>
          <ul role="list">
            {savedReports.map((report) =>
              entry('saved', report.id, report.name, current === report.id, undefined, () => ctx.selectReport({ saved: report })),
            )}
          </ul>
        </>
      )}
    </nav>
  );
}
