// The amortisation schedule: level payments, each payment's interest, principal and extra, rate
// changes, lump sums, recasts and a payoff on a chosen day, from the terms (the plan) or from the
// balance the ledger shows on a day (the projection). Records and storage of the terms are in
// loan/terms.h.
//
// The one surprising rule: a projection starts from the balance the ledger shows, but keeps the
// payment of the terms. A balance below the plan pays off sooner; one above it leaves more for
// the last scheduled payment, which always clears the loan.
//
// No figure wraps: interest is exact in 128 bits, and a row whose figures would leave the 64-bit
// range ends the schedule before it, without a payoff date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/loan/terms.h"

namespace tessary::loan {

// ---- records ----

// A one-off extra payment of a what-if, paid with the first payment due on or after `date`.
struct Lump {
  Date date;
  std::int64_t amount = 0;  // only amounts above 0 count
};

// Adjustments of a schedule; all empty gives the loan's own plan.
struct WhatIf {
  std::int64_t extra_monthly = 0;        // on top of every payment due on or after extra_from
  std::optional<Date> extra_from;        // absent: every payment
  std::vector<Lump> lump_sums;
  bool recast = false;                   // after a lump sum, work the payment out again
  std::optional<Date> payoff_on;         // pay everything on that day
  std::vector<RateChange> rate_changes;  // added to the loan's own; one on a stored date replaces it
};

// One payment.
struct LoanScheduleRow {
  std::int64_t n = 0;          // payment number
  Date date;                   // due date (the payoff day on a payoff row)
  std::int64_t rate_e6 = 0;    // rate of this payment's interest
  std::int64_t scheduled = 0;  // payment in force (0 on a payoff row)
  std::int64_t principal = 0;  // repaid; zero or negative when the payment misses the interest
  std::int64_t interest = 0;   // interest of the month
  std::int64_t extra = 0;      // extra applied (monthly extra plus lump sums, capped)
  std::int64_t balance = 0;    // owed after the payment
};

struct LoanSchedule {
  std::vector<LoanScheduleRow> rows;  // in payment order, at most kMaxRows
  std::int64_t total_interest = 0;    // sum of interest
  std::int64_t total_paid = 0;        // sum of principal + interest + extra
  std::optional<Date> payoff_date;    // the day the balance reaches 0; absent when it does not
};

// Where a schedule begins.
struct ScheduleStart {
  std::int64_t n = 1;        // number of the first payment
  std::int64_t balance = 0;  // owed before it
  std::int64_t rate_e6 = 0;  // rate in force
  std::int64_t payment = 0;  // payment in force
  std::int64_t last = 0;     // number of the last scheduled payment
  Date prev_date;            // due date of payment n - 1 (for n = 1 the day the loan starts)
};

// The rate, payment and last payment number in force at a payment.
struct TermsInForce {
  std::int64_t rate_e6 = 0;
  std::int64_t payment = 0;
  std::int64_t last = 0;
};

// A schedule has at most this many rows (100 years).
inline constexpr std::size_t kMaxRows = 1200;
// Searches for "the first payment due after a day" stop at this payment number.
inline constexpr std::int64_t kMaxPaymentSearch = 2000;

// ---- arithmetic (pure) ----

// The level payment of `principal` over `months` payments at `rate_e6`: at rate 0 or less the
// principal over the months rounded up; otherwise the annuity formula in double precision,
// rounded half away from zero and saturated to the 64-bit range (NaN gives 0).
// REQUIRES: months >= 1.
std::int64_t level_payment(std::int64_t principal, std::int64_t months, std::int64_t rate_e6);
// One month's interest on `balance`: rate × balance / 1200000000 in 128 bits, halves away from
// zero. May lie outside the 64-bit range.
__int128 monthly_interest(std::int64_t balance, std::int64_t rate_e6);
// Interest for `days` days: rate × balance × days / 36500000000, rounded the same way.
__int128 daily_interest(std::int64_t balance, std::int64_t rate_e6, std::int64_t days);
// Due date of payment n: the first payment date plus n - 1 months, the day lowered to the end of
// a shorter month, always counted from the first payment date. n = 0 is the day the loan starts.
Date due_date(const LoanTerms& terms, std::int64_t n);
// The number of the first payment due strictly after `day` (or on or after it with
// `on_or_after`), at most kMaxPaymentSearch.
std::int64_t first_payment_after(const LoanTerms& terms, const Date& day, bool on_or_after = false);

// ---- schedules (pure) ----

// The start of the loan's own plan; rate changes are not consulted.
ScheduleStart schedule_start(const LoanTerms& terms);
// The schedule from `start` under `adjust`. Cannot fail.
LoanSchedule amortize(const LoanTerms& terms, const ScheduleStart& start, const WhatIf& adjust);
// The rate, payment and last payment number in force at payment `a`, after the terms' own rate
// changes dated up to its due date.
TermsInForce terms_in_force(const LoanTerms& terms, std::int64_t a);

// ---- from the ledger ----

// Minus the sum of the account's postings: dated on or before `day`, or all of them without one.
// Db (the engine's "integer overflow" included, also when the sum cannot be negated).
Result<std::int64_t> balance_owed(db::LedgerDb& db, const std::string& account_id,
                                  const std::optional<Date>& day);
// The payments due after `day` from the balance owed on it, under `adjust`; none when nothing
// is owed. Errors of balance_owed.
Result<std::optional<LoanSchedule>> project_from(db::LedgerDb& db, const LoanTerms& terms,
                                                 const Date& day, const WhatIf& adjust);

}  // namespace tessary::loan
