#include "apps/desktop/ledger/warmup.h"

#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/runtime.h"
#include "core/ledger/balances.h"

namespace tessary::desktop {

namespace {

// Accounts whose days a job is reading now, so that a burst of page requests starts one read.
struct InFlight {
  std::mutex mutex;
  std::set<std::string> accounts;  // guarded by mutex
};

InFlight& in_flight() {
  static InFlight accounts;
  return accounts;
}

// Claims the accounts not already being read; answers those claimed.
std::vector<std::string> claim(const std::vector<std::string>& wanted) {
  InFlight& flight = in_flight();
  std::lock_guard guard(flight.mutex);
  std::vector<std::string> claimed;
  for (const std::string& id : wanted) {
    if (flight.accounts.insert(id).second) claimed.push_back(id);
  }
  return claimed;
}

void release(const std::vector<std::string>& accounts) {
  InFlight& flight = in_flight();
  std::lock_guard guard(flight.mutex);
  for (const std::string& id : accounts) flight.accounts.erase(id);
}

// Reads each account's days on a worker connection and hands them over, one account at a time,
// so that the lock is taken only for the moment of the hand-over. Stops at the first refusal: a
// change to the ledger makes the rest stale as well.
void read_and_hand_over(AppState& state, const ledger::internal::MemoMark& mark,
                        const std::vector<std::string>& accounts) {
  auto worker = open_worker_connection(state);
  if (!worker) return;
  for (const std::string& id : accounts) {
    auto days = ledger::internal::read_account_days(*worker, id);
    if (!days) return;
    auto db = lock_ledger(state);
    if (!db) return;
    auto kept = ledger::internal::adopt_account_days(**db, mark, id, std::move(*days));
    if (!kept || !*kept) return;
  }
}

}  // namespace

void read_register_days(AppState& state, const ledger::internal::DaysWanted& wanted) {
  std::vector<std::string> claimed = claim(wanted.accounts);
  if (claimed.empty()) return;
  read_and_hand_over(state, wanted.mark, claimed);
  release(claimed);
}

void warm_register_days(CommandContext& context, db::LedgerDb& db, const std::optional<std::string>& only) {
  auto wanted = ledger::internal::days_wanted(db, kWarmMinLines, only);
  if (!wanted || !*wanted || (*wanted)->accounts.empty()) return;
  std::vector<std::string> claimed = claim((*wanted)->accounts);
  if (claimed.empty()) return;
  AppState& state = context.state;
  context.runtime.spawn_blocking([&state, mark = (*wanted)->mark, claimed] {
    read_and_hand_over(state, mark, claimed);
    release(claimed);
  });
}

}  // namespace tessary::desktop
