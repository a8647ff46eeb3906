#include "core/connect/link_accounts.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "core/ledger_sync/locks.h"
#include "core/money/amounts.h"

namespace tessary::connect {

namespace {

constexpr const char* kPlaid = "plaid";

// The local calendar day of an RFC 3339 instant; none when the text is no such instant.
std::optional<std::string> local_day_of(std::string_view stamp) {
  std::optional<ledger_sync::Instant> instant = ledger_sync::parse_instant(stamp);
  if (!instant) return std::nullopt;
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(*instant));
  std::tm local{};
  tzset();  // localtime_r need not read a changed TZ by itself
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  char day[16];
  if (std::strftime(day, sizeof day, "%Y-%m-%d", &local) == 0) return std::nullopt;
  return std::string(day);
}

Result<BankLinkView> read_link_row(const db::Statement& r) {
  BankLinkView v;
  ASSIGN_OR_RETURN(v.source, r.text(0));
  ASSIGN_OR_RETURN(v.item_label, r.text(1));
  ASSIGN_OR_RETURN(v.source_account_id, r.text(2));
  ASSIGN_OR_RETURN(v.name, r.text(3));
  ASSIGN_OR_RETURN(v.mask, r.opt_text(4));
  ASSIGN_OR_RETURN(v.subtype, r.opt_text(5));
  ASSIGN_OR_RETURN(v.account_id, r.opt_text(6));
  ASSIGN_OR_RETURN(v.enabled, r.flag(7));
  ASSIGN_OR_RETURN(v.bank_type, r.opt_text(8));
  ASSIGN_OR_RETURN(v.bank_current, r.opt_integer(9));
  ASSIGN_OR_RETURN(v.bank_available, r.opt_integer(10));
  ASSIGN_OR_RETURN(v.bank_currency, r.opt_text(11));
  ASSIGN_OR_RETURN(v.bank_as_of, r.opt_text(12));
  return v;
}

// The ledger account an `account_links` name stands for: a balance-sheet account of that name
// (letter case ignored), else the account of that exact alias. None when nothing fits or a read
// fails: a mapping that cannot be made leaves the row for the user to map.
std::optional<std::string> account_for_link_name(db::LedgerDb& db, const std::string& name) {
  auto by_name = db.query_opt("SELECT id FROM accounts WHERE kind NOT IN ('income', 'expense', 'equity') "
                              "AND lower(name) = lower(?1) ORDER BY rowid LIMIT 1",
                              db::read_text0, name);
  if (by_name.ok() && *by_name) return **by_name;
  auto by_alias = db.query_opt("SELECT account_id FROM account_aliases WHERE alias = ?1 LIMIT 1", db::read_text0, name);
  if (by_alias.ok() && *by_alias) return **by_alias;
  return std::nullopt;
}

}  // namespace

Result<std::vector<BankLinkView>> list_link_accounts(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<BankLinkView> rows,
                   db.query_all("SELECT source, item_label, source_account_id, name, mask, subtype, account_id, enabled, "
                                "bank_type, bank_current, bank_available, bank_currency, bank_as_of "
                                "FROM link_accounts ORDER BY item_label, name",
                                read_link_row));
  for (BankLinkView& row : rows) {
    if (!row.account_id || !row.bank_as_of) continue;
    const std::optional<std::string> day = local_day_of(*row.bank_as_of);
    if (!day) continue;
    Result<Date> date = ledger::parse_date(*day);
    if (!date.ok()) continue;  // a day beyond the calendar has no register figure
    // The ledger's own day sum reads the smaller side of the day and keeps totals in the
    // connection's memo, so a status costs little however long the account's history is.
    ASSIGN_OR_RETURN(row.register_on_as_of, ledger::balance_on(db, *row.account_id, *date, false));
  }
  return rows;
}

Result<std::optional<std::string>> linked_account_for(db::LedgerDb& db, std::string_view source_account_id) {
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT account_id FROM link_accounts WHERE source = ?1 AND "
                                          "source_account_id = ?2 AND enabled = 1",
                                          db::read_opt_text0, kPlaid, source_account_id));
  if (!row) return std::optional<std::string>();
  return *row;
}

