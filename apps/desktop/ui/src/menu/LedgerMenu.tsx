/**
 * The brand button and the ledger menu: facts about the open ledger and the program, the
 * program-update controls, help and feedback, and the actions on the ledger file as a whole.
 * The update timers live as long as this component, which lives as long as the sidebar.
 */
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../lib/invoke';
import { invokeRaw, openChannel, openFeedback, openSitePage, type JsonValue } from '../lib/transport';
import type { LedgerInfo } from '../frame/types';
import { fileName, shortDate } from '../frame/text';
import {
  chooseTextFixes,
  backUpNow,
  exportQif,
  newLedger,
  openDemo,
  openLedgerFile,
  setBackupsFolder,
  type FlowContext,
} from './flows';
import { progressPercent, readTestChannel, updateErrorText, writeTestChannel } from './updates';
import { PasswordDialog } from './PasswordDialog';

/** First update check after the sidebar shows, then the period between checks. */
const FIRST_CHECK_MS = 8_000;
const CHECK_EVERY_MS = 14_400_000;

interface LedgerMenuProps {
  flows: FlowContext;
  /** Switches the main area to a view (categories, payees). */
  chooseView: (view: string) => void;
  /** Shows the text-fix dialog on a chosen file. */
  openTextFixes: (path: string) => void;
}

/** An update that `update_check` found. */
interface Update {
  version: string;
  body?: string | null;
}

export function LedgerMenu({ flows, chooseView, openTextFixes }: LedgerMenuProps) {
  const [open, setOpen] = useState(false);
  const [passwordOpen, setPasswordOpen] = useState(false);
  const updates = useUpdates();
  const menuRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const status = flows.ledger.status;

  // Registered as the menu appears, so that a press right after opening already closes it.
  useLayoutEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      const target = e.target as Node;
      if (menuRef.current?.contains(target) || buttonRef.current?.contains(target)) return;
      setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    const blur = () => setOpen(false);
    window.addEventListener('mousedown', press);
    window.addEventListener('keydown', key);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('mousedown', press);
      window.removeEventListener('keydown', key);
      window.removeEventListener('blur', blur);
    };
  }, [open]);

  /** A menu entry: closes the menu, then runs. */
  const entry = (run: () => unknown) => () => {
    setOpen(false);
    void run();
  };

  return (
    <div class="brand">
      <button
        ref={buttonRef}
        type="button"
        class="brand-button"
        title="Ledger file, backups, export"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span class="brand-mark" aria-hidden="true">
          T
        </span>
        <span class="brand-word">Tessary</span>
        <span class="caret" aria-hidden="true">
          ▾
        </span>
        {updates.known && <span class="update-dot" title={`Tessary ${updates.known.version} is ready to install`} />}
      </button>
      {open && (
        <div ref={menuRef} class="menu" role="menu" aria-label="Ledger">
          <Facts status={status} />
          <div class="menu-sep" role="separator" />
          <UpdateBlock updates={updates} />
          <label class="menu-check" title="Versions on trial before everyone gets them; this computer only">
            <input type="checkbox" checked={updates.test} onChange={(e) => updates.setTest(e.currentTarget.checked)} />
            {' Get test versions'}
          </label>
          <MenuItem
            label="Help and guides…"
            tip="The website's help: moving from Quicken, questions and answers"
            run={entry(() => openSitePage('support.html', 'open_help').catch(flows.reportError))}
          />
          <MenuItem
            label="Send feedback…"
            tip="The contact form, in your browser, with this version and your system filled in. Tessary sends nothing itself."
            run={entry(() => openFeedback().catch(flows.reportError))}
          />
          <div class="menu-sep" role="separator" />
          <MenuItem label="Open a ledger…" run={entry(() => openLedgerFile(flows))} />
          <MenuItem
            label="New ledger…"
            tip="An empty ledger in a file of its own. It opens now and at the next start; this one is closed properly and stays where it is, for Open a ledger to go back to."
            run={entry(() => newLedger(flows))}
          />
          <MenuItem
            label="Open the demo ledger"
            tip="A made-up household's ledger, to look around without your own data. Your own ledger stays where it is."
            run={entry(() => openDemo(flows))}
          />
          <MenuItem label="Back up now" run={entry(() => backUpNow(flows))} />
          <MenuItem
            label="Password on this ledger…"
            tip="Encrypt the ledger file itself, so a copy that reaches a sync service (Dropbox, OneDrive) or a backup cannot be read"
            run={entry(() => setPasswordOpen(true))}
          />
          <MenuItem
            label="Backups folder…"
            tip={`Backups go to ${status?.backups_dir ?? ''}. Pick another folder (a bigger drive, say): the backups already made move there, and the usual place keeps one copy of the newest.`}
            run={entry(() => setBackupsFolder(flows, false))}
          />
          {status?.backups_chosen && (
            <MenuItem
              label="Backups to the usual place"
              tip="Go back to keeping backups in the usual place"
              run={entry(() => setBackupsFolder(flows, true))}
            />
          )}
          <MenuItem
            label="Apply a text fix file…"
            tip="Payee and memo text repairs from a prepared file, such as Hebrew restored from MS Money"
            run={entry(() => chooseTextFixes(openTextFixes))}
          />
          <div class="menu-sep" role="separator" />
          <MenuItem
            label="Categories…"
            tip="Rename, move, merge or delete categories"
            run={entry(() => chooseView('categories'))}
          />
          <MenuItem label="Payees…" tip="Rename or merge payees, delete unused ones" run={entry(() => chooseView('payees'))} />
          <MenuItem label="Export everything as QIF…" run={entry(() => exportQif(flows, null))} />
        </div>
      )}
      {passwordOpen && (
        <PasswordDialog setNotice={flows.setNotice} close={() => setPasswordOpen(false)} />
      )}
    </div>
  );
}

