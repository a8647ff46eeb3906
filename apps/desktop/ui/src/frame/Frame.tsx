/**
 * The page frame: every screen sits in it. It holds the ledger status and the shared lists
 * (useLedger), the view and the navigation history, runs the start-up loads, the once-per-run
 * actions and the opened-file look, binds the keys, and shows the blocked screen, the banners,
 * the status bar and the busy pill around the main area.
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';
import { listen } from '../lib/transport';
import { message } from '../lib/dialogs';
import { BusyPill } from './BusyPill';
import { DialogHost } from './DialogHost';
import { BlockedScreen } from './BlockedScreen';
import { Banners, type QifQuestion } from './Banners';
import { StatusBar } from './StatusBar';
import { runUpdate } from '../market/updateNow';
import { updateTooltip, type Applies, type ProgressItem } from '../market/logic';
import { useLedger } from './useLedger';
import { keys, readPlain, readSetting, writePlain, writeSetting } from './storage';
import { extensionOf, fileName, plural, scheduleNotice } from './text';
import { extension } from './extensions';
import type { AccountRow, LedgerInfo, ReportDefinition, SavedReport } from './types';
import { Sidebar } from '../views/Sidebar';
import { MainArea } from '../views/MainArea';
import type { FocusRequest, OpenRange, ScreenContext } from '../views/context';
import { canGoBack, canGoForward, emptyHistory, record, step as stepHistory, type History, type Place } from '../views/history';
import { defaultDefinition, kindDefinition, savedDefinition } from '../views/reports';
import { LedgerMenu } from '../menu/LedgerMenu';
import { exportQif, openDemo, openLedgerFile, type FlowContext } from '../menu/flows';
import { TextFixDialog } from '../textfix/TextFixDialog';
import { useLedgerChanged, useIconsChanged } from '../lib/ledgerEvents';
import { OPEN_TRANSACTION_EVENT } from '../editor/TransactionEditor';
import type { ScheduleInput } from '../bills/schedules';
import { ScheduleDraft } from '../register/ScheduleDraft';

/** Wait before an account shown with an arrival marker counts as seen. */
const ARRIVAL_SEEN_MS = 1_500;

