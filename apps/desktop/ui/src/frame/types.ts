/**
 * The shapes of the command results the frame keeps. Fields the frame does not read are left
 * out; a result may carry more.
 */

/** One foreign currency in use and its newest stored rate. */
export interface RateQuote {
  currency: string;
  /** "YYYY-MM-DD" of the newest stored rate; null when none is stored. */
  as_of: string | null;
  /** Units of `currency` per home unit; null when none is stored. */
  rate: number | null;
}

/** The open ledger's status (`ledger_info`, `open_ledger`, `retry_ledger`, `take_over_ledger`). */
export interface LedgerInfo {
  path: string;
  /** Why the ledger cannot be used; null while it can. */
  blocked: string | null;
  /** "in_use" or "syncing"; null when not blocked. */
  blocked_kind: string | null;
  lock_lost: boolean;
  /** Why the ledger closed by the last switch did not reach its synced folder (where this
   *  session was kept is in the text); null when it did. */
  close_problem: string | null;
  settled: boolean;
  /** File names of conflicted copies beside the ledger. */
  conflicts: string[];
  home_currency: string;
  home_symbol: string;
  transactions: number;
  schema_version: number;
  rates: RateQuote[];
  last_backup: string | null;
  backups_dir: string;
  backups_chosen: boolean;
  version: string;
  /** RFC 3339 build time, or null. */
  built: string | null;
}

/** One balance-sheet account of `accounts`; amounts in minor units of its currency. */
export interface AccountRow {
  id: string;
  name: string;
  kind: string;
  currency: string;
  symbol: string;
  minor_units: number;
  balance: number;
  /** The balance in minor units of the home currency. */
  home_balance: number;
  reconciled_through: string | null;
  /** An investment account's cash (postings without shares); null for other accounts. */
  cash_balance?: number | null;
  closed: boolean;
  hidden: boolean;
  /** Left out of net worth, in the group "Separate". */
  separate: boolean;
  group: string | null;
  group_order: number | null;
  /** Why the account's figures are missing (its amounts add up beyond what the ledger can
   *  hold); its balances are then 0 and count in no total. null for every sound account. */
  error: string | null;
}

/** A saved report: its definition is the page's own JSON text. */
export interface SavedReport {
  id: string;
  name: string;
  definition: string;
}

/** The user's order of the report list. */
export interface ReportOrder {
  builtin: string[];
  saved: string[];
}

/**
 * A due schedule as `due_schedules` lists it; the fields the frame's notices and the registers'
 * due bands read. Amounts are minor units of the schedule account's currency.
 */
export interface DueSchedule {
  id: string;
  name: string;
  /** "YYYY-MM-DD" of the next due entry. */
  next_date?: string;
  /** The account the schedule enters into. */
  account_id: string;
  payee: string | null;
  /** Negative: money leaves the account. */
  amount: number;
  /** The other side: categories or accounts, each with its name and kind word. */
  legs: { account_id: string; account_name: string; account_kind: string; amount: number; memo: string | null }[];
}

/** A report definition: a JSON object whose `kind` names the report. */
export type ReportDefinition = { kind: string } & Record<string, unknown>;

/** The figures of the online review, per account id; each arrives on its own and may be missing. */
export interface ReviewFigures {
  pendingCount: number;
  pendingByAccount: Record<string, number>;
  bankBalances: Record<string, unknown>;
  statementFiles: unknown[];
  verdicts: Record<string, BankVerdict>;
  reconcilePeriods: Record<string, string[]>;
  arrivals: Record<string, { arrived: number; at: string }>;
}

/** What the bank says against the register, for one account. */
export interface BankVerdict {
  account_id: string;
  /** "cash" for a broker's cash figure; otherwise the balance. */
  measure: string;
  bank: number;
  ours: number;
  gap: number;
  agrees: boolean;
}

export const emptyReview: ReviewFigures = {
  pendingCount: 0,
  pendingByAccount: {},
  bankBalances: {},
  statementFiles: [],
  verdicts: {},
  reconcilePeriods: {},
  arrivals: {},
};
