// The icon store: two upserts of one shape, the payee listing, clearing and copying.
#include "core/icons/store.h"

#include "core/encrypt/protection.h"
#include "core/money/amounts.h"

namespace tessary::icons {

namespace {

// Both tables have the same columns after the owner's; only the table and key differ.
std::string upsert_sql(std::string_view table, std::string_view key) {
  return "INSERT INTO " + std::string(table) + "(" + std::string(key) +
         ", name, logo_b64, mime, color, source, fetched_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
         "ON CONFLICT(" + std::string(key) +
         ") DO UPDATE SET name = excluded.name, logo_b64 = excluded.logo_b64, mime = excluded.mime, "
         "color = excluded.color, source = excluded.source, fetched_at = excluded.fetched_at";
}

Result<void> upsert_icon(db::LedgerDb& db, bool account, std::string_view id,
                         const std::optional<std::string>& name, const std::optional<FetchedIcon>& logo,
                         const std::optional<std::string>& color, std::string_view source) {
  std::optional<std::string> b64;
  std::optional<std::string> mime;
  if (logo) {
    b64 = encrypt::base64_encode(reinterpret_cast<const unsigned char*>(logo->bytes.data()), logo->bytes.size());
    mime = logo->mime;
  }
  static const std::string account_sql = upsert_sql("account_icons", "account_id");
  static const std::string payee_sql = upsert_sql("payee_icons", "payee_id");
  const std::string& sql = account ? account_sql : payee_sql;
  ASSIGN_OR_RETURN(std::int64_t changed, db.execute(sql, id, name, b64, mime, color, source, ledger::now_stamp()));
  (void)changed;  // the count is not reported
  return {};
}

}  // namespace

Result<void> upsert_account_icon(db::LedgerDb& db, std::string_view account_id, const std::optional<std::string>& name,
                                 const std::optional<FetchedIcon>& logo, const std::optional<std::string>& color,
                                 std::string_view source) {
  return upsert_icon(db, true, account_id, name, logo, color, source);
}

Result<void> upsert_payee_icon(db::LedgerDb& db, std::string_view payee_id, const std::optional<std::string>& name,
                               const std::optional<FetchedIcon>& logo, const std::optional<std::string>& color,
                               std::string_view source) {
  return upsert_icon(db, false, payee_id, name, logo, color, source);
}

Result<void> clear_account_icon(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(std::int64_t gone, db.execute("DELETE FROM account_icons WHERE account_id = ?1", account_id));
  (void)gone;  // clearing a missing row is no failure
  return {};
}

Result<void> clear_payee_icon(db::LedgerDb& db, std::string_view payee_id) {
  ASSIGN_OR_RETURN(std::int64_t gone, db.execute("DELETE FROM payee_icons WHERE payee_id = ?1", payee_id));
  (void)gone;  // clearing a missing row is no failure
  return {};
}

Result<std::int64_t> copy_payee_icon(db::LedgerDb& db, std::string_view from, const std::vector<std::string>& to) {
  static const std::string sql =
      "INSERT INTO payee_icons(payee_id, name, logo_b64, mime, color, source, fetched_at) "
      "SELECT ?2, name, logo_b64, mime, color, source, fetched_at FROM payee_icons WHERE payee_id = ?1 "
      "ON CONFLICT(payee_id) DO UPDATE SET name = excluded.name, logo_b64 = excluded.logo_b64, "
      "mime = excluded.mime, color = excluded.color, source = excluded.source, fetched_at = excluded.fetched_at";
  std::int64_t total = 0;
  for (const std::string& target : to) {
    ASSIGN_OR_RETURN(std::int64_t written, db.execute(sql, from, target));
    total += written;
  }
  return total;
}

Result<std::vector<PayeeIcon>> payee_icons(db::LedgerDb& db) {
  return db.query_all(
      "SELECT i.payee_id, p.name, i.name, i.logo_b64, i.mime, i.color FROM payee_icons i "
      "JOIN payees p ON p.id = i.payee_id WHERE i.logo_b64 IS NOT NULL ORDER BY p.name COLLATE NOCASE",
      ledger::read_payee_icon_row);
}

}  // namespace tessary::icons
