// Looking after accounts as a whole: the account list with its per-account details, the currency
// table, changing several settings of an account in one go, the order of the list, creating an
// account with its opening balance, the opening transaction itself, and deleting an account with
// everything booked to it.
//
// The single-field operations these build on are in ledger/accounts.h and the figures in
// ledger/balances.h. Functions here keep no state between calls. Where a text says "the
// database's message", a failure of a statement run here directly comes back as Invalid holding
// the engine's text alone (no "database error: " in front), because the page shows those as the
// engine wrote them; failures of the core operations called keep their own kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/balances.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// ---- records ----

// One balance-sheet account as the side panel lists it: the figures of account_balances plus
// the details the panel shows beside them. Amounts are minor units of the account's currency
// unless a field says home currency.
struct AccountListEntry {
  AccountBalance figures;                   // the row and its sums (balance, home, cleared ...)
  std::string symbol;                       // the currency's symbol; its code when it has none
  std::uint32_t minor_units = 0;            // decimals of the account's currency
  std::optional<std::int64_t> cash_balance; // brokerage/retirement: postings without shares;
                                            // absent for other kinds
  std::optional<std::int64_t> cash_cleared; // brokerage/retirement: cleared cash; absent likewise
  std::vector<std::string> aliases;         // the account's aliases in alias order
  std::int64_t postings = 0;                // number of postings on the account
  std::optional<std::string> group;         // side-panel group label
  std::optional<std::uint64_t> group_order; // the group's place among the groups
};

// One row of the `currencies` table.
struct CurrencyRow {
  std::string code;             // three-letter code
  std::string name;             // its name
  std::uint32_t minor_units = 0;  // decimal places
};

// The settings to change; an absent field stays as it is.
struct AccountChanges {
  std::optional<std::string> name;                // new name (trimmed; must not end up empty)
  std::optional<std::string> description;         // new notes; blank clears them
  std::optional<AccountKind> kind;                // new kind
  std::optional<std::string> currency;            // new currency code
  std::optional<bool> closed;                     // close or reopen
  std::optional<bool> separate;                   // own group, left out of net worth
  std::optional<std::vector<std::string>> aliases;  // the complete new alias list
  std::optional<std::int64_t> credit_limit;       // new limit; 0 or below removes it
};

// A new account and its opening balance.
struct NewAccountRequest {
  std::string name;                     // as typed; trimmed before any use
  AccountKind kind = AccountKind::Checking;  // any of the twelve kinds
  std::optional<std::string> currency;  // absent: the home currency
  std::int64_t opening_balance = 0;     // minor units of the account's currency; 0: none booked
  Date opening_date;                    // date of the opening transaction (unused when 0)
};

// An account's opening transaction as the settings dialog shows it.
struct OpeningBalance {
  std::optional<std::string> transaction_id;  // absent when the account has none
  std::int64_t amount = 0;                    // the account's posting; 0 when none
  std::optional<std::string> date;            // "YYYY-MM-DD" as stored; absent when none
  bool reconciled = false;                    // the account's posting has status "R"
};

// The equity account that opening balances post against, and the payee of opening transactions.
inline constexpr std::string_view kOpeningBalancesName = "Opening Balances";
inline constexpr std::string_view kOpeningBalancePayee = "Opening Balance";

// ---- reading ----

// Every balance-sheet account in list order (sort_order, then name in byte order).
// Fails whole: errors of account_balances (the cash figures of investment accounts included),
// currency_minor_units and account_aliases. A currency without a symbol shows its code.
Result<std::vector<AccountListEntry>> list_balance_sheet_accounts(db::LedgerDb& db);
// The same valued on `today` (tests pin the day).
Result<std::vector<AccountListEntry>> list_balance_sheet_accounts_as_of(db::LedgerDb& db, Date today);

// The currency table by code. Invalid (the database's message) on any failure.
Result<std::vector<CurrencyRow>> list_currencies(db::LedgerDb& db);

// ---- changing accounts ----

// Writes each present setting in the order name, description, kind, currency, separate, closed,
// credit limit, aliases, each step as soon as it runs (an earlier step stays when a later one
// fails). A currency change that relabels postings revalues the ledger; a failing revaluation
// is passed over (the next one repairs the home figures). Invalid "account name is empty";
// NotFound "account {id}" (description, currency, separate, closed, limit, aliases), "currency
// {code}"; Db; Invalid (the database's message) when the old aliases cannot be removed.
Result<void> update_account(db::LedgerDb& db, const std::string& id, const AccountChanges& changes);

// Gives each listed account its index as sort_order, all or nothing. Ids without an account
// are passed over; a repeated id keeps its last index. Invalid (the database's message).
Result<void> set_account_order(db::LedgerDb& db, const std::vector<std::string>& ids);

// Creates a top-level account and, for a non-zero opening balance, its opening transaction, all
// or nothing; then revalues the ledger (a failing revaluation is passed over). Returns the new
// account's id. Invalid "An account named "{}" already exists" (a balance-sheet account or an
// alias of that name, ASCII case aside), "account name is empty"; NotFound "currency {code}";
// Db (a taken category or equity name); errors of the opening transaction.
Result<std::string> create_account_with_opening(db::LedgerDb& db, const NewAccountRequest& request);

// Deletes a balance-sheet account, every transaction that touches it, its aliases, income
// readings and loan terms, all or nothing. Returns the number of transactions deleted.
// NotFound "account {id}"; Invalid "Only real accounts can be deleted here" (categories and
// equity); Invalid (the database's message) for the look-up, the savepoint and the alias,
// reading and account-row deletes ("FOREIGN KEY constraint failed" when a payee still names it
// as its default); Db from the transaction and loan deletes.
Result<std::int64_t> delete_account(db::LedgerDb& db, const std::string& id);

// ---- opening balances ----

// The id of the top-level equity account "Opening Balances" (any letter case), made in the home
// currency when missing. Errors of ensure_account.
Result<std::string> opening_balances_account(db::LedgerDb& db);

// The account's opening transaction: its earliest transaction (by date, then id) with a posting
// in "Opening Balances" (found without regard to letter case); all-empty when none.
// Invalid (the database's message).
Result<OpeningBalance> opening_balance(db::LedgerDb& db, const std::string& account_id);

// Books, rewrites (same id) or, for amount 0, deletes the account's opening transaction, then
// revalues the ledger (a failing revaluation is passed over; none after a delete). The account's
// posting is reconciled, the balancing one open. `date` is unused for amount 0.
// Invalid (the database's message) for the look-up; errors of ensure_account, insert, update
// and delete (NotFound "account {id}" for an unknown account with a non-zero amount).
Result<void> set_opening_balance(db::LedgerDb& db, const std::string& account_id, std::int64_t amount,
                                 Date date);

// ---- helpers shared with the commands' own statements ----

// A Db failure as the database's message alone (Invalid holding the engine's text); any other
// error unchanged.
CoreError bare_db_error(CoreError error);

// Runs `body` inside "SAVEPOINT name": released on success, rolled back and released on
// failure (also when RELEASE itself fails, so the connection is never left inside it). The
// savepoint's own failures come back as the database's message; the body's errors unchanged.
Result<void> run_in_savepoint(db::LedgerDb& db, const std::string& name,
                              const std::function<Result<void>()>& body);

}  // namespace tessary::ledger
