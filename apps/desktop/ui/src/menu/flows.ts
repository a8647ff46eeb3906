/**
 * The ledger-file flows of the ledger menu and the welcome screen: open, new, demo, back up, the
 * backups folder, export everything. Each reports its failure in the error banner and changes
 * nothing else.
 */
import { invoke } from '../lib/invoke';
import { message, pickPath } from '../lib/dialogs';
import type { Ledger } from '../frame/useLedger';
import type { LedgerInfo } from '../frame/types';
import { newLedgerDefault } from '../frame/text';

/** What a flow needs from the frame. */
export interface FlowContext {
  ledger: Ledger;
  setNotice: (text: string | null) => void;
  reportError: (e: unknown) => void;
  /** Forgets the selected account and the focus request after a ledger switch. */
  forgetSelection: () => void;
}

/** The ledger filter of the choosers. */
const LEDGER_FILES = ['db'];

/** Opens `path` as the ledger; `made` says it was just created. */
export async function openFlow(f: FlowContext, path: string, made: boolean): Promise<void> {
  try {
    const status = await invoke<LedgerInfo>('open_ledger', { path, remember: true });
    await switchedTo(f, status);
    f.setNotice(made ? `Made ${status.path}, an empty ledger; it opens at the next start too` : `Opened ${status.path}`);
  } catch (e) {
    f.reportError(e);
  }
}

export async function openLedgerFile(f: FlowContext): Promise<void> {
  const path = await pickPath('open', { title: 'Open a ledger file', extensions: LEDGER_FILES, filterName: 'Tessary ledger' });
  if (path) await openFlow(f, path, false);
}

export async function newLedger(f: FlowContext): Promise<void> {
  const path = await pickPath('save', {
    title: 'New ledger file',
    extensions: LEDGER_FILES,
    filterName: 'Tessary ledger',
    defaultName: newLedgerDefault(f.ledger.status?.path ?? null),
  });
  if (!path) return;
  try {
    const exists = await invoke<boolean>('path_exists', { path });
    await openFlow(f, path, !exists);
  } catch (e) {
    f.reportError(e);
  }
}

export async function openDemo(f: FlowContext): Promise<void> {
  f.setNotice('Building the demo ledger…');
  try {
    const path = await invoke<string>('build_demo_ledger');
    const status = await invoke<LedgerInfo>('open_ledger', { path, remember: false });
    await switchedTo(f, status);
    f.setNotice(
      'Opened the demo ledger. Your own ledger is untouched: Tessary ▾ > Open or create a ledger, or restart, to go back.',
    );
  } catch (e) {
    f.reportError(e);
  }
}

export async function backUpNow(f: FlowContext): Promise<void> {
  f.setNotice('Backing up the ledger... leave Tessary open until it says done');
  try {
    const text = await invoke<string>('backup_now');
    const now = new Date();
    const time = `${now.getHours()}:${String(now.getMinutes()).padStart(2, '0')}`;
    f.setNotice(`Backup done at ${time}: ${text}`);
    f.ledger.storeStatus(await invoke<LedgerInfo>('ledger_info'));
  } catch (e) {
    f.reportError(e);
  }
}

/** Chooses the backups folder, or (`reset`) goes back to the usual place. */
export async function setBackupsFolder(f: FlowContext, reset: boolean): Promise<void> {
  let folder: string | null = null;
  if (!reset) {
    folder = await pickPath('folder', { title: 'Folder for Tessary backups', defaultName: f.ledger.status?.backups_dir });
    if (!folder) return;
  }
  try {
    const result = await invoke<{ folder: string; moved: number; bytes: number }>('set_backups_folder', { folder });
    f.setNotice(
      result.moved > 0
        ? `Backups now go to ${result.folder}; ${result.moved} moved there (${Math.round(result.bytes / 1048576)} MB)`
        : `Backups now go to ${result.folder}`,
    );
    f.ledger.storeStatus(await invoke<LedgerInfo>('ledger_info'));
  } catch (e) {
    f.reportError(e);
  }
}

/** Exports every account, or one (`account`), as QIF. */
export async function exportQif(f: FlowContext, account: { id: string; name: string } | null): Promise<void> {
  const safeName = account ? `${account.name.replace(/[\\/:*?"<>|]/g, '-')}.qif` : 'tessary-all-accounts.qif';
  const path = await pickPath('save', {
    title: account ? `Export ${account.name} as QIF` : 'Export every account as QIF',
    defaultName: safeName,
    extensions: ['qif'],
    filterName: 'Quicken Interchange Format',
  });
  if (!path) return;
  try {
    const bytes = await invoke<number>('export_qif', { path, accountId: account ? account.id : null });
    f.setNotice(`Wrote ${path} (${Math.round(bytes / 1024)} KB)`);
    const lead = account ? `${account.name} exported to` : 'All accounts exported to';
    await message(`${lead}\n${path}\n\nIn Quicken: File > File Import > QIF File, or drop it into ImportQIF.`, {
      title: 'Export finished',
      kind: 'info',
    });
  } catch (e) {
    f.reportError(e);
  }
}

/** Asks for a prepared text-fix file; `open` shows the text-fix dialog on it. */
export async function chooseTextFixes(open: (path: string) => void): Promise<void> {
  const path = await pickPath('open', { title: 'Text fixes', extensions: ['json'], filterName: 'Text fixes' });
  if (path) open(path);
}

/** After a ledger switch: the new status, no selection, and every list loaded again. */
async function switchedTo(f: FlowContext, status: LedgerInfo): Promise<void> {
  f.ledger.storeStatus(status);
  f.forgetSelection();
  await Promise.all([f.ledger.refresh(), f.ledger.loadCategories(), f.ledger.loadSavedReports()]);
}
