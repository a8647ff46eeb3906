#include "core/connect/sync_state.h"

#include <algorithm>

#include "core/connect/link_state.h"
#include "core/money/amounts.h"

namespace tessary::connect {

namespace {
constexpr const char* kPlaid = "plaid";

std::string join_products(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : ",") + p;
  return joined;
}
}  // namespace

std::vector<std::string> split_products(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string part(ledger::trim_text(text.substr(start, comma - start)));
    if (!part.empty()) parts.push_back(std::move(part));
    start = comma + 1;
  }
  return parts;
}

Result<std::vector<SyncStateView>> list_sync_states(db::LedgerDb& db, const std::vector<std::string>& token_labels) {
  ASSIGN_OR_RETURN(
      std::vector<SyncStateView> rows,
      db.query_all("SELECT source, item_label, last_run, last_error, products FROM sync_state "
                   "ORDER BY item_label COLLATE BINARY",
                   [](const db::Statement& r) -> Result<SyncStateView> {
                     SyncStateView v;
                     ASSIGN_OR_RETURN(v.source, r.text(0));
                     ASSIGN_OR_RETURN(v.item_label, r.text(1));
                     ASSIGN_OR_RETURN(v.last_run, r.opt_text(2));
                     ASSIGN_OR_RETURN(v.last_error, r.opt_text(3));
                     ASSIGN_OR_RETURN(std::optional<std::string> products, r.opt_text(4));
                     v.products = products && !ledger::trim_text(*products).empty() ? *products : "transactions";
                     return v;
                   }));
  if (token_labels.empty()) return rows;
  for (SyncStateView& row : rows) {
    row.linked = std::find(token_labels.begin(), token_labels.end(), row.item_label) != token_labels.end();
  }
  for (const std::string& label : token_labels) {
    const bool known = std::any_of(rows.begin(), rows.end(), [&](const SyncStateView& r) { return r.item_label == label; });
    if (!known) rows.push_back(SyncStateView{kPlaid, label, std::nullopt, std::nullopt, true, "transactions"});
  }
  return rows;
}

Result<void> remove_link_product(db::LedgerDb& db, std::string_view label, std::string_view product) {
  ASSIGN_OR_RETURN(std::optional<std::string> current, link_products(db, label));
  std::vector<std::string> parts = split_products(current.value_or("transactions"));
  std::erase(parts, std::string(product));
  return set_link_products(db, label, join_products(parts));
}

Result<std::vector<std::string>> investment_items(db::LedgerDb& db) {
  return db.query_all("SELECT item_label FROM sync_state WHERE source = ?1 AND products = 'investments' ORDER BY rowid",
                      db::read_text0, kPlaid);
}

Result<void> record_sync_run(db::LedgerDb& db, std::string_view label, const std::optional<std::string>& error) {
  TRY(db.execute("INSERT INTO sync_state (source, item_label, cursor, last_run, last_error) VALUES (?1, ?2, NULL, ?3, ?4) "
                 "ON CONFLICT(source, item_label) DO UPDATE SET last_run = excluded.last_run, "
                 "last_error = excluded.last_error",
                 kPlaid, label, ledger::now_stamp(), error));
  return Ok();
}

Result<std::optional<std::string>> read_sync_cursor(db::LedgerDb& db, std::string_view label) {
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT cursor FROM sync_state WHERE source = ?1 AND item_label = ?2",
                                          db::read_opt_text0, kPlaid, label));
  if (!row) return std::optional<std::string>();
  return *row;
}

Result<void> write_sync_cursor(db::LedgerDb& db, std::string_view label, std::string_view cursor) {
  TRY(db.execute("INSERT INTO sync_state (source, item_label, cursor, last_run, last_error) VALUES (?1, ?2, ?3, ?4, NULL) "
                 "ON CONFLICT(source, item_label) DO UPDATE SET cursor = excluded.cursor, "
                 "last_run = excluded.last_run, last_error = NULL",
                 kPlaid, label, cursor, ledger::now_stamp()));
  return Ok();
}

}  // namespace tessary::connect
