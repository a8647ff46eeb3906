// The principal and interest of a loan payment on a given date, for bills that pay a loan: a
// bill with a leg to a loan account and a leg to that loan's interest category takes both amounts
// from the loan's schedule instead of from the bill as entered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::loan {

// One leg of a bill.
struct LegAmount {
  std::string account_id;
  std::int64_t amount = 0;  // the leg's posting amount, minor units
};

// The split of one loan payment.
struct PaymentSplit {
  std::int64_t principal = 0;  // lowers the debt; 0 to the balance owed
  std::int64_t interest = 0;   // the interest category's amount
  Date date;                   // the date asked for
};

// The legs with the first leg in a loan account given the principal and the first leg in its
// interest category given the interest of the payment due on or after `date`; every other leg
// (a second leg in the loan account too: an extra-principal line) keeps its amount. None when no
// leg is a loan with terms whose interest category is among the legs, or nothing is owed.
// Errors of get_terms and balance_owed.
Result<std::optional<std::vector<LegAmount>>> payment_splits(db::LedgerDb& db,
                                                             const std::vector<LegAmount>& legs,
                                                             const Date& date);

// The split of the payment due on or after `date`, from the balance owed at the end of the day
// before. None without terms or when nothing is owed. Errors of get_terms and balance_owed.
Result<std::optional<PaymentSplit>> split_payment(db::LedgerDb& db, const std::string& account_id,
                                                  const Date& date);

}  // namespace tessary::loan
