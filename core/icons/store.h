// Where the logos of accounts and payees live: the tables `account_icons` and `payee_icons`, one
// row per owner at most. A row with a logo is the owner's icon; a row without one ("none") records
// a look-up that found nothing, so the automatic look-ups do not repeat it; no row means nobody
// has looked yet. Fetching logos is the web look-up's and the file reader's; this module stores.
//
// Every function takes the open connection and keeps no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/rows.h"

namespace tessary::icons {

// ---- records ----

// An image fetched from a website or read from a file.
struct FetchedIcon {
  std::string bytes;  // the image as received, unchanged
  std::string mime;   // what its leading bytes show ("image/png" ...), from sniff_image_mime
};

using ledger::PayeeIcon;  // one entry of the payee listing (payee_id, payee, name, logo_b64, mime, color)

// ---- writing ----

// Stores `logo` as the icon of `account_id`, replacing every column of an earlier row (NULLs
// included: no logo over a row with one removes it). The logo is kept as standard Base64;
// `fetched_at` is now. `source` is "web", "file" or "none". Db errors, among them the foreign-key
// failure when the account does not exist.
Result<void> upsert_account_icon(db::LedgerDb& db, std::string_view account_id, const std::optional<std::string>& name,
                                 const std::optional<FetchedIcon>& logo, const std::optional<std::string>& color,
                                 std::string_view source);
// The same for a payee, in `payee_icons`.
Result<void> upsert_payee_icon(db::LedgerDb& db, std::string_view payee_id, const std::optional<std::string>& name,
                               const std::optional<FetchedIcon>& logo, const std::optional<std::string>& color,
                               std::string_view source);

// Deletes the owner's row; a missing row is no failure. Db errors only.
Result<void> clear_account_icon(db::LedgerDb& db, std::string_view account_id);
Result<void> clear_payee_icon(db::LedgerDb& db, std::string_view payee_id);

// Copies the row of payee `from` (all six columns as they are, a row without a logo too) to each
// payee of `to` in order. Returns the number of rows written (0 when `from` has no row). On the
// first failing target (a payee that does not exist) returns its Db error; the targets before it
// keep their copies.
Result<std::int64_t> copy_payee_icon(db::LedgerDb& db, std::string_view from, const std::vector<std::string>& to);

// ---- reading ----

// The payees whose row has a logo, by payee name (NOCASE). Db errors only.
Result<std::vector<PayeeIcon>> payee_icons(db::LedgerDb& db);

}  // namespace tessary::icons
