// Credit-score readings typed in by the user: one score, read on one site, under one bureau and
// one scoring model, on one day, kept in table `credit_scores`. The page shows the latest score
// of each source and a chart over time; nothing else in the program reads the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::budget {

// ---- records ----

// One reading, as stored and as the page sends a new or changed one.
struct CreditScoreReading {
  std::optional<std::string> id;    // absent on input for a new reading; always set when read
  Date as_of;                       // the day of the reading
  std::string source;               // where it was read (a site, a card issuer), trimmed
  std::string bureau;               // "experian", "equifax", "transunion", or empty: not stated
  std::string model;                // the scoring model as typed ("FICO 8"), trimmed; may be empty
  std::int64_t score = 0;           // 300 to 900
  std::optional<std::string> note;  // trimmed; absent instead of empty
};

// ---- reading and changing ----

// Every reading, newest day first, readings of one day by source (byte order). The first row
// that cannot be read fails the list. Db.
Result<std::vector<CreditScoreReading>> list_readings(db::LedgerDb& db);

// Stores a new reading (no id: a new UUID) or changes the reading with that id, and returns it
// as stored. Checks, in order, before anything is written:
//   Invalid "say where the score was read"                    source blank
//   Invalid "a credit score is between 300 and 900"
//   Invalid "the bureau is Experian, Equifax or TransUnion"   bureau not blank and none of the
//                                                              three (any letter case)
//   NotFound "reading {id}"                                   no reading has the id
// Db.
Result<CreditScoreReading> save_reading(db::LedgerDb& db, const CreditScoreReading& reading);

// Removes the reading; an id without a row is no error. Db.
Result<void> delete_reading(db::LedgerDb& db, const std::string& id);

// One row of "id, as_of, source, bureau, model, score, note". A stored `as_of` that is no
// "YYYY-MM-DD" date reads as 1970-01-01 rather than hiding every reading. Db.
Result<CreditScoreReading> read_reading_row(const db::Statement& row);

}  // namespace tessary::budget
