#include "apps/desktop/bank_sync.h"

#include <algorithm>
#include <chrono>

#include "core/base/platform.h"
#include "core/connect/ibkr/sync.h"
#include "core/connect/link/secrets.h"
#include "core/connect/plaid_refresh.h"
#include "core/connect/plaid_sync.h"
#include "core/connect/queue.h"
#include "core/connect/simplefin/sync.h"
#include "core/demo/marker.h"
#include "core/ledger/accounts.h"
#include "core/ledger_sync/locks.h"

namespace tessary::desktop {

namespace link = connect::link;

namespace {

bool is_balance_sheet(ledger::AccountKind kind) {
  return kind != ledger::AccountKind::Income && kind != ledger::AccountKind::Expense &&
         kind != ledger::AccountKind::Equity;
}

// Refreshes the links at Plaid when the stored stamp says it is due, then stamps the time.
void refresh_if_due(db::LedgerDb& db, const PlaidSession& plaid, const std::vector<std::string>& investment_only) {
  auto stamp = db.query_opt("SELECT value FROM meta WHERE key = 'connect.plaid_refreshed_at'", db::read_opt_text0);
  std::optional<std::string> value;
  if (stamp.ok() && *stamp) value = **stamp;
  if (!connect::refresh_due(value, std::chrono::system_clock::now())) return;
  std::vector<connect::PlaidItem> items;
  for (const auto& [label, token] : plaid.tokens) {
    if (std::find(investment_only.begin(), investment_only.end(), label) == investment_only.end()) {
      items.push_back({label, token});
    }
  }
  connect::refresh_plaid_items(plaid.client, items, connect::kRefreshLimit);
  std::string now = ledger_sync::format_instant(platform::now());
  if (!now.empty() && now.back() == 'Z') now.replace(now.size() - 1, 1, "+00:00");
  // A failed stamp only means the next run refreshes again.
  (void)db.execute("INSERT INTO meta(key, value) VALUES ('connect.plaid_refreshed_at', ?1) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   now);
}

}  // namespace

StoredConnections StoredConnections::read() {
  StoredConnections s;
  s.client_id = link::load_plaid_client_id().has_value();
  s.plaid_keys = plaid_client_settings().ok();
  s.own_store = link::has_plaid_credentials();
  for (const auto& [label, token] : link::list_plaid_access_tokens()) {
    if (label.rfind("statements:", 0) != 0) s.token_labels.push_back(label);
  }
  s.flex = link::load_flex_credentials().has_value();
  if (std::optional<std::string> url = link::load_simplefin_access_url(); url && !url->empty()) {
    s.simplefin_beta = is_simplefin_beta(*url);
  }
  s.has_links = computer_has_links();
  return s;
}

Result<ConnectStatus> connect_status(db::LedgerDb& db, const StoredConnections& stored) {
  ConnectStatus status;
  status.demo = demo::is_demo(db);
  ASSIGN_OR_RETURN(status.links_elsewhere, links_belong_elsewhere(db, stored.has_links));
  std::vector<std::string> names;
  if (status.links_elsewhere) {
    ASSIGN_OR_RETURN(status.leftovers, connect::count_leftovers(db));
  } else {
    if (!status.demo) {
      status.plaid_keys = stored.plaid_keys;
      names = stored.token_labels;
      if (stored.flex) {
        status.ibkr = true;
        names.push_back("ibkr");
      }
    }
    if (stored.simplefin_beta && *stored.simplefin_beta == status.demo) {
      status.simplefin = true;
      names.push_back("simplefin");
    }
  }
  status.simplefin_unused = stored.simplefin_beta && *stored.simplefin_beta != status.demo;
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  const bool has_balance_sheet = std::any_of(accounts.begin(), accounts.end(),
                                             [](const ledger::LedgerAccount& a) { return is_balance_sheet(a.kind); });
  const bool plaid_link = status.plaid_keys && !stored.token_labels.empty();
  status.available = has_balance_sheet && (status.ibkr || status.simplefin || plaid_link);
  status.client_id = !status.demo && stored.client_id;
  status.own_store = stored.own_store;
  ASSIGN_OR_RETURN(status.items, connect::list_sync_states(db, names));
  // A source that has not synced yet is listed as a Plaid link of its name; the broker and the
  // Bridge are no Plaid links, and the page offers Plaid's sign-in buttons for those.
  for (connect::SyncStateView& item : status.items) {
    const bool plaid_token = std::find(stored.token_labels.begin(), stored.token_labels.end(), item.item_label) !=
                             stored.token_labels.end();
    if (item.source != "plaid" || plaid_token || item.last_run) continue;
    if (item.item_label == "ibkr" && status.ibkr) item.source = "ibkr";
    if (item.item_label == "simplefin" && status.simplefin) item.source = "simplefin";
  }
  ASSIGN_OR_RETURN(status.links, connect::list_link_accounts(db));
  ASSIGN_OR_RETURN(status.pending, connect::count_pending(db));
  return status;
}

Result<SyncSummary> run_connect_sync_job(db::LedgerDb& db, const std::optional<PlaidSession>& plaid,
                                         const std::optional<std::pair<std::string, std::string>>& flex,
                                         const std::optional<std::string>& simplefin_url) {
  SyncSummary summary;
  if (plaid) {
    Result<std::vector<std::string>> investment_only = connect::investment_items(db);
    if (!investment_only.ok()) return CoreError::invalid(investment_only.error().display());
    refresh_if_due(db, *plaid, *investment_only);
    std::vector<connect::PlaidItem> items;
    for (const auto& [label, token] : plaid->tokens) items.push_back({label, token});
    Result<connect::PlaidSyncRun> run = connect::apply_plaid_sync(db, plaid->client, items, plaid->accounts);
    if (!run.ok()) return CoreError::invalid(run.error().display());
    summary.items = std::move(run->items);
    summary.new_rows = run->totals.new_rows;
    summary.cleared = run->totals.cleared;
    summary.unsure = run->totals.unsure;
  }
  if (flex) {
    // The broker's Flex query; its downloads wait for review as new rows.
    connect::SyncItemResult broker = connect::ibkr::sync_flex_query(db, flex->second, flex->first);
    summary.new_rows += broker.added;
    summary.items.push_back(std::move(broker));
  }
  if (simplefin_url) {
    connect::simplefin::SyncOutcome simplefin = connect::simplefin::sync(db, *simplefin_url);
    summary.items.push_back(std::move(simplefin.result));
    summary.cleared += simplefin.counts.linked;
    summary.unsure += simplefin.counts.unsure;
    summary.new_rows += simplefin.counts.queued;
  }
  return summary;
}

}  // namespace tessary::desktop
