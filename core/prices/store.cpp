// Price reads and writes of prices/store.h.
#include "core/prices/store.h"

#include <limits>

#include "core/invest/securities.h"

namespace tessary::prices {

namespace {

// The security's quote ticker as fetched quotes are compared with it, `s` being the security.
constexpr std::string_view kQuoteKey = "lower(trim(COALESCE(NULLIF(trim(s.price_symbol), ''), s.symbol, '')))";

// Leaves out quotes fetched under a ticker that is no longer the security's quote ticker.
const std::string kCountingSource =
    "(p.source IS NULL OR p.source NOT LIKE 'yahoo:%' OR lower(substr(p.source, 7)) = " + std::string(kQuoteKey) + ")";

// How fit a price is to be its day's price, from its source column `col` (the order of
// follow_quote_symbol): 3 a broker's, 2 a quote of the present quote ticker, 1 another source or
// none, 0 a quote of another ticker, the one rank that does not count. Needs the row's security
// joined as `s`.
std::string rank_of(std::string_view col) {
  const std::string c(col);
  return "(CASE WHEN " + c + " IN ('plaid', 'ibkr-mark') THEN 3 WHEN " + c + " LIKE 'yahoo:%' THEN (CASE WHEN lower(substr(" +
         c + ", 7)) = " + std::string(kQuoteKey) + " THEN 2 ELSE 0 END) ELSE 1 END)";
}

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

Result<void> upsert_fetched_price(db::LedgerDb& db, std::string_view security_id, Date date, std::int64_t price_e6,
                                  std::string_view source) {
  const std::string day = ledger::format_date(date);
  // The price the quote takes the day from waits aside: it may be a former ticker's history,
  // which a delisted fund or an expired contract can never fetch again. Each step leaves a
  // consistent store, so a failure in between loses nothing.
  TRY(db.execute("INSERT OR REPLACE INTO prices_aside(security_id, date, price_e6, source) "
                 "SELECT security_id, date, price_e6, source FROM prices WHERE security_id = ?1 AND date = ?2 "
                 "AND source IS NOT 'plaid' AND source IS NOT 'ibkr-mark' AND lower(COALESCE(source, '')) <> lower(?3)",
                 security_id, day, source));
  // An earlier copy of this very quote waiting aside is older than the one arriving.
  TRY(db.execute("DELETE FROM prices_aside WHERE security_id = ?1 AND date = ?2 AND lower(COALESCE(source, '')) = lower(?3) "
                 "AND NOT EXISTS (SELECT 1 FROM prices WHERE security_id = ?1 AND date = ?2 "
                 "AND source IN ('plaid', 'ibkr-mark'))",
                 security_id, day, source));
  // A broker's own price is what the statement says the holding was worth: a quote never wins.
  TRY(db.execute("INSERT INTO prices(security_id, date, price_e6, source) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(security_id, date) DO UPDATE SET price_e6 = excluded.price_e6, source = excluded.source "
                 "WHERE prices.source IS NOT 'plaid' AND prices.source IS NOT 'ibkr-mark'",
                 security_id, day, price_e6, source));
  return Ok();
}

Result<std::uint64_t> forget_fetched_prices(db::LedgerDb& db, std::string_view security_id) {
  return db::with_savepoint(db, "price_forget", [&]() -> Result<std::uint64_t> {
    ASSIGN_OR_RETURN(std::int64_t shown,
                     db.execute("DELETE FROM prices WHERE security_id = ?1 AND source LIKE 'yahoo%'", security_id));
    ASSIGN_OR_RETURN(std::int64_t aside,
                     db.execute("DELETE FROM prices_aside WHERE security_id = ?1 AND source LIKE 'yahoo%'", security_id));
    // A day a quote had taken from an import or a statement has that price again.
    TRY(follow_quote_symbol(db, security_id));
    return static_cast<std::uint64_t>(shown + aside);
  });
}

Result<void> follow_quote_symbol(db::LedgerDb& db, std::string_view security_id) {
  ASSIGN_OR_RETURN(std::optional<std::int64_t> waiting,
                   db.query_opt("SELECT 1 FROM prices_aside WHERE security_id = ?1 LIMIT 1", db::read_int0, security_id));
  if (!waiting) return Ok();  // the common case: every stored price is its day's price already
  // Three set steps: the day's prices that a waiting one beats go aside (beside it), the best
  // waiting one of each such day (or of a day without a price) takes the day, and a price that
  // is now its day's price stops waiting. The first step leaves the best waiting one best.
  static const std::string set_aside_beaten =
      "INSERT OR REPLACE INTO prices_aside(security_id, date, price_e6, source) "
      "SELECT p.security_id, p.date, p.price_e6, p.source FROM prices p JOIN securities s ON s.id = p.security_id "
      "WHERE p.security_id = ?1 AND " + rank_of("p.source") + " < (SELECT MAX(" + rank_of("a.source") +
      ") FROM prices_aside a WHERE a.security_id = p.security_id AND a.date = p.date)";
  static const std::string show_best =
      "INSERT INTO prices(security_id, date, price_e6, source) "
      "SELECT b.security_id, b.date, b.price_e6, b.source FROM ("
      "SELECT a.security_id, a.date, a.price_e6, a.source, " + rank_of("a.source") + " AS r, "
      "ROW_NUMBER() OVER (PARTITION BY a.date ORDER BY " + rank_of("a.source") + " DESC, a.rowid DESC) AS n "
      "FROM prices_aside a JOIN securities s ON s.id = a.security_id WHERE a.security_id = ?1) b "
      "WHERE b.n = 1 AND b.r > COALESCE((SELECT " + rank_of("p.source") +
      " FROM prices p JOIN securities s ON s.id = p.security_id WHERE p.security_id = b.security_id AND p.date = b.date), 0) "
      "ON CONFLICT(security_id, date) DO UPDATE SET price_e6 = excluded.price_e6, source = excluded.source";
  static const std::string drop_shown =
      "DELETE FROM prices_aside WHERE security_id = ?1 AND EXISTS (SELECT 1 FROM prices p "
      "WHERE p.security_id = prices_aside.security_id AND p.date = prices_aside.date "
      "AND lower(COALESCE(p.source, '')) = lower(COALESCE(prices_aside.source, '')))";
  return db::with_savepoint(db, "price_follow", [&]() -> Result<void> {
    TRY(db.execute(set_aside_beaten, security_id));
    TRY(db.execute(show_best, security_id));
    TRY(db.execute(drop_shown, security_id));
    return Ok();
  });
}

Result<std::optional<DatedPrice>> latest_price(db::LedgerDb& db, std::string_view security_id) {
  static const std::string sql = "SELECT p.price_e6, p.date FROM prices p JOIN securities s ON s.id = p.security_id "
                                 "WHERE p.security_id = ?1 AND " + kCountingSource +
                                 " ORDER BY p.date DESC LIMIT 1";
  return db.query_opt(sql, read_dated_price, security_id);
}

Result<std::optional<DatedPrice>> price_on(db::LedgerDb& db, std::string_view security_id, Date date) {
  static const std::string sql = "SELECT p.price_e6, p.date FROM prices p JOIN securities s ON s.id = p.security_id "
                                 "WHERE p.security_id = ?1 AND p.date <= ?2 AND " + kCountingSource +
                                 " ORDER BY p.date DESC LIMIT 1";
  return db.query_opt(sql, read_dated_price, security_id, ledger::format_date(date));
}

Result<std::optional<SourcedPrice>> price_on_with_source(db::LedgerDb& db, std::string_view security_id, Date date) {
  static const std::string sql = "SELECT p.price_e6, p.date, p.source FROM prices p JOIN securities s ON s.id = p.security_id "
                                 "WHERE p.security_id = ?1 AND p.date <= ?2 AND " + kCountingSource +
                                 " ORDER BY p.date DESC LIMIT 1";
  return db.query_opt(
      sql,
      [](const db::Statement& row) -> Result<SourcedPrice> {
        SourcedPrice p;
        ASSIGN_OR_RETURN(p.price_e6, row.integer(0));
        ASSIGN_OR_RETURN(p.date, read_date(row, 1));
        ASSIGN_OR_RETURN(std::optional<std::string> source, row.opt_text(2));
        p.source = source.value_or("");
        return p;
      },
      security_id, ledger::format_date(date));
}

Result<std::vector<PricePoint>> price_history(db::LedgerDb& db, std::string_view security_id, Date from, Date to) {
  static const std::string sql = "SELECT p.date, p.price_e6 FROM prices p JOIN securities s ON s.id = p.security_id "
                                 "WHERE p.security_id = ?1 AND p.date >= ?2 AND p.date <= ?3 AND " +
                                 kCountingSource + " ORDER BY p.date";
  return db.query_all(
      sql,
      [](const db::Statement& row) -> Result<PricePoint> {
        PricePoint p;
        ASSIGN_OR_RETURN(p.date, read_date(row, 0));
        ASSIGN_OR_RETURN(p.price_e6, row.integer(1));
        return p;
      },
      security_id, ledger::format_date(from), ledger::format_date(to));
}

Result<std::string> quote_symbol(db::LedgerDb& db, std::string_view security_id) {
  ASSIGN_OR_RETURN(invest::Security security, invest::load_security(db, security_id));
  // A price symbol set to blanks means "do not quote", not "quote by the symbol".
  const std::optional<std::string>& chosen = security.price_symbol ? security.price_symbol : security.symbol;
  const std::string_view trimmed = chosen ? ledger::trim_text(*chosen) : std::string_view();
  if (trimmed.empty()) return CoreError::invalid(security.name + " has no symbol to quote by");
  return std::string(trimmed);
}

std::optional<std::int64_t> unit_price(std::int64_t amount, std::int64_t quantity_e8, std::uint32_t minor_units) {
  if (quantity_e8 == 0) return std::nullopt;
  using i128 = __int128;
  const auto magnitude = [](std::int64_t v) { return v < 0 ? -static_cast<i128>(v) : static_cast<i128>(v); };
  // |amount| x 10^14 fits 128 bits for every 64-bit amount (about 9.2e32 < 1.7e38); dividing by
  // the quantity and then by ten once per minor digit truncates exactly as one division would.
  i128 price = magnitude(amount) * static_cast<i128>(100000000000000LL) / magnitude(quantity_e8);
  for (std::uint32_t i = 0; i < minor_units && price != 0; ++i) price /= 10;
  if (price > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(price);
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
