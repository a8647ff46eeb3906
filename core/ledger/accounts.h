// Accounts and categories: the account record, the three name spaces in which names are unique,
// the read-side lookups (by id, name, alias, category path), creating and ensuring accounts,
// renaming with an alias, the one-field setters, and the currency change with its relabelling of
// entered figures. Balances are in ledger/balances.h; transactions in ledger/transactions.h.
//
// Every function takes the open connection and keeps no state between calls. None opens a
// savepoint: a caller that needs several changes to stand or fall together wraps them itself.
// Names and paths from the user are trimmed of Unicode white space before they are stored or
// looked up; names compare without regard to ASCII letter case (SQLite's NOCASE).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/types.h"

namespace tessary::ledger {

// ---- records ----

// The spaces in which account names are unique per parent (the unique index on the parent, the
// space's group letter and the name without regard to ASCII case).
enum class NameSpace {
  Accounts,    // balance-sheet accounts: every kind but income, expense and equity
  Categories,  // income and expense
  Equity,      // equity ("Opening Balances", "Currency Exchange")
};

// One row of `accounts`. Amounts are minor units of the account's own currency.
struct LedgerAccount {
  std::string id;                           // the row's identifier
  std::string name;                         // own name; a category's last path component
  AccountKind kind = AccountKind::Checking;  // an unknown stored text reads as Asset
  std::string currency;                     // code, a key of `currencies`
  std::optional<std::string> parent_id;     // parent in the category tree; absent at the top
  std::optional<std::string> institution;   // absent when not given
  std::optional<std::string> description;   // absent when not given
  bool closed = false;                      // closed accounts stay listed
  bool hidden = false;                      // hidden from the sidebar, still listed here
  std::int64_t sort_order = 0;              // position in the account list, ascending
  bool separate = false;                    // own group "Separate", left out of net worth
  std::optional<std::int64_t> credit_limit;  // a card's limit; absent when none
};

// The input of create_account.
struct NewAccount {
  std::string name;                        // trimmed; must not be empty after trimming
  std::optional<std::string> currency;     // absent: the home currency
  std::optional<std::string> parent_id;    // parent category; absent for a top-level row
  std::optional<std::string> institution;  // stored as given
  std::optional<std::string> description;  // stored as given
  std::optional<AccountKind> kind;         // absent: Checking
};

// The columns every query returning LedgerAccount selects, in read_account_row's order.
inline constexpr std::string_view kAccountColumns =
    "id, name, kind, currency, parent_id, institution, description, closed, hidden, sort_order, "
    "separate, credit_limit";

// ---- kinds, spaces and groups (pure) ----

// Income and expense are Categories, equity is Equity, every other kind Accounts.
NameSpace name_space_of(AccountKind kind);
// The SQL condition on `kind` that restricts a lookup to a space, e.g. "kind = 'equity'".
std::string_view name_space_condition(NameSpace space);
// The account list's group: none for income, expense and equity; "Separate" when `separate`;
// otherwise "Banking", "Credit cards", "Investing" or "Assets & loans" by kind.
std::optional<std::string_view> account_group(bool separate, AccountKind kind);

// ---- reading rows ----

// Reads the twelve kAccountColumns by position. Db: a column of the wrong type.
Result<LedgerAccount> read_account_row(const db::Statement& row);

// The account with this id. NotFound "account {id}": no row.
Result<LedgerAccount> get_account(db::LedgerDb& db, std::string_view id);
// The account named `name` (trimmed, ASCII case ignored) directly under `parent_id` (absent: at
// the top) in `space`; none when there is no such row.
Result<std::optional<LedgerAccount>> find_account_by_name(db::LedgerDb& db, std::string_view name,
                                                          const std::optional<std::string>& parent_id,
                                                          NameSpace space);
// What an import file's account text means: a top-level balance-sheet account of that name
// first, else the account an alias of that text names (ASCII case ignored both ways); else none.
Result<std::optional<LedgerAccount>> find_account_by_alias(db::LedgerDb& db, std::string_view text);
// The category at "A:B:C", walking down from the top; none when a level is missing (an empty
// component matches nothing). Creates nothing.
Result<std::optional<LedgerAccount>> find_category_by_path(db::LedgerDb& db, std::string_view path);
// "A:B:C": the account's name after its ancestors' names. NotFound "account {id}" for the first
// id on the walk without a row; Invalid when the parent links loop back on themselves.
Result<std::string> account_path(db::LedgerDb& db, std::string_view id);
// The `meta` value "home_currency"; "USD" when the row is missing.
Result<std::string> home_currency(db::LedgerDb& db);
// Every account, category and equity account (closed and hidden ones too), by sort_order, then
// name in byte order. The first row that cannot be read fails the whole list.
Result<std::vector<LedgerAccount>> list_accounts(db::LedgerDb& db);
// The account's currency code. NotFound "account {id}": no row.
Result<std::string> account_currency(db::LedgerDb& db, std::string_view id);
// Decimal places of a currency's minor unit. NotFound "currency {code}": no `currencies` row.
Result<std::uint32_t> currency_minor_units(db::LedgerDb& db, std::string_view code);
// The account's aliases in the alias column's (case-insensitive) order; empty when none.
Result<std::vector<std::string>> account_aliases(db::LedgerDb& db, std::string_view account_id);
// Number of postings on the account; 0 for an id without postings or without a row.
Result<std::int64_t> count_account_postings(db::LedgerDb& db, std::string_view account_id);

// ---- creating ----

// Inserts a new account and returns it as read back. Invalid "account name is empty"; NotFound
// "currency {code}" (nothing written); Db for a taken name in the parent and space, a parent
// without a row, or any other refusal of the database.
Result<LedgerAccount> create_account(db::LedgerDb& db, const NewAccount& input);
// The id of the top-level account named `name` in the space of `kind`, created in the home
// currency when there is none. Errors as create_account.
Result<std::string> ensure_account(db::LedgerDb& db, std::string_view name, AccountKind kind);
// The id of the last category of "A:B:C", creating each missing level (as income when `kind` is
// Income, else as expense). Existing levels are reused whatever their own kind; empty components
// are skipped. Invalid "empty category path '{path}'" when no component is left.
Result<std::string> ensure_category_path(db::LedgerDb& db, std::string_view path, AccountKind kind);

// ---- changing ----

// Renames the account; its former name becomes an alias unless only its ASCII letter case
// changed. Invalid "account name is empty". An id without a row is not an error: nothing changes.
Result<void> rename_account(db::LedgerDb& db, std::string_view id, std::string_view new_name);
// Records `alias` (trimmed) for the account, taking it over from any account that had it.
// NotFound "account {id}".
Result<void> set_account_alias(db::LedgerDb& db, std::string_view account_id, std::string_view alias);

// The one-field setters; each also sets modified_at. All but set_account_kind fail with NotFound
// "account {id}" for an id without a row; set_account_kind then succeeds and changes nothing.
Result<void> set_account_kind(db::LedgerDb& db, std::string_view id, AccountKind kind);
Result<void> set_account_closed(db::LedgerDb& db, std::string_view id, bool closed);
Result<void> set_account_separate(db::LedgerDb& db, std::string_view id, bool separate);
// Trimmed; white space only is stored as no description.
Result<void> set_account_description(db::LedgerDb& db, std::string_view id, std::string_view description);
// Stored only when given and above 0; otherwise the limit is removed.
Result<void> set_account_credit_limit(db::LedgerDb& db, std::string_view id,
                                      std::optional<std::int64_t> limit);
// Relabels the account's figures in another currency (the amounts keep their numbers) and moves
// the entered figures of its transactions along (relabel_entered_currency). NotFound "currency
// {code}" before anything is written; NotFound "account {id}". The caller revalues the ledger
// afterwards and supplies the savepoint.
Result<void> set_account_currency(db::LedgerDb& db, std::string_view id, std::string_view code);

// After an account moved from `old_currency` to `new_currency`: fixes the entered figures, rate
// kinds and home amounts of the transactions entered in it (those where it holds the seq-0
// posting). Returns the number of posting rows the statements changed. Db on failure.
Result<std::int64_t> relabel_entered_currency(db::LedgerDb& db, std::string_view account_id,
                                              std::string_view old_currency, std::string_view new_currency,
                                              std::string_view home);
// One-time start-up repair: relabels every balance-sheet account kept in another currency from
// the home currency, then marks itself done in `meta` "repair.relabeled_currency". Returns the
// posting rows changed; 0 when it had run before. A failure leaves the mark unwritten.
Result<std::int64_t> repair_relabeled_currency(db::LedgerDb& db);

}  // namespace tessary::ledger
