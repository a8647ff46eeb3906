// The bank's side of linked accounts; see connect/bank.h.
#include "core/connect/bank.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/connect/cash_match.h"
#include "core/ledger/types.h"

namespace tessary::connect {
namespace {

// x * 10^units rounded half away from zero, saturated to the 64-bit range, then negated (the
// service counts money leaving the account as positive). Not a number gives 0.
std::int64_t register_amount(double amount, std::uint32_t units) {
  if (std::isnan(amount)) return 0;
  const double scaled = std::round(amount * std::pow(10.0, static_cast<double>(units)));
  constexpr double kMax = 9223372036854775807.0;
  std::int64_t v = 0;
  if (scaled >= kMax) {
    v = std::numeric_limits<std::int64_t>::max();
  } else if (scaled <= -kMax) {
    v = std::numeric_limits<std::int64_t>::min();
  } else {
    v = static_cast<std::int64_t>(scaled);
  }
  // Negating the smallest value would overflow; it saturates to the largest.
  return v == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -v;
}

}  // namespace

Result<std::vector<BankBalance>> latest_bank_balances(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<BankBalance> rows,
                   db.query_all("SELECT account_id, bank_current, bank_available, bank_currency, bank_as_of, bank_type "
                                "FROM link_accounts WHERE enabled = 1 AND account_id IS NOT NULL "
                                "AND bank_current IS NOT NULL AND bank_as_of IS NOT NULL "
                                "ORDER BY account_id, bank_as_of DESC",
                                [](const db::Statement& r) -> Result<BankBalance> {
                                  BankBalance b;
                                  ASSIGN_OR_RETURN(b.account_id, r.text(0));
                                  ASSIGN_OR_RETURN(b.current, r.integer(1));
                                  ASSIGN_OR_RETURN(b.available, r.opt_integer(2));
                                  ASSIGN_OR_RETURN(b.currency, r.opt_text(3));
                                  ASSIGN_OR_RETURN(b.as_of, r.text(4));
                                  ASSIGN_OR_RETURN(b.bank_type, r.opt_text(5));
                                  return b;
                                }));
  // Two links mapped to one account are never added up: the latest report stands for it.
  std::vector<BankBalance> out;
  for (BankBalance& b : rows) {
    if (!out.empty() && out.back().account_id == b.account_id) continue;
    out.push_back(std::move(b));
  }
  return out;
}

Result<std::vector<BankPendingItem>> list_bank_pending(db::LedgerDb& db, std::string_view account_id) {
  struct Raw {
    std::string native_id, date, description;
    std::int64_t amount = 0;
  };
  ASSIGN_OR_RETURN(std::vector<Raw> rows,
                   db.query_all("SELECT native_id, date, amount, description FROM bank_pending WHERE account_id = ?1 "
                                "ORDER BY date DESC, native_id",
                                [](const db::Statement& r) -> Result<Raw> {
                                  Raw raw;
                                  ASSIGN_OR_RETURN(raw.native_id, r.text(0));
                                  ASSIGN_OR_RETURN(raw.date, r.text(1));
                                  ASSIGN_OR_RETURN(raw.amount, r.integer(2));
                                  ASSIGN_OR_RETURN(raw.description, r.text(3));
                                  return raw;
                                },
                                account_id));
  std::vector<BankPendingItem> out;
  for (Raw& raw : rows) {
    BankPendingItem item;
    ASSIGN_OR_RETURN(item.date, ledger::parse_date(raw.date));
    ASSIGN_OR_RETURN(MatchResult m, match_cash_pending(db, account_id, item.date, raw.amount, raw.description));
    item.native_id = std::move(raw.native_id);
    item.account_id = std::string(account_id);
    item.amount = raw.amount;
    item.description = std::move(raw.description);
    item.match_posting_id = std::move(m.posting_id);
    item.match_note = std::move(m.note);
    out.push_back(std::move(item));
  }
  return out;
}

Result<void> upsert_bank_pending(db::LedgerDb& db, std::string_view account_id, std::string_view native_id,
                                 std::string_view date, std::string_view name, double amount,
                                 std::uint32_t minor_units) {
  TRY(db.execute("INSERT INTO bank_pending (source, native_id, account_id, date, amount, description, seen_at) "
                 "VALUES ('plaid', ?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (source, native_id) DO UPDATE SET "
                 "account_id = excluded.account_id, date = excluded.date, amount = excluded.amount, "
                 "description = excluded.description, seen_at = excluded.seen_at",
                 native_id, account_id, date, register_amount(amount, minor_units),
                 std::string(ledger::trim_text(name)), ledger::now_stamp()));
  return Ok();
}

Result<void> delete_bank_pending(db::LedgerDb& db, std::string_view native_id) {
  TRY(db.execute("DELETE FROM bank_pending WHERE source = 'plaid' AND native_id = ?1", native_id));
  return Ok();
}

Result<void> prune_bank_pending(db::LedgerDb& db, std::string_view item_label,
                                const std::vector<std::string>& still_pending) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT native_id FROM bank_pending WHERE source = 'plaid' AND account_id IN "
                                "(SELECT account_id FROM link_accounts WHERE source = 'plaid' AND item_label = ?1 "
                                " AND account_id IS NOT NULL)",
                                db::read_text0, item_label));
  for (const std::string& id : ids) {
    if (std::find(still_pending.begin(), still_pending.end(), id) == still_pending.end()) {
      TRY(delete_bank_pending(db, id));
    }
  }
  return Ok();
}

Result<void> note_account_activity(db::LedgerDb& db, std::string_view account_id, std::int64_t arrived) {
  if (arrived <= 0) return Ok();
  TRY(db.execute("INSERT INTO account_activity (account_id, arrived, at, seen) VALUES (?1, ?2, ?3, 0) "
                 "ON CONFLICT (account_id) DO UPDATE SET "
                 "arrived = CASE WHEN seen = 1 THEN excluded.arrived ELSE arrived + excluded.arrived END, "
                 "at = excluded.at, seen = 0",
                 account_id, arrived, ledger::now_stamp()));
  return Ok();
}

Result<std::vector<AccountActivity>> unseen_account_activity(db::LedgerDb& db) {
  return db.query_all("SELECT account_id, arrived, at FROM account_activity WHERE seen = 0 AND arrived > 0",
                      [](const db::Statement& r) -> Result<AccountActivity> {
                        AccountActivity a;
                        ASSIGN_OR_RETURN(a.account_id, r.text(0));
                        ASSIGN_OR_RETURN(a.arrived, r.integer(1));
                        ASSIGN_OR_RETURN(a.at, r.text(2));
                        return a;
                      });
}

Result<void> mark_activity_seen(db::LedgerDb& db, std::string_view account_id) {
  TRY(db.execute("UPDATE account_activity SET seen = 1 WHERE account_id = ?1", account_id));
  return Ok();
}

}  // namespace tessary::connect
