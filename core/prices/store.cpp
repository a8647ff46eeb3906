// Price reads and writes of prices/store.h.
#include "core/prices/store.h"

namespace tessary::prices {

namespace {

// Leaves out quotes fetched under a ticker that is no longer the security's quote ticker.
constexpr std::string_view kCountingSource =
    "(p.source IS NULL OR p.source NOT LIKE 'yahoo:%' OR lower(substr(p.source, 7)) = "
    "lower(trim(COALESCE(NULLIF(trim(s.price_symbol), ''), s.symbol, ''))))";

Result<Date> read_date(const db::Statement& row, int col) {
  ASSIGN_OR_RETURN(std::string text, row.text(col));
  return ledger::parse_date(text);
}

Result<DatedPrice> read_dated_price(const db::Statement& row) {
  DatedPrice p;
  ASSIGN_OR_RETURN(p.price_e6, row.integer(0));
  ASSIGN_OR_RETURN(p.date, read_date(row, 1));
  return p;
}

}  // namespace

Result<void> upsert_price(db::LedgerDb& db, std::string_view security_id, Date date, std::int64_t price_e6,
                          std::string_view source) {
  TRY(db.execute("INSERT INTO prices(security_id, date, price_e6, source) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(security_id, date) DO UPDATE SET price_e6 = excluded.price_e6, source = excluded.source",
                 security_id, ledger::format_date(date), price_e6, source));
  return Ok();
}

Result<std::optional<DatedPrice>> latest_price(db::LedgerDb& db, std::string_view security_id) {
  static const std::string sql = "SELECT p.price_e6, p.date FROM prices p JOIN securities s ON s.id = p.security_id "
                                 "WHERE p.security_id = ?1 AND " + std::string(kCountingSource) +
                                 " ORDER BY p.date DESC LIMIT 1";
  return db.query_opt(sql, read_dated_price, security_id);
}

Result<std::optional<DatedPrice>> price_on(db::LedgerDb& db, std::string_view security_id, Date date) {
  static const std::string sql = "SELECT p.price_e6, p.date FROM prices p JOIN securities s ON s.id = p.security_id "
                                 "WHERE p.security_id = ?1 AND p.date <= ?2 AND " + std::string(kCountingSource) +
                                 " ORDER BY p.date DESC LIMIT 1";
  return db.query_opt(sql, read_dated_price, security_id, ledger::format_date(date));
}

Result<std::optional<std::pair<Date, Date>>> security_span(db::LedgerDb& db, std::string_view security_id) {
  using Span = std::optional<std::pair<Date, Date>>;
  return db.query_one(
      "SELECT MIN(date), MAX(date) FROM postings WHERE security_id = ?1 AND quantity_e8 IS NOT NULL",
      [](const db::Statement& row) -> Result<Span> {
        if (row.is_null(0) || row.is_null(1)) return Span();
        ASSIGN_OR_RETURN(Date first, read_date(row, 0));
        ASSIGN_OR_RETURN(Date last, read_date(row, 1));
        return Span(std::make_pair(first, last));
      },
      security_id);
}

Result<std::vector<SecurityTrade>> security_trades(db::LedgerDb& db, std::string_view account_id,
                                                   std::string_view security_id, Date from, Date to) {
  return db.query_all(
      "SELECT po.date, t.action, po.quantity_e8, COALESCE(po.price_e6, 0) FROM postings po "
      "JOIN transactions t ON t.id = po.transaction_id "
      "WHERE po.account_id = ?1 AND po.security_id = ?2 AND po.quantity_e8 IS NOT NULL AND po.quantity_e8 <> 0 "
      "AND (po.price_e6 > 0 OR t.action = 'StkSplit') AND po.date >= ?3 AND po.date <= ?4 "
      "ORDER BY po.date, t.rowid",
      [](const db::Statement& row) -> Result<SecurityTrade> {
        SecurityTrade t;
        ASSIGN_OR_RETURN(t.date, read_date(row, 0));
        ASSIGN_OR_RETURN(t.action, row.opt_text(1));
        ASSIGN_OR_RETURN(t.quantity_e8, row.integer(2));
        ASSIGN_OR_RETURN(t.price_e6, row.integer(3));
        return t;
      },
      account_id, security_id, ledger::format_date(from), ledger::format_date(to));
}

}  // namespace tessary::prices
