// The retirement planner's eight settings, kept in `meta` under "retire." keys so they travel
// with the ledger file. Reading is lenient per key: a text that does not read gives that key's
// default, never an error. The plan, the resources series and the history read them; the
// planner's other tables are in retire/treatments.h, retire/streams.h and retire/points.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::retire {

// The highest plan-to age a write accepts, and the highest stored age a read takes: an age of
// billions would project billions of rows.
inline constexpr std::uint32_t kMaxAge = 150;

// The settings with their defaults (a new ledger has none of the keys).
struct Settings {
  std::optional<Date> birth_date;             // "retire.birth_date"; absent: no plan can be drawn
  std::uint32_t retire_age = 65;              // whole years
  std::uint32_t plan_to_age = 90;             // whole years; after retire_age when written
  std::int64_t real_return_bps = 0;           // yearly return above inflation; may be negative
  std::optional<std::int64_t> ss_fra_monthly;  // benefit at full retirement age, home minor units
  std::optional<double> ss_claim_age;         // years, may be fractional (66.5)
  std::optional<std::int64_t> spend_monthly;  // overrides the spending read from the ledger
  std::int64_t inflation_bps = 250;           // yearly inflation assumed
};

// The eight keys read and parsed; each unreadable text (an age that is no plain unsigned integer
// or is above kMaxAge, a date that is no calendar day ...) gives its default or absent. No cross
// check. Db only.
Result<Settings> load_settings(db::LedgerDb& db);

// Writes every key (an absent optional removes its key), all or none in one savepoint.
//   Invalid "plan-to age must be after retirement age"   plan_to_age <= retire_age
//   Invalid "plan-to age must be 150 or less"            plan_to_age > kMaxAge
//   Db                                                  nothing written
Result<void> set_settings(db::LedgerDb& db, const Settings& settings);

// The stored text of a claim age: the shortest decimal that reads back to the same number,
// without exponent or trailing ".0" (67 -> "67", 66.5 -> "66.5").
std::string format_claim_age(double age);

}  // namespace tessary::retire
