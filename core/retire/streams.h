// Income streams: retirement income that is no ledger account (a state pension, an annuity, a
// spouse's pension, pay from work, a one-off sum). A pension stream's figure is also kept as a
// dated reading (retire/points.h) each time it changes, so its history builds up from the user's
// own edits. The plan fills the two derived figures; nothing here computes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::retire {

struct Stream {
  std::string id;                       // empty: a new stream
  std::string name;                     // stored trimmed
  std::int64_t monthly = 0;             // minor units of the stream's currency; a lump: the whole sum
  double start_age = 0;                 // years; a lump arrives then
  std::optional<double> end_age;        // years; absent: for life
  std::int64_t cola_bps = 0;            // yearly increase, basis points
  std::optional<std::string> currency;  // absent: the home currency
  bool pension = false;                 // shown and summed with the pension accounts
  bool work = false;                    // pay that stops when work stops
  bool lump = false;                    // once, at start_age; never work or pension, no end, no increase
  std::optional<std::int64_t> monthly_home;    // derived: monthly in home minor units
  std::optional<std::int64_t> lifetime_value;  // derived: payments still to come, home minor units
};

// Trims, normalises (a blank or home currency becomes absent; a lump loses end age, increase
// and flags) and inserts or updates the row (a new id when `id` is empty; `created_at` kept).
// Returns the stream as written, its derived figures as received.
//   Invalid "stream name is empty"; NotFound "currency {code}"; Invalid from the id source; Db
Result<Stream> save_stream(db::LedgerDb& db, const Stream& stream);

// Records a pension stream's figure as today's reading when it changed: the spousal part (the
// figure less the latest "own" reading on or before today in the same currency) when there is an
// own reading, else the whole figure under part "". Nothing for a figure of 0 or less, a stream
// that is no pension, an equal latest reading of that part, or one dated after today.
// NotFound "income stream {id}"; errors of set_income_point.
Result<void> record_stream_point(db::LedgerDb& db, const std::string& stream_id, const Date& today);

// save_stream then record_stream_point, in one savepoint: all or nothing.
Result<Stream> save_stream_and_point(db::LedgerDb& db, const Stream& stream, const Date& today);

// Every stream by start age, then name (byte order), derived figures absent. Db.
Result<std::vector<Stream>> load_streams(db::LedgerDb& db);

// Deletes the stream's readings and the stream, in one savepoint; an unknown id is no error. Db.
Result<void> delete_stream(db::LedgerDb& db, const std::string& id);

}  // namespace tessary::retire
