/**
 * The schedule records as the commands send them, and the one group of calls through which the
 * page reaches the schedule commands.
 */
import { invoke, type JsonValue } from '../lib/invoke';

/** One leg as read: the category or transfer account on the other side. */
export interface LegView {
  account_id: string;
  /** A category's full path, another account's name, or "(missing)". */
  account_name: string;
  /** The account kind word ("expense", "checking" ...). */
  account_kind: string;
  /** Minor units of the schedule account's currency. */
  amount: number;
  memo: string | null;
}

/** A schedule as listed. Amounts are minor units of the account's currency; dates "YYYY-MM-DD". */
export interface ScheduleView {
  id: string;
  name: string;
  account_id: string;
  account_name: string;
  currency: string;
  payee: string | null;
  memo: string | null;
  num: string | null;
  /** Negative: money leaves the account. */
  amount: number;
  legs: LegView[];
  frequency: string;
  next_date: string;
  anchor_day: number;
  end_date: string | null;
  remaining: number | null;
  auto_enter: boolean;
  lead_days: number;
  last_entered: string | null;
  /** Present when the stored next date of the schedule does not read: why. `next_date` and
   *  `end_date` then hold the stored texts; the schedule can only be deleted. */
  unreadable?: string;
  /** Present when the stored end date alone does not read: why. `end_date` is then null; the
   *  schedule is entered, skipped and edited as one without an end, but never automatically. */
  unreadable_end_date?: string;
}

/** One leg to save. */
export interface Leg {
  account_id: string;
  amount: number;
  memo: string | null;
}

/** A schedule to save, and the proposal drawn from a transaction. */
export interface ScheduleInput {
  id: string | null;
  name: string;
  account_id: string;
  payee: string | null;
  memo: string | null;
  num: string | null;
  amount: number;
  legs: Leg[];
  frequency: string;
  next_date: string;
  end_date: string | null;
  remaining: number | null;
  auto_enter: boolean;
  lead_days: number;
}

/** The schedule commands, each with the keys its command reads. */
export const schedules = {
  list: () => invoke<ScheduleView[]>('schedules'),
  due: () => invoke<ScheduleView[]>('due_schedules'),
  save: (record: ScheduleInput) =>
    invoke<ScheduleView>('save_schedule', { input: record as unknown as JsonValue }),
  delete: (id: string) => invoke<null>('delete_schedule', { id }),
  enter: (id: string, date: string | null, amount: number | null) =>
    invoke<string>('enter_schedule', { id, date, amount }),
  skip: (id: string) => invoke<boolean>('skip_schedule', { id }),
  autoEnter: () => invoke<string[]>('auto_enter_schedules'),
  fromTransaction: (transactionId: string, accountId: string) =>
    invoke<ScheduleInput>('schedule_from_transaction', { transactionId, accountId }),
};

/** The fields of a listed schedule that the editor works on. */
export function inputOf(s: ScheduleView): ScheduleInput {
  return {
    id: s.id,
    name: s.name,
    account_id: s.account_id,
    payee: s.payee,
    memo: s.memo,
    num: s.num,
    amount: s.amount,
    legs: s.legs.map((l) => ({ account_id: l.account_id, amount: l.amount, memo: l.memo })),
    frequency: s.frequency,
    next_date: s.next_date,
    end_date: s.end_date,
    remaining: s.remaining,
    auto_enter: s.auto_enter,
    lead_days: s.lead_days,
  };
}
