// The rate store of rates/store.h.
#include "core/rates/store.h"

#include "core/ledger/accounts.h"
#include "core/rates/exchange.h"

namespace tessary::rates {

Result<void> upsert_rate(db::LedgerDb& db, std::string_view base, std::string_view quote, Date day,
                         std::int64_t rate_e9, std::string_view source) {
  static const std::string kSql =
      "INSERT INTO rates(base, quote, date, rate_e9, source) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(base, quote, date) DO UPDATE SET rate_e9 = excluded.rate_e9, source = excluded.source";
  TRY(db.execute(kSql, base, quote, ledger::format_date(day), rate_e9, source));
  return {};
}

Result<std::optional<Date>> last_rate_date(db::LedgerDb& db, std::string_view base, std::string_view quote) {
  ASSIGN_OR_RETURN(auto text, db.query_one("SELECT MAX(date) FROM rates WHERE base = ?1 AND quote = ?2",
                                           db::read_opt_text0, base, quote));
  if (!text) return std::optional<Date>();
  ASSIGN_OR_RETURN(Date day, ledger::parse_date(*text));
  return std::optional<Date>(day);
}

Result<std::vector<std::string>> foreign_currencies_in_use(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  return db.query_all(
      "SELECT DISTINCT currency FROM accounts "
      "WHERE currency <> ?1 AND kind NOT IN ('income', 'expense', 'equity') ORDER BY currency",
      db::read_text0, home);
}

Result<std::optional<Date>> first_posting_date(db::LedgerDb& db, std::string_view currency) {
  // Each account's first day from the (account_id, date) index, so the cost follows the number
  // of accounts in the currency, not the number of their postings.
  ASSIGN_OR_RETURN(auto text, db.query_one("SELECT MIN((SELECT MIN(po.date) FROM postings po WHERE po.account_id = a.id)) "
                                           "FROM accounts a WHERE a.currency = ?1",
                                           db::read_opt_text0, currency));
  if (!text) return std::optional<Date>();
  ASSIGN_OR_RETURN(Date day, ledger::parse_date(*text));
  return std::optional<Date>(day);
}

Result<std::vector<RatePoint>> rate_history(db::LedgerDb& db, std::string_view base, std::string_view quote,
                                            std::optional<Date> from, Date to) {
  // The empty text sorts before every date, so no `from` lets every row up to `to` through.
  const std::string from_text = from ? ledger::format_date(*from) : std::string();
  ASSIGN_OR_RETURN(auto rows, db.query_all(
                                  "SELECT date, rate_e9 FROM rates WHERE base = ?1 AND quote = ?2 "
                                  "AND date >= ?3 AND date <= ?4 ORDER BY date",
                                  [](const db::Statement& r) -> Result<std::pair<std::string, std::int64_t>> {
                                    ASSIGN_OR_RETURN(std::string day, r.text(0));
                                    ASSIGN_OR_RETURN(std::int64_t rate, r.integer(1));
                                    return std::pair{std::move(day), rate};
                                  },
                                  base, quote, from_text, ledger::format_date(to)));
  std::vector<RatePoint> out;
  out.reserve(rows.size() + 1);
  for (const auto& [text, rate] : rows) {
    auto day = ledger::parse_date(text);
    if (!day) continue;  // a hand-written row in another form has no place on a chart
    out.push_back({*day, rate});
  }
  if (from && (out.empty() || out.front().date != *from)) {
    ASSIGN_OR_RETURN(std::optional<DatedRate> first, rate_on(db, base, quote, *from));
    if (first) out.insert(out.begin(), RatePoint{*from, first->rate_e9});
  }
  return out;
}

}  // namespace tessary::rates
