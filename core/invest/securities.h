// Securities: anything whose shares, units, contracts or face amount an investment account
// holds. Lookups, get-or-create by name (every road that books investment transactions passes
// through it), the list, renaming, merging one security into another and the quote symbol.
//
// Names are unique without regard to ASCII letter case (the column's NOCASE collation); names,
// symbols and kinds are trimmed of Unicode white space before they are compared or stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::invest {

// One row of `securities`.
struct Security {
  std::string id;                           // given at creation, never changed
  std::string name;                         // shown everywhere; unique under NOCASE
  std::optional<std::string> symbol;        // ticker, CUSIP, I bond, option or futures symbol
  std::optional<std::string> kind;          // "Stock", "Mutual Fund", "Bond", "Option" ...; free text
  std::optional<std::string> currency;      // the security's currency code; nothing here writes it
  std::optional<std::string> price_symbol;  // the ticker for quotes when it differs from `symbol`
  bool operator==(const Security&) const = default;
};

// ---- lookups ----

// A Security from a row whose first six columns are id, name, symbol, kind, currency and
// price_symbol, in that order: for reads that join securities to other tables. Db when a column
// is not of its type.
Result<Security> read_security(const db::Statement& row);

// NotFound "security {id}"; Db.
Result<Security> load_security(db::LedgerDb& db, std::string_view id);
// The security of this trimmed name (ASCII case ignored); none for a blank name. Db.
Result<std::optional<Security>> find_security_by_name(db::LedgerDb& db, std::string_view name);
// The security with this trimmed symbol (ASCII case ignored); of several, the one whose name
// sorts first. Db.
Result<std::optional<Security>> find_security_by_symbol(db::LedgerDb& db, std::string_view symbol);
// Every security by name, ASCII case ignored. Db.
Result<std::vector<Security>> list_securities(db::LedgerDb& db);

// ---- changes ----

// The security of this name, created when missing (symbol trimmed, blank stored as none; kind
// trimmed and stored even when blank). A found one only gets a missing symbol or kind filled;
// its stored name keeps its letter case. Invalid "security name is empty"; Db.
Result<Security> ensure_security(db::LedgerDb& db, std::string_view name, const std::optional<std::string>& symbol,
                                 const std::optional<std::string>& kind);
// New name, symbol (always replaced; none clears it) and, when given or implied by a Treasury
// CUSIP, kind. Every stored price stays: which fetched quotes count follows the symbol, and the
// days follow it as prices::follow_quote_symbol says (prices/store.h). All or nothing.
// Invalid "security name is empty", "There is already a security named "{}"; merge this one into
// it instead"; NotFound "security {id}"; Db.
Result<Security> rename_security(db::LedgerDb& db, std::string_view id, std::string_view name,
                                 const std::optional<std::string>& symbol, const std::optional<std::string>& kind);
// Folds `from` into `into`: postings move, prices are copied where `into` has none that day
// (with the prices `from` keeps aside), missing symbol, kind and price symbol are taken over,
// `from` is deleted, and the days follow `into`'s quote ticker. All or nothing.
// Returns the number of postings moved. Invalid "pick a different security to merge into";
// NotFound "security {id}"; Db.
Result<std::uint64_t> merge_securities(db::LedgerDb& db, std::string_view from, std::string_view into);
// Sets the quote ticker (trimmed; blank clears it). No price is deleted; the days follow the new
// ticker (prices::follow_quote_symbol). An id without a row changes nothing and succeeds. Db.
Result<void> set_price_symbol(db::LedgerDb& db, std::string_view id, const std::optional<std::string>& price_symbol);

}  // namespace tessary::invest
