/**
 * "The ledger changed": a screen that changed the ledger says so, and every part of the page
 * that shows ledger data reloads. Carried as a DOM event on window, so no module keeps state.
 */
import { useEffect } from 'preact/hooks';

const EVENT = 'tessary:ledger-changed';

/** Tells the rest of the page that the ledger changed. */
export function announceLedgerChanged(): void {
  window.dispatchEvent(new Event(EVENT));
}

/** Calls `reload` after every announced change while the component is mounted. */
export function useLedgerChanged(reload: () => void): void {
  useEffect(() => {
    window.addEventListener(EVENT, reload);
    return () => window.removeEventListener(EVENT, reload);
  }, [reload]);
}
