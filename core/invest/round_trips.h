// Round trips: the closed pieces of an account's positions, opening and closing paired first in,
// first out, security by security, each with its result and the commission of both sides; the
// account's trade journal. Unlike the lot ledger this keeps each open lot's cost and commission
// per unit as doubles, so every partial close gets its own figures, and it prices futures from
// their entry and exit with the contract's point value (futures fills are booked at 0).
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

namespace tessary::invest {

// One closed piece.
struct RoundTrip {
  Security security;                       // the security
  std::int64_t quantity_e8 = 0;            // closed; positive long (bought then sold), negative short
  Date opened;                             // date of the opening movement
  Date closed;                             // date of the closing movement
  std::optional<std::string> opened_time;  // "HH:MM:SS" from the opening transaction's memo
  std::optional<std::string> closed_time;  // the same of the closing one
  std::string open_transaction_id;         // transaction of the opening movement
  std::string close_transaction_id;        // transaction of the closing movement
  std::int64_t entry_e6 = 0;               // opening price (0 without one), adjusted by later splits
  std::int64_t exit_e6 = 0;                // closing price (0 without one)
  std::optional<double> multiplier;        // futures point value; none for anything else
  std::int64_t result = 0;                 // gain (+) or loss before commissions, account minor units
  std::int64_t commission = 0;             // the commission of both sides on this quantity
};

// Every round trip of the account, newest close first (by close date and time, then open date
// and time, descending; a time sorts before none on a date). NotFound "account {}", "currency
// {}", "security {}"; Date; Db. No partial list.
Result<std::vector<RoundTrip>> round_trips_view(db::LedgerDb& db, std::string_view account_id);

// The futures point value of a security (its symbol, else its name); none for anything else.
std::optional<double> futures_multiplier(const Security& security);

}  // namespace tessary::invest
