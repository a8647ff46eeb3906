// The investment views' memo of invest/memo.h.
#include "core/invest/memo.h"

#include <cassert>

#include "core/db/counted_memo.h"

namespace tessary::invest::internal {

namespace {


// What the trade lists read: a posting counts when it holds shares or sits in a commission
// category (a trade's cost includes its commission); a transaction's date, action or memo counts
// when it holds shares; an account counts because its kind and name make a commission category.
#define TESSARY_TRADE_TRIGGERS(T)                                                                             \
  "CREATE TEMP TRIGGER IF NOT EXISTS " T "_posting_insert AFTER INSERT ON main.postings "                     \
  "WHEN new.security_id IS NOT NULL OR EXISTS (SELECT 1 FROM main.accounts a WHERE a.id = new.account_id "    \
  "AND a.kind IN ('expense', 'income') AND a.name LIKE '%ommission%') "                                       \
  "BEGIN UPDATE " T " SET n = n + 1; END;"                                                                     \
  "CREATE TEMP TRIGGER IF NOT EXISTS " T "_posting_delete AFTER DELETE ON main.postings "                     \
  "WHEN old.security_id IS NOT NULL OR EXISTS (SELECT 1 FROM main.accounts a WHERE a.id = old.account_id "    \
  "AND a.kind IN ('expense', 'income') AND a.name LIKE '%ommission%') "                                       \
  "BEGIN UPDATE " T " SET n = n + 1; END;"                                                                     \
  "CREATE TEMP TRIGGER IF NOT EXISTS " T "_posting_update AFTER UPDATE ON main.postings "                     \
  "WHEN old.security_id IS NOT NULL OR new.security_id IS NOT NULL OR EXISTS (SELECT 1 FROM main.accounts a " \
  "WHERE a.id IN (old.account_id, new.account_id) AND a.kind IN ('expense', 'income') "                       \
  "AND a.name LIKE '%ommission%') "                                                                           \
  "BEGIN UPDATE " T " SET n = n + 1; END;"                                                                     \
  "CREATE TEMP TRIGGER IF NOT EXISTS " T "_transaction AFTER UPDATE OF id, date, action, memo ON "             \
  "main.transactions WHEN EXISTS (SELECT 1 FROM main.postings p WHERE p.transaction_id IN (old.id, new.id) "  \
  "AND p.security_id IS NOT NULL) "                                                                           \
  "BEGIN UPDATE " T " SET n = n + 1; END;"                                                                     \
  "CREATE TEMP TRIGGER IF NOT EXISTS " T "_accounts_insert AFTER INSERT ON main.accounts "                    \
  "BEGIN UPDATE " T " SET n = n + 1; END;"                                                                     \
  "CREATE TEMP TRIGGER IF NOT EXISTS " T "_accounts_update AFTER UPDATE ON main.accounts "                    \
  "BEGIN UPDATE " T " SET n = n + 1; END;"                                                                     \
  "CREATE TEMP TRIGGER IF NOT EXISTS " T "_accounts_delete AFTER DELETE ON main.accounts "                    \
  "BEGIN UPDATE " T " SET n = n + 1; END;"

// Notes the security of a price row (`R`: new or old) among the repriced ones.
#define TESSARY_NOTE_PRICE(R)                                                                                  \
  "INSERT INTO invest_price_moves SELECT " R ".security_id WHERE NOT EXISTS "                                  \
  "(SELECT 1 FROM invest_price_moves WHERE security_id = " R ".security_id);"

// The holdings read the trades and also the securities and the currencies; a price notes its
// security instead of counting, so that only the holdings of that security are valued again.
constexpr std::string_view kHoldingsTriggers =
    TESSARY_TRADE_TRIGGERS("invest_changes")
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_securities_insert AFTER INSERT ON main.securities "
    "BEGIN UPDATE invest_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_securities_update AFTER UPDATE ON main.securities "
    "BEGIN UPDATE invest_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_securities_delete AFTER DELETE ON main.securities "
    "BEGIN UPDATE invest_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_currencies_insert AFTER INSERT ON main.currencies "
    "BEGIN UPDATE invest_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_currencies_update AFTER UPDATE ON main.currencies "
    "BEGIN UPDATE invest_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_currencies_delete AFTER DELETE ON main.currencies "
    "BEGIN UPDATE invest_changes SET n = n + 1; END;"
    // One row per security, however many of its prices a download writes; the guard keeps the
    // insert clear of the key whatever conflict rule the price's own statement carries.
    "CREATE TEMP TABLE IF NOT EXISTS invest_price_moves(security_id TEXT PRIMARY KEY);"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_price_moves_insert AFTER INSERT ON main.prices "
    "BEGIN " TESSARY_NOTE_PRICE("new") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_price_moves_update AFTER UPDATE ON main.prices "
    "BEGIN " TESSARY_NOTE_PRICE("old") " " TESSARY_NOTE_PRICE("new") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_price_moves_delete AFTER DELETE ON main.prices "
    "BEGIN " TESSARY_NOTE_PRICE("old") " END;";

constexpr std::string_view kTradeTriggers = TESSARY_TRADE_TRIGGERS("invest_trade_changes");

#undef TESSARY_TRADE_TRIGGERS
#undef TESSARY_NOTE_PRICE

constexpr db::ChangeCounter kCounter{"tessary.invest.memo", "invest_changes", kHoldingsTriggers};
constexpr db::ChangeCounter kTradeCounter{"tessary.invest.trades", "invest_trade_changes", kTradeTriggers};

}  // namespace

Result<InvestMemo*> investment_memo(db::LedgerDb& db) { return db::counted_memo<InvestMemo>(db, kCounter); }

Result<TradeMemo*> trade_memo(db::LedgerDb& db) { return db::counted_memo<TradeMemo>(db, kTradeCounter); }

Result<std::optional<db::internal::CountedState>> trade_memo_state(db::LedgerDb& db) {
  using Out = std::optional<db::internal::CountedState>;
  if (db::internal::in_transaction(db)) return Out{};
  ASSIGN_OR_RETURN(TradeMemo* memo, trade_memo(db));
  if (!memo) return Out{};
  ASSIGN_OR_RETURN(db::internal::CountedState now, db::internal::read_counted_state(db, kTradeCounter));
  return Out{now};
}

Result<std::vector<std::string>> repriced_securities(db::LedgerDb& db) {
  return db.query_all("SELECT security_id FROM temp.invest_price_moves", db::read_text0);
}

Result<void> forget_repriced(db::LedgerDb& db) {
  assert(!db::internal::in_transaction(db));
  TRY(db.execute("DELETE FROM temp.invest_price_moves"));
  return Ok();
}

}  // namespace tessary::invest::internal
