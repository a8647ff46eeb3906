// Guaranteed income over time: what each retirement income source promised a month, in the home
// currency, at every past quarter end from the earliest reading to the latest (each source's
// latest reading carried forward), plus one point for today from the planner's current figures.
// Figures are shown as read: no increase, start or end age is applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::retire {

// One source (a pension account, a pension stream, or the own or spousal part of one).
struct SeriesBand {
  std::string key;          // "{kind}:{id}:{part}"
  std::string name;         // the source's name ("{name} spousal" for that part)
  std::string currency;     // of the earliest reading; of today's figure without readings
  Date first;               // the earliest reading's date; today without readings
  std::string source_kind;  // for ordering only; empty for a band of today's figures
  std::string part;         // for ordering only
};

// What one source paid a month as at a point's date.
struct SeriesCell {
  std::string key;                // the band's
  std::int64_t home = 0;          // home minor units
  std::int64_t native = 0;        // minor units of `currency`
  std::string currency;
  std::uint32_t minor_units = 2;  // of `currency`
  bool estimate = false;          // the reading is an estimate; false for today's figures
  Date reading_as_of;             // the reading carried here; today for today's figures
};

struct SeriesPoint {
  Date as_of;                     // a quarter end before today, or today
  std::int64_t total_home = 0;    // sum of the cells' home
  std::vector<SeriesCell> cells;  // at most one per band, in band order
};

struct IncomeSeries {
  std::string home_currency;
  std::uint32_t home_minor_units = 2;
  std::vector<SeriesBand> bands;    // in stacking order
  std::vector<SeriesPoint> points;  // oldest first
};

// The history from the readings alone: bands ordered (accounts first by their first reading,
// then by name without " spousal", then by part) and one point per quarter end from the
// earliest reading's quarter to the latest reading. A reading in a currency without a stored
// rate gives no cell. Errors of the listing and the look-ups; Db.
Result<IncomeSeries> series_from_readings(db::LedgerDb& db);

// The history before `today` plus today's point from the pension accounts (in account-list
// order) and the pension streams, split into own and spousal parts by an own reading. A figure
// in a currency without any rate counts unconverted. Errors as series_from_readings, NotFound
// "currency {code}".
Result<IncomeSeries> income_series(db::LedgerDb& db, const Date& today);

// The last day of the date's calendar quarter.
Date quarter_end(const Date& day);

}  // namespace tessary::retire
