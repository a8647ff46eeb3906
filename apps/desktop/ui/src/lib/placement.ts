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

/** Where a list dropped from a box is drawn, `position: fixed`: its edges and greatest height. */
export interface DropPlace {
  left: number;
  width: number;
  /** The list's top, when it opens downwards; else null. */
  top: number | null;
  /** The distance of the list's bottom from the window's bottom, when it opens upwards; else null. */
  bottom: number | null;
  maxHeight: number;
}

/**
 * The place of a list of at most `wanted` pixels dropped from a box whose edges are `box`, in a
 * window `windowHeight` high: under the box, as wide as it, as tall as the room below allows;
 * above the box instead when the room below holds less than the list and the room above more.
 * Drawn fixed, the list is cut by no scrolling box the field sits in.
 */
export function dropPlace(
  box: { left: number; top: number; bottom: number; width: number },
  wanted: number,
  windowHeight: number,
): DropPlace {
  const gap = 2;
  const below = windowHeight - EDGE - box.bottom - gap;
  const above = box.top - EDGE - gap;
  if (below < wanted && above > below) {
    return { left: box.left, width: box.width, top: null, bottom: windowHeight - box.top + gap, maxHeight: Math.min(wanted, above) };
  }
  return { left: box.left, width: box.width, top: box.bottom + gap, bottom: null, maxHeight: Math.max(0, Math.min(wanted, below)) };
}
