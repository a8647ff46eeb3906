/** The page side of program updates: the failure texts and the test channel. */
import { keys, readPlain, writePlain } from '../frame/storage';

/** The text shown for a failed check or install. */
export function updateErrorText(message: string, during: 'check' | 'install'): string {
  const lower = message.toLowerCase();
  const network = ['sending request', 'network', 'dns', 'connect', 'timed out', 'resolve', 'offline'];
  if (network.some((word) => lower.includes(word))) {
    return during === 'check'
      ? 'Could not reach the update folder. Updates come over the network; Tessary itself runs offline, so there is nothing else to do.'
      : 'The download stopped part way. Press Install again when the connection is steadier.';
  }
  // A package signed with another key never verifies, however long one waits: it is not the one
  // this program's maker published for it.
  if (lower.includes('signature') && lower.includes('different key')) {
    return "The update's signature does not match this program's key, so it was not installed. Waiting will not help: get the new version from the maker's site instead.";
  }
  if (lower.includes('signature')) {
    return 'The update is still arriving: the download did not match what was published, which happens when the package is part way through syncing. Wait a minute and press Install again.';
  }
  if (lower.includes('404') || lower.includes('not found')) {
    return 'The package named by the update is not there. It may not have finished uploading; try again shortly.';
  }
  return during === 'check' ? `Could not check for updates: ${message}` : `Update failed: ${message}`;
}

/** Whether test versions are wanted on this computer. */
export function readTestChannel(): boolean {
  return readPlain(keys.updatesTest) === '1';
}

export function writeTestChannel(on: boolean): void {
  writePlain(keys.updatesTest, on ? '1' : '0');
}

/** The received share of the total in whole percent, or null when the total is not known. */
export function progressPercent(received: number, total: number | null): number | null {
  if (!total) return null;
  return Math.round((received / total) * 100);
}
