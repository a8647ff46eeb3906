#include "core/connect/plaid_refresh.h"

#include <thread>

#include "core/ledger_sync/locks.h"

namespace tessary::connect {

RefreshClock RefreshClock::real() {
  return RefreshClock{[] { return std::chrono::steady_clock::now(); },
                      [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); }};
}

void refresh_plaid_items(const plaid::PlaidClient& client, const std::vector<PlaidItem>& items,
                         std::chrono::nanoseconds limit, const RefreshClock& clock) {
  struct Waited {
    const PlaidItem* item;
    std::optional<std::string> updated;  // the last update before the refresh
  };
  std::vector<Waited> waiting;
  for (const PlaidItem& item : items) {
    std::optional<std::string> updated = plaid::get_item_status(client, item.access_token);
    plaid::PlaidResult<plaid::Nothing> asked = plaid::refresh_transactions(client, item.access_token);
    if (asked) waiting.push_back(Waited{&item, std::move(updated)});  // a refused item is not waited on
  }
  const auto start = clock.now();
  while (!waiting.empty() && clock.now() - start < limit) {
    clock.sleep(kRefreshPause);
    std::erase_if(waiting, [&](const Waited& w) {
      std::optional<std::string> now = plaid::get_item_status(client, w.item->access_token);
      return now && now != w.updated;
    });
  }
}

bool refresh_due(const std::optional<std::string>& stamp, std::chrono::system_clock::time_point now) {
  if (!stamp) return true;
  std::optional<ledger_sync::Instant> then = ledger_sync::parse_instant(*stamp);
  if (!then) return true;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *then).count();
  return age >= kRefreshEverySeconds;
}

}  // namespace tessary::connect
