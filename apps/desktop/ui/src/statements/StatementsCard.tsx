/**
 * The statements card of the Online view: the statements on file by account and month, a drop
 * zone and a chooser for new PDFs, and the review table in which the user confirms the account
 * and month of each before filing.
 */
import { useEffect, useState } from 'preact/hooks';
import type { ScreenContext } from '../views/context';
import { errorText, invoke, type JsonValue } from '../lib/invoke';
import { confirm, pickPath, pickPaths } from '../lib/dialogs';
import { readSetting, writeSetting } from '../frame/storage';
import { monthName } from '../frame/text';
import {
  batches,
  canTick,
  consentItems,
  entryOf,
  filingNotice,
  isFileableMonth,
  isNew,
  mergeEntries,
  monthRows,
  readFromIt,
  readingText,
  removeQuestion,
  setAllAccounts,
  shortFolder,
  statusText,
  stoppedArriving,
  type FilingOutcome,
  type HandedFile,
  type InspectedStatement,
  type LinkAccount,
  type ReviewEntry,
  type StatementEntry,
  type StatementList,
} from './logic';
import './statements.css';

/** Local-storage keys: the card unfolded (default true); the display names whose row shows every month. */
const kUnfoldedKey = 'tessary.online.statements';
const kOpenRowsKey = 'tessary.online.statements.open';

interface StatementsCardProps {
  ctx: ScreenContext;
}

/** The part of `connect_status` the card reads: the links' accounts, and whether this is the demo. */
interface LinkStatus {
  demo: boolean;
  links: LinkAccount[];
}

