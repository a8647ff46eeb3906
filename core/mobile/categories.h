// Income and expense categories by their full paths, as the phone knows them: the list the phone
// pack carries and the lookup that turns a path the phone sends back into a category id.
//
// A path is the names from the top category down joined with ":" ("Auto:Fuel"). Paths compare
// lower-cased (full Unicode lower-casing, then byte order), so "auto:Fuel" sorts before
// "Utilities:Water" and "UTILITIES:WATER" finds "Utilities:Water".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::mobile {

// One income or expense category with its path.
struct CategoryPath {
  std::string id;    // the category's account id
  std::string path;  // names from the top down joined with ":"; never empty
  std::string kind;  // "income" or "expense"
};

// Every income and expense category (closed and hidden ones too), sorted stably by the
// lower-cased path; equal paths keep the account list's order. A parent id without a row ends
// the walk up, as does a parent already on the path (a loop), so every category gets a path.
// Errors of the account list, unchanged.
Result<std::vector<CategoryPath>> category_paths(db::LedgerDb& db);

// The id of the first category (in category_paths order) whose lower-cased path equals `path`
// trimmed and lower-cased; a last name alone does not match a longer path. None for a blank text,
// without reading the ledger, and when no category matches. Errors of category_paths, unchanged.
Result<std::optional<std::string>> category_id_for_path(db::LedgerDb& db, std::string_view path);

}  // namespace tessary::mobile
