/**
 * The budget records as the commands send them, and the calls through which the page reaches
 * the budget commands and the reports' rows of the drill-down.
 */
import { invoke } from '../lib/invoke';

/** One category's line of a month; amounts in minor units of the home currency. */
export interface BudgetLine {
  category_id: string;
  name: string;
  path: string;
  parent_id: string | null;
  kind: 'income' | 'expense';
  depth: number;
  /** The own amount in force; null without one. */
  set: number | null;
  budget: number;
  carried: number;
  spent: number;
  pace: number;
  suggested: number;
  yearly: boolean;
  usual_months: number[];
  rollover: boolean;
  excluded: boolean;
  ytd_spent: number;
  ytd_budget: number;
  status: 'none' | 'ok' | 'short' | 'over' | 'ahead';
}

export interface BudgetMonth {
  month: string;
  day: number;
  days_in_month: number;
  lines: BudgetLine[];
  totals: { budget: number; spent: number; unbudgeted: number; income_budget: number; income: number };
  has_budget: boolean;
}

export interface BudgetYearLine {
  category_id: string;
  path: string;
  kind: 'income' | 'expense';
  depth: number;
  budget: number[];
  spent: number[];
}

export interface BudgetYear {
  year: number;
  months: number;
  lines: BudgetYearLine[];
}

/** One transaction row of the reports' drill table. */
export interface DrillRow {
  date: string;
  payee: string | null;
  category_path: string | null;
  memo: string | null;
  account_name: string;
  amount: number;
  transaction_id: string;
  category_id: string | null;
  account_id: string;
}

/** The report filter the drill-down sends: one category over a date range. */
export interface DrillFilter {
  from: string;
  to: string;
  account_ids: string[];
  category_ids: string[];
  payee: null;
  include_separate: false;
}

export const budgetCalls = {
  month: (month: string) => invoke<BudgetMonth>('budget_month', { month }),
  year: (year: number) => invoke<BudgetYear>('budget_year', { year }),
  set: (categoryId: string, fromMonth: string, amount: number | null) =>
    invoke<null>('budget_set', { categoryId, fromMonth, amount }),
  options: (categoryId: string, rollover: boolean, excluded: boolean) =>
    invoke<null>('budget_options', { categoryId, rollover, excluded }),
  useSuggestions: (month: string) => invoke<number>('budget_use_suggestions', { month }),
  rows: (filter: DrillFilter, offset: number, limit: number) =>
    invoke<{ total: number; rows: DrillRow[] }>('report_rows', {
      filter: filter as unknown as Record<string, null>,
      offset,
      limit,
    }),
};
