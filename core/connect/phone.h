// Entries typed on the phone join the review queue like any download, so that the bank's own
// download of the same money can later be matched to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// One phone entry as the phone import hands it over.
struct PhoneEntry {
  std::string native_id{};                  // the entry's own id
  std::string account_id{};                 // a balance-sheet account
  std::string date{};                       // "YYYY-MM-DD"
  std::int64_t amount = 0;                // register sign
  std::string source_account_id{};          // as the import decides it
  std::string description{};                // payee, else memo, else "From the phone"
  std::optional<std::string> payee{};
  std::optional<std::string> category_id{};
  std::optional<std::string> memo{};
};

// Queues the entry as "new" (no matching now), records its id as taken (an id already recorded
// fails), and looks for the other side of a transfer. REQUIRES: the caller holds a savepoint and
// rolls it back on failure, so that neither write survives. Db; errors of the counterpart search.
Result<void> queue_phone_download(db::LedgerDb& db, const PhoneEntry& entry);

}  // namespace tessary::connect
