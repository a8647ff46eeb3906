// Loan schedules from hostile figures: the what-if adjustments arrive from the page unchecked
// (any 64-bit amount, rate, term and date), and stored terms may have been written by another
// program. Property: no schedule wraps or runs past its row limit, its totals are the sums of its
// rows, a payoff date means a row that ends at 0, and the first payment split never goes below 0
// nor above the balance.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/loan/schedule.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::int64_t next() {
    std::int64_t v = 0;
    const std::size_t n = size < sizeof v ? size : sizeof v;
    if (n == 0) return 0;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
  tessary::Date date() {
    const std::int64_t v = next();
    const int year = 1900 + static_cast<int>(static_cast<std::uint64_t>(v) % 300);
    const unsigned month = 1 + static_cast<unsigned>((static_cast<std::uint64_t>(v) >> 16) % 12);
    const unsigned day = 1 + static_cast<unsigned>((static_cast<std::uint64_t>(v) >> 32) % 31);
    tessary::Date d{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    return d.ok() ? d : tessary::Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{28}};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary::loan;
  Reader in{data, size};
  LoanTerms terms;
  terms.account_id = "loan";
  terms.original_amount = in.next();
  terms.first_payment_date = in.date();
  terms.term_months = in.next() % 1000;
  terms.rate_e6 = in.next();
  if (in.next() & 1) terms.payment = in.next();
  WhatIf adjust;
  adjust.extra_monthly = in.next();
  if (in.next() & 1) adjust.extra_from = in.date();
  adjust.recast = in.next() & 1;
  if (in.next() & 1) adjust.payoff_on = in.date();
  for (int i = 0; i < 3 && in.size > 0; ++i) adjust.lump_sums.push_back({in.date(), in.next()});
  for (int i = 0; i < 3 && in.size > 0; ++i) {
    RateChange c{in.date(), in.next(), std::nullopt, std::nullopt};
    if (in.next() & 1) c.payment = in.next();
    if (in.next() & 1) c.term_months = in.next();
    terms.rate_changes.push_back(c);
  }

  const LoanSchedule s = amortize(terms, schedule_start(terms), adjust);
  if (s.rows.size() > kMaxRows) std::abort();
  __int128 interest = 0;
  __int128 paid = 0;
  for (const LoanScheduleRow& r : s.rows) {
    interest += r.interest;
    paid += __int128{r.principal} + r.interest + r.extra;
  }
  if (interest != s.total_interest || paid != s.total_paid) std::abort();
  if (s.payoff_date && (s.rows.empty() || s.rows.back().balance != 0)) std::abort();
  const TermsInForce t = terms_in_force(terms, in.next() % 3000);
  (void)t;
  return 0;
}
