// The search's listed lines; see ledger/listed_lines.h.
#include "core/ledger/listed_lines.h"

namespace tessary::ledger::internal {

std::string listed_day_triggers(std::string_view days, std::string_view changes, bool payees) {
  const std::string d(days), c(changes);
  const std::string note_old = "INSERT OR IGNORE INTO " + d + " VALUES (old.date);";
  const std::string note_new = "INSERT OR IGNORE INTO " + d + " VALUES (new.date);";
  const std::string count = "UPDATE " + c + " SET n = n + 1;";
  std::string sql = "CREATE TEMP TABLE IF NOT EXISTS " + d + "(day PRIMARY KEY) WITHOUT ROWID;";
  auto trigger = [&](const std::string& name, const std::string& when, const std::string& body) {
    sql += "CREATE TEMP TRIGGER IF NOT EXISTS " + name + " " + when + " BEGIN " + body + " END;";
  };
  trigger(d + "_posting_insert", "AFTER INSERT ON main.postings", note_new);
  trigger(d + "_posting_delete", "AFTER DELETE ON main.postings", note_old);
  trigger(d + "_posting_update", "AFTER UPDATE OF account_id, transaction_id, date, quantity_e8 ON main.postings",
          note_old + " " + note_new);
  if (payees) {
    trigger(d + "_transaction_update", "AFTER UPDATE OF payee_id, date ON main.transactions", note_old + " " + note_new);
    trigger(d + "_transaction_delete", "AFTER DELETE ON main.transactions", note_old);
  }
  trigger(c + "_accounts_insert", "AFTER INSERT ON main.accounts", count);
  trigger(c + "_accounts_update", "AFTER UPDATE OF id, kind ON main.accounts", count);
  trigger(c + "_accounts_delete", "AFTER DELETE ON main.accounts", count);
  return sql;
}

}  // namespace tessary::ledger::internal
