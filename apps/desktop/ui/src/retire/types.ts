/** The retirement commands' answers as the page reads them. Amounts are integers in minor units. */

export interface RetireSettings {
  birth_date: string | null;
  retire_age: number;
  plan_to_age: number;
  real_return_bps: number;
  ss_fra_monthly: number | null;
  ss_claim_age: number | null;
  spend_monthly: number | null;
  inflation_bps: number;
}

export interface Stream {
  /** Empty for a new stream. */
  id: string;
  name: string;
  /** Minor units of the stream's currency per month; a lump sum: the whole sum. */
  monthly: number;
  start_age: number;
  end_age: number | null;
  cola_bps: number;
  /** Null: the home currency. */
  currency: string | null;
  pension: boolean;
  work: boolean;
  lump?: boolean;
  monthly_home: number | null;
  lifetime_value: number | null;
}

export type Treatment = 'liquid' | 'pension' | 'excluded';

export interface PlanAccount {
  account: { id: string; name: string; currency: string; separate: boolean; closed: boolean };
  treatment: Treatment;
  home_balance: number;
  monthly: number | null;
  monthly_home: number | null;
  lifetime_value: number | null;
  minor_units: number;
  currency_symbol: string;
  start_age: number | null;
  end_age: number | null;
  cola_bps: number;
  access_age: number | null;
  access_explicit: boolean;
}

export interface RetirementYear {
  age: number;
  months: number;
  draw: number;
  pensions: number;
  streams: number;
  total: number;
  could_draw: number;
  available: number;
  spending: number;
  short: number;
  bridge: number;
  growth: number;
  nominal_gain: number;
  estate_end: number;
  lump: number;
}

export interface RetirementPlan {
  settings: RetireSettings;
  home_currency: string;
  age_today: number | null;
  accounts: PlanAccount[];
  streams: Stream[];
  liquid_today: number;
  liquid_at_retirement: number;
  months_to_fund: number;
  monthly_draw: number;
  years: RetirementYear[];
  monthly_at_retirement: number;
  monthly_when_all_started: number;
  lifetime_resources: number;
  months_left_today: number;
  monthly_if_today: number;
  avg_monthly_spend: number;
  spend_months: number;
  spend_monthly: number;
  spend_is_override: boolean;
  estate_at_end: number;
  estate_runs_out_age: number | null;
  warnings: string[];
  verdict: string;
  verdict_ok: boolean;
  work_note: string;
  resources_note: string;
  bridge_note: string;
  retired: boolean;
  later_age: number | null;
  cover_today_pct: number;
  cover_later_pct: number;
}

export interface HistoryAccount {
  account_id: string;
  name: string;
  start_value: number;
  flows: number;
  end_value: number;
  gain: number;
  return_bps: number | null;
}

export interface HistoryYear {
  year: number;
  to_date: boolean;
  start_value: number;
  end_value: number;
  flows: number;
  gain: number;
  return_bps: number | null;
  inflation_bps: number | null;
  real_bps: number | null;
  inflation_to_month: number | null;
  sp500_bps: number | null;
  by_account: HistoryAccount[];
}

export interface RetirementHistory {
  years: HistoryYear[];
  accounts: number;
  target_bps: number;
  avg_return_bps: number | null;
  avg_real_bps: number | null;
  years_met: number;
  years_measured: number;
  cpi_as_of: string | null;
  sp500_avg_bps: number | null;
  warnings: string[];
}

export interface SeriesCell {
  key: string;
  home: number;
  native: number;
  currency: string;
  minor_units: number;
  estimate: boolean;
}

export interface IncomeSeries {
  home_currency: string;
  home_minor_units: number;
  bands: { key: string; name: string; first: string }[];
  points: { as_of: string; cells: SeriesCell[] }[];
}

export interface ResourcesPoint {
  as_of: string;
  liquid: number;
  savings_draw: number;
  guaranteed: number;
  lifetime_resources: number;
  months_left: number;
  monthly_if_then: number;
  spend_then: number | null;
}

export interface ResourcesSeries {
  points: ResourcesPoint[];
  spend_plan: number;
  warnings: string[];
}

export interface Currency {
  code: string;
  minor_units: number;
}
