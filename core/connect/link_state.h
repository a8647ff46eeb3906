// What a ledger records about the bank links: whether it is the home of this computer's links
// (meta "connect.home", unless "connect.offline" is set) and which Plaid products each link
// carries (sync_state.products of source "plaid"; NULL means "transactions").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace tessary::connect {

// Whether meta "connect.offline" is exactly "1". Db on a failed read.
Result<bool> is_offline(db::LedgerDb& db);
// False when offline; else whether meta "connect.home" has a row with a value. Db on failure.
Result<bool> is_link_home(db::LedgerDb& db);
// Marks the ledger as the home of the bank links unless "connect.home" already has a value
// (which is left as it is). Db on failure.
Result<void> set_link_home(db::LedgerDb& db);

// The products of a Plaid link; none without a row or with NULL. Db on failure.
Result<std::optional<std::string>> link_products(db::LedgerDb& db, std::string_view label);
// Sets the products of a Plaid link, making its row when missing. Db on failure.
Result<void> set_link_products(db::LedgerDb& db, std::string_view label, std::string_view products);
// Adds `product` to the link's products (none counting as "transactions") unless already there;
// parts are trimmed and empty ones dropped. Db on failure.
Result<void> add_link_products(db::LedgerDb& db, std::string_view label, std::string_view product);

}  // namespace tessary::connect
