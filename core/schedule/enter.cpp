// Entering, skipping and automatic entering of schedules, and drawing a schedule from a
// transaction. The records are in schedule/records.h.
//
// Design notes.
//
// Invariants:
//   1. An entry is atomic: the transaction and the schedule's step are written under one
//      savepoint ("sched_enter"), so a schedule never moves on without its transaction and a
//      transaction is never booked twice for one occurrence.
//   2. The series is stepped from the scheduled next date, never from the date entered: an
//      occurrence entered early or late does not shift the ones after it.
//   3. A row exists exactly while its series has occurrences left; the step that ends a series
//      deletes the row.
//   4. Automatic entering only moves forward: each entry is released on its own, so a run that
//      stops part-way leaves every entry it made in place and reports each one, and the next run
//      goes on from the next date left behind.
//
// The life of one schedule row:
//
//   (none) --save_schedule--> waiting --enter_schedule / advance_schedule--> waiting (next date on)
//                                |                                                   |
//                                +--------- last occurrence entered or skipped ------+--> (deleted)
//
// A row also goes when the user deletes it, or with its account (the foreign key cascades).
#include "core/schedule/records.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "core/ledger/transactions.h"

namespace tessary::schedule {
namespace {

// Whether an account has loan terms. A failed look-up counts as no terms: it only decides which
// leg takes up a changed amount.
bool has_loan_terms(db::LedgerDb& db, const std::string& account_id) {
  auto found = db.query_opt("SELECT 1 FROM loans WHERE account_id = ?1", db::read_int0, account_id);
  return found.ok() && found->has_value();
}

// The index of the leg that takes up the difference between the scheduled and the entered
// amount, in this order of preference:
//   the first leg in a loan account   paying more or less on a loan changes its principal
//   the only leg                      nothing else could take it
//   the largest absolute amount       the main line of a split; the last of equal ones
// REQUIRES: !legs.empty().
std::size_t difference_leg(db::LedgerDb& db, const std::vector<LegView>& legs) {
  for (std::size_t i = 0; i < legs.size(); ++i) {
    if (has_loan_terms(db, legs[i].account_id)) return i;
  }
  // Magnitudes compare as unsigned so that the smallest int64 does not overflow.
  auto magnitude = [](std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  };
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < legs.size(); ++i) {
    if (magnitude(legs[i].amount) >= magnitude(legs[chosen].amount)) chosen = i;
  }
  return chosen;
}

// The transaction of one occurrence: the account's posting first, then one per leg.
Result<ledger::TransactionData> occurrence_transaction(db::LedgerDb& db, const ScheduleView& s,
                                                       const Date& date, std::int64_t amount) {
  ledger::TransactionData t;
  t.date = date;
  t.num = s.num;
  t.payee = s.payee;
  t.memo = s.memo;
  t.source = "scheduled";

  ledger::PostingData own;
  own.account_id = s.account_id;
  own.amount = amount;
  t.postings.push_back(std::move(own));

  const std::size_t chosen = s.legs.empty() ? 0 : difference_leg(db, s.legs);
  for (std::size_t i = 0; i < s.legs.size(); ++i) {
    ledger::PostingData leg;
    leg.account_id = s.legs[i].account_id;
    leg.amount = s.legs[i].amount;
    leg.memo = s.legs[i].memo;
    if (i == chosen && amount != s.amount) {
      // The leg absorbs (scheduled - entered); refuse what cannot be written exactly.
      std::int64_t difference = 0;
      if (__builtin_sub_overflow(s.amount, amount, &difference) ||
          __builtin_add_overflow(leg.amount, difference, &leg.amount)) {
        return CoreError::invalid("the amount is too large for this schedule");
      }
    }
    t.postings.push_back(std::move(leg));
  }
  return t;
}

}  // namespace

Result<std::string> enter_schedule(db::LedgerDb& db, const std::string& id,
                                   const std::optional<Date>& date,
                                   const std::optional<std::int64_t>& amount) {
  ASSIGN_OR_RETURN(ScheduleView s, load_schedule(db, id));
  const Date on = date.value_or(s.next_date);
  ASSIGN_OR_RETURN(ledger::TransactionData t,
                   occurrence_transaction(db, s, on, amount.value_or(s.amount)));
  return db::with_savepoint(db, "sched_enter", [&]() -> Result<std::string> {
    ASSIGN_OR_RETURN(std::string transaction_id, ledger::save_transaction(db, std::nullopt, t));
    TRY(advance_schedule(db, s, on));
    return transaction_id;
  });
}

