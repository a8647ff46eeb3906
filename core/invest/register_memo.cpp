// The investment register's kept rows; see invest/register_memo.h.
#include "core/invest/register_memo.h"

#include <algorithm>
#include <string_view>

#include "core/db/counted_memo.h"

namespace tessary::invest::internal {

namespace {

// A change of a posting or of a transaction marks the accounts it touches, so that an entry in
// another account keeps the kept rows; a posting's status and id are not kept, so a reconcile
// marks nothing. A transaction's deletion is noted before its postings go with it. A payee's or
// security's name reaches every account, so it counts instead (which drops the rows whatever the
// account).
constexpr std::string_view kTriggers = R"sql(
CREATE TEMP TABLE IF NOT EXISTS invest_register_changed_accounts (account PRIMARY KEY);
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_posting_insert AFTER INSERT ON main.postings
  BEGIN INSERT OR IGNORE INTO invest_register_changed_accounts VALUES (new.account_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_posting_delete AFTER DELETE ON main.postings
  BEGIN INSERT OR IGNORE INTO invest_register_changed_accounts VALUES (old.account_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_posting_update
  AFTER UPDATE OF transaction_id, account_id, date, amount, quantity_e8, security_id ON main.postings
  BEGIN
    INSERT OR IGNORE INTO invest_register_changed_accounts VALUES (old.account_id);
    INSERT OR IGNORE INTO invest_register_changed_accounts VALUES (new.account_id);
  END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_transaction_update
  AFTER UPDATE OF id, date, payee_id, memo, action, flagged ON main.transactions
  BEGIN
    INSERT OR IGNORE INTO invest_register_changed_accounts
      SELECT account_id FROM main.postings WHERE transaction_id IN (old.id, new.id);
  END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_transaction_delete BEFORE DELETE ON main.transactions
  BEGIN
    INSERT OR IGNORE INTO invest_register_changed_accounts
      SELECT account_id FROM main.postings WHERE transaction_id = old.id;
  END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_payee_update AFTER UPDATE OF id, name ON main.payees
  BEGIN UPDATE invest_register_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_payee_delete AFTER DELETE ON main.payees
  BEGIN UPDATE invest_register_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_security_update AFTER UPDATE OF id, name, symbol ON main.securities
  BEGIN UPDATE invest_register_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_register_security_delete AFTER DELETE ON main.securities
  BEGIN UPDATE invest_register_changes SET n = n + 1; END;
)sql";

constexpr db::ChangeCounter kCounter{"tessary.invest.register", "invest_register_changes", kTriggers};

// One account's rows at a time: the register shows one account, and 40,000 rows take some
// megabytes.
struct RegisterMemo {
  std::string account;                        // whose rows `keys` holds
  std::shared_ptr<const RegisterKeys> keys;  // null when none are kept
};

}  // namespace

Result<std::shared_ptr<const RegisterKeys>> register_keys(db::LedgerDb& db, const std::string& account_id,
                                                          bool read_if_missing, RegisterKeysReader read) {
  using Kept = std::shared_ptr<const RegisterKeys>;
  ASSIGN_OR_RETURN(RegisterMemo * memo, db::counted_memo<RegisterMemo>(db, kCounter));
  if (!memo) return Kept();
  ASSIGN_OR_RETURN(std::vector<std::optional<std::string>> marked,
                   db.query_all("SELECT CAST(account AS TEXT) FROM temp.invest_register_changed_accounts",
                                [](const db::Statement& r) { return r.opt_text(0); }));
  const bool stale = memo->keys && std::find(marked.begin(), marked.end(), memo->account) != marked.end();
  if (memo->keys && !stale && memo->account == account_id) return memo->keys;
  // Inside a transaction a change may yet be rolled back: what is read then is not kept.
  if (db::internal::in_transaction(db)) return Kept();
  if (stale) memo->keys.reset();
  if (!read_if_missing) return Kept();
  // The marks name changes of rows read now; they are cleared only here, just before a read,
  // so that a kept account's own marks are never lost.
  if (!marked.empty()) TRY(db.execute("DELETE FROM temp.invest_register_changed_accounts"));
  ASSIGN_OR_RETURN(RegisterKeys keys, read(db, account_id));
  memo->account = account_id;
  memo->keys = std::make_shared<const RegisterKeys>(std::move(keys));
  return memo->keys;
}

}  // namespace tessary::invest::internal
