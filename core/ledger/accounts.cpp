// Account lookups, creation, renames, setters and the currency relabelling.
//
// Uniqueness of names is the database's job: the unique index on (parent, group letter, name
// NOCASE) refuses a second "Food" under one parent in one space, and the failure comes back as Db.
// The lookups here use the same three space conditions so that they agree with the index.
#include "core/ledger/accounts.h"

#include <unordered_set>

#include "core/money/amounts.h"
#include "core/rates/exchange.h"

namespace tessary::ledger {

namespace {

std::string select_accounts(std::string_view rest) {
  return "SELECT " + std::string(kAccountColumns) + " FROM accounts " + std::string(rest);
}

CoreError account_not_found(std::string_view id) { return CoreError::not_found("account " + std::string(id)); }

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> split_on_colon(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = path.find(':', start);
    if (colon == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, colon - start));
    start = colon + 1;
  }
}

// The shared form of the one-field setters: ?1 id, ?2 value, ?3 time stamp.
template <typename V>
Result<std::int64_t> update_account_column(db::LedgerDb& db, std::string_view column, std::string_view id,
                                           const V& value) {
  const std::string sql = "UPDATE accounts SET " + std::string(column) + " = ?2, modified_at = ?3 WHERE id = ?1";
  return db.execute(sql, id, value, now_stamp());
}

template <typename V>
Result<void> update_existing_account(db::LedgerDb& db, std::string_view column, std::string_view id,
                                     const V& value) {
  ASSIGN_OR_RETURN(std::int64_t changed, update_account_column(db, column, id, value));
  if (changed == 0) return account_not_found(id);
  return Ok();
}

}  // namespace

// ---------------------------------------------------------------- kinds, spaces, groups

NameSpace name_space_of(AccountKind kind) {
  if (is_category(kind)) return NameSpace::Categories;
  if (kind == AccountKind::Equity) return NameSpace::Equity;
  return NameSpace::Accounts;
}

std::string_view name_space_condition(NameSpace space) {
  switch (space) {
    case NameSpace::Categories: return "kind IN ('income', 'expense')";
    case NameSpace::Equity: return "kind = 'equity'";
    case NameSpace::Accounts: break;
  }
  return "kind NOT IN ('income', 'expense', 'equity')";
}

std::optional<std::string_view> account_group(bool separate, AccountKind kind) {
  switch (kind) {
    case AccountKind::Income:
    case AccountKind::Expense:
    case AccountKind::Equity: return std::nullopt;
    default: break;
  }
  if (separate) return "Separate";
  switch (kind) {
    case AccountKind::Checking:
    case AccountKind::Savings:
    case AccountKind::Cash: return "Banking";
    case AccountKind::Credit: return "Credit cards";
    case AccountKind::Brokerage:
    case AccountKind::Retirement: return "Investing";
    default: return "Assets & loans";
  }
}

// ---------------------------------------------------------------- reading

Result<LedgerAccount> read_account_row(const db::Statement& row) {
  LedgerAccount a;
  ASSIGN_OR_RETURN(a.id, row.text(0));
  ASSIGN_OR_RETURN(a.name, row.text(1));
  ASSIGN_OR_RETURN(std::string kind, row.text(2));
  a.kind = kind_or_asset(kind);
  ASSIGN_OR_RETURN(a.currency, row.text(3));
  ASSIGN_OR_RETURN(a.parent_id, row.opt_text(4));
  ASSIGN_OR_RETURN(a.institution, row.opt_text(5));
  ASSIGN_OR_RETURN(a.description, row.opt_text(6));
  ASSIGN_OR_RETURN(a.closed, row.flag(7));
  ASSIGN_OR_RETURN(a.hidden, row.flag(8));
  ASSIGN_OR_RETURN(a.sort_order, row.integer(9));
  ASSIGN_OR_RETURN(a.separate, row.flag(10));
  ASSIGN_OR_RETURN(a.credit_limit, row.opt_integer(11));
  return a;
}

Result<LedgerAccount> get_account(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(auto row, db.query_opt(select_accounts("WHERE id = ?1"), read_account_row, id));
  if (!row) return account_not_found(id);
  return std::move(*row);
}

Result<std::optional<LedgerAccount>> find_account_by_name(db::LedgerDb& db, std::string_view name,
                                                          const std::optional<std::string>& parent_id,
                                                          NameSpace space) {
  const std::string sql =
      select_accounts("WHERE name = ?1 COLLATE NOCASE AND COALESCE(parent_id, '') = COALESCE(?2, '') AND ") +
      std::string(name_space_condition(space));
  return db.query_opt(sql, read_account_row, trim_text(name), parent_id);
}

