// Loan payment splits for bills; see loan/splits.h.
#include "core/loan/splits.h"

#include <algorithm>
#include <chrono>

#include "core/loan/schedule.h"
#include "core/loan/terms.h"

namespace tessary::loan {

Result<std::optional<PaymentSplit>> split_payment(db::LedgerDb& db, const std::string& account_id,
                                                  const Date& date) {
  ASSIGN_OR_RETURN(std::optional<LoanTerms> terms, get_terms(db, account_id));
  if (!terms) return std::optional<PaymentSplit>();
  // A posting dated on the day itself (the payment being split, once entered) does not count.
  const Date day_before{std::chrono::sys_days(date) - std::chrono::days(1)};
  ASSIGN_OR_RETURN(std::int64_t owed, balance_owed(db, account_id, day_before));
  if (owed <= 0) return std::optional<PaymentSplit>();
  const std::int64_t i = first_payment_after(*terms, date, /*on_or_after=*/true);
  TermsInForce t;
  if (i >= 2) {
    t = terms_in_force(*terms, i);
  } else {
    const ScheduleStart s = schedule_start(*terms);
    t = TermsInForce{s.rate_e6, s.payment, s.last};
  }
  // Saved rates are at most 100 %, so only terms written around save_loan can leave the range.
  const __int128 interest = monthly_interest(owed, t.rate_e6);
  if (interest > INT64_MAX || interest < INT64_MIN) return CoreError::db("integer overflow");
  __int128 principal = owed;
  if (i < t.last) principal = std::clamp<__int128>(__int128{t.payment} - interest, 0, owed);
  return std::optional<PaymentSplit>(
      PaymentSplit{static_cast<std::int64_t>(principal), static_cast<std::int64_t>(interest), date});
}

Result<std::optional<std::vector<LegAmount>>> payment_splits(db::LedgerDb& db,
                                                             const std::vector<LegAmount>& legs,
                                                             const Date& date) {
  using Legs = std::optional<std::vector<LegAmount>>;
  for (const LegAmount& leg : legs) {
    ASSIGN_OR_RETURN(std::optional<LoanTerms> terms, get_terms(db, leg.account_id));
    if (!terms || !terms->interest_category_id) continue;
    const std::string& category = *terms->interest_category_id;
    const bool pays_interest = std::any_of(legs.begin(), legs.end(),
                                           [&](const LegAmount& l) { return l.account_id == category; });
    if (!pays_interest) continue;
    ASSIGN_OR_RETURN(std::optional<PaymentSplit> split, split_payment(db, leg.account_id, date));
    if (!split) continue;
    // Only the first leg of each kind takes the split: a second loan leg is an extra-principal
    // line and a second interest leg another charge; both keep what the bill says.
    std::vector<LegAmount> out = legs;
    bool principal_set = false;
    bool interest_set = false;
    for (LegAmount& l : out) {
      if (!principal_set && l.account_id == leg.account_id) {
        l.amount = split->principal;
        principal_set = true;
      } else if (!interest_set && l.account_id == category) {
        l.amount = split->interest;
        interest_set = true;
      }
    }
    return Legs(std::move(out));
  }
  return Legs();
}

}  // namespace tessary::loan
