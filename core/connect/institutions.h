// The bank behind each link, kept in `institutions` for the account badges: its name, logo and
// colour. A row of NULLs records a lookup that found nothing, so the label is not asked again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/plaid/client.h"
#include "core/db/connection.h"

namespace tessary::connect {

// The largest logo kept, in decoded bytes.
inline constexpr std::size_t kMaxLogoBytes = 1u << 20;

// The link's institution as the service describes it; none on any failure or without one (the
// failure is not reported). Touches no ledger.
std::optional<plaid::PlaidInstitution> fetch_link_institution(const plaid::PlaidClient& client,
                                                              std::string_view access_token);
// Writes the label's row (all five columns replaced; none: a row of NULLs), `fetched_at` now. A
// colour is kept only as "#rrggbb" and a logo only as canonical Base64 of PNG bytes under
// kMaxLogoBytes: the page draws both. Db.
Result<void> upsert_institution(db::LedgerDb& db, std::string_view label,
                                const std::optional<plaid::PlaidInstitution>& institution);
// The given labels that have no row yet, in the given order (repeats stay). Db.
Result<std::vector<std::string>> labels_without_institution(db::LedgerDb& db, const std::vector<std::string>& labels);

}  // namespace tessary::connect
