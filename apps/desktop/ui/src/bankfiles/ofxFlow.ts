/**
 * The OFX import run on one file (handed to the program or chosen): the import itself runs on
 * the native side on a connection of its own; the page only words the outcome.
 */
import { pickPath } from '../lib/dialogs';
import { errorText, invoke } from '../lib/invoke';
import { ofxNotice, type OfxAccountResult } from './ofxNotice';

/** Imports the file at `path` (asks for one when null); resolves with the notice, or null when cancelled. */
export async function importOfx(path: string | null): Promise<string | null> {
  const chosen =
    path ??
    (await pickPath('open', {
      title: "A statement saved from your bank's web site",
      filterName: 'QFX or OFX',
      extensions: ['qfx', 'ofx'],
    }));
  if (!chosen) return null;
  const result = await invoke<{ accounts: OfxAccountResult[] }>('ofx_import', { path: chosen });
  return ofxNotice(result.accounts);
}

/** The menu's OFX run: asks for a file and words the outcome (or the failure) in `notice`. */
export async function importOfxToNotice(notice: (text: string | null) => void, done: () => void): Promise<void> {
  notice('Reading the file…');
  try {
    const text = await importOfx(null);
    notice(text);
    if (text !== null) done();
  } catch (e) {
    notice(errorText(e));
  }
}
