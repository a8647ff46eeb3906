// Securities of invest/securities.h.
#include "core/invest/securities.h"

#include "core/money/amounts.h"
#include "core/prices/store.h"
#include "core/treasury/symbols.h"

namespace tessary::invest {

Result<Security> read_security(const db::Statement& row) {
  Security s;
  ASSIGN_OR_RETURN(s.id, row.text(0));
  ASSIGN_OR_RETURN(s.name, row.text(1));
  ASSIGN_OR_RETURN(s.symbol, row.opt_text(2));
  ASSIGN_OR_RETURN(s.kind, row.opt_text(3));
  ASSIGN_OR_RETURN(s.currency, row.opt_text(4));
  ASSIGN_OR_RETURN(s.price_symbol, row.opt_text(5));
  return s;
}

namespace {

constexpr std::string_view kColumns = "SELECT id, name, symbol, kind, currency, price_symbol FROM securities ";

std::string sql(std::string_view tail) { return std::string(kColumns) + std::string(tail); }

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string(ledger::trim_text(*text));
}

// The kind a rename settles on: the given one, else "Bond" for a Treasury CUSIP whose stored
// kind says nothing more specific; none keeps the stored kind.
std::optional<std::string> wanted_kind(const Security& s, const std::optional<std::string>& given) {
  if (given && !ledger::trim_text(*given).empty()) return std::string(ledger::trim_text(*given));
  auto lower = [](std::string_view t) {
    std::string out(t);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  const bool vague = !s.kind || ledger::trim_text(*s.kind).empty() || lower(*s.kind) == "stock" ||
                     lower(*s.kind) == "other";
  if (vague && s.symbol) {
    auto id = treasury::parse_treasury_symbol(*s.symbol);
    if (id && std::holds_alternative<treasury::Cusip>(*id)) return std::string("Bond");
  }
  return std::nullopt;
}

}  // namespace

Result<Security> load_security(db::LedgerDb& db, std::string_view id) {
  static const std::string q = sql("WHERE id = ?1");
  ASSIGN_OR_RETURN(std::optional<Security> found, db.query_opt(q, read_security, id));
  if (!found) return CoreError::not_found("security " + std::string(id));
  return std::move(*found);
}

Result<std::optional<Security>> find_security_by_name(db::LedgerDb& db, std::string_view name) {
  const std::string_view t = ledger::trim_text(name);
  if (t.empty()) return std::optional<Security>();
  static const std::string q = sql("WHERE name = ?1");
  return db.query_opt(q, read_security, t);
}

Result<std::optional<Security>> find_security_by_symbol(db::LedgerDb& db, std::string_view symbol) {
  static const std::string q = sql("WHERE symbol = ?1 COLLATE NOCASE ORDER BY name LIMIT 1");
  return db.query_opt(q, read_security, ledger::trim_text(symbol));
}

Result<std::vector<Security>> list_securities(db::LedgerDb& db) {
  static const std::string q = sql("ORDER BY name");
  return db.query_all(q, read_security);
}

Result<Security> ensure_security(db::LedgerDb& db, std::string_view name, const std::optional<std::string>& symbol,
                                 const std::optional<std::string>& kind) {
  const std::string_view t = ledger::trim_text(name);
  if (t.empty()) return CoreError::invalid("security name is empty");
  ASSIGN_OR_RETURN(std::optional<Security> found, find_security_by_name(db, t));
  if (found) {
    if ((symbol && !found->symbol) || (kind && !found->kind)) {
      return db::with_savepoint(db, "ensure_sec", [&]() -> Result<Security> {
        TRY(db.execute("UPDATE securities SET symbol = COALESCE(symbol, ?2), kind = COALESCE(kind, ?3), "
                       "modified_at = ?4 WHERE id = ?1",
                       found->id, trimmed(symbol), trimmed(kind), ledger::now_stamp()));
        TRY(prices::follow_quote_symbol(db, found->id));
        return load_security(db, found->id);
      });
    }
    return std::move(*found);
  }
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  const std::string stamp = ledger::now_stamp();
  TRY(db.execute("INSERT INTO securities(id, name, symbol, kind, created_at, modified_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                 id, t, ledger::trimmed_or_none(symbol), trimmed(kind), stamp));
  return load_security(db, id);
}

Result<Security> rename_security(db::LedgerDb& db, std::string_view id, std::string_view name,
                                 const std::optional<std::string>& symbol, const std::optional<std::string>& kind) {
  const std::string_view t = ledger::trim_text(name);
  if (t.empty()) return CoreError::invalid("security name is empty");
  ASSIGN_OR_RETURN(std::optional<Security> taken, find_security_by_name(db, t));
  if (taken && taken->id != id) {
    return CoreError::invalid("There is already a security named \"" + taken->name +
                              "\"; merge this one into it instead");
  }
  TRY(load_security(db, id));  // NotFound before anything is written
  const std::optional<std::string> new_symbol = ledger::trimmed_or_none(symbol);
  // Half a rename (a new name without its kind) would leave the security inconsistent, so the
  // writes stand or fall together. No price is deleted: the quotes fetched under another symbol
  // stop counting by their source tag and count again when that symbol comes back (those a
  // fetch had set aside among them), and an expired contract's or a delisted fund's history
  // could never be fetched again.
  return db::with_savepoint(db, "rename_sec", [&]() -> Result<Security> {
    const std::string stamp = ledger::now_stamp();
    TRY(db.execute("UPDATE securities SET name = ?2, symbol = ?3, modified_at = ?4 WHERE id = ?1", id, t,
                   new_symbol, stamp));
    ASSIGN_OR_RETURN(Security now, load_security(db, id));
    if (auto want = wanted_kind(now, kind); want && now.kind != want) {
      TRY(db.execute("UPDATE securities SET kind = ?2, modified_at = ?3 WHERE id = ?1", id, *want, stamp));
    }
    TRY(prices::follow_quote_symbol(db, id));
    return load_security(db, id);
  });
}

Result<std::uint64_t> merge_securities(db::LedgerDb& db, std::string_view from, std::string_view into) {
  if (from == into) return CoreError::invalid("pick a different security to merge into");
  TRY(load_security(db, from));
  TRY(load_security(db, into));
  return db::with_savepoint(db, "merge_sec", [&]() -> Result<std::uint64_t> {
    ASSIGN_OR_RETURN(std::int64_t moved,
                     db.execute("UPDATE postings SET security_id = ?2 WHERE security_id = ?1", from, into));
    TRY(db.execute("INSERT OR IGNORE INTO prices(security_id, date, price_e6, source) "
                   "SELECT ?2, date, price_e6, source FROM prices WHERE security_id = ?1",
                   from, into));
    TRY(db.execute("DELETE FROM prices WHERE security_id = ?1", from));
    // What waits aside moves too; deleting `from` would take it along.
    TRY(db.execute("INSERT OR IGNORE INTO prices_aside(security_id, date, price_e6, source) "
                   "SELECT ?2, date, price_e6, source FROM prices_aside WHERE security_id = ?1",
                   from, into));
    TRY(db.execute("UPDATE securities SET "
                   "symbol = COALESCE(symbol, (SELECT symbol FROM securities WHERE id = ?1)), "
                   "kind = COALESCE(kind, (SELECT kind FROM securities WHERE id = ?1)), "
                   "price_symbol = COALESCE(price_symbol, (SELECT price_symbol FROM securities WHERE id = ?1)), "
                   "modified_at = ?3 WHERE id = ?2",
                   from, into, ledger::now_stamp()));
    TRY(db.execute("DELETE FROM securities WHERE id = ?1", from));
    TRY(prices::follow_quote_symbol(db, into));
    return static_cast<std::uint64_t>(moved);
  });
}

Result<void> set_price_symbol(db::LedgerDb& db, std::string_view id, const std::optional<std::string>& price_symbol) {
  // An id without a row changes nothing: the symbol of a security just merged away is no error.
  return db::with_savepoint(db, "price_sym", [&]() -> Result<void> {
    TRY(db.execute("UPDATE securities SET price_symbol = ?2, modified_at = ?3 WHERE id = ?1", id,
                   ledger::trimmed_or_none(price_symbol), ledger::now_stamp()));
    return prices::follow_quote_symbol(db, id);
  });
}

}  // namespace tessary::invest