Result<std::optional<LedgerAccount>> find_account_by_alias(db::LedgerDb& db, std::string_view text) {
  const std::string trimmed(trim_text(text));
  const std::string by_name = select_accounts("WHERE parent_id IS NULL AND name = ?1 COLLATE NOCASE AND ") +
                              std::string(name_space_condition(NameSpace::Accounts));
  ASSIGN_OR_RETURN(auto account, db.query_opt(by_name, read_account_row, trimmed));
  if (account) return account;
  return db.query_opt(select_accounts("WHERE id = (SELECT account_id FROM account_aliases WHERE alias = ?1)"),
                      read_account_row, trimmed);
}

Result<std::optional<LedgerAccount>> find_category_by_path(db::LedgerDb& db, std::string_view path) {
  std::optional<LedgerAccount> found;
  std::optional<std::string> parent;
  for (std::string_view component : split_on_colon(path)) {
    ASSIGN_OR_RETURN(found, find_account_by_name(db, component, parent, NameSpace::Categories));
    if (!found) return found;
    parent = found->id;
  }
  return found;
}

Result<std::string> account_path(db::LedgerDb& db, std::string_view id) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  ASSIGN_OR_RETURN(LedgerAccount account, get_account(db, id));
  while (true) {
    // A loop in the parent links would walk forever; the writers of parent_id must prevent one.
    if (!seen.insert(account.id).second) {
      return CoreError::invalid("the parent links of account " + std::string(id) + " form a loop");
    }
    names.push_back(account.name);
    if (!account.parent_id) break;
    ASSIGN_OR_RETURN(account, get_account(db, *account.parent_id));
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += ':';
    path += *it;
  }
  return path;
}

Result<std::string> home_currency(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto value, db::meta_get(db, "home_currency"));
  return value ? std::move(*value) : std::string("USD");
}

Result<std::vector<LedgerAccount>> list_accounts(db::LedgerDb& db) {
  return db.query_all(select_accounts("ORDER BY sort_order, name"), read_account_row);
}

Result<std::string> account_currency(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(auto code, db.query_opt("SELECT currency FROM accounts WHERE id = ?1", db::read_text0, id));
  if (!code) return account_not_found(id);
  return std::move(*code);
}

Result<std::uint32_t> currency_minor_units(db::LedgerDb& db, std::string_view code) {
  ASSIGN_OR_RETURN(auto units,
                   db.query_opt("SELECT minor_units FROM currencies WHERE code = ?1", db::read_int0, code));
  if (!units) return CoreError::not_found("currency " + std::string(code));
  return static_cast<std::uint32_t>(*units);
}

Result<std::vector<std::string>> account_aliases(db::LedgerDb& db, std::string_view account_id) {
  return db.query_all("SELECT alias FROM account_aliases WHERE account_id = ?1 ORDER BY alias", db::read_text0,
                      account_id);
}

Result<std::int64_t> count_account_postings(db::LedgerDb& db, std::string_view account_id) {
  return db.query_one("SELECT COUNT(*) FROM postings WHERE account_id = ?1", db::read_int0, account_id);
}

// ---------------------------------------------------------------- creating

Result<LedgerAccount> create_account(db::LedgerDb& db, const NewAccount& input) {
  const std::string name(trim_text(input.name));
  if (name.empty()) return CoreError::invalid("account name is empty");
  const AccountKind kind = input.kind.value_or(AccountKind::Checking);
  std::string currency;
  if (input.currency) {
    currency = *input.currency;
  } else {
    ASSIGN_OR_RETURN(currency, home_currency(db));
  }
  ASSIGN_OR_RETURN([[maybe_unused]] std::uint32_t units, currency_minor_units(db, currency));
  ASSIGN_OR_RETURN(std::string id, new_id());
  const std::string stamp = now_stamp();
  TRY(db.execute("INSERT INTO accounts(id, name, kind, currency, parent_id, institution, description, "
                 "closed, hidden, sort_order, created_at, modified_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 0, 0, ?8, ?8)",
                 id, name, account_kind_name(kind), currency, input.parent_id, input.institution,
                 input.description, stamp));
  return get_account(db, id);
}

Result<std::string> ensure_account(db::LedgerDb& db, std::string_view name, AccountKind kind) {
  ASSIGN_OR_RETURN(auto found, find_account_by_name(db, name, std::nullopt, name_space_of(kind)));
  if (found) return std::move(found->id);
  NewAccount input;
  input.name = std::string(name);
  input.kind = kind;
  ASSIGN_OR_RETURN(LedgerAccount created, create_account(db, input));
  return std::move(created.id);
}

