// Statement months to reconcile; see statements/reconcile.h.
#include "core/connect/statements/reconcile.h"

#include <optional>

#include "core/ledger/balances.h"

namespace tessary::connect::statements {

namespace {

struct AccountMonth {
  std::string account_id;
  std::string period;
};

Result<AccountMonth> read_account_month(const db::Statement& row) {
  AccountMonth r;
  ASSIGN_OR_RETURN(r.account_id, row.text(0));
  ASSIGN_OR_RETURN(r.period, row.text(1));
  return r;
}

}  // namespace

Result<std::vector<PeriodsToReconcile>> to_reconcile(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto pairs, db.query_all("SELECT s.account_id, s.period FROM statements s JOIN accounts a ON "
                                            "a.id = s.account_id WHERE s.path IS NOT NULL AND a.closed = 0 "
                                            "GROUP BY s.account_id, s.period ORDER BY s.account_id, s.period",
                                            read_account_month));
  std::vector<PeriodsToReconcile> result;
  if (pairs.empty()) return result;
  ASSIGN_OR_RETURN(auto reconciled, ledger::reconcile_dates(db));
  const std::string* current = nullptr;
  std::optional<std::string> waiting;      // month of the oldest waiting posting
  std::optional<std::string> reconciled_through;  // month through which the account is reconciled
  for (const AccountMonth& pair : pairs) {
    if (current == nullptr || *current != pair.account_id) {
      current = &pair.account_id;
      ASSIGN_OR_RETURN(auto oldest, ledger::oldest_open_date(db, pair.account_id));
      waiting = oldest && oldest->size() >= 7 ? std::optional<std::string>(oldest->substr(0, 7)) : std::nullopt;
      const auto it = reconciled.find(pair.account_id);
      reconciled_through = it != reconciled.end() && it->second.size() >= 7
                               ? std::optional<std::string>(it->second.substr(0, 7))
                               : std::nullopt;
    }
    if (!waiting || *waiting > pair.period) continue;
    if (reconciled_through && !(pair.period > *reconciled_through)) continue;
    if (result.empty() || result.back().account_id != pair.account_id) result.push_back({pair.account_id, {}});
    result.back().periods.push_back(pair.period);
  }
  return result;
}

}  // namespace tessary::connect::statements
