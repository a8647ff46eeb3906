/**
 * Pop-ups that open at the pointer over a screen (the payee merge, the payee icon): mounted in a
 * host element of their own so any screen can open one, and closed by Escape or a press outside.
 * A press inside the in-page dialog host (a file chooser the pop-up opened) is not outside.
 */
import { render, type VNode } from 'preact';
import { useEffect } from 'preact/hooks';

/**
 * Mounts what `make` draws (a pop-up, or a dialog over the page) in a host element of its own and
 * resolves with the value it answers; the first answer unmounts it and later ones are ignored.
 */
export function mountPopup<T>(make: (answer: (value: T) => void) => VNode): Promise<T> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    let done = false;
    const answer = (value: T) => {
      if (done) return;
      done = true;
      render(null, host);
      host.remove();
      resolve(value);
    };
    render(make(answer), host);
  });
}

/** Calls `dismiss` on Escape or on a press outside `box` while the pop-up is drawn. */
export function useDismiss(box: { readonly current: HTMLElement | null }, dismiss: () => void): void {
  useEffect(() => {
    const inPageDialog = (target: EventTarget | null) => !!(target as HTMLElement | null)?.closest?.('.dialog-backdrop');
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !document.querySelector('.dialog-backdrop')) {
        e.stopPropagation();
        dismiss();
      }
    };
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node) && !inPageDialog(e.target)) dismiss();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('mousedown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('mousedown', onDown, true);
    };
  }, []);
}
