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
  std::string account;                        // whose rows and days are kept
  std::shared_ptr<const RegisterKeys> keys;  // null when none are kept
  std::shared_ptr<const RegisterDays> days;  // null when none are kept
};

// The memo as it serves `account_id`, or null where it cannot. What it holds of an account with
// changes marked is dropped (outside a transaction). When `take`, outside a transaction, a memo
// of another account is emptied and given to `account_id`, its marks cleared, for the caller to
// fill. Db.
Result<RegisterMemo*> account_memo(db::LedgerDb& db, const std::string& account_id, bool take) {
  ASSIGN_OR_RETURN(RegisterMemo * memo, db::counted_memo<RegisterMemo>(db, kCounter));
  if (!memo) return memo;
  ASSIGN_OR_RETURN(std::vector<std::optional<std::string>> marked,
                   db.query_all("SELECT CAST(account AS TEXT) FROM temp.invest_register_changed_accounts",
                                [](const db::Statement& r) { return r.opt_text(0); }));
  const bool stale = std::find(marked.begin(), marked.end(), memo->account) != marked.end();
  if (!stale && memo->account == account_id) return memo;
  // Inside a transaction a change may yet be rolled back: nothing is dropped or taken then.
  if (db::internal::in_transaction(db)) return static_cast<RegisterMemo*>(nullptr);
  if (stale) *memo = RegisterMemo{memo->account, nullptr, nullptr};
  if (!take) return static_cast<RegisterMemo*>(nullptr);
  // The marks name changes of rows read from now on; they are cleared only here, when nothing
  // is kept, so that a kept account's own marks are never lost.
  if (!marked.empty()) TRY(db.execute("DELETE FROM temp.invest_register_changed_accounts"));
  *memo = RegisterMemo{account_id, nullptr, nullptr};
  return memo;
}

}  // namespace

Result<std::shared_ptr<const RegisterKeys>> register_keys(db::LedgerDb& db, const std::string& account_id,
                                                          bool read_if_missing, RegisterKeysReader read) {
  using Kept = std::shared_ptr<const RegisterKeys>;
  ASSIGN_OR_RETURN(RegisterMemo * memo, account_memo(db, account_id, read_if_missing));
  if (!memo) return Kept();
  if (memo->keys) return memo->keys;
  if (!read_if_missing || db::internal::in_transaction(db)) return Kept();
  ASSIGN_OR_RETURN(RegisterKeys keys, read(db, account_id));
  memo->keys = std::make_shared<const RegisterKeys>(std::move(keys));
  return memo->keys;
}

Result<std::shared_ptr<const RegisterDays>> register_days(db::LedgerDb& db, const std::string& account_id,
                                                          RegisterDaysReader read) {
  ASSIGN_OR_RETURN(RegisterMemo * memo, account_memo(db, account_id, true));
  if (memo && memo->days) return memo->days;
  ASSIGN_OR_RETURN(RegisterDays days, read(db, account_id));
  auto read_days = std::make_shared<const RegisterDays>(std::move(days));
  if (memo && !db::internal::in_transaction(db)) memo->days = read_days;
  return read_days;
}

}  // namespace tessary::invest::internal
