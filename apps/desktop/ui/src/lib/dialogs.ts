/**
 * File and folder choosers, message boxes and confirmations. In the window these are the
 * shell's native dialogs; in page mode the frame's DialogHost shows in-page equivalents, whose
 * save dialogs offer and take paths in the user's home folder (below).
 */
import { callShell, invokeRaw, transportKind, type JsonValue } from './transport';
import { focusWorkIfLost } from './focus';

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning';
  okLabel?: string;
}

export interface ConfirmOptions {
  title?: string;
  kind?: 'info' | 'warning';
  okLabel?: string;
  cancelLabel?: string;
}

export interface FileOptions {
  title?: string;
  /** Allowed endings without the dot, e.g. ["qif"]; empty or absent: any file. */
  extensions?: string[];
  /** The name of the filter of `extensions` ("Tessary ledger"). */
  filterName?: string;
  /** Suggested name of a file to save. */
  defaultName?: string;
  /** Several files to open at once (the in-page host takes one path a line). */
  multiple?: boolean;
}

/** One request for the in-page dialog host. */
export type PageDialog =
  | { type: 'message'; text: string; options: MessageOptions; done: () => void }
  | { type: 'confirm'; text: string; options: ConfirmOptions; done: (yes: boolean) => void }
  | { type: 'path'; purpose: 'open' | 'save' | 'folder'; options: FileOptions; done: (path: string | null) => void };

type Host = (dialog: PageDialog) => void;
let pageHost: Host | null = null;

/** The frame registers its in-page dialog host; returns the unregister function. */
export function registerDialogHost(host: Host): () => void {
  pageHost = host;
  return () => {
    if (pageHost === host) pageHost = null;
  };
}

/** Shows a message; resolves when it is closed. */
export function message(text: string, options: MessageOptions = {}): Promise<void> {
  if (transportKind === 'window') {
    return native({ dialog: 'message', text, ...(options as Record<string, JsonValue>) }).then(() => undefined);
  }
  return new Promise((resolve) => show({ type: 'message', text, options, done: resolve }));
}

/** Asks a yes/no question ("Yes"/"No" unless labelled); true when the first button is pressed. */
export function confirm(text: string, options: ConfirmOptions = {}): Promise<boolean> {
  if (transportKind === 'window') {
    return native({ dialog: 'confirm', text, ...(options as Record<string, JsonValue>) }).then((v) => v === true);
  }
  return new Promise((resolve) => show({ type: 'confirm', text, options, done: resolve }));
}

/** Picks a file to open, a file to save or a folder; null when cancelled. */
export async function pickPath(purpose: 'open' | 'save' | 'folder', options: FileOptions = {}): Promise<string | null> {
  if (transportKind === 'window') {
    return native({ dialog: purpose, ...(options as Record<string, JsonValue>) }).then((v) =>
      typeof v === 'string' ? v : null,
    );
  }
  // The in-page dialog has no folder to browse: a bare name would land in whatever folder the
  // program was started from, so a save offers and takes its paths in the home folder.
  const home = purpose === 'save' ? await homeFolder() : null;
  const offered = home && options.defaultName ? { ...options, defaultName: inFolder(home, options.defaultName) } : options;
  const path = await new Promise<string | null>((resolve) => show({ type: 'path', purpose, options: offered, done: resolve }));
  return home && path ? inFolder(home, path) : path;
}

/** Asks for several files to open; an empty list when the dialog is cancelled. */
export function pickPaths(options: FileOptions = {}): Promise<string[]> {
  if (transportKind === 'window') {
    return native({ dialog: 'open', ...(options as Record<string, JsonValue>), multiple: true }).then((v) =>
      Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string') : [],
    );
  }
  return new Promise((resolve) =>
    show({
      type: 'path',
      purpose: 'open',
      options: { ...options, multiple: true },
      done: (text) => resolve(text === null ? [] : text.split('\n').map((p) => p.trim()).filter((p) => p !== '')),
    }),
  );
}

/**
 * One of the window's native dialogs. Once it is answered, a focus left to the page (its holder
 * went while the dialog was up) goes to the screen's work element, as the in-page dialogs do.
 */
function native(request: Record<string, JsonValue>): Promise<JsonValue> {
  return callShell(request).finally(focusWorkIfLost);
}

function show(dialog: PageDialog): void {
  if (pageHost) pageHost(dialog);
  else if (dialog.type === 'message') dialog.done();
  else if (dialog.type === 'confirm') dialog.done(false);
  else dialog.done(null);
}

/**
 * The user's home folder as the program knows it, or null when it knows no absolute one. The
 * statements' default folder is "Documents/Tessary/Statements" under it (USERPROFILE, else HOME).
 */
async function homeFolder(): Promise<string | null> {
  try {
    const statements = await invokeRaw('default_statements_dir', {});
    if (typeof statements !== 'string') return null;
    const home = statements.replace(/[\\/]Documents[\\/]Tessary[\\/]Statements$/, '');
    return home !== statements && /^(\/|[A-Za-z]:[\\/])/.test(home) ? home : null;
  } catch {
    return null; // the dialog then offers the name alone, as the window's does
  }
}

/** `path` when it is absolute; else taken inside `folder` ("~/" names the folder itself). */
function inFolder(folder: string, path: string): string {
  if (/^(\/|[A-Za-z]:[\\/]|\\\\)/.test(path)) return path;
  const rest = path.replace(/^~[\\/]/, '');
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.endsWith(separator) ? `${folder}${rest}` : `${folder}${separator}${rest}`;
}
