// Builds the small ledger the category and payee browser test works on, and a text fix file for
// one of its memos: `tessary_ui_ledger LEDGER FIXFILE`. Rows are written straight into the
// tables, as a register would have saved them.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace {

using namespace tessary;

struct Leg {
  std::string account;  // the posting's account id
  long amount;          // minor units
};

Result<std::string> add_txn(db::LedgerDb& db, const std::string& date, const std::string& payee_id,
                            const std::string& memo, const std::vector<Leg>& legs) {
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  TRY(db.execute("INSERT INTO transactions(id, date, payee_id, memo, created_at, modified_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                 id, date, payee_id, memo, ledger::now_stamp()));
  std::int64_t seq = 0;
  for (const Leg& leg : legs) {
    ASSIGN_OR_RETURN(std::string posting, ledger::new_id());
    TRY(db.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   posting, id, leg.account, seq++, date, static_cast<std::int64_t>(leg.amount)));
  }
  return id;
}

Result<std::string> add_payee(db::LedgerDb& db, const std::string& name) {
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  TRY(db.execute("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)", id, name,
                 ledger::now_stamp()));
  return id;
}

Result<std::string> build(const std::string& path) {
  ASSIGN_OR_RETURN(db::LedgerDb db, db::open_file(path));
  ASSIGN_OR_RETURN(std::string bank, ledger::ensure_account(db, "Checking", ledger::AccountKind::Checking));
  ASSIGN_OR_RETURN(std::string food, ledger::ensure_category_path(db, "Food", ledger::AccountKind::Expense));
  ASSIGN_OR_RETURN(std::string takeaway,
                   ledger::ensure_category_path(db, "Food:Takeaway", ledger::AccountKind::Expense));
  ASSIGN_OR_RETURN(std::string meals, ledger::ensure_category_path(db, "Meals", ledger::AccountKind::Expense));
  TRY(ledger::ensure_category_path(db, "Salary", ledger::AccountKind::Income));
  ASSIGN_OR_RETURN(std::string mkt, add_payee(db, "Harbor Mkt"));
  ASSIGN_OR_RETURN(std::string market, add_payee(db, "Harbor Market"));
  ASSIGN_OR_RETURN(std::string cafe, add_payee(db, "Corner Cafe"));
  TRY(add_payee(db, "Never Used"));
  TRY(add_txn(db, "2025-03-01", mkt, "weekly shop", {{bank, -4200}, {food, 4200}}));
  TRY(add_txn(db, "2025-03-08", mkt, "", {{bank, -3900}, {meals, 3900}}));
  TRY(add_txn(db, "2025-03-09", market, "", {{bank, -1500}, {food, 1500}}));
  ASSIGN_OR_RETURN(std::string coffee, add_txn(db, "2025-03-10", cafe, "cofee", {{bank, -450}, {takeaway, 450}}));
  return coffee;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tessary_ui_ledger LEDGER FIXFILE\n";
    return 2;
  }
  auto coffee = build(argv[1]);
  if (!coffee.ok()) {
    std::cerr << coffee.error().display() << "\n";
    return 1;
  }
  std::ofstream(argv[2]) << R"([{"txn":")" << *coffee << R"(","field":"memo","old":"cofee","new":"coffee"}])";
  return 0;
}
