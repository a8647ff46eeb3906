#include "core/connect/home.h"

#include "core/connect/link_state.h"

namespace tessary::connect {

Result<bool> claim_home_if_bank_data(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(const bool offline, is_offline(db));
  if (offline) return false;
  ASSIGN_OR_RETURN(const bool home, is_link_home(db));
  if (home) return false;
  ASSIGN_OR_RETURN(const std::int64_t bank,
                   db.query_one("SELECT EXISTS (SELECT 1 FROM transactions WHERE source IN ('plaid', 'ibkr', 'simplefin'))",
                                db::read_int0));
  if (bank == 0) return false;
  TRY(set_link_home(db));
  return true;
}

Result<BankLeftovers> count_leftovers(db::LedgerDb& db) {
  BankLeftovers n;
  ASSIGN_OR_RETURN(n.statements, db.query_one("SELECT COUNT(*) FROM statements", db::read_int0));
  ASSIGN_OR_RETURN(n.links, db.query_one("SELECT COUNT(*) FROM sync_state", db::read_int0));
  ASSIGN_OR_RETURN(n.link_accounts, db.query_one("SELECT COUNT(*) FROM link_accounts", db::read_int0));
  ASSIGN_OR_RETURN(n.pending, db.query_one("SELECT COUNT(*) FROM pending_txns WHERE source IN ('plaid', 'ibkr', "
                                           "'simplefin')",
                                           db::read_int0));
  return n;
}

Result<BankLeftovers> remove_leftovers(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(BankLeftovers before, count_leftovers(db));
  TRY(db::with_savepoint(db, "leftovers", [&]() -> Result<void> {
    return db.exec_batch(
        "DELETE FROM statements; DELETE FROM link_accounts; DELETE FROM sync_state; DELETE FROM institutions; "
        "DELETE FROM pending_txns WHERE source IN ('plaid', 'ibkr', 'simplefin'); "
        "DELETE FROM imported_ids WHERE source IN ('plaid', 'ibkr', 'simplefin'); "
        "DELETE FROM meta WHERE key = 'connect.plaid_refreshed_at' OR key LIKE 'statements.listed.%' "
        "OR key LIKE 'statements.refreshed.%';");
  }));
  return before;
}

}  // namespace tessary::connect
