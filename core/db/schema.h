// The 49 ordered schema scripts of a ledger. A script's number is part of the file format: a
// ledger at version n receives exactly scripts n+1 to 49, in order, each once.
#pragma once

#include <string_view>

namespace tessary::db {

// The text of script n (a batch of statements, comments included).
// REQUIRES: 1 <= n <= kSchemaVersion.
std::string_view schema_script(int n);

}  // namespace tessary::db
