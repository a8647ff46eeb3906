/**
 * Where a pop-over opened at a point (a row menu at the pointer, a peek beside a row) is drawn:
 * at the point when it fits, else moved so that all of it lies inside the window.
 */
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

/** The margin kept between a pop-over and the window's edge, in CSS pixels. */
const EDGE = 4;

/**
 * A ref for a `position: fixed` pop-over drawn with its top-left corner at `at` (null while it is
 * closed). Each time it opens or its point changes it is measured: past the right edge it moves
 * left, past the bottom it opens upwards from the point (or as high as it must), before the user
 * sees it.
 */
export function useFitInWindow<T extends HTMLElement>(at: { x: number; y: number } | null): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box || !at) return;
    const { width, height } = box.getBoundingClientRect();
    const place = fitInWindow(at.x, at.y, width, height, window.innerWidth, window.innerHeight);
    box.style.left = `${place.left}px`;
    box.style.top = `${place.top}px`;
  }, [at?.x, at?.y, at !== null]);
  return ref;
}

/** The top-left corner that keeps a `width` × `height` box opened at (`x`, `y`) inside the window. */
export function fitInWindow(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number) {
  const left = x + width <= windowWidth - EDGE ? x : Math.max(EDGE, windowWidth - EDGE - width);
  let top = y;
  if (y + height > windowHeight - EDGE) top = y - height >= EDGE ? y - height : Math.max(EDGE, windowHeight - EDGE - height);
  return { left, top };
}
