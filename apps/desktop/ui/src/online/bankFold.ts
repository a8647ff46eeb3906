/**
 * Whether "Bank connections" is unfolded: the stored choice, and the download that unfolds it by
 * itself when it brought transactions of accounts without a register (rows that arrive switched
 * off included, which the status alone does not show as wanting a register). The download may
 * end while the Online view is closed, so the unfolding is stored as well as announced.
 */
import { useEffect } from 'preact/hooks';
import { readSetting, writeSetting } from '../frame/storage';
import { downloadedWithoutRegister } from './bankLogic';

const OPEN_KEY = 'tessary.online.accounts';
const UNFOLD = 'tessary:bank-accounts-unfold';

/** The stored choice; folded at first. */
export function readBankFold(): boolean {
  return readSetting<boolean>(OPEN_KEY, false) === true;
}

/** Stores the user's choice. */
export function writeBankFold(open: boolean): void {
  writeSetting(OPEN_KEY, open || null);
}

/** After a download (`connect_sync`'s answer): unfolds the card when an account fed no register. */
export function noteBankDownload(sync: Parameters<typeof downloadedWithoutRegister>[0]): void {
  if (downloadedWithoutRegister(sync) === 0) return;
  writeBankFold(true);
  window.dispatchEvent(new Event(UNFOLD));
}

/** Calls `unfold` after every download that unfolds the card while the component is mounted. */
export function useUnfoldAfterDownload(unfold: () => void): void {
  useEffect(() => {
    window.addEventListener(UNFOLD, unfold);
    return () => window.removeEventListener(UNFOLD, unfold);
  }, [unfold]);
}
