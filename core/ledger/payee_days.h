// The connection's counts of the search's listed lines (ledger/listed_lines.h) by payee and day,
// which let the list in payee order skip whole payees on the way to a page deep in it. The
// connection keeps them up to date with its own writes and counts afresh after anything else;
// the search is their only reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::ledger::internal {

// Listed lines of one payee, or of no payee, on one day.
struct PayeeDay {
  std::int32_t day = 0;    // the day as the number YYYYMMDD
  std::int32_t lines = 0;  // listed lines of the payee on it, more than 0
};

// Every listed line, counted by its transaction's payee and its posting's day.
struct PayeeDays {
  bool filled = false;                                              // the counts are complete
  bool readable = true;                                             // every day read as a date
  std::unordered_map<std::string, std::vector<PayeeDay>> by_payee;  // payee id to its days, ascending
  std::vector<PayeeDay> payeeless;  // lines of transactions without a payee, by day ascending
};

// "YYYY-MM-DD" as the number YYYYMMDD; none for any other text.
std::optional<std::int32_t> day_number(std::string_view day);
// The number YYYYMMDD as "YYYY-MM-DD".
std::string day_text(std::int32_t day);

// The lines of `days` from day `first` to day `last`, both included.
std::int64_t lines_within(const std::vector<PayeeDay>& days, std::int32_t first, std::int32_t last);

// Makes the connection's triggers and settles the kept counts for a read about to start: call
// it outside that read's savepoint, before payee_days. A connection inside a caller's
// transaction, or one that cannot make the triggers, is left as it is. Db.
Result<void> settle_payee_days(db::LedgerDb& db);

// The counts for the read the connection is in now, or nullptr where none serve:
//  - `keep` (the list's own read, begun outside a caller's transaction): the kept counts,
//    brought up to date with the connection's own writes, or counted in full when they are
//    missing and `count` allows it;
//  - otherwise the kept counts while nothing they count has changed since they were last brought
//    up to date, else `scratch` counted in full for this read when `count` allows it;
//  - nullptr as well when a stored day does not read as a date: the counts then cannot place it.
// Db.
Result<const PayeeDays*> payee_days(db::LedgerDb& db, bool keep, bool count, PayeeDays& scratch);

}  // namespace tessary::ledger::internal
