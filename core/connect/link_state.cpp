#include "core/connect/link_state.h"

#include <vector>

#include "core/money/amounts.h"

namespace tessary::connect {

namespace {
constexpr const char* kPlaid = "plaid";
}  // namespace

Result<bool> is_offline(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::optional<std::string> value, db::meta_get(db, "connect.offline"));
  return value == "1";
}

Result<bool> is_link_home(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(bool offline, is_offline(db));
  if (offline) return false;
  ASSIGN_OR_RETURN(std::optional<std::string> home, db::meta_get(db, "connect.home"));
  return home.has_value();
}

Result<void> set_link_home(db::LedgerDb& db) {
  TRY(db.execute("INSERT INTO meta(key, value) VALUES (?1, '1') ON CONFLICT(key) DO NOTHING", "connect.home"));
  return Ok();
}

Result<std::optional<std::string>> link_products(db::LedgerDb& db, std::string_view label) {
  ASSIGN_OR_RETURN(auto row, db.query_opt(
                                 "SELECT products FROM sync_state WHERE source = ?1 AND item_label = ?2",
                                 [](const db::Statement& st) { return st.opt_text(0); }, kPlaid, label));
  if (!row) return std::optional<std::string>();
  return *row;
}

Result<void> set_link_products(db::LedgerDb& db, std::string_view label, std::string_view products) {
  TRY(db.execute("INSERT INTO sync_state(source, item_label, products) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(source, item_label) DO UPDATE SET products = excluded.products",
                 kPlaid, label, products));
  return Ok();
}

Result<void> add_link_products(db::LedgerDb& db, std::string_view label, std::string_view product) {
  ASSIGN_OR_RETURN(std::optional<std::string> current, link_products(db, label));
  const std::string text = current.value_or("transactions");
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string part(ledger::trim_text(std::string_view(text).substr(start, comma - start)));
    if (!part.empty()) parts.push_back(std::move(part));
    start = comma + 1;
  }
  bool present = false;
  for (const std::string& p : parts) present = present || p == product;
  if (!present) parts.emplace_back(product);
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : ",") + p;
  return set_link_products(db, label, joined);
}

}  // namespace tessary::connect
