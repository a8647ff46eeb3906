#include "core/connect/holdings.h"

#include <algorithm>
#include <cmath>

#include "core/connect/link_accounts.h"
#include "core/invest/scale.h"
#include "core/invest/securities.h"
#include "core/money/amounts.h"
#include "core/prices/store.h"

namespace tessary::connect {

namespace {

constexpr const char* kPlaid = "plaid";
// A reported price further than this from value / quantity gives way to the implied one.
constexpr double kPriceTolerance = 0.01;

bool same_ascii_nocase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A kind that says nothing about the security: missing, blank or "other".
bool unknown_kind(const std::optional<std::string>& kind) {
  if (!kind) return true;
  const std::string_view k = ledger::trim_text(*kind);
  return k.empty() || same_ascii_nocase(k, "other");
}

Result<void> write_holdings(db::LedgerDb& db, std::string_view label, const std::vector<plaid::PlaidHolding>& holdings,
                            const std::vector<plaid::PlaidSecurity>& securities, std::uint32_t home_minor_units) {
  TRY(db.execute("DELETE FROM link_holdings WHERE source = ?1 AND source_account_id IN "
                 "(SELECT source_account_id FROM link_accounts WHERE source = ?1 AND item_label = ?2)",
                 kPlaid, label));
  std::map<std::string, const plaid::PlaidSecurity*> by_id;
  for (const plaid::PlaidSecurity& s : securities) by_id.emplace(s.security_id, &s);
  std::map<std::string, std::uint32_t> units_of;  // by service account
  const Date today = ledger::today_local();

  for (const plaid::PlaidHolding& h : holdings) {
    auto found = by_id.find(h.security_id);
    if (found == by_id.end()) continue;
    const plaid::PlaidSecurity& s = *found->second;
    if (s.type && (*s.type == "cash" || *s.type == "derivative")) continue;
    if (!(h.institution_price > 0)) continue;
    ASSIGN_OR_RETURN(std::optional<invest::Security> security, ledger_security_for(db, s));
    if (!security) continue;
    if (is_fixed_income(s) && unknown_kind(security->kind)) {
      TRY(db.execute("UPDATE securities SET kind = 'Bond', modified_at = ?2 WHERE id = ?1", security->id,
                     ledger::now_stamp()));
      ASSIGN_OR_RETURN(security, invest::load_security(db, security->id));
    }
    Date as_of = today;
    if (h.institution_price_as_of) {
      if (Result<Date> day = ledger::parse_date(*h.institution_price_as_of); day.ok()) as_of = *day;
    }
    ASSIGN_OR_RETURN(const invest::PriceScale scale, invest::price_scale(db, *security));
    std::int64_t price_e6 = decimal_to_minor_units(h.institution_price, 6);
    if (h.institution_value && *h.institution_value > 0 && h.quantity > 0) {
      const double implied = *h.institution_value / h.quantity * static_cast<double>(scale.denominator) /
                             static_cast<double>(scale.numerator);
      if (std::fabs(h.institution_price - implied) > kPriceTolerance * implied) {
        price_e6 = decimal_to_minor_units(implied, 6);
      }
    }
    const std::int64_t quantity_e8 = decimal_to_minor_units(h.quantity, 8);
    std::optional<std::int64_t> value_minor;
    if (h.institution_value) {
      auto units = units_of.find(h.account_id);
      if (units == units_of.end()) {
        ASSIGN_OR_RETURN(auto fed, db.query_opt("SELECT account_id FROM link_accounts WHERE source = ?1 AND "
                                                "source_account_id = ?2 AND account_id IS NOT NULL",
                                                db::read_text0, kPlaid, h.account_id));
        units = units_of.emplace(h.account_id, figure_minor_units(db, fed, std::nullopt, home_minor_units)).first;
      }
      value_minor = decimal_to_minor_units(*h.institution_value, units->second);
    }
    TRY(db.execute("INSERT OR REPLACE INTO link_holdings (source, source_account_id, security_id, quantity_e8, "
                   "price_e6, as_of, value_minor) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   kPlaid, h.account_id, security->id, quantity_e8, price_e6, ledger::format_date(as_of),
                   value_minor));
    TRY(prices::upsert_price(db, security->id, as_of, price_e6, kPlaid));
  }
  return Ok();
}

}  // namespace

Result<std::optional<invest::Security>> ledger_security_for(db::LedgerDb& db, const plaid::PlaidSecurity& security) {
  if (security.ticker_symbol) {
    ASSIGN_OR_RETURN(std::optional<invest::Security> by_symbol,
                     invest::find_security_by_symbol(db, *security.ticker_symbol));
    if (by_symbol) return by_symbol;
  }
  if (!security.name) return std::optional<invest::Security>();
  return invest::find_security_by_name(db, *security.name);
}

bool is_fixed_income(const plaid::PlaidSecurity& security) {
  return security.type && same_ascii_nocase(*security.type, "fixed income");
}

Result<void> replace_link_holdings(db::LedgerDb& db, std::string_view label,
                                   const std::vector<plaid::PlaidHolding>& holdings,
                                   const std::vector<plaid::PlaidSecurity>& securities,
                                   std::uint32_t home_minor_units) {
  return db::with_savepoint(db, "link_holdings",
                            [&] { return write_holdings(db, label, holdings, securities, home_minor_units); });
}

Result<std::map<std::string, LinkHolding>> linked_holdings(db::LedgerDb& db, std::string_view account_id) {
  struct Row {
    std::string security_id;
    LinkHolding h;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   db.query_all("SELECT h.security_id, h.quantity_e8, h.price_e6, h.value_minor FROM link_holdings h "
                                "JOIN link_accounts l ON l.source = h.source AND l.source_account_id = h.source_account_id "
                                "WHERE l.account_id = ?1 AND l.enabled = 1 ORDER BY h.source_account_id",
                                [](const db::Statement& r) -> Result<Row> {
                                  Row row;
                                  ASSIGN_OR_RETURN(row.security_id, r.text(0));
                                  ASSIGN_OR_RETURN(row.h.quantity_e8, r.integer(1));
                                  ASSIGN_OR_RETURN(row.h.price_e6, r.integer(2));
                                  ASSIGN_OR_RETURN(row.h.value_minor, r.opt_integer(3));
                                  return row;
                                },
                                account_id));
  std::map<std::string, LinkHolding> out;
  for (Row& r : rows) out[r.security_id] = r.h;
  return out;
}

}  // namespace tessary::connect
