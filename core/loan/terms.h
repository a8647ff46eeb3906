// Loan terms: what was borrowed, when the first monthly payment falls due, over how many months,
// at which rate, with an optional fixed payment, the category that takes the interest and a dated
// list of rate changes. The schedule built from them is in loan/schedule.h.
//
// The loans module writes only `loans` and `loan_rate_changes`; everything else it answers is
// computed from the terms and the ledger on each call. Loan figures are signed 64-bit minor units
// of the loan account's own currency; rates are annual, in millionths of a percent (`rate_e6`,
// 3.875 % = 3875000).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::loan {

// ---- records ----

// A new rate from a date on (an adjustable loan's reset, a refinance). It applies from the first
// payment due on or after `date`.
struct RateChange {
  Date date;                                // first day of the new rate
  std::int64_t rate_e6 = 0;                 // the new annual rate
  std::optional<std::int64_t> payment;      // the new payment; absent: worked out again
  std::optional<std::int64_t> term_months;  // payments from that payment on; absent: keep the end
};

// The terms of one loan or liability account.
struct LoanTerms {
  std::string account_id;                          // the loan or liability account
  std::int64_t original_amount = 0;                // amount borrowed, at least 1 when stored
  Date first_payment_date;                         // due date of payment 1
  std::int64_t term_months = 0;                    // number of monthly payments, 1 to 600
  std::int64_t rate_e6 = 0;                        // annual rate, 0 to 100000000
  std::optional<std::int64_t> payment;             // fixed principal and interest; absent: computed
  std::optional<std::string> interest_category_id;  // the income or expense category of interest
  std::vector<RateChange> rate_changes;            // by date when loaded
};

// ---- reading and changing ----

// The account's terms, or none when it has no `loans` row. Date carrying the stored text when a
// stored date does not read; Db.
Result<std::optional<LoanTerms>> get_terms(db::LedgerDb& db, const std::string& account_id);

// Checks the terms and stores them with exactly their rate changes, in one savepoint, then
// returns them as read back (rate changes by date; of two on one day the later in the list).
// The checks, in this order, each failing before anything is written:
//   NotFound "account {id}"                                the account has no row
//   "loan terms belong to a loan or liability account"     any other kind
//   "the amount borrowed must be more than zero"
//   "the term must be 1 to 600 months"
//   "a rate must be 0% to 100%"                            the terms' rate, then each change's
//   "a payment must be more than zero"                     the terms' payment, then each change's
//   "a new term must be 1 to 600 months"                   a change's term
//   NotFound "account {id}"                                the interest category has no row
//   "interest goes to a category"                          it is no income or expense account
// Db: the write failed; the tables are then as before the call.
Result<LoanTerms> save_loan(db::LedgerDb& db, const LoanTerms& terms);

// Forgets the account's terms and rate changes, both or neither. No terms is no error. The
// account, its register and the bills that pay it stay. Db.
Result<void> delete_loan(db::LedgerDb& db, const std::string& account_id);

}  // namespace tessary::loan
