/**
 * "This computer's connection": the bank links and the broker's query live in this computer's
 * secure store, not in the ledger; this card carries them to another computer in a file sealed
 * with a passphrase, and takes such a file in.
 */
import { useEffect, useState } from 'preact/hooks';
import { pickPath } from '../lib/dialogs';
import {
  bankLinks,
  connectionTitle,
  passphraseReady,
  peekText,
  sharesLinks,
  takenText,
  writtenText,
  type ConnectionSummary,
} from './cardsLogic';
import { useCardCommand } from './useCardCommand';

const FILE = { filterName: 'Tessary connection', extensions: ['tessary'] };

interface ConnectionCardProps {
  /** Changes whenever the view reads the status again: the card reads its own answer again too. */
  refreshKey: number;
  /** A view-wide command runs: every control waits. */
  viewBusy: boolean;
  /** After a file was taken in: read the view again. */
  changed: () => void;
}

export function ConnectionCard({ refreshKey, viewBusy, changed }: ConnectionCardProps) {
  const [here, setHere] = useState<ConnectionSummary | null>(null);
  const [reload, setReload] = useState(0);
  const [mode, setMode] = useState<'copy' | 'take' | null>(null);
  const [passphrase, setPassphrase] = useState('');
  const [path, setPath] = useState<string | null>(null);
  const [file, setFile] = useState<ConnectionSummary | null>(null);
  const [replace, setReplace] = useState(false);
  const [told, setTold] = useState<string | null>(null);
  const cmd = useCardCommand();
  const idle = !viewBusy && cmd.busy === null;

  useEffect(() => {
    let live = true;
    cmd.run<ConnectionSummary>('Reading…', 'connection_here').then((s) => live && s !== undefined && setHere(s));
    return () => {
      live = false;
    };
  }, [reload, refreshKey]);

  const switchTo = (next: 'copy' | 'take' | null) => {
    setMode(next);
    setPassphrase('');
    setPath(null);
    setFile(null);
    setReplace(false);
  };
  const write = async () => {
    const target = await pickPath('save', { title: "Write this computer's bank connection", defaultName: 'tessary-connection.tessary', ...FILE });
    if (!target) return;
    const written = await cmd.run<ConnectionSummary>('Writing…', 'export_connection', { path: target, passphrase });
    if (written === undefined) return;
    setTold(writtenText(target, written));
    switchTo(null);
  };
  const choose = async () => {
    const chosen = await pickPath('open', { title: 'A connection file', ...FILE });
    if (!chosen) return;
    setPath(chosen);
    setFile(null);
  };
  const peek = async () => {
    const opened = await cmd.run<ConnectionSummary>('Opening…', 'peek_connection', { path, passphrase });
    if (opened !== undefined) setFile(opened);
  };
  const take = async () => {
    const taken = await cmd.run<ConnectionSummary>('Taking it in…', 'import_connection', { path, passphrase, replace });
    if (taken === undefined) return;
    setTold(takenText(taken));
    switchTo(null);
    setReload((n) => n + 1);
    changed();
  };

  const empty = here === null || (bankLinks(here).length === 0 && !here.has_ibkr);
  return (
    <div class="bank-service" data-card="connection">
      <h3>
        This computer's connection <span class="muted">{here ? connectionTitle(here) : ''}</span>
      </h3>
      <p class="muted">
        Bank links and the broker's query live in this computer's secure store, not in the ledger. To use them on another
        computer, copy them to a file and take it in there.
      </p>
      <button type="button" disabled={!idle || empty} onClick={() => switchTo(mode === 'copy' ? null : 'copy')}>
        Copy to a file…
      </button>{' '}
      <button type="button" disabled={!idle} onClick={() => switchTo(mode === 'take' ? null : 'take')}>
        Take in a file…
      </button>
      {mode === 'copy' && (
        <div class="bank-fields">
          <label>
            Passphrase for the file{' '}
            <input
              disabled={viewBusy}
              type="password"
              value={passphrase}
              placeholder="at least six characters"
              onInput={(e) => setPassphrase((e.target as HTMLInputElement).value)}
            />
          </label>{' '}
          <button type="button" disabled={!idle || !passphraseReady(passphrase)} onClick={() => void write()}>
            Choose where to write it…
          </button>
        </div>
      )}
      {mode === 'take' && (
        <div class="bank-fields">
          <button type="button" disabled={!idle} onClick={() => void choose()}>
            Choose the file…
          </button>{' '}
          {path && <span data-path>{path}</span>}{' '}
          <label>
            Its passphrase{' '}
            <input disabled={viewBusy} type="password" value={passphrase} onInput={(e) => setPassphrase((e.target as HTMLInputElement).value)} />
          </label>{' '}
          <button type="button" disabled={!idle || path === null || !passphraseReady(passphrase)} onClick={() => void peek()}>
            Open it
          </button>
          {file && (
            <div data-file>
              <p>{peekText(file)}</p>
              {sharesLinks(file, here) && (
                <label>
                  <input disabled={viewBusy} type="checkbox" checked={replace} onChange={(e) => setReplace((e.target as HTMLInputElement).checked)} />{' '}
                  Replace links this computer already has
                </label>
              )}{' '}
              <button type="button" disabled={!idle} onClick={() => void take()}>
                Take it in
              </button>
            </div>
          )}
        </div>
      )}
      {cmd.error && (
        <p class="error-line" role="alert">
          {cmd.error}
        </p>
      )}
      {told && <p data-told>{told}</p>}
    </div>
  );
}
