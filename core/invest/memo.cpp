// The investment views' memo of invest/memo.h.
#include "core/invest/memo.h"

#include <sqlite3.h>

namespace tessary::invest::internal {

namespace {

constexpr const char* kMemoName = "tessary.invest.memo";

// A posting counts when it holds shares or sits in a commission category (a trade's cost includes
// its commission); a transaction's date, action or memo counts when it holds shares.
constexpr const char* kTriggers = R"sql(
CREATE TEMP TABLE IF NOT EXISTS invest_changes (n INTEGER NOT NULL);
INSERT INTO temp.invest_changes SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM temp.invest_changes);
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_posting_insert AFTER INSERT ON main.postings
  WHEN new.security_id IS NOT NULL OR EXISTS (SELECT 1 FROM main.accounts a WHERE a.id = new.account_id
    AND a.kind IN ('expense', 'income') AND a.name LIKE '%ommission%')
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_posting_delete AFTER DELETE ON main.postings
  WHEN old.security_id IS NOT NULL OR EXISTS (SELECT 1 FROM main.accounts a WHERE a.id = old.account_id
    AND a.kind IN ('expense', 'income') AND a.name LIKE '%ommission%')
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_posting_update AFTER UPDATE ON main.postings
  WHEN old.security_id IS NOT NULL OR new.security_id IS NOT NULL OR EXISTS (SELECT 1 FROM main.accounts a
    WHERE a.id IN (old.account_id, new.account_id) AND a.kind IN ('expense', 'income') AND a.name LIKE '%ommission%')
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_transaction AFTER UPDATE OF id, date, action, memo ON main.transactions
  WHEN EXISTS (SELECT 1 FROM main.postings p WHERE p.transaction_id IN (old.id, new.id) AND p.security_id IS NOT NULL)
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_securities_insert AFTER INSERT ON main.securities
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_securities_update AFTER UPDATE ON main.securities
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_securities_delete AFTER DELETE ON main.securities
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_prices_insert AFTER INSERT ON main.prices
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_prices_update AFTER UPDATE ON main.prices
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_prices_delete AFTER DELETE ON main.prices
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_accounts_insert AFTER INSERT ON main.accounts
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_accounts_update AFTER UPDATE ON main.accounts
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_accounts_delete AFTER DELETE ON main.accounts
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_currencies_insert AFTER INSERT ON main.currencies
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_currencies_update AFTER UPDATE ON main.currencies
  BEGIN UPDATE invest_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_changes_currencies_delete AFTER DELETE ON main.currencies
  BEGIN UPDATE invest_changes SET n = n + 1; END;
)sql";

struct Slot {
  InvestMemo memo;
  bool counting = false;  // the triggers are in place
};

Result<InvestMemo> read_state(db::LedgerDb& db) {
  InvestMemo now;
  ASSIGN_OR_RETURN(now.data_version, db.query_one("PRAGMA data_version", db::read_int0));
  ASSIGN_OR_RETURN(now.schema_version, db.query_one("PRAGMA schema_version", db::read_int0));
  ASSIGN_OR_RETURN(now.changes, db.query_one("SELECT n FROM temp.invest_changes", db::read_int0));
  return now;
}

}  // namespace

Result<InvestMemo*> investment_memo(db::LedgerDb& db) {
  auto* slot = static_cast<Slot*>(sqlite3_get_clientdata(db.raw(), kMemoName));
  const bool in_transaction = !sqlite3_get_autocommit(db.raw());
  if (!slot) {
    if (in_transaction) return static_cast<InvestMemo*>(nullptr);
    slot = new Slot;
    if (sqlite3_set_clientdata(db.raw(), kMemoName, slot, [](void* s) { delete static_cast<Slot*>(s); }) != SQLITE_OK) {
      return static_cast<InvestMemo*>(nullptr);  // already freed: go without
    }
  }
  if (!slot->counting) {
    if (in_transaction) return static_cast<InvestMemo*>(nullptr);
    // A read-only connection cannot make its temporary triggers; it goes without the memo.
    if (!db.exec_batch(kTriggers).ok()) return static_cast<InvestMemo*>(nullptr);
    slot->counting = true;
  }
  ASSIGN_OR_RETURN(InvestMemo now, read_state(db));
  InvestMemo& memo = slot->memo;
  const bool same = memo.data_version == now.data_version && memo.schema_version == now.schema_version &&
                    memo.changes == now.changes;
  if (same) return &memo;
  // The memo's state is only ever taken outside a transaction, so that it names committed rows:
  // inside one, a counted change may be rolled back and the count come round again on other rows.
  if (in_transaction) return static_cast<InvestMemo*>(nullptr);
  memo = std::move(now);
  return &memo;
}

}  // namespace tessary::invest::internal
