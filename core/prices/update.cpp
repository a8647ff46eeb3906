// Price update runs of prices/update.h.
//
// A run moves through three steps, and only the last writes:
//   1. read:  held_securities, each one's quote symbol, Treasury symbols picked out;
//   2. fetch: fetch_quotes_parallel for the others, then price_treasuries, every slot filled;
//   3. write: per security with a quote, split_factors, then SAVEPOINT price_update, the
//             adjusted closes, RELEASE (a failed write rolls back and releases the savepoint).
#include "core/prices/update.h"

#include <limits>
#include <variant>

#include "core/treasury/prices.h"
#include "core/treasury/symbols.h"

namespace tessary::prices {

namespace {

constexpr std::string_view kSourcePrefix = "yahoo:";

// The price symbol when the column is set (a blank one means none), else the symbol; trimmed.
std::string quote_symbol_of(const invest::Security& s) {
  const std::optional<std::string>& chosen = s.price_symbol ? s.price_symbol : s.symbol;
  return chosen ? std::string(ledger::trim_text(*chosen)) : std::string();
}

std::string treasury_label(const treasury::TreasuryQuote& q) { return q.label; }

// Writes one security's closes in its own savepoint.
Result<void> store_quotes(db::LedgerDb& db, const invest::Security& security, std::string_view asked,
                          const std::vector<PricePoint>& points) {
  ASSIGN_OR_RETURN(std::vector<SplitEvent> splits, split_factors(db, security.id));
  const std::string source = std::string(kSourcePrefix) + std::string(asked);
  return db::with_savepoint(db, "price_update", [&]() -> Result<void> {
    for (const PricePoint& p : points) {
      TRY(upsert_fetched_price(db, security.id, p.date, split_adjusted(p.price_e6, p.date, splits), source));
    }
    return Ok();
  });
}

// Steps 2 and 3 for the given securities.
Result<std::vector<PriceUpdate>> run(db::LedgerDb& db, const QuoteService& service,
                                     const std::vector<invest::Security>& held) {
  std::vector<std::string> symbols;
  std::vector<std::optional<std::string>> entries;
  std::vector<treasury::TreasuryId> treasury_ids;
  std::vector<std::size_t> treasury_slots;
  for (std::size_t i = 0; i < held.size(); ++i) {
    symbols.push_back(quote_symbol_of(held[i]));
    entries.emplace_back();
    if (symbols[i].empty()) continue;
    if (auto id = treasury::parse_treasury_symbol(symbols[i])) {
      treasury_ids.push_back(*id);
      treasury_slots.push_back(i);
      continue;  // Treasury symbols never reach the quote service
    }
    entries[i] = symbols[i];
  }
  std::vector<QuoteOutcome> slots = entries.empty() ? std::vector<QuoteOutcome>() : fetch_quotes_parallel(service, entries);
  if (!treasury_ids.empty()) {
    std::vector<Result<treasury::TreasuryQuote>> priced = treasury::price_treasuries(db, treasury_ids, service.today());
    for (std::size_t k = 0; k < priced.size() && k < treasury_slots.size(); ++k) {
      if (priced[k]) {
        slots[treasury_slots[k]].emplace(FetchedQuotes{treasury_label(*priced[k]), {{priced[k]->date, priced[k]->price_e6}}});
      } else {
        slots[treasury_slots[k]].emplace(std::move(priced[k]).error());
      }
    }
  }

  std::vector<PriceUpdate> out;
  for (std::size_t i = 0; i < held.size(); ++i) {
    PriceUpdate u;
    u.security = held[i].name;
    if (symbols[i].empty()) {
      u.error = "no symbol";
    } else if (!slots[i]) {
      u.symbol = symbols[i];
      u.error = "no quote";
    } else if (!*slots[i]) {
      u.symbol = symbols[i];
      u.error = slots[i]->error().display();
    } else {
      const FetchedQuotes& quote = **slots[i];
      TRY(store_quotes(db, held[i], symbols[i], quote.points));
      u.symbol = quote.symbol;
      u.price_e6 = quote.points.back().price_e6;
      u.date = quote.points.back().date;
    }
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace

Result<std::vector<invest::Security>> held_securities(db::LedgerDb& db) {
  return db.query_all(
      "SELECT s.id, s.name, s.symbol, s.kind, s.currency, s.price_symbol FROM securities s "
      "JOIN (SELECT security_id, SUM(quantity_e8) AS held FROM postings WHERE security_id IS NOT NULL "
      "GROUP BY security_id) h ON h.security_id = s.id WHERE h.held <> 0 ORDER BY s.name",
      invest::read_security);
}

Result<std::vector<PriceUpdate>> update_prices(db::LedgerDb& db, const QuoteService& service) {
  ASSIGN_OR_RETURN(std::vector<invest::Security> held, held_securities(db));
  return run(db, service, held);
}

Result<std::vector<PriceUpdate>> update_missing_prices(db::LedgerDb& db, const QuoteService& service) {
  const Date today = service.today();
  ASSIGN_OR_RETURN(std::vector<invest::Security> held, held_securities(db));
  std::vector<invest::Security> stale;
  for (invest::Security& s : held) {
    ASSIGN_OR_RETURN(std::optional<DatedPrice> latest, latest_price(db, s.id));
    if (!latest || latest->date < today) stale.push_back(std::move(s));
  }
  return run(db, service, stale);
}

Result<std::vector<SplitEvent>> split_factors(db::LedgerDb& db, std::string_view security_id) {
  struct Row {
    std::string date;
    std::int64_t splits = 0, ins = 0, outs = 0, before = 0, after = 0;
  };
  ASSIGN_OR_RETURN(
      std::vector<Row> rows,
      db.query_all(
          "SELECT p.date, SUM(t.action = 'StkSplit'), SUM(t.action = 'ShrsIn'), SUM(t.action = 'ShrsOut'), "
          "(SELECT COALESCE(SUM(q.quantity_e8), 0) FROM postings q WHERE q.security_id = ?1 AND q.date < p.date), "
          "(SELECT COALESCE(SUM(q.quantity_e8), 0) FROM postings q WHERE q.security_id = ?1 AND q.date <= p.date) "
          "FROM postings p JOIN transactions t ON t.id = p.transaction_id "
          "WHERE p.security_id = ?1 AND p.amount = 0 AND p.quantity_e8 <> 0 "
          "AND t.action IN ('StkSplit', 'ShrsIn', 'ShrsOut') GROUP BY p.date ORDER BY p.date",
          [](const db::Statement& r) -> Result<Row> {
            Row row;
            ASSIGN_OR_RETURN(row.date, r.text(0));
            ASSIGN_OR_RETURN(row.splits, r.integer(1));
            ASSIGN_OR_RETURN(row.ins, r.integer(2));
            ASSIGN_OR_RETURN(row.outs, r.integer(3));
            ASSIGN_OR_RETURN(row.before, r.integer(4));
            ASSIGN_OR_RETURN(row.after, r.integer(5));
            return row;
          },
          security_id));
  std::vector<SplitEvent> out;
  for (const Row& row : rows) {
    // A move out of one account and into another on one day leaves the count as it was; a
    // holding that starts from or falls to nothing has no ratio.
    const bool split = row.splits != 0 || (row.ins != 0 && row.outs != 0);
    if (!split || row.before == row.after || row.before <= 0 || row.after <= 0) continue;
    ASSIGN_OR_RETURN(Date day, ledger::parse_date(row.date));
    out.push_back({row.before, row.after, day});
  }
  return out;
}

std::int64_t split_adjusted(std::int64_t price_e6, Date day, const std::vector<SplitEvent>& splits) {
  using i128 = __int128;
  i128 p = price_e6;
  for (const SplitEvent& e : splits) {
    if (e.date <= day) continue;
    p = p * e.quantity_after / e.quantity_before;
    // Kept inside the 64-bit range at every step so the next product cannot overflow 128 bits.
    if (p > std::numeric_limits<std::int64_t>::max()) p = std::numeric_limits<std::int64_t>::max();
    if (p < std::numeric_limits<std::int64_t>::min()) p = std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(p);
}

Result<StoredHistory> store_history(db::LedgerDb& db, std::string_view security_id, std::string_view quote_symbol,
                                    const FetchedHistory& history) {
  std::vector<SplitEvent> splits;
  // The continuous contract's closes are not this security's shares: no split applies.
  if (!history.proxy) {
    ASSIGN_OR_RETURN(splits, split_factors(db, security_id));
  }
  const std::string source = std::string(kSourcePrefix) + std::string(ledger::trim_text(quote_symbol));
  TRY(db::with_savepoint(db, "price_history", [&]() -> Result<void> {
    for (const PricePoint& p : history.points) {
      TRY(upsert_fetched_price(db, security_id, p.date, split_adjusted(p.price_e6, p.date, splits), source));
    }
    return Ok();
  }));
  return StoredHistory{history.symbol, history.points.size(), history.proxy};
}

}  // namespace tessary::prices