Result<void> set_link(db::LedgerDb& db, std::string_view source, std::string_view source_account_id,
                      const std::optional<std::string>& account_id, bool enabled) {
  return db::with_savepoint(db, "set_link", [&]() -> Result<void> {
    struct Before {
      std::optional<std::string> account_id;
      std::string item_label;
    };
    ASSIGN_OR_RETURN(auto before,
                     db.query_opt("SELECT account_id, item_label FROM link_accounts WHERE source = ?1 AND "
                                  "source_account_id = ?2",
                                  [](const db::Statement& r) -> Result<Before> {
                                    Before b;
                                    ASSIGN_OR_RETURN(b.account_id, r.opt_text(0));
                                    ASSIGN_OR_RETURN(b.item_label, r.text(1));
                                    return b;
                                  },
                                  source, source_account_id));
    if (!before) return CoreError::not_found("linked account " + std::string(source_account_id));
    TRY(db.execute("UPDATE link_accounts SET account_id = ?3, enabled = ?4 WHERE source = ?1 AND source_account_id = ?2",
                   source, source_account_id, account_id, enabled));
    ASSIGN_OR_RETURN(const std::int64_t dropped,
                     db.execute("DELETE FROM pending_txns WHERE source = ?1 AND source_account_id = ?2", source,
                                source_account_id));
    const bool moved = account_id && account_id != before->account_id;
    // The cursor goes with the dropped rows too: a kept cursor would never bring them back.
    if (moved || dropped > 0) {
      TRY(db.execute("UPDATE sync_state SET cursor = NULL, invest_synced_to = NULL WHERE source = ?1 AND item_label = ?2",
                     source, before->item_label));
    }
    return Ok();
  });
}

std::uint32_t figure_minor_units(db::LedgerDb& db, const std::optional<std::string>& account_id,
                                 const std::optional<std::string>& currency, std::uint32_t home_minor_units) {
  if (account_id) {
    auto code = ledger::account_currency(db, *account_id);
    if (code.ok()) {
      auto units = ledger::currency_minor_units(db, *code);
      if (units.ok()) return *units;
    }
  }
  if (currency) {
    auto units = ledger::currency_minor_units(db, *currency);
    if (units.ok()) return *units;
  }
  return home_minor_units;
}

std::int64_t decimal_to_minor_units(double value, std::uint32_t minor_units) {
  const double scaled = std::round(value * std::pow(10.0, static_cast<double>(minor_units)));
  if (std::isnan(scaled)) return 0;
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (scaled >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

plaid::PlaidResult<std::uint64_t> sync_plaid_link_accounts(db::LedgerDb& db, const plaid::PlaidClient& client,
                                                           std::string_view label, std::string_view access_token,
                                                           const std::map<std::string, std::string>& account_links,
                                                           std::uint32_t home_minor_units) {
  plaid::PlaidResult<std::vector<plaid::PlaidAccount>> accounts = plaid::get_accounts(client, access_token);
  if (!accounts) return accounts.error();
  const std::string stamp = ledger::now_stamp();
  std::uint64_t added = 0;
  for (const plaid::PlaidAccount& a : *accounts) {
    auto known = db.query_opt("SELECT account_id FROM link_accounts WHERE source = ?1 AND source_account_id = ?2",
                              db::read_opt_text0, kPlaid, a.account_id);
    std::optional<std::string> mapped;
    if (known.ok() && *known) {
      mapped = **known;
    } else {
      if (auto link = account_links.find(a.account_id); link != account_links.end()) {
        mapped = account_for_link_name(db, link->second);
      }
      // A failed insert only leaves the account for the next sync.
      (void)db.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, mask, subtype, "
                       "account_id, enabled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       kPlaid, label, a.account_id, a.name, a.mask, a.subtype, mapped, mapped.has_value());
      ++added;
    }
    const std::uint32_t units = figure_minor_units(db, mapped, a.iso_currency_code, home_minor_units);
    const bool debt = a.type == "credit" || a.type == "loan";
    auto convert = [&](const std::optional<double>& v) -> std::optional<std::int64_t> {
      if (!v) return std::nullopt;
      const std::int64_t minor = decimal_to_minor_units(*v, units);
      if (!debt) return minor;
      return minor == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -minor;
    };
    // A failed update keeps the last figures; the next sync writes them again.
    (void)db.execute("UPDATE link_accounts SET bank_type = ?3, bank_current = ?4, bank_available = ?5, "
                     "bank_currency = ?6, bank_as_of = ?7 WHERE source = ?1 AND source_account_id = ?2",
                     kPlaid, a.account_id, a.type, convert(a.current), convert(a.available), a.iso_currency_code,
                     a.last_updated_datetime.value_or(stamp));
  }
  return added;
}

}  // namespace tessary::connect
