/**
 * The frame's shared ledger state and the operations that reload it: the refresh (status,
 * accounts, undo and redo labels, due schedules, then the review figures), the lists loaded at
 * start and on a ledger switch (categories, saved reports), and the polling of the status.
 *
 * The first render sees no status and empty lists; the caller starts the loads.
 */
import type { AccountBadge } from '../lib/badges';
import type { PayeeIcon } from '../lib/payeeIconKeys';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../lib/invoke';
import {
  emptyReview,
  type AccountRow,
  type BankVerdict,
  type DueSchedule,
  type LedgerInfo,
  type ReportOrder,
  type ReviewFigures,
  type SavedReport,
} from './types';

/** Poll period while the ledger is settled (and before the first status). */
const SETTLED_POLL_MS = 60_000;
/** Poll period while the ledger is being checked for a conflict. */
const UNSETTLED_POLL_MS = 1_500;

export interface LedgerLists {
  status: LedgerInfo | null;
  accounts: AccountRow[];
  categories: unknown[];
  savedReports: SavedReport[];
  reportOrder: ReportOrder;
  undoLabel: string | null;
  redoLabel: string | null;
  due: DueSchedule[];
  review: ReviewFigures;
  /** Account badges by account id. */
  badges: Record<string, AccountBadge>;
  payeeIcons: PayeeIcon[];
}

export interface Ledger extends LedgerLists {
  /** Reloads the shared state; resolves true when it was stored. */
  refresh: () => Promise<boolean>;
  /** Loads the categories. */
  loadCategories: () => Promise<void>;
  /** Loads the saved reports and their order. */
  loadSavedReports: () => Promise<void>;
  /** Stores a status that a ledger action returned. */
  storeStatus: (status: LedgerInfo) => void;
  /** Loads the account badges and payee icons; failures are ignored. */
  loadDecorations: () => void;
  /** Drops an account's arrival marker. */
  dropArrival: (accountId: string) => void;
}

/**
 * The ledger state. `reportError` shows a failure in the error banner.
 */
