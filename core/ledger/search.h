// The search across every real account: register lines of all balance-sheet accounts under one
// RegisterFilter, a page at a time, with the total. A trade whose share and cash legs lie in one
// account is listed once, on its cash leg, with the shares. There is no running balance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/register.h"

namespace tessary::ledger {

// One hit: a register line with its account.
struct SearchHit {
  std::string account_id;                   // the posting's account
  std::string account_name;                 // that account's name
  std::string currency;                     // that account's currency code
  std::uint32_t minor_units = 0;            // the currency's decimals
  RegisterRow row;                          // the line; balance always 0
  std::optional<std::string> action;        // the transaction's action (as in row)
  std::optional<std::int64_t> quantity_e8;  // shares in this account (as in row)
};

// One page of hits.
struct SearchPage {
  std::vector<SearchHit> hits;  // in page order
  std::int64_t total = 0;       // hits the filter keeps, before paging
};

// `limit` hits from `offset` (the caller bounds both). Date for a stored date on the page that
// does not read; Db; errors of the other-side label.
Result<SearchPage> search_all(db::LedgerDb& db, const RegisterFilter& filter, std::int64_t limit,
                              std::int64_t offset);

// The same page computed by testing every posting with correlated look-ups, as the search rules
// read. search_all gathers the sets a text can match first, the memos and numbers from a copy the
// connection keeps, and answers identically; tests compare the two.
Result<SearchPage> search_all_reference(db::LedgerDb& db, const RegisterFilter& filter,
                                        std::int64_t limit, std::int64_t offset);

// Fills the connection's copy of the texts that the search tests by scanning (posting memos,
// transaction memos and numbers) ahead of the first search, when it is missing or another
// connection has committed since it was filled. The connection then keeps it up to date with its
// own writes. Inside a caller's transaction nothing is done. Db.
Result<void> fill_search_texts(db::LedgerDb& db);

// The search's ORDER BY text for the filter's sort key and direction.
std::string search_order_clause(const RegisterFilter& filter);

}  // namespace tessary::ledger
