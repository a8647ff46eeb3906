/**
 * Focus for a field that appears with a dialog or pane. The browser ignores `autofocus` on an
 * element inserted after the page loaded, so every such field takes this ref instead.
 */
import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

/** A ref whose element is focused once, when the component that holds it is first drawn. */
export function useFocusOnOpen<T extends HTMLElement>(): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return ref;
}