export function useLedger(reportError: (e: unknown) => void): Ledger {
  const [status, setStatus] = useState<LedgerInfo | null>(null);
  const [accounts, setAccounts] = useState<AccountRow[]>([]);
  const [categories, setCategories] = useState<unknown[]>([]);
  const [savedReports, setSavedReports] = useState<SavedReport[]>([]);
  const [reportOrder, setReportOrder] = useState<ReportOrder>({ builtin: [], saved: [] });
  const [labels, setLabels] = useState<{ undo: string | null; redo: string | null }>({ undo: null, redo: null });
  const [due, setDue] = useState<DueSchedule[]>([]);
  const [review, setReview] = useState<ReviewFigures>(emptyReview);
  const [badges, setBadges] = useState<Record<string, AccountBadge>>({});
  const [payeeIcons, setPayeeIcons] = useState<PayeeIcon[]>([]);
  const sequence = useRef(0);

  const loadReview = useCallback((mine: number) => {
    const keep = <T,>(command: string, apply: (value: T) => Partial<ReviewFigures>) => {
      invoke<T>(command)
        .then((value) => {
          if (mine === sequence.current) setReview((r) => ({ ...r, ...apply(value) }));
        })
        .catch(() => {
          // Review figures come from subsystems that may be missing or offline: the last values stay.
        });
    };
    keep<number>('pending_count', (n) => ({ pendingCount: Number(n) || 0 }));
    keep<{ account_id: string; count: number }[]>('pending_counts', (rows) => ({
      pendingByAccount: Object.fromEntries(asList(rows).map((r) => [r.account_id, Number(r.count) || 0])),
    }));
    keep<{ account_id: string }[]>('bank_balances', (rows) => ({
      bankBalances: Object.fromEntries(asList(rows).map((r) => [r.account_id, r])),
    }));
    keep<{ statements?: { path?: string | null }[] } | null>('statements_list', (list) => ({
      statementFiles: asList(list?.statements).filter((r) => Boolean(r.path)),
    }));
    keep<BankVerdict[]>('bank_verdicts', (rows) => ({
      verdicts: Object.fromEntries(asList(rows).map((r) => [r.account_id, r])),
    }));
    keep<{ account_id: string; periods: unknown[] }[]>('statements_to_reconcile', (rows) => ({
      reconcilePeriods: Object.fromEntries(asList(rows).map((r) => [r.account_id, asList(r.periods).map(periodText)])),
    }));
    keep<{ account_id: string; arrived: number; at: string }[]>('account_activity', (rows) => ({
      arrivals: Object.fromEntries(
        asList(rows)
          .filter((r) => Number(r.arrived) > 0)
          .map((r) => [r.account_id, { arrived: Number(r.arrived), at: String(r.at ?? '') }]),
      ),
    }));
  }, []);

  const refresh = useCallback(async () => {
    const mine = ++sequence.current;
    let answers: [LedgerInfo, AccountRow[], string | null, DueSchedule[], string | null];
    try {
      answers = await Promise.all([
        invoke<LedgerInfo>('ledger_info'),
        invoke<AccountRow[]>('accounts'),
        invoke<string | null>('undo_peek'),
        // Bills come from the schedules subsystem, which may be missing from a build: the rest of
        // the status must not wait on it.
        invoke<DueSchedule[]>('due_schedules').catch(() => [] as DueSchedule[]),
        invoke<string | null>('redo_peek'),
      ]);
    } catch (e) {
      if (mine === sequence.current) reportError(e);
      return false;
    }
    if (mine !== sequence.current) return false;
    const [info, list, undo, dueList, redo] = answers;
    setStatus(info);
    setAccounts(asList(list));
    setLabels({ undo, redo });
    setDue(asList(dueList));
    loadReview(mine);
    return true;
  }, [reportError, loadReview]);

  const loadCategories = useCallback(async () => {
    try {
      setCategories(asList(await invoke<unknown[]>('categories')));
    } catch (e) {
      reportError(e);
    }
  }, [reportError]);

  const loadSavedReports = useCallback(async () => {
    try {
      setSavedReports(asList(await invoke<SavedReport[]>('saved_reports')));
    } catch (e) {
      reportError(e);
      return;
    }
    invoke<ReportOrder>('report_order')
      .then((order) => setReportOrder({ builtin: asList(order?.builtin), saved: asList(order?.saved) }))
      .catch(() => {
        // The built-in list then keeps its own order.
      });
  }, [reportError]);

  const loadDecorations = useCallback(() => {
    invoke<AccountBadge[]>('account_badges')
      .then((list) => setBadges(Object.fromEntries((list ?? []).map((b) => [b.account_id, b]))))
      .catch(() => {
        // Badges are decoration: the rows show without them.
      });
    invoke<PayeeIcon[]>('payee_icons')
      .then((value) => setPayeeIcons(Array.isArray(value) ? value : []))
      .catch(() => {
        // As badges.
      });
  }, []);

  const storeStatus = useCallback((next: LedgerInfo) => setStatus(next), []);

  const dropArrival = useCallback((accountId: string) => {
    setReview((r) => {
      if (!(accountId in r.arrivals)) return r;
      const arrivals = { ...r.arrivals };
      delete arrivals[accountId];
      return { ...r, arrivals };
    });
  }, []);

  // The poll replaces the status only for what cannot wait for the next refresh: a lost lock, a
  // block, or a change of the settled flag.
  const settled = status ? status.settled : true;
  useEffect(() => {
    const timer = setInterval(
      () => {
        invoke<LedgerInfo>('ledger_info')
          .then((polled) =>
            setStatus((stored) => {
              if (!stored || polled.lock_lost || polled.blocked || polled.settled !== stored.settled) return polled;
              return stored;
            }),
          )
          .catch(() => {
            // A failed poll is tried again at the next tick.
          });
      },
      settled ? SETTLED_POLL_MS : UNSETTLED_POLL_MS,
    );
    return () => clearInterval(timer);
  }, [settled]);

  return {
    status,
    accounts,
    categories,
    savedReports,
    reportOrder,
    undoLabel: labels.undo,
    redoLabel: labels.redo,
    due,
    review,
    badges,
    payeeIcons,
    refresh,
    loadCategories,
    loadSavedReports,
    storeStatus,
    loadDecorations,
    dropArrival,
  };
}

/** A list answer, or an empty list for anything else. */
function asList<T>(value: T[] | null | undefined): T[] {
  return Array.isArray(value) ? value : [];
}

/** A reconcile period as "YYYY-MM": a text, or an object with a month or end date. */
function periodText(period: unknown): string {
  if (typeof period === 'string') return period;
  if (period && typeof period === 'object') {
    const p = period as Record<string, unknown>;
    for (const key of ['month', 'period', 'end', 'to', 'date']) if (typeof p[key] === 'string') return p[key] as string;
  }
  return String(period);
}