export function Frame() {
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const reportError = useCallback((e: unknown) => setError(errorText(e)), []);
  const ledger = useLedger(reportError);
  const { status, accounts } = ledger;

  // ---- view settings, read once ----
  const [view, setView] = useState<string>(() =>
    readSetting<boolean>(keys.startHome, true) === true ? 'home' : readSetting(keys.view, 'accounts'),
  );
  const [account, setAccount] = useState<string | null>(() => readSetting<string | null>(keys.account, null));
  const [report, setReportState] = useState<ReportDefinition>(() =>
    asDefinition(readSetting<unknown>(keys.report, null)),
  );
  const [savedReportId, setSavedReportId] = useState<string | null>(() =>
    readSetting<string | null>(keys.reportSaved, null),
  );
  const [reportLast, setReportLast] = useState<Record<string, ReportDefinition>>(() =>
    readSetting<Record<string, ReportDefinition>>(keys.reportLast, {}),
  );
  const [folded, setFolded] = useState(() => readSetting<boolean>(keys.sidebarFolded, false) === true);
  const [cents, setCentsState] = useState(() => readPlain(keys.sidebarCents) !== '0');
  const [fileAssocSeen, setFileAssocSeen] = useState(() => readSetting<boolean>(keys.fileAssocSeen, false) === true);

  useEffect(() => writeSetting(keys.view, view), [view]);
  useEffect(() => writeSetting(keys.account, account), [account]);
  useEffect(() => writeSetting(keys.report, report), [report]);
  useEffect(() => writeSetting(keys.reportSaved, savedReportId), [savedReportId]);
  useEffect(() => writeSetting(keys.reportLast, reportLast), [reportLast]);
  useEffect(() => writeSetting(keys.fileAssocSeen, fileAssocSeen || null), [fileAssocSeen]);
  useEffect(() => {
    writeSetting(keys.sidebarFolded, folded || null);
    invoke('set_sidebar_shown', { shown: !folded }).catch(() => {
      // Only the window's own menu follows this; the page works without it.
    });
  }, [folded]);

  // ---- other frame state ----
  const [refreshKey, setRefreshKey] = useState(0);
  const [focus, setFocus] = useState<FocusRequest | null>(null);
  const [openRange, setOpenRange] = useState<OpenRange | null>(null);
  const [beside, setBeside] = useState<{ accountId: string; focus: FocusRequest } | null>(null);
  const [qif, setQif] = useState<QifQuestion | null>(null);
  const [conflictsDismissed, setConflictsDismissed] = useState(false);
  const [textFixPath, setTextFixPath] = useState<string | null>(null);
  const [onlineAccount, setOnlineAccount] = useState<string | null>(null);
  const [statementsOnly, setStatementsOnly] = useState(false);
  const [scheduleDraft, setScheduleDraft] = useState<ScheduleInput | null>(null);
  const [history, setHistory] = useState<History>(emptyHistory);
  const [byStep, setByStep] = useState(false);
  // Steps can follow each other faster than renders: every change reads and writes the newest
  // history through this ref, never a render's copy.
  const historyRef = useRef(history);
  const updateHistory = useCallback((change: (h: History) => History) => {
    historyRef.current = change(historyRef.current);
    setHistory(historyRef.current);
  }, []);

  const savedReport = useMemo(
    () => ledger.savedReports.find((r) => r.id === savedReportId) ?? null,
    [ledger.savedReports, savedReportId],
  );
  const bump = useCallback(() => setRefreshKey((k) => k + 1), []);
  const changed = useCallback(
    (others = false) => {
      if (others) bump();
      void ledger.refresh();
    },
    [bump, ledger.refresh],
  );

  // Screens that change the ledger on their own say so; the frame and the other screens reload.
  useLedgerChanged(useCallback(() => changed(true), [changed]));

  // ---- start-up ----
  useEffect(() => {
    void ledger.refresh();
    void ledger.loadCategories();
    void ledger.loadSavedReports();
  }, []);
  // Badges at start and whenever an account comes or goes, so a new account gets its mark.
  useEffect(() => ledger.loadDecorations(), [ledger.accounts.length]);
  useIconsChanged(ledger.loadDecorations);

  // ---- selection repair ----
  useEffect(() => {
    // Before the first answer the list is empty only because it has not arrived: repairing
    // then would forget the account the page was left on.
    if (ledger.status === null) return;
    if (account === '*all*') return;
    if (account !== null && accounts.some((a) => a.id === account)) return;
    if (accounts.length === 0 && account === null) return;
    setAccount(firstAccount(accounts));
  }, [accounts]);

  // ---- navigation history ----
  const place: Place = { view, account, report, savedReport: savedReportId };
  // A layout effect, so that the place is recorded before the next key can step again.
  useLayoutEffect(() => {
    updateHistory((h) => record(h, place));
  }, [view, account, report, savedReportId]);

  const step = useCallback((by: number) => {
    const current = historyRef.current;
    const latest = current.entries[current.position];
    const moved = stepHistory(current, by, latest ?? place);
    if (!moved) return;
    updateHistory(() => moved.history);
    const goTo = moved.goTo;
    if (!goTo) return;
    setByStep(true);
    setView(goTo.view);
    if (goTo.view === 'accounts' && goTo.account) setAccount(goTo.account);
    if (goTo.view === 'reports') {
      setReportState(goTo.report);
      setSavedReportId(goTo.savedReport);
    }
  }, []);

  const chooseView = useCallback((next: string) => {
    setByStep(false);
    if (next === 'downloads') setOnlineAccount(null);
    setStatementsOnly(false);
    setView(next);
  }, []);

  const openOnline = useCallback((accountId: string) => {
    setByStep(false);
    setOnlineAccount(accountId);
    setStatementsOnly(false);
    setView('downloads');
  }, []);

  // The statements-only view lasts while the online view is shown.
  useEffect(() => {
    if (view !== 'downloads') setStatementsOnly(false);
  }, [view]);

  const openStatements = useCallback((accountId: string | null) => {
    setByStep(false);
    setOnlineAccount(accountId);
    setStatementsOnly(true);
    setView('downloads');
  }, []);

  // Remember the last definition per kind while an unsaved report is shown.
  useEffect(() => {
    if (view === 'reports' && savedReportId === null) {
      setReportLast((last) => (last[report.kind] === report ? last : { ...last, [report.kind]: report }));
    }
  }, [view, report, savedReportId]);

  // The beside panel belongs to the place it was opened in.
  useEffect(() => setBeside(null), [view, account]);

  // ---- callbacks for the screens ----
  const selectAccount = useCallback((id: string) => {
    setByStep(false);
    setAccount(id);
    setView('accounts');
  }, []);

  const jump = useCallback((accountId: string, transactionId: string) => {
    setByStep(false);
    setView('accounts');
    setAccount(accountId);
    setFocus({ transactionId, stamp: Date.now() });
  }, []);

  // The transaction editor's "open split (n)" link asks for the account the split was entered in.
  useEffect(() => {
    const open = (e: Event) => {
      const detail = (e as CustomEvent<{ accountId?: unknown; transactionId?: unknown }>).detail;
      if (typeof detail?.accountId === 'string' && typeof detail.transactionId === 'string') jump(detail.accountId, detail.transactionId);
    };
    window.addEventListener(OPEN_TRANSACTION_EVENT, open);
    return () => window.removeEventListener(OPEN_TRANSACTION_EVENT, open);
  }, [jump]);

  const openRangeOf = useCallback((accountId: string, from: string, to: string) => {
    const stamp = Date.now();
    invoke<string | null>('landing_transaction', { accountId, from, to })
      .catch(() => null)
      .then((landing) => {
        setByStep(false);
        setView('accounts');
        setAccount(accountId);
        setOpenRange({ accountId, from, to, stamp });
        if (landing) setFocus({ transactionId: landing, stamp });
      });
  }, []);

  const selectReport = useCallback(
    (choice: { kind: string } | { saved: SavedReport }) => {
      setByStep(false);
      if ('saved' in choice) {
        setReportState(savedDefinition(choice.saved));
        setSavedReportId(choice.saved.id);
      } else {
        setReportState(kindDefinition(choice.kind, reportLast));
        setSavedReportId(null);
      }
      setView('reports');
    },
    [reportLast],
  );

  const undoOrRedo = useCallback(
    async (which: 'undo' | 'redo') => {
      try {
        const label = await invoke<string | null>(which);
        if (label === null) {
          setNotice(which === 'undo' ? 'Nothing to undo' : 'Nothing to redo');
          return;
        }
        setNotice(which === 'undo' ? `Undid ${label}` : `Redid ${label}`);
        bump();
        void ledger.refresh();
      } catch (e) {
        reportError(e);
      }
    },
    [bump, ledger.refresh, reportError],
  );

  const enterSchedule = useCallback(
    async (id: string) => {
      const schedule = ledger.due.find((d) => d.id === id);
      try {
        await invoke('enter_schedule', { id, date: null, amount: null });
        setNotice(scheduleNotice(schedule, 'enter'));
        bump();
        void ledger.refresh();
      } catch (e) {
        reportError(e);
      }
    },
    [ledger.due, ledger.refresh, bump, reportError],
  );

  const skipSchedule = useCallback(
    async (id: string) => {
      const schedule = ledger.due.find((d) => d.id === id);
      try {
        const stillRuns = await invoke<boolean>('skip_schedule', { id });
        setNotice(scheduleNotice(schedule, 'skip', stillRuns));
        void ledger.refresh();
      } catch (e) {
        reportError(e);
      }
    },
    [ledger.due, ledger.refresh, reportError],
  );

  const closeScheduleDraft = useCallback(() => setScheduleDraft(null), []);
  const scheduleSaved = useCallback(() => {
    setNotice('Schedule saved. See the Bills tab.');
    changed(true);
  }, [changed]);

  const flows: FlowContext = {
    ledger,
    setNotice,
    reportError,
    forgetSelection: () => {
      setAccount(null);
      setFocus(null);
    },
  };

  const importQif = useCallback(
    (path: string | null = null, defaultAccount: string | null = null) => {
      setError(null);
      extension('importQif')(path, defaultAccount, setNotice)
        .then(() => {
          changed(true);
          void ledger.loadCategories();
        })
        .catch(reportError);
    },
    [changed, reportError, ledger.loadCategories],
  );

  const newAccount = useCallback(() => {
    extension('newAccount')()
      .then((id) => {
        if (!id) return;
        void ledger.refresh().then(() => selectAccount(id));
      })
      .catch(reportError);
  }, [ledger.refresh, reportError, selectAccount]);

  // "Update now" is run below; the screens that offer it again reach it through these.
  const [updating, setUpdating] = useState(false);
  const updateRef = useRef<() => void>(() => undefined);
  const [viewBusy, setViewBusy] = useState<string | null>(null);
  const ctx: ScreenContext = {
    ledger,
    refreshKey,
    cents,
    account,
    focus,
    openRange,
    report,
    savedReport,
    onlineAccount,
    statementsOnly,
    byStep,
    setNotice,
    reportError,
    changed,
    jump,
    openBeside: (accountId, transactionId) => setBeside({ accountId, focus: { transactionId, stamp: Date.now() } }),
    openRangeOf,
    setReport: setReportState,
    selectReport,
    enterSchedule: (id) => void enterSchedule(id),
    skipSchedule: (id) => void skipSchedule(id),
    openScheduleEditor: setScheduleDraft,
    undo: () => void undoOrRedo('undo'),
    redo: () => void undoOrRedo('redo'),
    newAccount,
    importQif: (defaultAccount = null) => importQif(null, defaultAccount),
    exportQif: (target) => exportQif(flows, target),
    openDemo: () => void openDemo(flows),
    chooseView,
    openOnline,
    openStatements,
    showAllOnline: () => setStatementsOnly(false),
    updating,
    viewBusy,
    setViewBusy,
    updateNow: () => updateRef.current(),
  };

  // ---- keys, mouse side buttons and the native "nav" event ----
  const keyHandlers = useRef({ step, undoOrRedo, setFolded });
  keyHandlers.current = { step, undoOrRedo, setFolded };
  useEffect(() => {
    const navKeys = (e: KeyboardEvent) => {
      const back = e.key === 'BrowserBack' || (e.altKey && !e.ctrlKey && !e.metaKey && e.key === 'ArrowLeft');
      const forward = e.key === 'BrowserForward' || (e.altKey && !e.ctrlKey && !e.metaKey && e.key === 'ArrowRight');
      if (!back && !forward) return;
      e.preventDefault();
      e.stopPropagation();
      keyHandlers.current.step(back ? -1 : 1);
    };
    const commandKeys = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const key = e.key.toLowerCase();
      if (key === 'b' && !e.shiftKey) {
        e.preventDefault();
        keyHandlers.current.setFolded((f) => !f);
        return;
      }
      const undo = key === 'z' && !e.shiftKey;
      const redo = key === 'y' || (key === 'z' && e.shiftKey);
      if (!undo && !redo) return;
      if (isTextTarget(e.target)) return; // the field's own undo
      e.preventDefault();
      void keyHandlers.current.undoOrRedo(undo ? 'undo' : 'redo');
    };
    const mouseDown = (e: MouseEvent) => {
      if (e.button === 3 || e.button === 4) e.preventDefault();
    };
    const mouseUp = (e: MouseEvent) => {
      if (e.button === 3 || e.button === 4) {
        e.preventDefault();
        keyHandlers.current.step(e.button === 3 ? -1 : 1);
      }
    };
    const contextMenu = (e: MouseEvent) => {
      if (e.defaultPrevented) return;
      if (isTextTarget(e.target, false)) return;
      if ((window.getSelection()?.toString() ?? '') !== '') return;
      e.preventDefault();
    };
    window.addEventListener('keydown', navKeys, true);
    window.addEventListener('keydown', commandKeys);
    window.addEventListener('mousedown', mouseDown);
    window.addEventListener('mouseup', mouseUp);
    window.addEventListener('contextmenu', contextMenu);
    const stopNav = listen('nav', (payload) => keyHandlers.current.step(typeof payload === 'number' && payload < 0 ? -1 : 1));
    return () => {
      window.removeEventListener('keydown', navKeys, true);
      window.removeEventListener('keydown', commandKeys);
      window.removeEventListener('mousedown', mouseDown);
      window.removeEventListener('mouseup', mouseUp);
      window.removeEventListener('contextmenu', contextMenu);
      stopNav();
    };
  }, []);

  // ---- files handed to the program, and the once-per-run actions ----
  const ready = status !== null && !status.blocked && status.settled;
  const readyRef = useRef(ready);
  readyRef.current = ready;
  const once = useRef({ schedules: false, tidy: false, update: false });
  const statusRef = useRef(status);
  statusRef.current = status;

  // ---- "Update now" ----
  const [updateItems, setUpdateItems] = useState<ProgressItem[] | null>(null);
  const [applies, setApplies] = useState<Applies>({ banks: true, rates: true, prices: true });
  const updatingRef = useRef(false);
  const updateNow = useCallback(
    async (forced: boolean) => {
      if (updatingRef.current) return null;
      updatingRef.current = true;
      setUpdating(true);
      try {
        return await runUpdate(forced, statusRef.current?.rates ?? [], {
          setItems: setUpdateItems,
          setNotice,
          setApplies,
          refreshed: () => {
            void ledger.refresh();
            bump();
          },
        });
      } finally {
        updatingRef.current = false;
        setUpdating(false);
      }
    },
    [ledger.refresh, bump],
  );
  updateRef.current = () => void updateNow(true);

  const lookForFile = useCallback(async () => {
    let path: string | null;
    try {
      path = await invoke<string | null>('take_opened_file');
    } catch (e) {
      reportError(e);
      return;
    }
    if (!path) return;
    const name = fileName(path);
    const ext = extensionOf(path);
    if (ext === 'qif') {
      try {
        const peek = await invoke<{ named: boolean; transactions: number }>('qif_peek', { path });
        if (peek.named) importQif(path, null);
        else setQif({ path, name, transactions: peek.transactions });
      } catch (e) {
        reportError(e);
      }
    } else if (ext === 'qfx' || ext === 'ofx') {
      const reading = `Reading ${name}…`;
      setView('downloads');
      setNotice(reading);
      try {
        const result = await extension('importOfx')(path);
        // Nothing to say when the file's only accounts were left without a register.
        if (result !== '') await message(`${name}\n${result}`, { title: 'Import finished', kind: 'info' });
        changed(true);
      } catch (e) {
        setError(`${name}: ${errorText(e)}`);
      } finally {
        setNotice((n) => (n === reading ? null : n));
      }
    }
  }, [reportError, importQif, changed]);

  useEffect(() => {
    if (!ready) return;
    void lookForFile().finally(() => {
      if (once.current.update || !readyRef.current) return;
      once.current.update = true;
      void updateNow(false);
    });
    if (!once.current.schedules) {
      once.current.schedules = true;
      invoke<string[]>('auto_enter_schedules')
        .then((names) => {
          if (!Array.isArray(names) || names.length === 0) return;
          setNotice(`Entered ${names.length} scheduled transaction${plural(names.length)}: ${names.join(', ')}`);
          bump();
          void ledger.refresh();
        })
        .catch((e) => {
          reportError(e);
          // A run that stopped on one schedule keeps what it entered before it: show that too.
          bump();
          void ledger.refresh();
        });
    }
    if (!once.current.tidy) {
      once.current.tidy = true;
      invoke<{ rows_merged: number; files_removed: string[]; kept_apart: number; unreadable: number }>('statements_tidy')
        .then((result) => {
          const text = tidyNotice(result);
          if (text) setNotice(text);
          // Rows merged or copies moved aside: the statement rows read before the tidy are stale.
          if (result.rows_merged > 0 || result.files_removed.length > 0) void ledger.refresh();
        })
        .catch(() => {
          // Tidying is housekeeping; the next run tries again.
        });
    }
  }, [status?.path, status?.settled, status?.blocked]);

  useEffect(
    () =>
      listen('open-file', () => {
        if (readyRef.current) void lookForFile();
      }),
    [lookForFile],
  );

  // An arrival marker counts as seen once its register has been on screen for a moment.
  const shownArrival = view === 'accounts' && account !== null && account in ledger.review.arrivals ? account : null;
  useEffect(() => {
    if (!shownArrival) return;
    const timer = setTimeout(() => {
      invoke('account_activity_seen', { accountId: shownArrival })
        .then(() => ledger.dropArrival(shownArrival))
        .catch(() => {
          // The marker stays until the next visit.
        });
    }, ARRIVAL_SEEN_MS);
    return () => clearTimeout(timer);
  }, [shownArrival]);

  // ---- blocked ----
  if (status?.blocked) {
    const afterReopen = async (next: LedgerInfo) => {
      ledger.storeStatus(next);
      if (next.blocked) return;
      await Promise.all([ledger.refresh(), ledger.loadCategories(), ledger.loadSavedReports()]);
    };
    return (
      <>
        <BlockedScreen
          status={status}
          error={error}
          openAnother={() => void openLedgerFile(flows)}
          takeOver={async () => {
            try {
              await afterReopen(await invoke<LedgerInfo>('take_over_ledger'));
            } catch (e) {
              reportError(e);
            }
          }}
          retry={async () => {
            setError(null);
            try {
              await afterReopen(await invoke<LedgerInfo>('retry_ledger'));
            } catch (e) {
              reportError(e);
            }
          }}
        />
        <BusyPill />
        <DialogHost />
      </>
    );
  }

  return (
    <div class={`frame${folded ? ' sidebar-folded' : ''}`}>
      <Sidebar
        ctx={ctx}
        view={view}
        folded={folded}
        toggleFold={() => setFolded((f) => !f)}
        brand={<LedgerMenu flows={flows} chooseView={chooseView} openTextFixes={setTextFixPath} />}
        canBack={canGoBack(history)}
        canForward={canGoForward(history)}
        step={step}
        chooseView={chooseView}
        selectAccount={selectAccount}
        openOnline={openOnline}
        setCents={(on) => {
          setCentsState(on);
          writePlain(keys.sidebarCents, on ? '1' : '0');
        }}
      />
      <div class="main-column">
        <Banners
          status={status}
          accounts={accounts}
          error={error}
          clearError={() => setError(null)}
          qif={qif}
          answerQif={(name) => {
            const question = qif;
            setQif(null);
            if (question && name) importQif(question.path, name);
          }}
          fileAssocSeen={fileAssocSeen}
          dismissFileAssoc={() => setFileAssocSeen(true)}
          conflictsDismissed={conflictsDismissed}
          dismissConflicts={() => setConflictsDismissed(true)}
        />
        <main class="main-area" key={status?.path ?? ''}>
          <MainArea view={view} ctx={ctx} />
          {beside && <BesidePanel ctx={ctx} beside={beside} close={() => setBeside(null)} />}
        </main>
        <StatusBar
          status={status}
          notice={notice}
          progress={updateItems}
          updating={updating}
          busy={viewBusy}
          tooltip={updateTooltip(applies)}
          onUpdate={() => void updateNow(true)}
        />
      </div>
      {textFixPath && <TextFixDialog path={textFixPath} close={() => setTextFixPath(null)} />}
      {scheduleDraft && (
        <ScheduleDraft
          ledger={ledger}
          record={scheduleDraft}
          startAccountId={account === '*all*' ? null : account}
          close={closeScheduleDraft}
          saved={scheduleSaved}
        />
      )}
      <BusyPill />
      <DialogHost />
    </div>
  );
}

