// Scheduled transactions (bills, paychecks, transfers, loan payments): the schedule records,
// their store in table `schedules`, entering and skipping occurrences, automatic entering with
// catch-up, and drawing a proposed schedule from an existing transaction. The calendar (the step
// to the next date and the due rule) is in schedule/dates.h; the undo stack that takes an entry
// back belongs to the desktop layer, which pushes one step per transaction id returned here.
//
// Every function takes the open ledger connection first and keeps no state between calls; the
// caller holds the connection's lock for the whole call.
//
// Shared field meanings:
//   amount      signed minor units of the schedule account's currency; negative = money leaves
//               the account. A schedule balances when `amount` plus its legs' amounts is 0.
//   next_date   the date of the next occurrence
//   anchor_day  the day of month a month-stepped series returns to (see schedule/dates.h); set
//               from the next date on the first save and whenever a save changes the next date
//   end_date    the last date on which an occurrence may fall; absent = no end
//   remaining   occurrences still to come, counting the next one; absent = unlimited
//   lead_days   how many days before its next date a schedule shows as due
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"
#include "core/schedule/dates.h"

namespace tessary::schedule {

// ---- records ----

// One leg as stored and as saved: the category or transfer account on the other side.
struct Leg {
  std::string account_id;           // the category or transfer account
  std::int64_t amount = 0;          // the leg's posting amount, minor units
  std::optional<std::string> memo;  // the memo of the leg's posting; absent when none
};

// One leg as read, named for the page.
struct LegView {
  std::string account_id;           // the category or transfer account
  std::string account_name;         // a category's full path "A:B", another account's name, or
                                    //   "(missing)" when the account no longer exists
  ledger::AccountKind account_kind = ledger::AccountKind::Expense;  // Expense when missing
  std::int64_t amount = 0;          // the leg's posting amount, minor units
  std::optional<std::string> memo;  // absent when none
};

// A schedule as read, with the amounts of a loan payment filled in for its next date.
struct ScheduleView {
  std::string id;                           // lower-case hyphenated UUID v4
  std::string name;                         // the user's name for it, trimmed
  std::string account_id;                   // the balance-sheet account that pays or receives
  std::string account_name;                 // that account's name
  std::string currency;                     // that account's currency code
  std::optional<std::string> payee;         // payee of each entered transaction
  std::optional<std::string> memo;          // memo of each entered transaction
  std::optional<std::string> num;           // number of each entered transaction
  std::int64_t amount = 0;                  // the account's posting amount
  std::vector<LegView> legs;                // in stored order; empty when the stored text is bad
  Frequency frequency = Frequency::Monthly;  // a stored word outside the nine reads as Monthly
  Date next_date;                           // the next occurrence
  std::uint32_t anchor_day = 0;             // the low 32 bits of the stored integer
  std::optional<Date> end_date;             // last date an occurrence may fall on
  std::optional<std::int64_t> remaining;    // occurrences left, counting the next one
  bool auto_enter = false;                  // entered by auto_enter_schedules when due
  std::int64_t lead_days = 7;               // days ahead at which it counts as due
  std::optional<Date> last_entered;         // date of the last real entry; absent when none or
                                            //   when the stored text is not a date
  std::optional<std::string> unreadable_end_date;  // the reason, when the stored end date does
                                                   //   not read: end_date is then absent, the
                                                   //   stored text stays until a save replaces it,
                                                   //   and automatic entering passes it over
};

// A schedule to save, as the page sends it; also the proposal of schedule_from_transaction.
// There is no anchor day: saving derives it from the next date.
struct ScheduleInput {
  std::optional<std::string> id;          // the schedule to update; absent or empty: a new one
  std::string name;                       // trimmed when stored; must not be blank
  std::string account_id;                 // a balance-sheet account (not a category or equity)
  std::optional<std::string> payee;       // stored as given
  std::optional<std::string> memo;        // stored as given
  std::optional<std::string> num;         // stored as given
  std::int64_t amount = 0;                // the account's posting amount
  std::vector<Leg> legs;                  // at least one
  Frequency frequency = Frequency::Monthly;
  Date next_date;                         // the next occurrence
  std::optional<Date> end_date;           // not before next_date
  std::optional<std::int64_t> remaining;  // at least 1 when given
  bool auto_enter = false;                // enter automatically when due
  std::int64_t lead_days = 7;             // 0 to 365
};

// A stored schedule that cannot be used because its next date does not read. It is never
// entered, loaded or read as some other date (a next date taken as 1970-01-01 would make
// automatic entering book decades of occurrences), but it is listed, so that the user sees it
// and can delete it. (An end date that does not read alone leaves the schedule usable; see
// ScheduleView::unreadable_end_date.)
struct UnreadableSchedule {
  std::string id;      // the schedule's id
  std::string name;    // its name as stored
  std::string reason;  // the user message: `schedule "Rent" has an unreadable next date "..."`
  ScheduleView shown;  // the rest of the row as read, for listing only: its next_date and
                       //   end_date are left at their defaults and mean nothing; no loan fill
  std::string next_date_text;                // the stored next date, as it is
  std::optional<std::string> end_date_text;  // the stored end date, as it is; absent when none
};

// A listing: the usable schedules and the ones left out because their next dates do not read.
struct ScheduleList {
  std::vector<ScheduleView> schedules;        // ordered by next date, then name (byte order)
  std::vector<UnreadableSchedule> unreadable;  // in the same stored order
};

// One occurrence entered by automatic entering.
struct AutoEntry {
  std::string name;            // the schedule's name
  std::string transaction_id;  // the transaction entered for it
};

// What one automatic-entering run did. Every entry made is listed, also when the run stopped
// on a failure, so that the caller can offer to take back each one. A schedule passed over is
// no failure: it stays listed and marked for the user, and the run goes on with the others.
struct AutoEnterRun {
  std::vector<AutoEntry> entries;        // in the order entered, oldest first per schedule
  std::vector<std::string> passed_over;  // the reasons of the schedules marked for it that were
                                         //   left alone because a date of theirs does not read:
                                         //   unreadable next dates first, then end dates
  std::optional<CoreError> failure;      // the entry that stopped the run; absent when every
                                         //   due occurrence of the others was entered
};

// ---- reading ----

// Every usable schedule, each with its loan amounts filled in, and the unreadable ones, listed
// with their stored texts. A usable schedule may carry an unreadable end date, read as absent.
// Db (a column of the wrong type, or NULL where a value is required, fails the whole listing);
// errors of fill_loan_amounts.
Result<ScheduleList> list_schedules(db::LedgerDb& db);

// The schedule with this id. NotFound "schedule {id}" (also when its account row is gone);
// Invalid with the UnreadableSchedule reason when its next date does not read; Db.
Result<ScheduleView> load_schedule(db::LedgerDb& db, const std::string& id);

// The schedules due on `today` (schedule/dates.h is_due), in listing order, and the unreadable
// ones. Errors of list_schedules.
Result<ScheduleList> due_schedules(db::LedgerDb& db, const Date& today);

// The view with the legs in a loan account and its interest category set to the principal and
// interest of the loan payment due on its next date, and `amount` to minus the legs' sum.
// Shown and entered, never stored; a view with no such pair of legs is returned unchanged.
// Errors of loan::payment_splits; Db "integer overflow" when the legs' sum cannot be negated.
Result<ScheduleView> fill_loan_amounts(db::LedgerDb& db, const ScheduleView& view);

// ---- saving ----

// Checks `input`, inserts it (no id or an empty one) or updates it, and returns it loaded again.
// The checks, in order, each failing with Invalid and writing nothing:
//   "a schedule needs a name"                          name blank after trimming
//   "a schedule needs a category or transfer account"  no legs
//   NotFound "account {id}"                            the schedule's account has no row
//   "schedules belong to real accounts"                it is a category or an equity account
//   NotFound "account {id}"                            a leg's account has no row
//   "legs do not balance the amount (off by {n})"      all in one currency and amount + legs != 0
//   "lead days must be 0 to 365"
//   "remaining occurrences must be at least 1"
//   "end date is before the next date"
// NotFound "schedule {id}" when the id names no schedule; Db.
Result<ScheduleView> save_schedule(db::LedgerDb& db, const ScheduleInput& input);

// Deletes the schedule; transactions already entered from it stay.
// NotFound "schedule {id}" when no row has that id; Db.
Result<void> delete_schedule(db::LedgerDb& db, const std::string& id);

// ---- entering and skipping ----

// Enters one occurrence: books a transaction (source "scheduled") of the schedule's account and
// legs, dated `date` or else the next date, for `amount` or else the schedule's amount, and moves
// the schedule on; both in one savepoint. When `amount` differs from the schedule's, the
// difference goes to one leg: the first leg in an account with loan terms, else the only leg,
// else the leg of largest absolute amount (the last of equal ones).
// Returns the new transaction's id (what an undo step needs to delete it).
// Errors of load_schedule; the refusals of ledger::save_transaction; Db. Nothing is written then.
Result<std::string> enter_schedule(db::LedgerDb& db, const std::string& id,
                                   const std::optional<Date>& date,
                                   const std::optional<std::int64_t>& amount);

// Moves a schedule past its next occurrence, after an entry (`entered` = the transaction's date,
// recorded as last_entered) or a skip (no date; last_entered stays). The next date is stepped from
// the scheduled next date, never from the date entered. Deletes the row when the series ends: a
// Once schedule, no next date, `remaining` run out, or a next date after the end date.
// Returns true when the schedule moved on, false when it was deleted. Db.
Result<bool> advance_schedule(db::LedgerDb& db, const ScheduleView& view,
                              const std::optional<Date>& entered);

// Enters every occurrence dated `today` or earlier of each schedule marked auto_enter, oldest
// first, each in its own savepoint, at most kMaxCatchUp per schedule and run (the next run goes on
// from there). The run stops at the first failing entry and reports it in `failure`; the entries
// made before it stay. A schedule whose next date or end date does not read is never entered
// (its occurrences, or where its series ends, would be guessed) and is listed in `passed_over`.
// Errors (nothing entered): those of list_schedules.
Result<AutoEnterRun> auto_enter_schedules(db::LedgerDb& db, const Date& today);

// The most occurrences of one schedule that one automatic run enters.
inline constexpr int kMaxCatchUp = 400;

// A proposed monthly schedule (not saved) repeating transaction `transaction_id` as seen from
// `account_id`: its first posting in that account gives the amount, every other posting a leg;
// the name is the payee or "Scheduled"; the next date is one month on (the day clamped), the
// transaction's date when that leaves the calendar. Errors of ledger::load_transaction;
// Invalid "the transaction has no posting in this account".
Result<ScheduleInput> schedule_from_transaction(db::LedgerDb& db, const std::string& transaction_id,
                                                const std::string& account_id);

}  // namespace tessary::schedule
