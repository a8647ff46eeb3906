#include "core/connect/ibkr/rows.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/category_tree/tree.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::connect {

Result<bool> pending_row_exists(db::LedgerDb& db, std::string_view native_id) {
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT 1 FROM pending_txns WHERE source = ?1 AND native_id = ?2",
                                          db::read_int0, ibkr::kSource, native_id));
  return row.has_value();
}

Result<std::optional<std::string>> linked_account_id(db::LedgerDb& db, std::string_view account_id,
                                                     std::string_view currency) {
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT account_id FROM link_accounts WHERE source = ?1 AND "
                                          "source_account_id = ?2 AND enabled = 1",
                                          [](const db::Statement& r) { return r.opt_text(0); }, ibkr::kSource,
                                          ibkr::source_account_id(account_id, currency)));
  if (!row) return std::optional<std::string>();
  return *row;
}

}  // namespace tessary::connect

namespace tessary::connect::ibkr {

std::string source_account_id(std::string_view account_id, std::string_view currency) {
  return std::string(account_id) + ":" + std::string(currency);
}

std::int64_t to_units(double value, double scale) {
  const double v = std::round(value * scale);  // std::round rounds half away from zero
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

double money_scale(std::uint32_t minor_units) { return std::pow(10.0, static_cast<double>(minor_units)); }

Result<double> account_money_scale(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, account_id));
  ASSIGN_OR_RETURN(const std::uint32_t minor, ledger::currency_minor_units(db, account.currency));
  return money_scale(minor);
}

Result<void> insert_flex_pending_row(db::LedgerDb& db, const PendingTxn& r) {
  TRY(db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
                 "description, payee, category_id, memo, state, match_posting_id, match_note, fetched_at, kind, action, "
                 "security, symbol, quantity_e8, price_e6, fees) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                 "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)",
                 r.id, r.source, r.native_id, r.source_account_id, r.account_id, r.date, r.amount, r.description,
                 r.payee, r.category_id, r.memo, r.state, r.match_posting_id, r.match_note, r.fetched_at, r.kind,
                 r.action, r.security, r.symbol, r.quantity_e8, r.price_e6, r.fees));
  return Ok();
}

Result<std::optional<std::string>> category_for_cash_type(db::LedgerDb& db, std::string_view type) {
  std::string t(type);
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto has = [&](std::string_view word) { return t.find(word) != std::string::npos; };
  using category_tree::InvestCategory;
  std::optional<InvestCategory> kind;
  // The order matters: "Withholding Tax on Interest" is tax, "Credit Interest Paid" is margin
  // interest, "Credit Interest" is income.
  if (has("withholding")) {
    kind = InvestCategory::TaxWithheld;
  } else if (has("interest received") || (has("interest") && !has("paid"))) {
    ASSIGN_OR_RETURN(std::string id, ledger::ensure_category_path(db, "Interest Income", ledger::AccountKind::Income));
    return std::optional<std::string>(std::move(id));
  } else if (has("interest paid")) {
    kind = InvestCategory::MarginInterest;
  } else if (has("fee")) {
    kind = InvestCategory::Fees;
  } else if (has("commission")) {
    kind = InvestCategory::Commissions;
  }
  if (!kind) return std::optional<std::string>();
  ASSIGN_OR_RETURN(std::string id, category_tree::ensure_invest_category(db, *kind));
  return std::optional<std::string>(std::move(id));
}

std::string security_name_for(db::LedgerDb& db, std::string_view symbol, std::string_view fallback) {
  std::string_view trimmed = ledger::trim_text(symbol);
  if (!trimmed.empty()) {
    auto found = invest::find_security_by_symbol(db, symbol);
    if (found.ok() && found->has_value()) return (*found)->name;
    // A failed lookup falls back like an unknown symbol: the name is only a label.
  }
  return std::string(fallback);
}

std::string plain_number(double value) {
  char buf[512];
  // Shortest round trip first; when that needs an exponent, the fixed form of the same digits.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find_first_of("eE") != std::string::npos || ec != std::errc()) {
    auto [fend, fec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    s.assign(buf, fec == std::errc() ? fend : buf);
  }
  return s;
}

}  // namespace tessary::connect::ibkr
