// Investments as the account list sees them: an investment account's cash, its holdings valued
// at the latest stored prices, and share counts straight from the postings.
//
// The valuation is of the present moment and works in the account's currency alone (a price is
// taken to be quoted in it). It rebuilds the lots from the postings on every call and writes
// nothing. An account's value is its cash plus, over holdings with shares, the market value where
// there is one and the cost basis where there is none (holdings_total).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/securities.h"
#include "core/money/amounts.h"
#include "core/prices/symbols.h"

namespace tessary::invest {

// One security that the account holds, or held with a realized result. Amounts are minor units
// of the account's currency; prices are per unit that the price multiplier turns the quantity
// into (per share; per share of the underlying for an option; per 100 of face for a bond).
struct Holding {
  Security security;                               // the security
  std::int64_t quantity_e8 = 0;                    // open shares after FIFO; negative short; 0 past
  std::int64_t cost_basis = 0;                     // cost of the open lots, commissions included
  std::int64_t realized_gain = 0;                  // from closed lots; futures: round trips' net
  std::int64_t cost_sold = 0;                      // cost of what was sold or covered
  std::optional<std::int64_t> price_e6;            // price used; none without any
  std::optional<Date> price_date;                  // date of the stored price (expiry of an expired
                                                   //   option); none when estimated from fills
  bool price_is_estimate = false;                  // no stored price: taken from the fills
  std::optional<std::int64_t> market_value;        // value of the open quantity; futures: unrealized
  std::optional<double> multiplier;                // futures point value; none otherwise
  std::optional<std::int64_t> unrealized;          // futures only: unrealized result
  std::optional<std::int64_t> entry_price_e6;      // futures only: average entry price
  std::optional<std::string> opened_by;            // transaction of the oldest fill still open
  std::optional<prices::OptionContract> option;    // the option the symbol or name describes
  std::optional<std::int64_t> day_change;          // value change since the previous stored price
  bool operator==(const Holding&) const = default;
};

// The account's holdings: open ones first, then past ones, each part by lower-cased name.
// `today` decides whether an option has expired. NotFound "account {}", "currency {}",
// "security {}"; Date; Db. No partial list.
Result<std::vector<Holding>> holdings(db::LedgerDb& db, std::string_view account_id, Date today);
// The same, today being the local calendar date.
Result<std::vector<Holding>> holdings(db::LedgerDb& db, std::string_view account_id);
// Has the connection keep the trades and holdings it reads until something they depend on changes
// (invest/memo.h). Call it outside a transaction, before a read that values holdings inside one:
// the memo can only start outside. Db.
Result<void> prepare_holdings_memo(db::LedgerDb& db);
// Cash plus the holdings with shares: market value where present, else cost basis; none when the
// total leaves the 64-bit integers.
std::optional<std::int64_t> holdings_total(std::int64_t cash, const std::vector<Holding>& held);

// ---- share counts and cash ----

// Sum of the account's postings that move cash (no share quantity), any date or status. Db.
Result<std::int64_t> cash_balance(db::LedgerDb& db, std::string_view account_id);
// Shares of the security held at the end of the date. Db.
Result<std::int64_t> shares_on(db::LedgerDb& db, std::string_view account_id, std::string_view security_id, Date date);
// Shares of the security named `security_name` (ASCII case ignored) held at the end of the date,
// leaving out one transaction; 0 when no security has that name. Db.
Result<std::int64_t> shares_held(db::LedgerDb& db, std::string_view account_id, std::string_view security_name,
                                 Date date, const std::optional<std::string>& leave_out);
// Shares held just before the transaction: earlier dates, and on its date transactions created
// before it; 0 for an unknown transaction. Db.
Result<std::int64_t> shares_before(db::LedgerDb& db, std::string_view account_id, std::string_view security_id,
                                   std::string_view transaction_id);

}  // namespace tessary::invest
