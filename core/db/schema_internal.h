// The split of the schema scripts between schema.cpp (scripts 1 to 23, with the rules every script
// keeps) and schema_later.cpp (24 on). Internal to core/db; schema.h is the public part.
#pragma once

#include <string_view>

namespace tessary::db::internal {

// The number of the first script in schema_later.cpp.
inline constexpr int kFirstLaterScript = 24;

// The text of script n. REQUIRES: kFirstLaterScript <= n <= kSchemaVersion.
std::string_view later_schema_script(int n);

}  // namespace tessary::db::internal