interface BesidePanelProps {
  ctx: ScreenContext;
  beside: { accountId: string; focus: FocusRequest };
  close: () => void;
}

/** A second register over the side of the main area. */
function BesidePanel({ ctx, beside, close }: BesidePanelProps) {
  const account = ctx.ledger.accounts.find((a) => a.id === beside.accountId);
  if (!account) return null;
  return (
    <aside class="beside-panel" aria-label={`${account.name}, opened beside`}>
      <header>
        <span class="muted">Opened beside</span>
        <button type="button" title="Close this and carry on where you were" onClick={close}>
          Close
        </button>
      </header>
      <MainArea
        view="accounts"
        ctx={{ ...ctx, account: account.id, focus: beside.focus, jump: (id, tx) => ctx.openBeside(id, tx) }}
      />
    </aside>
  );
}

/** The selection after a refresh: the first account with a balance, else the first, else none. */
function firstAccount(accounts: AccountRow[]): string | null {
  return (accounts.find((a) => a.balance !== 0) ?? accounts[0])?.id ?? null;
}

/** A stored report definition, or the "spending" default for anything unreadable. */
function asDefinition(value: unknown): ReportDefinition {
  if (value && typeof value === 'object' && !Array.isArray(value) && typeof (value as { kind?: unknown }).kind === 'string') {
    return value as ReportDefinition;
  }
  return defaultDefinition('spending');
}

/** Whether an event comes from a place that edits text; selection lists count unless `withSelect` is false. */
function isTextTarget(target: EventTarget | null, withSelect = true): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || (withSelect && tag === 'SELECT') || el.isContentEditable;
}

/** The notice of statements_tidy, or null when it did nothing. */
function tidyNotice(result: { files_removed?: string[]; rows_merged?: number }): string | null {
  const removed = Array.isArray(result?.files_removed) ? result.files_removed : [];
  const merged = Number(result?.rows_merged ?? 0);
  const sentences: string[] = [];
  const was = (n: number) => (n === 1 ? 'statement was' : 'statements were');
  if (removed.length > 0) {
    sentences.push(
      `${removed.length} ${was(removed.length)} filed twice as two files that read the same; the second copies are in the statements folder's _removed (${removed.join(', ')})`,
    );
  }
  if (merged > 0) sentences.push(`${merged} ${was(merged)} listed twice for one file, once from each computer`);
  return sentences.length > 0 ? `Statements tidied: ${sentences.join('. ')}.` : null;
}
