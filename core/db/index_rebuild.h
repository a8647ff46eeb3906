// Writing many rows into a table whose indexes are built afterwards: the table's own indexes are
// dropped, the rows written, and the same indexes created again from their stored text, so that
// the engine builds each one once from sorted keys instead of inserting into it row by row. When
// that pays is the caller's judgement (rows_up_to helps it decide); this module only keeps the
// schema whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::db {

// The number of rows of main.`table`, counted no further than `limit` + 1, so that asking costs
// no more than the rows the caller is about to write. REQUIRES: `table` is a plain identifier.
// Db.
Result<std::int64_t> rows_up_to(LedgerDb& db, std::string_view table, std::int64_t limit);

// Runs `write` with the indexes of main.`table` made by CREATE INDEX dropped (see drop_indexes for
// those kept), then creates them again with their stored text (same names, columns and WHERE
// clauses), all in one savepoint.
// Their rows of the statistics tables (sqlite_stat1, sqlite_stat4) are put back as they were, so
// that the planner judges them as before. The indexes of the table's keys (its primary key and
// UNIQUE columns) stay and are kept up row by row.
// Outcomes: ok, with the schema as it was; the error of `write` or of any step, with the
// savepoint rolled back: the table, its indexes and the statistics as before the call.
// REQUIRES: `table` is a plain identifier; `write` reads nothing that needs the dropped indexes
// (without them such a read scans the table, and an INDEXED BY naming one fails).
Result<void> write_with_indexes_rebuilt(LedgerDb& db, std::string_view table,
                                        const std::function<Result<void>()>& write, std::string_view incoming = {});

// The two halves of write_with_indexes_rebuilt, for a caller that writes several times between
// them: the indexes stay dropped until create_indexes_again. Both run inside the caller's
// savepoint or transaction, which must hold the two and every write between them, so that a
// failure rolls the schema back with the rows.
struct DroppedIndexes {
  std::string table;                        // the table whose indexes were dropped
  std::vector<std::string> names;           // each index's name, in name order
  std::vector<std::string> sql;             //   and its CREATE INDEX text
  std::vector<std::string> statistics;      // statistics tables whose rows of them are kept aside
};

// Drops the indexes of main.`table` made by CREATE INDEX, keeping their statistics rows aside.
// `incoming`, when given, names a table (schema-qualified, e.g. "temp.staged") holding the rows
// about to be written, under the column names of `table`: a partial index whose WHERE clause none
// of them meets is kept, as those rows cost it nothing while creating it again would read the
// whole table; one whose clause cannot be read on `incoming` (a column it lacks) is dropped. Rows
// written later that meet a kept index's clause go into it row by row.
// REQUIRES: `table` and each part of `incoming` are plain identifiers; a transaction is open. Db.
Result<DroppedIndexes> drop_indexes(LedgerDb& db, std::string_view table, std::string_view incoming = {});

// Creates the indexes of `dropped` again and puts their statistics rows back. Db; a UNIQUE index
// the rows written since break fails here.
Result<void> create_indexes_again(LedgerDb& db, const DroppedIndexes& dropped);

}  // namespace tessary::db
