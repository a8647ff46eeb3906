// Income points: dated readings of what a retirement income source (a pension account or an
// income stream) promised to pay each month. Every reading is kept, one per source, part and
// day, so the history of a promise survives later statements. A stream holding two benefits
// keeps them apart by `part`: "own" and "spousal"; a source that is one benefit uses "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::retire {

// A reading to record.
struct NewIncomePoint {
  std::string source_kind;             // "account" or "stream"
  std::string source_id;               // the account's or the stream's id
  std::string part;                    // "", "own" or "spousal"
  Date as_of;                          // the day the figure was true of
  std::int64_t monthly = 0;            // minor units of the reading's currency; any sign stored
  std::optional<std::string> currency;  // absent: the source's currency (home for a stream without)
  std::optional<std::int64_t> start_age;  // age the figure assumes payment starts
  std::string source = "typed";        // "statement", "typed", or how an estimate was made
  bool estimate = false;               // no statement or website gave it
  std::optional<std::string> note;     // free note
};

// A reading as listed.
struct IncomePoint {
  std::string source_kind;             // "account" or "stream"
  std::string source_id;               // the source's id
  std::string part;                    // "", "own" or "spousal"
  std::string name;                    // the source's name; "{name} spousal" for part "spousal"
  Date as_of;                          // date of the reading
  std::int64_t monthly = 0;            // minor units of `currency`
  std::string currency;                // currency code
  std::uint32_t minor_units = 2;       // the currency's minor-unit digits
  std::optional<std::int64_t> start_age;  // as stored
  std::string source;                  // as stored
  bool estimate = false;               // stored value not 0
  std::optional<std::string> note;     // as stored
};

// Records the reading, replacing the figures of one with the same kind, id, part and day (its
// `created_at` stays). The source is looked up even when a currency is given.
//   Invalid "unknown income part '{part}'"           part neither "", "own" nor "spousal"
//   Invalid "unknown income source kind '{kind}'"    kind neither "account" nor "stream"
//   NotFound "account {id}" / "income stream {id}"   no such source
//   NotFound "currency {code}"                       the currency has no `currencies` row
//   Db
Result<void> set_income_point(db::LedgerDb& db, const NewIncomePoint& point);

// The readings whose source still exists, filtered by kind and id when given, ordered by kind,
// id, part and date (plain text order). Date: a stored as_of that is no date; NotFound
// "currency {code}": a currency without a row (no partial list); Db.
Result<std::vector<IncomePoint>> list_income_points(db::LedgerDb& db,
                                                    const std::optional<std::string>& source_kind,
                                                    const std::optional<std::string>& source_id);

// Removes exactly that reading; a key that matches nothing is no error. Db.
Result<void> delete_income_point(db::LedgerDb& db, const std::string& source_kind, const std::string& source_id,
                                 const std::string& part, const Date& as_of);

}  // namespace tessary::retire
