/**
 * The drag handle on a column heading's right edge, shared by the lists whose columns the user
 * sizes. The width follows the pointer, kept within the column's limits by `clamp`; `resize` hears
 * each new width while dragging (`done` false) and the last one when the pointer is let go (`done`
 * true), which is when a list stores it.
 */
import { useRef } from 'preact/hooks';

interface Props {
  /** The handle's accessible name. */
  label: string;
  /** The column's width now, pixels. */
  width: number;
  clamp: (width: number) => number;
  resize: (width: number, done: boolean) => void;
}

export function ColumnGrip({ label, width, clamp, resize }: Props) {
  const drag = useRef<{ startX: number; startWidth: number; last: number } | null>(null);
  const finish = (grip: HTMLElement, pointerId: number) => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    if (grip.hasPointerCapture(pointerId)) grip.releasePointerCapture(pointerId);
    resize(d.last, true);
  };
  return (
    <span
      class="col-grip"
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      title="Drag to resize"
      onMouseDown={(e) => e.preventDefault()}
      onPointerDown={(e) => {
        e.preventDefault();
        e.stopPropagation();
        e.currentTarget.setPointerCapture(e.pointerId);
        drag.current = { startX: e.clientX, startWidth: width, last: width };
      }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        const next = clamp(d.startWidth + e.clientX - d.startX);
        if (next === d.last) return;
        d.last = next;
        resize(next, false);
      }}
      onPointerUp={(e) => finish(e.currentTarget, e.pointerId)}
      onPointerCancel={(e) => finish(e.currentTarget, e.pointerId)}
      onClick={(e) => e.stopPropagation()}
    />
  );
}
