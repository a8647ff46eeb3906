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

const ICONS = 'tessary:icons-changed';

/** Tells the page that an account's or a payee's icon changed, so the badges load again. */
export function announceIconsChanged(): void {
  window.dispatchEvent(new Event(ICONS));
}

/** Calls `reload` after every announced icon change while the component is mounted. */
export function useIconsChanged(reload: () => void): void {
  useEffect(() => {
    window.addEventListener(ICONS, reload);
    return () => window.removeEventListener(ICONS, reload);
  }, [reload]);
}
