// What the loan screen shows of one account: the balance owed, the terms, the plan and the
// projection from today, the payment and rate in force, the next payment's split, the account's
// past transactions split into principal, interest and other, a suggested interest category,
// and the what-if that compares the schedule with one under the user's adjustments.
//
// "Today" is the caller's: the commands pass the local calendar date. Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/loan/schedule.h"
#include "core/loan/terms.h"

namespace tessary::loan {

// ---- records ----

// The first payment of the projection.
struct NextPayment {
  Date date;
  std::int64_t principal = 0;
  std::int64_t interest = 0;
};

// One transaction of the loan account.
struct LoanActualRow {
  Date date;
  std::string transaction_id;
  std::int64_t principal = 0;  // the loan account's own postings: above 0 repays, below 0 borrows
  std::int64_t interest = 0;   // the interest category's share of a payment
  std::int64_t other = 0;      // the other categories' share of a payment (escrow, fees)
  std::int64_t balance = 0;    // owed after the transaction
};

struct LoanView {
  std::optional<LoanTerms> terms;        // absent when the account has none
  std::int64_t balance = 0;              // owed now, over every posting whatever its date
  std::optional<std::int64_t> payment;   // in force for the next payment; absent without terms
  std::optional<std::int64_t> rate_e6;   // in force for the next payment; absent without terms
  std::optional<NextPayment> next;       // the projection's first row
  std::optional<LoanSchedule> plan;      // from payment 1 as agreed; absent without terms
  std::optional<LoanSchedule> projection;  // payments due after today; absent when nothing is owed
  std::vector<LoanActualRow> actual;     // oldest first; empty without terms
  std::optional<std::string> suggested_interest_category_id;
};

// The base schedule and the one under the adjustments.
struct WhatIfResult {
  LoanSchedule base;
  LoanSchedule scenario;
  bool from_today = false;  // true: both run from today's balance; false: both from payment 1
};

// ---- functions ----

// Everything the loan screen shows. An account id with no account is no error: no terms and a
// balance of 0. Date for a stored date that does not read; Db.
Result<LoanView> loan_view(db::LedgerDb& db, const std::string& account_id, const Date& today);

// The account's transactions with their split, oldest first; on one date borrowing comes before
// repayment. Interest is the terms' category, or without one any category whose full path
// contains "interest" (any case). Date; Db ("integer overflow" included).
Result<std::vector<LoanActualRow>> payment_history(db::LedgerDb& db, const LoanTerms& terms);

// The income or expense category whose own name contains "interest" (any case) that shares the
// most transactions with the account (the first by name on a tie); none when there is none. Db.
Result<std::optional<std::string>> suggest_interest_category(db::LedgerDb& db, const std::string& account_id);

// The schedule without and with `adjust`: from today's balance when something is owed today,
// else from payment 1. NotFound "loan terms for {id}" without terms; Date; Db.
Result<WhatIfResult> loan_what_if(db::LedgerDb& db, const std::string& account_id, const Date& today,
                                  const WhatIf& adjust);

}  // namespace tessary::loan
