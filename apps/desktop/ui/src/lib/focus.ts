/**
 * Focus for dialogs and panes. The browser ignores `autofocus` on an element inserted after the
 * page loaded, so a field that appears with a pane takes `useFocusOnOpen`; a dialog takes
 * `useDialogFocus`, which also keeps the keys inside it and gives the focus back on close. Where
 * the focus would fall to the page itself (its holder is gone), `focusWork` hands it to the shown
 * screen's work element, so that the keys work at once, without a click.
 */
import type { RefObject } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';

/** A ref whose element is focused once, when the component that holds it is first drawn. */
export function useFocusOnOpen<T extends HTMLElement>(): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  useEffect(() => {
    ref.current?.focus();
  }, []);
  return ref;
}

/** What Enter and Escape do in a dialog; a key without its action is the dialog's own. */
export interface DialogKeys {
  /** Enter outside a button, a text area or a link: the dialog's main button. */
  confirm?: () => void;
  /** Escape: the dialog's Cancel (or its only button). */
  cancel?: () => void;
}

/**
 * A ref for a dialog's element. While the dialog is open:
 * 1. the focus moves into it, to the element marked `data-autofocus`, else its first field or
 *    button (unless a field of the dialog took it already);
 * 2. Tab and Shift+Tab go round inside it, and a focus that lands outside comes back;
 * 3. Enter and Escape do `keys.confirm` and `keys.cancel`, and no key typed in the dialog reaches
 *    the screen behind it;
 * 4. on close the focus goes back to the element that had it when the dialog opened, or, when
 *    that one is gone (the screen behind changed meanwhile), to the screen's work element.
 * Dialogs opened over a dialog stack: only the topmost one acts.
 */
export function useDialogFocus<T extends HTMLElement>(keys: DialogKeys): RefObject<T | null> {
  const ref = useRef<T | null>(null);
  const latest = useRef(keys);
  latest.current = keys;
  // Read while the dialog is first drawn, before any field of it takes the focus.
  const opener = useRef(document.activeElement as HTMLElement | null);

  // A layout effect, so that the focus is back before the next key arrives.
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    openDialogs.push(dialog);
    if (!dialog.contains(document.activeElement)) firstStop(dialog).focus();

    const onKey = (e: KeyboardEvent) => {
      if (topmost() !== dialog) return;
      // Whatever happens below, the screen behind the dialog does not see the key.
      e.stopPropagation();
      if (e.defaultPrevented || e.isComposing) return;
      const target = e.target as HTMLElement;
      if (e.key === 'Tab') {
        const stops = tabStops(dialog);
        if (stops.length === 0) return;
        const at = stops.indexOf(target);
        if (e.shiftKey && at <= 0) {
          e.preventDefault();
          stops[stops.length - 1].focus();
        } else if (!e.shiftKey && at === stops.length - 1) {
          e.preventDefault();
          stops[0].focus();
        }
      } else if (e.key === 'Escape' && latest.current.cancel) {
        e.preventDefault();
        latest.current.cancel();
      } else if (e.key === 'Enter' && latest.current.confirm && !target.matches('button, textarea, a, select')) {
        e.preventDefault();
        latest.current.confirm();
      }
    };
    const onFocusIn = (e: FocusEvent) => {
      if (topmost() === dialog && !dialog.contains(e.target as Node)) firstStop(dialog).focus();
    };
    dialog.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      dialog.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      const back = opener.current;
      const lost = document.activeElement === null || document.activeElement === document.body || dialog.contains(document.activeElement);
      if (!lost) return;
      if (back && back.isConnected && back !== document.body) back.focus();
      else focusWork();
    };
  }, []);
  return ref;
}

/**
 * Focuses the element the shown screen works in (marked `data-work-focus`: a register's list),
 * unless a dialog is open; false when there is none to focus.
 */
export function focusWork(): boolean {
  if (openDialogs.length > 0) return false;
  const work = document.querySelector<HTMLElement>('[data-work-focus]');
  if (!work) return false;
  work.focus();
  return true;
}

/** `focusWork` when nothing holds the focus (the page itself has it). */
export function focusWorkIfLost(): void {
  const now = document.activeElement;
  if (now === null || now === document.body) focusWork();
}

// ---- implementation ----

/** The dialogs open now, the topmost last. */
const openDialogs: HTMLElement[] = [];

function topmost(): HTMLElement | undefined {
  return openDialogs[openDialogs.length - 1];
}

const FOCUSABLE = 'input:not([type=hidden]), select, textarea, button, a[href], [tabindex]';

/** The elements Tab stops at inside `root`, in document order. */
function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled && el.getClientRects().length > 0,
  );
}

/** Where the focus goes when the dialog opens or the focus strays out of it. */
function firstStop(dialog: HTMLElement): HTMLElement {
  const marked = dialog.querySelector<HTMLElement>('[data-autofocus]');
  if (marked) return marked;
  const first = tabStops(dialog)[0];
  if (first) return first;
  if (!dialog.hasAttribute('tabindex')) dialog.tabIndex = -1;
  return dialog;
}
