/**
 * What the frame hands to every screen: the shared lists, the refresh key and the callbacks. A
 * feature screen takes the whole context and reads what it needs.
 */
import type { Ledger } from '../frame/useLedger';
import type { ReportDefinition, SavedReport } from '../frame/types';
import type { ScheduleInput } from '../bills/schedules';

/** A request to bring one transaction into view; `stamp` makes a repeated request new. */
export interface FocusRequest {
  transactionId: string;
  stamp: number;
}

/** The date range a register was opened over. */
export interface OpenRange {
  accountId: string;
  from: string;
  to: string;
  stamp: number;
}

export interface ScreenContext {
  ledger: Ledger;
  /** Counter that screens watch to reload their own data. */
  refreshKey: number;
  /** Whether amounts show cents ("Cents" box of the sidebar). */
  cents: boolean;
  /** The selected account id, "*all*" or null. */
  account: string | null;
  focus: FocusRequest | null;
  openRange: OpenRange | null;
  report: ReportDefinition;
  savedReport: SavedReport | null;
  /** The account the online view is narrowed to, or null for every account. */
  onlineAccount: string | null;
  /** The online view shows the statements card alone. */
  statementsOnly: boolean;
  /** "Update now" is running. */
  updating: boolean;
  /**
   * The busy text of a view-wide command of the Online view (a bank sign-in, a link's change), or
   * null. While it is set every control of that view waits, and both "Update now" buttons show it.
   */
  viewBusy: string | null;
  setViewBusy: (text: string | null) => void;
  /** Whether the current view was reached by a back or forward step. */
  byStep: boolean;
  setNotice: (text: string | null) => void;
  reportError: (e: unknown) => void;
  /** The ledger changed: run the refresh, and bump the refresh key when `others` is true. */
  changed: (others?: boolean) => void;
  jump: (accountId: string, transactionId: string) => void;
  openBeside: (accountId: string, transactionId: string) => void;
  openRangeOf: (accountId: string, from: string, to: string) => void;
  setReport: (definition: ReportDefinition) => void;
  selectReport: (choice: { kind: string } | { saved: SavedReport }) => void;
  /** Enters a due schedule's next transaction as it stands. */
  enterSchedule: (id: string) => void;
  /** Moves a due schedule past its next date. */
  skipSchedule: (id: string) => void;
  /** Opens the schedule editor on a proposal drawn from a transaction (`schedule_from_transaction`). */
  openScheduleEditor: (record: ScheduleInput) => void;
  undo: () => void;
  redo: () => void;
  newAccount: () => void;
  /** Starts a QIF import; `defaultAccount` receives the records of a file that names no account. */
  importQif: (defaultAccount?: string | null) => void;
  /** Writes one account as QIF (the save dialog, the file, the notice); resolves when done. */
  exportQif: (account: { id: string; name: string }) => Promise<void>;
  openDemo: () => void;
  /** Switches the main area to another view by name. */
  chooseView: (view: string) => void;
  /** Opens the Online view narrowed to one account's downloads. */
  openOnline: (accountId: string) => void;
  /** Opens the online view on the statements card alone, narrowed to an account or not. */
  openStatements: (accountId: string | null) => void;
  /** Leaves the statements-only view for the whole online view. */
  showAllOnline: () => void;
  /** Runs "Update now" as the status bar's button does. */
  updateNow: () => void;
}
