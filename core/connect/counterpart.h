// The other side of a transfer: a queued cash row that looks like the other half of an entry
// already in the register (still booked against a category) or of another queued row is marked
// as such, so that accepting it joins the two into one transfer instead of entering the money
// twice. A register entry always wins over a queued row; a row the user turned down once is never
// proposed again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// How many days either side of the row the other side may lie (both ends included).
inline constexpr int kCounterpartWindowDays = 4;

// Whether the description names a transfer: a transfer word, a 4-byte-or-longer piece of the other
// account's name, or one of its masks of 4 bytes or more (letter case ignored).
bool mentions_transfer(std::string_view description, std::string_view account_name,
                       const std::vector<std::string>& masks);

// A cash row its caller has just queued: state "new", no match, no pairing, both flags 0.
struct NewCashRow {
  std::string id;            // the row's id
  std::string account_id;    // its ledger account
  std::string account_name;  // that account's name
  std::string currency;      // that account's currency
  std::string date;          // "YYYY-MM-DD"
  std::int64_t amount = 0;   // minor units, register sign; 0 is never paired
  std::string description;   // the row's text as queued
};

// Looks for the other side of queued row `id` and writes the pairing. true: a counterpart was
// proposed; false: the row is not eligible or nothing was found. NotFound "pending transaction
// {id}"; Date for a row date that does not read; Db.
Result<bool> find_transfer_counterpart(db::LedgerDb& db, std::string_view id);
// The same for a row the caller has just queued and described, without reading it back (an
// import pairs every row it adds). Date for a date that does not read; Db.
Result<bool> find_counterpart_of_new_row(db::LedgerDb& db, const NewCashRow& row);

}  // namespace tessary::connect