Result<bool> advance_schedule(db::LedgerDb& db, const ScheduleView& view,
                              const std::optional<Date>& entered) {
  std::optional<std::int64_t> remaining;
  bool last_by_count = false;
  if (view.remaining) {
    // A stored count of 1 or less makes this the last occurrence (and the row goes, so the
    // count is never written below 0).
    last_by_count = *view.remaining <= 1;
    remaining = last_by_count ? 0 : *view.remaining - 1;
  }
  const std::optional<Date> next = next_date(view.next_date, view.frequency, view.anchor_day);
  const bool ended = view.frequency == Frequency::Once || !next || last_by_count ||
                     (view.end_date && *next > *view.end_date);
  if (ended) {
    TRY(db.execute("DELETE FROM schedules WHERE id = ?1", view.id));
    return false;
  }
  std::optional<std::string> entered_text;
  if (entered) entered_text = ledger::format_date(*entered);
  TRY(db.execute("UPDATE schedules SET next_date = ?2, remaining = ?3, "
                 "last_entered = COALESCE(?4, last_entered), modified_at = ?5 WHERE id = ?1",
                 view.id, ledger::format_date(*next), remaining, entered_text, ledger::now_stamp()));
  return true;
}

Result<AutoEnterRun> auto_enter_schedules(db::LedgerDb& db, const Date& today) {
  ASSIGN_OR_RETURN(ScheduleList list, list_schedules(db));
  AutoEnterRun run;
  for (const UnreadableSchedule& u : list.unreadable) {
    if (u.shown.auto_enter) run.passed_over.push_back(u.reason);
  }
  for (const ScheduleView& listed : list.schedules) {
    if (!listed.auto_enter) continue;
    // Without its end the run cannot tell which occurrences are still part of the series.
    if (listed.unreadable_end_date) {
      run.passed_over.push_back(*listed.unreadable_end_date);
      continue;
    }
    ScheduleView s = listed;
    for (int n = 0; n < kMaxCatchUp && s.next_date <= today; ++n) {
      auto entered = enter_schedule(db, s.id, std::nullopt, std::nullopt);
      if (!entered) {
        run.failure = std::move(entered).error();
        return run;
      }
      run.entries.push_back({s.name, *entered});
      auto reloaded = load_schedule(db, s.id);
      if (!reloaded) {
        if (reloaded.error().is_not_found()) break;  // the series ended with this entry
        run.failure = std::move(reloaded).error();
        return run;
      }
      s = std::move(*reloaded);
    }
  }
  return run;
}

Result<ScheduleInput> schedule_from_transaction(db::LedgerDb& db, const std::string& transaction_id,
                                                const std::string& account_id) {
  ASSIGN_OR_RETURN(ledger::TransactionDetail t, ledger::load_transaction(db, transaction_id));
  std::optional<std::size_t> own;
  for (std::size_t i = 0; i < t.postings.size(); ++i) {
    if (t.postings[i].account_id == account_id) {
      own = i;
      break;
    }
  }
  if (!own) return CoreError::invalid("the transaction has no posting in this account");

  ScheduleInput in;
  in.name = t.payee.value_or("Scheduled");
  in.account_id = account_id;
  in.payee = t.payee;
  in.memo = t.memo;
  in.amount = t.postings[*own].amount;
  for (std::size_t i = 0; i < t.postings.size(); ++i) {
    if (i == *own) continue;
    in.legs.push_back({t.postings[i].account_id, t.postings[i].amount, t.postings[i].memo});
  }
  in.frequency = Frequency::Monthly;
  in.next_date = next_date(t.date, Frequency::Monthly, static_cast<unsigned>(t.date.day()))
                     .value_or(t.date);
  in.auto_enter = false;
  in.lead_days = 7;
  return in;
}

}  // namespace tessary::schedule