Result<std::string> ensure_category_path(db::LedgerDb& db, std::string_view path, AccountKind kind) {
  const AccountKind new_kind = kind == AccountKind::Income ? AccountKind::Income : AccountKind::Expense;
  std::vector<std::string> components;
  for (std::string_view part : split_on_colon(path)) {
    std::string trimmed(trim_text(part));
    if (!trimmed.empty()) components.push_back(std::move(trimmed));
  }
  if (components.empty()) return CoreError::invalid("empty category path '" + std::string(path) + "'");

  std::optional<std::string> parent;
  for (const std::string& component : components) {
    ASSIGN_OR_RETURN(auto found, find_account_by_name(db, component, parent, NameSpace::Categories));
    if (found) {
      parent = std::move(found->id);
      continue;
    }
    NewAccount input;
    input.name = component;
    input.parent_id = parent;
    input.kind = new_kind;
    ASSIGN_OR_RETURN(LedgerAccount created, create_account(db, input));
    parent = std::move(created.id);
  }
  return std::move(*parent);
}

// ---------------------------------------------------------------- changing

Result<void> rename_account(db::LedgerDb& db, std::string_view id, std::string_view new_name) {
  const std::string name(trim_text(new_name));
  if (name.empty()) return CoreError::invalid("account name is empty");
  ASSIGN_OR_RETURN(auto current, db.query_opt("SELECT name FROM accounts WHERE id = ?1", db::read_text0, id));
  ASSIGN_OR_RETURN([[maybe_unused]] std::int64_t changed, update_account_column(db, "name", id, name));
  if (current && !ascii_equal_ignoring_case(*current, name)) TRY(set_account_alias(db, id, *current));
  return Ok();
}

Result<void> set_account_alias(db::LedgerDb& db, std::string_view account_id, std::string_view alias) {
  ASSIGN_OR_RETURN([[maybe_unused]] LedgerAccount account, get_account(db, account_id));
  TRY(db.execute("INSERT INTO account_aliases(alias, account_id) VALUES (?1, ?2) "
                 "ON CONFLICT(alias) DO UPDATE SET account_id = excluded.account_id",
                 trim_text(alias), account_id));
  return Ok();
}

Result<void> set_account_kind(db::LedgerDb& db, std::string_view id, AccountKind kind) {
  ASSIGN_OR_RETURN([[maybe_unused]] std::int64_t changed,
                   update_account_column(db, "kind", id, account_kind_name(kind)));
  return Ok();
}

Result<void> set_account_closed(db::LedgerDb& db, std::string_view id, bool closed) {
  return update_existing_account(db, "closed", id, closed);
}

Result<void> set_account_separate(db::LedgerDb& db, std::string_view id, bool separate) {
  return update_existing_account(db, "separate", id, separate);
}

Result<void> set_account_description(db::LedgerDb& db, std::string_view id, std::string_view description) {
  return update_existing_account(db, "description", id, trimmed_or_none(description));
}

Result<void> set_account_credit_limit(db::LedgerDb& db, std::string_view id, std::optional<std::int64_t> limit) {
  if (limit && *limit <= 0) limit.reset();
  return update_existing_account(db, "credit_limit", id, limit);
}

Result<void> set_account_currency(db::LedgerDb& db, std::string_view id, std::string_view code) {
  ASSIGN_OR_RETURN([[maybe_unused]] std::uint32_t units, currency_minor_units(db, code));
  ASSIGN_OR_RETURN(std::string old_code, account_currency(db, id));
  TRY(update_existing_account(db, "currency", id, code));
  if (old_code == code) return Ok();
  ASSIGN_OR_RETURN(std::string home, home_currency(db));
  ASSIGN_OR_RETURN([[maybe_unused]] std::int64_t changed, relabel_entered_currency(db, id, old_code, code, home));
  return Ok();
}