export function StatementsCard({ ctx }: StatementsCardProps) {
  const [list, setList] = useState<StatementList | null>(null);
  const [links, setLinks] = useState<LinkStatus | null>(null);
  const [entries, setEntries] = useState<ReviewEntry[]>([]);
  const [progress, setProgress] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const [panel, setPanel] = useState<FolderPanelState | null>(null);
  const [unfolded, setUnfolded] = useState(() => readSetting(kUnfoldedKey, true));
  const [wholeRows, setWholeRows] = useState<string[]>(() => readSetting<string[]>(kOpenRowsKey, []));

  useEffect(() => {
    let live = true;
    invoke<StatementList>('statements_list')
      .then((l) => live && setList(l))
      .catch((e) => live && setError(errorText(e)));
    // Without the bank links' status the card only loses its "stopped arriving" hint.
    invoke<LinkStatus>('connect_status')
      .then((s) => live && setLinks(s))
      .catch(() => live && setLinks(null));
    return () => {
      live = false;
    };
  }, [ctx.refreshKey, reload]);

  const accounts = ctx.ledger.accounts;
  const focused = ctx.onlineAccount;
  const onFile = (list?.statements ?? []).filter((s) => s.path !== null && (!focused || s.account_id === focused));

  async function inspect(files: HandedFile[]) {
    setError(null);
    setProgress(`Reading ${files.length} file${files.length === 1 ? '' : 's'}…`);
    let done = 0;
    try {
      for (const batch of batches(files)) {
        const results = await invoke<InspectedStatement[]>('statements_inspect', { files: batch as unknown as JsonValue });
        done += batch.length;
        setProgress(readingText(done, files.length));
        const added = results.map((r, i) => entryOf(batch[i], r, focused));
        setEntries((list) => mergeEntries(list, added));
      }
    } catch (e) {
      setError(errorText(e));
    } finally {
      setProgress(null);
    }
  }

  async function choose() {
    const paths = await pickPaths({ title: 'Choose statement PDFs', extensions: ['pdf'], filterName: 'PDF statements' });
    if (paths.length > 0) await inspect(paths.map((path) => ({ name: path.split(/[\\/]/).pop() ?? path, path })));
  }

  async function chooseFolder() {
    const dir = await pickPath('folder', { title: 'Choose a folder of statement PDFs' });
    if (!dir) return;
    try {
      const paths = await invoke<string[]>('list_pdfs', { dir });
      if (paths.length === 0) {
        ctx.setNotice('No PDF files in that folder');
        return;
      }
      await inspect(paths.map((path) => ({ name: nameBelow(path, dir), path })));
    } catch (e) {
      setError(errorText(e));
    }
  }

  async function moveTo(folder: string) {
    setError(null);
    setProgress('Moving statements…');
    try {
      const moved = await invoke<StatementList>('move_statements_folder', { folder });
      setList(moved);
      setPanel(null);
      ctx.setNotice(`Statements now live in ${moved.folder}`);
      ctx.changed();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setProgress(null);
    }
  }

  async function openPanel() {
    try {
      const suggested = await invoke<string>('default_statements_dir');
      setPanel({ suggested, chosen: null });
    } catch (e) {
      setError(errorText(e));
    }
  }

  async function pickTarget() {
    const chosen = await pickPath('folder', { title: 'Move statements to' });
    if (chosen && panel) setPanel({ ...panel, chosen });
  }

  async function drop(e: DragEvent) {
    e.preventDefault();
    if (!e.dataTransfer || ctx.viewBusy !== null) return;
    let files: NamedFile[];
    try {
      files = (await droppedFiles(e.dataTransfer)).filter((f) => f.name.toLowerCase().endsWith('.pdf'));
    } catch (err) {
      setError(errorText(err));
      return;
    }
    if (files.length === 0) {
      ctx.setNotice('No PDF files in what was dropped');
      return;
    }
    setProgress(`Loading ${files.length} file${files.length === 1 ? '' : 's'}…`);
    const handed = await Promise.all(files.map(async (f) => ({ name: f.name, data: await base64Of(f.file) })));
    await inspect(handed);
  }

  async function fileTicked() {
    const chosen = entries.filter((e) => e.ticked && e.account && isFileableMonth(e.month));
    if (chosen.length === 0) return;
    setError(null);
    setProgress(`Filing ${chosen.length}…`);
    try {
      const requests = chosen.map((e) => ({
        ...e.file,
        account_id: e.account,
        period: e.month,
        bank: e.result.bank,
        mask: e.result.masks[0] ?? null,
      }));
      const outcomes = await invoke<FilingOutcome[]>('statements_file', { files: requests as unknown as JsonValue });
      ctx.setNotice(filingNotice(outcomes));
      const filed = new Set(chosen.filter((_, i) => outcomes[i]?.filed).map((e) => e.result.sha256));
      setEntries((list) => list.filter((e) => !filed.has(e.result.sha256)));
      setReload((n) => n + 1);
      ctx.changed();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setProgress(null);
    }
  }

  async function openMonth(row: StatementEntry) {
    try {
      await invoke('open_path', { path: row.path });
      if (isNew(row)) await invoke('statement_opened', { statementId: row.statement_id });
      setReload((n) => n + 1);
    } catch (e) {
      setError(errorText(e));
    }
  }

  async function preview(file: HandedFile) {
    try {
      await invoke('preview_statement', { file: file as unknown as JsonValue });
    } catch (e) {
      setError(errorText(e));
    }
  }

  // A bank sign-in, as re-link is: the whole Online view waits for it.
  async function askConsent(label: string) {
    setError(null);
    ctx.setViewBusy('Waiting for the browser… finish the bank sign-in there');
    try {
      const answer = await invoke<{ message?: string }>('plaid_link', {
        mode: 'update',
        label,
        products: ['statements'],
        pickAccounts: false,
      });
      if (answer?.message) ctx.setNotice(answer.message);
      setReload((n) => n + 1);
    } catch (e) {
      setError(`Plaid Link: ${errorText(e)}`);
    } finally {
      ctx.setViewBusy(null);
    }
  }

  async function removeMonth(e: MouseEvent, row: StatementEntry) {
    e.preventDefault();
    const yes = await confirm(removeQuestion(row, list?.folder ?? ''), {
      title: 'Remove statement',
      okLabel: 'Remove',
      cancelLabel: 'Keep',
    });
    if (!yes) return;
    try {
      await invoke('statements_remove', { statementId: row.statement_id });
      ctx.setNotice(`${row.display_name} ${row.period} removed (moved to _removed)`);
      setReload((n) => n + 1);
    } catch (err) {
      setError(errorText(err));
    }
  }

  const update = (i: number, change: Partial<ReviewEntry>) =>
    setEntries((list) => list.map((e, j) => (j === i ? { ...e, ...change } : e)));
  const ticked = entries.filter((e) => e.ticked && canTick(e)).length;
  const withoutAccount = entries.filter((e) => e.account === null).length;
  const rows = monthRows((list?.statements ?? []).filter((s) => !focused || s.account_id === focused));
  const focusedName = focused ? accounts.find((a) => a.id === focused)?.name ?? null : null;
  // A view-wide command (a bank sign-in) runs: every control of the card waits for it.
  const waiting = ctx.viewBusy !== null;
  const stopped =
    links && !links.demo && Array.isArray(links.links)
      ? stoppedArriving(links.links, list?.statements ?? [], new Date(), focused)
      : [];

  return (
    <section class="statements-card" aria-label="Statements">
      <header class="statements-head">
        <button
          type="button"
          class="link statements-fold"
          aria-expanded={unfolded}
          title={unfolded ? 'Fold the statements away' : 'Show the statements'}
          onClick={() => {
            writeSetting(kUnfoldedKey, !unfolded);
            setUnfolded(!unfolded);
          }}
        >
          {unfolded ? '▾' : '▸'}
        </button>
        <h2>Statements ({onFile.length})</h2>
        {list && <span class="muted statements-folder">{shortFolder(list.folder)}</span>}
        <button
          type="button"
          class="link"
          title="Move every statement (and the _removed bin) to another folder"
          disabled={waiting}
          onClick={openPanel}
        >
          Change folder…
        </button>
      </header>
      {unfolded && (
        <fieldset class="statements-body" disabled={waiting}>
          {panel && (
            <FolderPanel
              panel={panel}
              onCancel={() => setPanel(null)}
              onChoose={pickTarget}
              onMove={moveTo}
            />
          )}
          {error && (
            <p class="statements-error" role="alert" onClick={() => setError(null)}>
              {error}
            </p>
          )}
          <div class="statements-drop" onDragOver={(e) => e.preventDefault()} onDrop={drop}>
            <p>
              Drop statement PDFs or a folder of them here. Each is read, matched to its account and month, and filed with
              the rest.
            </p>
            <button type="button" onClick={choose}>
              Choose files…
            </button>
            <button type="button" onClick={chooseFolder}>
              Choose folder…
            </button>
            {progress && <span class="muted statements-progress">{progress}</span>}
          </div>
          {entries.length > 0 && (
            <div class="statements-review">
              <div class="statements-review-head">
                {entries.length} files · {withoutAccount} without an account
                <label>
                  Account for all of them{' '}
                  <select onChange={(e) => setEntries((l) => setAllAccounts(l, (e.target as HTMLSelectElement).value || null))}>
                    <option value="">—</option>
                    {accounts.map((a) => (
                      <option value={a.id}>{a.name}</option>
                    ))}
                  </select>
                </label>
              </div>
              <table>
                <thead>
                  <tr>
                    <th />
                    <th>File</th>
                    <th>Read from it</th>
                    <th>Account</th>
                    <th>Month</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {entries.map((entry, i) => {
                    const read = readFromIt(entry.result);
                    return (
                      <tr key={entry.result.sha256 || entry.file.name}>
                        <td>
                          <input
                            type="checkbox"
                            aria-label={`File ${entry.file.name}`}
                            checked={entry.ticked && canTick(entry)}
                            disabled={!canTick(entry)}
                            onChange={(e) => update(i, { ticked: (e.target as HTMLInputElement).checked })}
                          />
                        </td>
                        <td>
                          <button
                            type="button"
                            class="link"
                            title="Open this PDF to check it"
                            onClick={() => void preview(entry.file)}
                          >
                            {entry.file.name}
                          </button>
                        </td>
                        <td title={read.title}>{read.text}</td>
                        <td>
                          <select
                            aria-label={`Account of ${entry.file.name}`}
                            value={entry.account ?? ''}
                            onChange={(e) => {
                              const account = (e.target as HTMLSelectElement).value || null;
                              update(i, { account, ticked: account !== null && isFileableMonth(entry.month) && entry.ticked });
                            }}
                          >
                            <option value="">—</option>
                            {accounts.map((a) => (
                              <option value={a.id}>{a.name}</option>
                            ))}
                          </select>
                        </td>
                        <td>
                          <input
                            type="text"
                            aria-label={`Month of ${entry.file.name}`}
                            placeholder="yyyy-mm"
                            title="The statement's month, as yyyy-mm (2026-10)"
                            value={entry.month}
                            onInput={(e) => update(i, { month: (e.target as HTMLInputElement).value })}
                          />
                        </td>
                        <td class="muted">{statusText(entry)}</td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
              <div class="statements-review-foot">
                {ticked} of {entries.length} selected · files go to {list ? shortFolder(list.folder) : ''}
                <button type="button" onClick={() => setEntries([])}>
                  Clear list
                </button>
                <button type="button" class="primary" disabled={ticked === 0} onClick={fileTicked}>
                  File {ticked}
                </button>
              </div>
            </div>
          )}
          {stopped.length > 0 && (
            <div class="statements-stopped" role="note" aria-label="Statements stopped arriving">
              <strong>Statements stopped arriving:</strong>{' '}
              {stopped.map((s) => `${s.name} (last ${monthName(s.last)})`).join(', ')}
              <p class="muted">
                When a bank's statements stop, its permission to share them with this program has usually run out. Ask the
                bank again:
              </p>
              {consentItems(stopped).map((label) => (
                <button type="button" onClick={() => void askConsent(label)}>
                  statements consent for {label}
                </button>
              ))}
            </div>
          )}
          {focusedName && list && rows.length === 0 && (
            <p class="muted statements-none">
              No statements for {focusedName} yet. Download them from the bank's website as PDFs, then drop them in the box
              above or choose them.
            </p>
          )}
          <div class="statements-months">
            {rows.map((row) => (
              <MonthRow
                row={row}
                whole={wholeRows.includes(row.name)}
                onWhole={(whole) => {
                  const next = whole ? [...wholeRows, row.name] : wholeRows.filter((n) => n !== row.name);
                  writeSetting(kOpenRowsKey, next);
                  setWholeRows(next);
                }}
                onOpen={openMonth}
                onRemove={removeMonth}
              />
            ))}
          </div>
        </fieldset>
      )}
    </section>
  );
}

/** The folder panel's state: the suggested folder, and the one chosen when there is one. */
interface FolderPanelState {
  suggested: string;
  chosen: string | null;
}

interface FolderPanelProps {
  panel: FolderPanelState;
  onCancel: () => void;
  onChoose: () => void;
  /** Moves to the folder given; the empty text means the suggested one. */
  onMove: (folder: string) => void;
}

function FolderPanel({ panel, onCancel, onChoose, onMove }: FolderPanelProps) {
  if (panel.chosen === null) {
    return (
      <div class="statements-folder-panel" role="dialog" aria-label="Move every statement to another folder">
        <h3>Move every statement to another folder</h3>
        <p>Files are moved, not copied; nothing is deleted. The _removed bin goes too.</p>
        <p>
          Suggested: <span class="statements-path">{panel.suggested}</span>
        </p>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" onClick={onChoose}>
          Choose a folder…
        </button>
        <button type="button" class="primary" onClick={() => onMove('')}>
          Move to the suggested folder
        </button>
      </div>
    );
  }
  const chosen = panel.chosen;
  return (
    <div class="statements-folder-panel" role="dialog" aria-label="Move every statement to this folder?">
      <h3>Move every statement to this folder?</h3>
      <p class="statements-path">{chosen}</p>
      <p>Files are moved, not copied; nothing is deleted.</p>
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
      <button type="button" onClick={onChoose}>
        Choose another…
      </button>
      <button type="button" class="primary" onClick={() => onMove(chosen)}>
        Move
      </button>
    </div>
  );
}

/** A listed file's name: its path less the chosen folder and one separator. */
function nameBelow(path: string, dir: string): string {
  if (!path.startsWith(dir)) return path;
  const rest = path.slice(dir.length);
  return rest.startsWith('/') || rest.startsWith('\\') ? rest.slice(1) : rest;
}

interface MonthRowProps {
  row: { name: string; months: StatementEntry[] };
  /** Every month shown, not the first 12 only. */
  whole: boolean;
  onWhole: (whole: boolean) => void;
  onOpen: (row: StatementEntry) => void;
  onRemove: (e: MouseEvent, row: StatementEntry) => void;
}

function MonthRow({ row, whole, onWhole, onOpen, onRemove }: MonthRowProps) {
  const shown = whole ? row.months : row.months.slice(0, 12);
  const hidden = row.months.length - 12;
  return (
    <div class="statements-month-row">
      <span class="statements-account">{row.name}</span>
      {shown.map((m) =>
        m.path ? (
          <button
            type="button"
            class={isNew(m) ? 'statements-month new' : 'statements-month'}
            title={`${isNew(m) ? 'New, not opened yet. ' : ''}Open ${m.path}\nRight-click to remove a misfiled one`}
            onClick={() => onOpen(m)}
            onContextMenu={(e) => onRemove(e, m)}
          >
            {m.period}
          </button>
        ) : (
          <span class="statements-month muted" title={m.error ?? 'not downloaded yet'}>
            {m.period}
          </span>
        ),
      )}
      {hidden > 0 && (
        <button type="button" class="link" onClick={() => onWhole(!whole)}>
          {whole ? 'less' : `+${hidden} more`}
        </button>
      )}
    </div>
  );
}

/** A dropped file with the name the card shows: inside a dropped folder, its path from there. */
interface NamedFile {
  name: string;
  file: File;
}

/**
 * The files of a drop, dropped folders walked whole. The entries are taken before the first
 * wait: the browser empties the drop's list once its event has been handled.
 */
async function droppedFiles(transfer: DataTransfer): Promise<NamedFile[]> {
  const entries = Array.from(transfer.items ?? [])
    .map((item) => item.webkitGetAsEntry?.() ?? null)
    .filter((entry): entry is FileSystemEntry => entry !== null);
  if (entries.length === 0) return Array.from(transfer.files).map((file) => ({ name: file.name, file }));
  const out: NamedFile[] = [];
  for (const entry of entries) await walkEntry(entry, '', out);
  return out;
}

async function walkEntry(entry: FileSystemEntry, prefix: string, out: NamedFile[]): Promise<void> {
  if (entry.isFile) {
    const file = await new Promise<File>((resolve, reject) => (entry as FileSystemFileEntry).file(resolve, reject));
    out.push({ name: prefix + entry.name, file });
    return;
  }
  if (!entry.isDirectory) return;
  const reader = (entry as FileSystemDirectoryEntry).createReader();
  for (;;) {
    const batch = await new Promise<FileSystemEntry[]>((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) return;
    for (const child of batch) await walkEntry(child, `${prefix}${entry.name}/`, out);
  }
}

function base64Of(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}