interface MenuItemProps {
  label: string;
  tip?: string;
  run: () => void;
}

function MenuItem({ label, tip, run }: MenuItemProps) {
  return (
    <button type="button" role="menuitem" class="menu-item" title={tip} onClick={run}>
      {label}
    </button>
  );
}

function Facts({ status }: { status: LedgerInfo | null }) {
  const built = status?.built ? ` · built ${shortDate(status.built.slice(0, 10))}` : '';
  return (
    <dl class="menu-facts">
      <div title={status?.path ?? ''}>
        <dt>Ledger</dt>
        <dd>{status ? fileName(status.path) : '—'}</dd>
      </div>
      <div title={`Backups go to ${status?.backups_dir ?? ''}`}>
        <dt>Backup</dt>
        <dd>{status?.last_backup ?? 'none yet'}</dd>
      </div>
      {status && (
        <div>
          <dt>Version</dt>
          <dd>
            {status.version}
            {built}
          </dd>
        </div>
      )}
    </dl>
  );
}

// ---- program updates ----

interface Updates {
  known: Update | null;
  status: string | null;
  /** false: no download; null: downloading, size unknown; else whole percent. */
  progress: false | null | number;
  test: boolean;
  setTest: (on: boolean) => void;
  checkNow: () => void;
  install: () => void;
}

function UpdateBlock({ updates }: { updates: Updates }) {
  const { known, status, progress } = updates;
  if (!known) {
    return (
      <button type="button" role="menuitem" class="menu-item update-status" title={status ?? undefined} onClick={updates.checkNow}>
        {status ?? 'Check for updates'}
      </button>
    );
  }
  const label =
    progress === false ? 'Install and restart' : progress === null ? 'Downloading...' : `Downloading ${progress}%`;
  return (
    <div class="update-block" title={status ?? undefined}>
      <p>
        <strong>Tessary {known.version}</strong> is ready
      </p>
      {known.body && <p class="update-notes">{known.body}</p>}
      <button type="button" class="primary" disabled={progress !== false} onClick={updates.install}>
        {label}
      </button>
      {status && <p class="muted update-status">{status}</p>}
    </div>
  );
}

function useUpdates(): Updates {
  const [known, setKnown] = useState<Update | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [progress, setProgress] = useState<false | null | number>(false);
  const [test, setTestState] = useState(readTestChannel);
  const testRef = useRef(test);
  testRef.current = test;
  const knownRef = useRef(known);
  knownRef.current = known;

  /**
   * Takes a check's answer. An update that becomes known clears the status: what it said ("This
   * is the latest version", an earlier failure) was about what was known before.
   */
  const learn = (found: Update | null) => {
    if (found && found.version !== knownRef.current?.version) setStatus(null);
    knownRef.current = found;
    setKnown(found);
  };

  // Update commands go to the shell directly: they are not ledger work and show no busy pill.
  const check = () => invokeRaw('update_check', { test: testRef.current }) as Promise<Update | null>;

  useEffect(() => {
    const quiet = () =>
      check()
        .then((found) => learn(found ?? null))
        .catch(() => {
          // A background check that fails keeps what is known.
        });
    let every: ReturnType<typeof setInterval> | null = null;
    const first = setTimeout(() => {
      quiet();
      every = setInterval(quiet, CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
    return () => {
      clearTimeout(first);
      if (every !== null) clearInterval(every);
    };
  }, []);

  return {
    known,
    status,
    progress,
    test,
    setTest: (on) => {
      writeTestChannel(on);
      setTestState(on);
      setKnown(null);
      setStatus(null);
    },
    checkNow: () => {
      setStatus('Checking...');
      check()
        .then((found) => {
          learn(found ?? null);
          setStatus(found ? null : 'This is the latest version');
        })
        .catch((e) => setStatus(updateErrorText(errorText(e), 'check')));
    },
    install: () => {
      setProgress(null);
      const channel = openChannel((message: JsonValue) => {
        if (!Array.isArray(message)) return;
        const [received, total] = message as [number, number | null];
        setProgress(progressPercent(Number(received), total === null ? null : Number(total)));
      });
      (async () => {
        try {
          await invokeRaw('update_download', { progress: channel.argument });
          await invokeRaw('release_for_update', {});
          try {
            await invokeRaw('update_install', {});
          } catch (e) {
            await invokeRaw('retry_ledger', {}).catch(() => {
              // The install's own failure is the one to report.
            });
            throw e;
          }
          // A successful install normally ends the program before it answers.
          window.location.reload();
        } catch (e) {
          setProgress(false);
          setStatus(updateErrorText(errorText(e), 'install'));
        } finally {
          channel.close();
        }
      })();
    },
  };
}
