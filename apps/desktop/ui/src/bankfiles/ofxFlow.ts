/**
 * The OFX import run on one file (handed to the program or chosen): the import itself runs on
 * the native side on a connection of its own; the page words the outcome and, for accounts of
 * the file that feed no register yet, asks which register each feeds, links it and runs again.
 */
import type { AccountRow } from '../frame/types';
import { pickPath } from '../lib/dialogs';
import { errorText, invoke } from '../lib/invoke';
import { ofxNotice, unplacedAccounts, type OfxAccountResult } from './ofxNotice';
import { pickRegisters } from './OfxPickPanel';

/** What the caller of the flow is told. */
export interface OfxHooks {
  /** The outcome of the accounts that took the file. */
  notice: (text: string) => void;
  /** The file was imported (the ledger may have changed). */
  done: () => void;
  /** The import or a link failed; the text says why. */
  error: (text: string) => void;
  /** The busy text while the file is read; null once it ends. */
  busy: (text: string | null) => void;
}

/**
 * Imports the file at `path` (asks for one when null). `preferred` is the register a lone
 * account without a register starts on. Resolves when the flow ends, the pick panel included.
 */
export async function runOfxFlow(path: string | null, preferred: string | null, hooks: OfxHooks): Promise<void> {
  const chosen =
    path ??
    (await pickPath('open', {
      title: "A statement saved from your bank's web site",
      filterName: 'QFX or OFX',
      extensions: ['qfx', 'ofx'],
    }));
  if (!chosen) return;
  let unplaced: OfxAccountResult[] = [];
  hooks.busy('Reading the file…');
  try {
    const result = await invoke<{ accounts: OfxAccountResult[] }>('ofx_import', { path: chosen });
    unplaced = unplacedAccounts(result.accounts);
    const text = ofxNotice(result.accounts);
    if (text !== '') hooks.notice(text);
    hooks.done();
  } catch (e) {
    hooks.error(errorText(e));
  } finally {
    hooks.busy(null);
  }
  if (unplaced.length === 0) return;
  try {
    const registers = await invoke<AccountRow[]>('accounts');
    const picks = await pickRegisters(unplaced, registers, preferred);
    if (picks === null) return;
    for (const pick of picks) {
      await invoke('connect_set_link', { ...pick, enabled: true, source: 'ofx' });
    }
  } catch (e) {
    hooks.error(errorText(e));
    return;
  }
  await runOfxFlow(chosen, null, hooks);
}

/** Imports the file at `path` as the frame does for a handed-in file: resolves with the last notice. */
export async function importOfx(path: string): Promise<string> {
  let notice = '';
  let failure: string | null = null;
  await runOfxFlow(path, null, {
    notice: (text) => (notice = text),
    done: () => {},
    error: (text) => (failure = text),
    busy: () => {},
  });
  if (failure !== null) throw failure;
  return notice;
}

/**
 * A menu's OFX run: asks for a file; the busy text, the outcome and any failure go to `notice`.
 * `preferred` is the register the menu belongs to, if any.
 */
export async function importOfxToNotice(notice: (text: string | null) => void, done: () => void, preferred: string | null = null): Promise<void> {
  // The busy text sits in the notice line; it is cleared at the end unless an outcome replaced it.
  let reading = false;
  const tell = (text: string) => {
    reading = false;
    notice(text);
  };
  const busy = (text: string | null) => {
    if (text !== null) {
      reading = true;
      notice(text);
    } else if (reading) {
      reading = false;
      notice(null);
    }
  };
  await runOfxFlow(null, preferred, { notice: tell, done, error: tell, busy });
}
