// Account-level operations of ledger/admin.h.
//
// The opening transaction is the one transaction between an account and the equity account
// "Opening Balances"; it is found through that equity account's id, so that an equity account
// whose stored name differs in letter case is still recognised and a second opening transaction
// is never booked beside the first.
#include "core/ledger/admin.h"

#include <functional>

#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "core/rates/exchange.h"

namespace tessary::ledger {

namespace {

// The side panel's groups in the order they are shown.
//
//   group             order   accounts
//   "Banking"         0       checking, savings, cash
//   "Credit cards"    1       credit
//   "Investing"       2       brokerage, retirement
//   "Assets & loans"  3       asset, liability, loan
//   "Separate"        4       any balance-sheet account marked separate
std::optional<std::uint64_t> group_order_of(std::string_view group) {
  if (group == "Banking") return 0;
  if (group == "Credit cards") return 1;
  if (group == "Investing") return 2;
  if (group == "Assets & loans") return 3;
  if (group == "Separate") return 4;
  return std::nullopt;
}


// Recomputes the home figures of the whole ledger after a change of currency or an opening
// balance. A failure never undoes the change that asked for it: the revaluation has its own
// savepoint, so the home figures simply stay as they were until the next revaluation (the ledger
// runs one on opening and after exchange rates are updated).
void revalue_ledger_quietly(db::LedgerDb& db) {
  rates::revalue_all(db).ignore_error();  // see above: the change stands either way
}

// The opening transaction's two postings.
TransactionRecord opening_transaction(const std::string& account_id, const std::string& equity_id,
                                      std::int64_t amount, Date date) {
  TransactionRecord record;
  record.date = date;
  record.payee = std::string(kOpeningBalancePayee);
  record.source = "manual";
  PostingRecord own;
  own.account_id = account_id;
  own.amount = amount;
  own.status = ClearedStatus::Reconciled;
  PostingRecord equity;
  equity.account_id = equity_id;
  equity.amount = -amount;
  record.postings = {own, equity};
  return record;
}

// The existing "Opening Balances" account's id, without making one.
Result<std::optional<std::string>> find_opening_balances_account(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto found, find_account_by_name(db, kOpeningBalancesName, std::nullopt, NameSpace::Equity));
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(found->id));
}

// The account's earliest transaction with `equity_id`, by date and then id.
Result<std::optional<OpeningBalance>> find_opening(db::LedgerDb& db, const std::string& account_id,
                                                   const std::string& equity_id) {
  auto row = db.query_opt(
      "SELECT t.id, p.amount, t.date, p.status = 'R' FROM transactions t "
      "JOIN postings p ON p.transaction_id = t.id AND p.account_id = ?1 "
      "WHERE EXISTS (SELECT 1 FROM postings q WHERE q.transaction_id = t.id AND q.account_id = ?2) "
      "ORDER BY t.date, t.id LIMIT 1",
      [](const db::Statement& r) -> Result<OpeningBalance> {
        OpeningBalance found;
        ASSIGN_OR_RETURN(found.transaction_id, r.text(0));
        ASSIGN_OR_RETURN(found.amount, r.integer(1));
        ASSIGN_OR_RETURN(found.date, r.text(2));
        ASSIGN_OR_RETURN(found.reconciled, r.flag(3));
        return found;
      },
      account_id, equity_id);
  if (!row) return bare_db_error(std::move(row).error());
  return std::move(row).value();
}

}  // namespace

CoreError bare_db_error(CoreError error) {
  if (error.is_db()) return CoreError::invalid(error.text());
  return error;
}

Result<void> run_in_savepoint(db::LedgerDb& db, const std::string& name,
                              const std::function<Result<void>()>& body) {
  auto opened = db::open_savepoint(db, name);
  if (!opened) return bare_db_error(std::move(opened).error());
  auto done = body();
  if (!done) {
    // The body's failure is the answer; a failing rollback cannot add to it.
    db::roll_back_savepoint(db, name, *opened).ignore_error();
    return done;
  }
  if (auto released = db::release_savepoint(db, name, *opened); !released) {
    return bare_db_error(std::move(released).error());
  }
  return Ok();
}