namespace {

// Back in the home currency: nothing of the account is foreign any more, so its home values and
// the entered figures of its transactions lose their meaning. Its amounts keep their numbers, so
// a transaction whose other side was valued at a rate no longer adds up; it is squared the way
// the revaluation squares a foreign one, with the old currency's entered figures now read at par
// (a category line gets back the figure that was typed), else through "Currency Exchange".
Result<std::int64_t> relabel_to_home(db::LedgerDb& db, std::string_view account_id, std::string_view old_currency,
                                     std::string_view home) {
  ASSIGN_OR_RETURN(std::vector<std::string> touched,
                   db.query_all("SELECT DISTINCT transaction_id FROM postings WHERE account_id = ?1", db::read_text0,
                                account_id));
  constexpr const char* kEnteredInAccount =
      "account_id <> ?1 AND transaction_id IN (SELECT transaction_id FROM postings WHERE account_id = ?1 AND seq = 0)";
  ASSIGN_OR_RETURN([[maybe_unused]] std::int64_t at_par,
                   db.execute(std::string("UPDATE postings SET entered_currency = ?3 WHERE entered_currency = ?2 AND ") +
                                  kEnteredInAccount,
                              account_id, old_currency, home));
  ASSIGN_OR_RETURN(std::int64_t unpriced,
                   db.execute("UPDATE postings SET rate_kind = NULL, home_amount = NULL WHERE account_id = ?1",
                              account_id));
  ASSIGN_OR_RETURN(std::uint32_t home_decimals, currency_minor_units(db, home));
  rates::MinorUnitsCache cache;
  rates::RevalueSummary summary;
  TRY(rates::revalue_transaction(db, std::string(home), home_decimals, cache, summary, touched, true));
  ASSIGN_OR_RETURN(std::int64_t cleared,
                   db.execute(std::string("UPDATE postings SET entered_amount = NULL, entered_currency = NULL "
                                          "WHERE entered_currency = ?2 AND ") +
                                  kEnteredInAccount,
                              account_id, home));
  return cleared + unpriced;
}

}  // namespace

// The account's transactions are those in which it holds the seq-0 posting: the line of the
// account the transaction was entered in. Only there do the category lines carry figures entered
// in the account's currency.
Result<std::int64_t> relabel_entered_currency(db::LedgerDb& db, std::string_view account_id,
                                              std::string_view old_currency, std::string_view new_currency,
                                              std::string_view home) {
  std::int64_t total = 0;
  if (new_currency == home) return relabel_to_home(db, account_id, old_currency, home);
  // Category lines entered in a then home-currency account: their amounts were the figures as
  // typed, now in the new currency.
  ASSIGN_OR_RETURN(std::int64_t entered,
                   db.execute("UPDATE postings SET entered_amount = amount, entered_currency = ?2 "
                              "WHERE entered_amount IS NULL "
                              "AND account_id IN (SELECT id FROM accounts WHERE kind IN ('income', 'expense')) "
                              "AND transaction_id IN (SELECT transaction_id FROM postings WHERE account_id = ?1 "
                              "AND seq = 0 AND home_amount IS NULL AND (rate_kind IS NULL OR rate_kind = ''))",
                              account_id, new_currency));
  total += entered;
  ASSIGN_OR_RETURN(std::int64_t relabeled,
                   db.execute("UPDATE postings SET entered_currency = ?3 "
                              "WHERE entered_currency = ?2 AND account_id <> ?1 AND transaction_id IN "
                              "(SELECT transaction_id FROM postings WHERE account_id = ?1 AND seq = 0)",
                              account_id, old_currency, new_currency));
  total += relabeled;
  // The next revaluation prices these from the exchange rates.
  ASSIGN_OR_RETURN(std::int64_t marked,
                   db.execute("UPDATE postings SET rate_kind = 'lookup', home_amount = NULL "
                              "WHERE account_id = ?1 AND (rate_kind IS NULL OR rate_kind = '')",
                              account_id));
  total += marked;
  return total;
}

namespace {
constexpr std::string_view kRelabelRepairKey = "repair.relabeled_currency";

struct ForeignAccount {
  std::string id;        // the account
  std::string currency;  // its currency, not the home one
};

Result<ForeignAccount> read_foreign_account(const db::Statement& row) {
  ForeignAccount a;
  ASSIGN_OR_RETURN(a.id, row.text(0));
  ASSIGN_OR_RETURN(a.currency, row.text(1));
  return a;
}
}  // namespace

Result<std::int64_t> repair_relabeled_currency(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto done, db::meta_get(db, kRelabelRepairKey));
  if (done) return std::int64_t{0};
  ASSIGN_OR_RETURN(std::string home, home_currency(db));
  ASSIGN_OR_RETURN(std::vector<ForeignAccount> accounts,
                   db.query_all("SELECT id, currency FROM accounts WHERE currency <> ?1 "
                                "AND kind NOT IN ('income', 'expense', 'equity')",
                                read_foreign_account, home));
  std::int64_t total = 0;
  for (const ForeignAccount& account : accounts) {
    ASSIGN_OR_RETURN(std::int64_t changed, relabel_entered_currency(db, account.id, home, account.currency, home));
    total += changed;
  }
  TRY(db::meta_set(db, kRelabelRepairKey, now_stamp()));
  return total;
}

}  // namespace tessary::ledger
