// The bookkeeping of each bank link in `sync_state`: its download cursor, the time and outcome of
// its last run, and its products. The syncs write the cursor; these functions keep the rest.
//
// A products text is a list joined with ","; pieces are trimmed, empty ones dropped and compared
// exactly (letter case counts). NULL means "transactions".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// One link as the status lists it.
struct SyncStateView {
  std::string source;                     // "plaid", "simplefin", ...
  std::string item_label;                 // the link's label
  std::optional<std::string> last_run;    // stamp of the last run
  std::optional<std::string> last_error;  // none after a clean run
  bool linked = false;                    // the label is among the stored token labels
  std::string products;                   // as stored; NULL or blank reads "transactions"
  bool operator==(const SyncStateView&) const = default;
};

// The pieces of a products text: split at ",", trimmed, empty pieces dropped.
std::vector<std::string> split_products(std::string_view text);

// Every row by label (bytes), then each token label without a row as a linked Plaid row. Db.
Result<std::vector<SyncStateView>> list_sync_states(db::LedgerDb& db, const std::vector<std::string>& token_labels);
// Drops every piece equal to `product` from the link's products (none counting as
// "transactions"); removing the last stores an empty text. Db.
Result<void> remove_link_product(db::LedgerDb& db, std::string_view label, std::string_view product);
// Labels of the Plaid links whose products are exactly "investments", in table order. Db.
Result<std::vector<std::string>> investment_items(db::LedgerDb& db);
// Records a run of the Plaid link: `last_run` now and `last_error` (none: a clean run); cursor,
// products and investment date stay. Db.
Result<void> record_sync_run(db::LedgerDb& db, std::string_view label, const std::optional<std::string>& error);
// The stored cursor of the Plaid link; none without a row or with NULL. Db.
Result<std::optional<std::string>> read_sync_cursor(db::LedgerDb& db, std::string_view label);
// Stores the cursor after a clean apply, with `last_run` now and no error. Db.
Result<void> write_sync_cursor(db::LedgerDb& db, std::string_view label, std::string_view cursor);

}  // namespace tessary::connect
