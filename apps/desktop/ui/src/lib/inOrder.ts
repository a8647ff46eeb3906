/**
 * Writes of one screen that must reach the program in the order the user made them: a row's
 * edit, saved as the focus leaves it, and the accept pressed right after it.
 */
import { useRef } from 'preact/hooks';

/** Runs steps one after another; `run` resolves when its own step has finished. */
export interface InOrder {
  run: <T>(step: () => Promise<T>) => Promise<T>;
}

/** One queue for the life of the component that holds it. */
export function useInOrder(): InOrder {
  const last = useRef<Promise<unknown>>(Promise.resolve());
  const queue = useRef<InOrder | null>(null);
  if (!queue.current) {
    queue.current = {
      run: (step) => {
        const next = last.current.then(step, step);
        // A failed step is its caller's to report; the next one still runs.
        last.current = next.catch(() => undefined);
        return next;
      },
    };
  }
  return queue.current;
}
