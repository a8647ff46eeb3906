// The frame of a demo build: the order of its steps. Each step runs only when the one before it
// succeeded; the draws of the generator happen in steps 4, 6, 8 and 10 of this list, in order.
//
//   1  flag, euro, accounts, sort orders, categories, Opening Balances   (basics.cpp)
//   2  opening entries                                                   (basics.cpp)
//   3  the mortgage's loan terms                                         (plans.cpp)
//   4  the USD->EUR rate series                      37 draws            (markets.cpp)
//   5  the euro opening entry, at the earliest rate                      (basics.cpp)
//   6  securities, then their price series           111 draws           (markets.cpp)
//   7  deposits and first purchases of the investment accounts           (markets.cpp)
//   8  the months of the span                        draws per month     (months.cpp)
//   9  the bills, with the mortgage's remaining split                    (plans.cpp)
//  10  the retirement plan                           one per reading     (plans.cpp)
//  11  the bank link and its three waiting downloads                     (bank.cpp)
#include "core/demo/build.h"

#include "core/demo/pass.h"
#include "core/ledger/amount_range.h"

namespace tessary::demo {

Result<void> build_demo_ledger(db::LedgerDb& db, const Date& today, std::uint64_t seed) {
  ASSIGN_OR_RETURN(const DemoDates dates, demo_dates(today));
  DemoPass pass(db, dates, seed);
  // Outside the savepoint, as the amount checks ask: inside one it would not take hold.
  TRY(ledger::prepare_amount_checks(db));
  return db::with_savepoint(db, "build_demo_ledger", [&]() -> Result<void> {
    TRY(write_accounts_and_categories(pass));
    TRY(write_opening_entries(pass));
    TRY(write_loan_terms(pass));
    TRY(write_rate_series(pass));
    TRY(write_euro_opening(pass));
    TRY(write_securities(pass));
    TRY(write_price_series(pass));
    TRY(write_first_purchases(pass));
    TRY(write_months(pass));
    TRY(write_bills(pass));
    TRY(write_retirement_plan(pass));
    TRY(write_bank_link(pass));
    return Ok();
  });
}

}  // namespace tessary::demo
