// Remembered CSV column mappings: the Mapping's JSON text and the table `csv_mappings`, one row
// per account and header signature. A file whose header has no mapping of its own starts from
// another account's answer for the same header, else from one carried over to its columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/connect/csvfile/mapping.h"
#include "core/db/connection.h"

namespace tessary::connect::csvfile {

// A mapping found for a file.
struct FoundMapping {
  Mapping mapping;
  bool own = false;  // this account's own answer for exactly this signature
};

// The mapping as one compact JSON object with all sixteen keys in field order.
std::string write_mapping_json(const Mapping& mapping);
// A stored or sent mapping: an object (any subset of the keys, unknown keys skipped) or an array
// of eight to sixteen values in field order; missing values take their defaults. Invalid when a
// key is given twice or a value has the wrong type (a negative or fractional column, a null where
// none is allowed, an unknown date order).
Result<Mapping> read_mapping_json(std::string_view text);

// Writes (or replaces) the account's mapping for the signature. Db.
Result<void> save_mapping(db::LedgerDb& db, std::string_view account_id, std::string_view signature,
                          const Mapping& mapping);
// The account's own mapping for the signature; else the newest of another account for it; else,
// for a file with a header row, the first saved mapping (this account's first, newest first) that
// carries over to the signature's columns. None when nothing fits. Db only when the last search
// fails; unreadable rows are passed over.
Result<std::optional<FoundMapping>> load_mapping(db::LedgerDb& db, std::string_view account_id,
                                                 std::string_view signature);
// Forgets the account's mapping for the signature; none is no error. Db.
Result<void> forget_mapping(db::LedgerDb& db, std::string_view account_id, std::string_view signature);

}  // namespace tessary::connect::csvfile