// ---- reading ----

Result<std::vector<AccountListEntry>> list_balance_sheet_accounts(db::LedgerDb& db) {
  return list_balance_sheet_accounts_as_of(db, today_local());
}

Result<std::vector<AccountListEntry>> list_balance_sheet_accounts_as_of(db::LedgerDb& db, Date today) {
  ASSIGN_OR_RETURN(std::vector<AccountBalance> balances, account_balances_as_of(db, today));
  std::vector<AccountListEntry> out;
  out.reserve(balances.size());
  for (AccountBalance& balance : balances) {
    const LedgerAccount& account = balance.account;
    if (name_space_of(account.kind) != NameSpace::Accounts) continue;
    AccountListEntry entry;
    ASSIGN_OR_RETURN(entry.minor_units, currency_minor_units(db, account.currency));
    entry.postings = balance.postings;  // counted in the same pass as the sums
    ASSIGN_OR_RETURN(entry.aliases, account_aliases(db, account.id));
    auto symbol = db.query_one("SELECT COALESCE(symbol, code) FROM currencies WHERE code = ?1", db::read_text0,
                               account.currency);
    entry.symbol = symbol ? *symbol : account.currency;  // a missing symbol shows the code
    entry.cash_balance = balance.cash_balance;
    entry.cash_cleared = balance.cash_cleared;
    if (auto group = account_group(account.separate, account.kind)) {
      entry.group = std::string(*group);
      entry.group_order = group_order_of(*group);
    }
    entry.figures = std::move(balance);
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<CurrencyRow>> list_currencies(db::LedgerDb& db) {
  auto rows = db.query_all(
      "SELECT code, name, minor_units FROM currencies ORDER BY code",
      [](const db::Statement& r) -> Result<CurrencyRow> {
        CurrencyRow row;
        ASSIGN_OR_RETURN(row.code, r.text(0));
        ASSIGN_OR_RETURN(row.name, r.text(1));
        ASSIGN_OR_RETURN(std::int64_t units, r.integer(2));
        row.minor_units = static_cast<std::uint32_t>(units);
        return row;
      });
  if (!rows) return bare_db_error(std::move(rows).error());
  return std::move(rows).value();
}

// ---- changing accounts ----

Result<void> update_account(db::LedgerDb& db, const std::string& id, const AccountChanges& changes) {
  if (changes.name) TRY(rename_account(db, id, *changes.name));
  if (changes.description) TRY(set_account_description(db, id, *changes.description));
  if (changes.kind) TRY(set_account_kind(db, id, *changes.kind));
  if (changes.currency) {
    ASSIGN_OR_RETURN(std::uint32_t units, currency_minor_units(db, *changes.currency));
    (void)units;  // only checks that the code is known before the account is read
    ASSIGN_OR_RETURN(std::string before, account_currency(db, id));
    TRY(set_account_currency(db, id, *changes.currency));
    ASSIGN_OR_RETURN(std::int64_t postings, count_account_postings(db, id));
    if (before != *changes.currency && postings > 0) revalue_ledger_quietly(db);
  }
  if (changes.separate) TRY(set_account_separate(db, id, *changes.separate));
  if (changes.closed) TRY(set_account_closed(db, id, *changes.closed));
  if (changes.credit_limit) TRY(set_account_credit_limit(db, id, changes.credit_limit));
  if (changes.aliases) {
    auto cleared = db.execute("DELETE FROM account_aliases WHERE account_id = ?1", id);
    if (!cleared) return bare_db_error(std::move(cleared).error());
    for (const std::string& alias : *changes.aliases) {
      if (trim_text(alias).empty()) continue;
      TRY(set_account_alias(db, id, alias));
    }
  }
  return Ok();
}

Result<void> set_account_order(db::LedgerDb& db, const std::vector<std::string>& ids) {
  return run_in_savepoint(db, "acct_order", [&]() -> Result<void> {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto placed = db.execute("UPDATE accounts SET sort_order = ?2 WHERE id = ?1", ids[i],
                               static_cast<std::int64_t>(i));
      if (!placed) return bare_db_error(std::move(placed).error());
    }
    return Ok();
  });
}

Result<std::string> create_account_with_opening(db::LedgerDb& db, const NewAccountRequest& request) {
  const std::string trimmed(trim_text(request.name));
  ASSIGN_OR_RETURN(auto existing, find_account_by_alias(db, trimmed));
  if (existing) return CoreError::invalid("An account named \"" + trimmed + "\" already exists");

  std::string id;
  TRY(run_in_savepoint(db, "create_acct", [&]() -> Result<void> {
    NewAccount input;
    input.name = request.name;
    input.kind = request.kind;
    input.currency = request.currency;
    ASSIGN_OR_RETURN(LedgerAccount created, create_account(db, input));
    id = created.id;
    if (request.opening_balance == 0) return Ok();
    ASSIGN_OR_RETURN(std::string equity, opening_balances_account(db));
    ASSIGN_OR_RETURN([[maybe_unused]] std::string opening,
                     insert_transaction(db, opening_transaction(id, equity, request.opening_balance,
                                                                request.opening_date)));
    return Ok();
  }));
  if (request.opening_balance != 0) revalue_ledger_quietly(db);
  return id;
}

Result<std::int64_t> delete_account(db::LedgerDb& db, const std::string& id) {
  ASSIGN_OR_RETURN(LedgerAccount account, get_account(db, id));
  if (name_space_of(account.kind) != NameSpace::Accounts) {
    return CoreError::invalid("Only real accounts can be deleted here");
  }
  auto touched = db.query_all("SELECT DISTINCT transaction_id FROM postings WHERE account_id = ?1",
                              db::read_text0, id);
  if (!touched) return bare_db_error(std::move(touched).error());

  // The deletes in the order the foreign keys need: transactions (with every posting, also those
  // in other accounts) before the account row; the schema cascades the rest.
  TRY(run_in_savepoint(db, "del_acct", [&]() -> Result<void> {
    for (const std::string& transaction_id : *touched) TRY(delete_transaction(db, transaction_id));
    for (const char* sql : {"DELETE FROM account_aliases WHERE account_id = ?1",
                            "DELETE FROM income_points WHERE source_kind = 'account' AND source_id = ?1"}) {
      auto gone = db.execute(sql, id);
      if (!gone) return bare_db_error(std::move(gone).error());
    }
    TRY(db.execute("DELETE FROM loan_rate_changes WHERE account_id = ?1", id));
    TRY(db.execute("DELETE FROM loans WHERE account_id = ?1", id));
    auto row = db.execute("DELETE FROM accounts WHERE id = ?1", id);
    if (!row) return bare_db_error(std::move(row).error());
    return Ok();
  }));
  return static_cast<std::int64_t>(touched->size());
}

// ---- opening balances ----

Result<std::string> opening_balances_account(db::LedgerDb& db) {
  return ensure_account(db, kOpeningBalancesName, AccountKind::Equity);
}

Result<OpeningBalance> opening_balance(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(auto equity, find_opening_balances_account(db));
  if (!equity) return OpeningBalance{};
  ASSIGN_OR_RETURN(auto found, find_opening(db, account_id, *equity));
  return found ? std::move(*found) : OpeningBalance{};
}

Result<void> set_opening_balance(db::LedgerDb& db, const std::string& account_id, std::int64_t amount,
                                 Date date) {
  if (amount == 0) {
    ASSIGN_OR_RETURN(auto equity, find_opening_balances_account(db));
    if (!equity) return Ok();
    ASSIGN_OR_RETURN(auto found, find_opening(db, account_id, *equity));
    if (found) TRY(delete_transaction(db, *found->transaction_id));
    return Ok();
  }
  ASSIGN_OR_RETURN(std::string equity, opening_balances_account(db));
  ASSIGN_OR_RETURN(auto found, find_opening(db, account_id, equity));
  const TransactionRecord record = opening_transaction(account_id, equity, amount, date);
  if (found) {
    TRY(update_transaction(db, *found->transaction_id, record));
  } else {
    ASSIGN_OR_RETURN([[maybe_unused]] std::string id, insert_transaction(db, record));
  }
  revalue_ledger_quietly(db);
  return Ok();
}

}  // namespace tessary::ledger
