// Asks Plaid to refresh each link's transactions and waits, a bounded time, until it reports
// fresher data, so that the download that follows finds the newest items. Touches no ledger.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connect/plaid/client.h"
#include "core/connect/plaid_sync.h"

namespace tessary::connect {

// The clock and the pause the wait uses; tests give their own.
struct RefreshClock {
  std::function<std::chrono::steady_clock::time_point()> now;  // monotonic time
  std::function<void(std::chrono::seconds)> sleep;             // one pause
  static RefreshClock real();
};

// The pause between two looks at the links' status.
inline constexpr std::chrono::seconds kRefreshPause{2};
// How long the sync job waits for the refreshes.
inline constexpr std::chrono::seconds kRefreshLimit{8};
// The sync job asks for a refresh at most this often.
inline constexpr std::int64_t kRefreshEverySeconds = 1800;

// Requests a refresh of every item and waits until each accepted one reports a new last update,
// or until `limit` has passed since the wait began. Never fails: refused requests drop their
// item, unreadable statuses keep it waiting.
void refresh_plaid_items(const plaid::PlaidClient& client, const std::vector<PlaidItem>& items,
                         std::chrono::nanoseconds limit, const RefreshClock& clock = RefreshClock::real());

// Whether a refresh is due after the stored stamp (meta "connect.plaid_refreshed_at"): none, an
// unreadable stamp or one at least 1800 whole seconds before `now` is due; one in the future is not.
bool refresh_due(const std::optional<std::string>& stamp, std::chrono::system_clock::time_point now);

}  // namespace tessary::connect
