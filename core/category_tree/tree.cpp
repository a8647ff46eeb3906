// The category tree's listing, rename, move, merge, delete, starter set and investment categories.
//
// Cost: the listings read the accounts once, the use figures with one grouped statement, the bill
// texts, waiting downloads and loans once each, and build every path in memory from the account
// rows (never a statement per category). A merge preview reads its figures for the whole subtree
// with one grouped statement; the merge itself writes a fixed handful of statements per merged
// category, each from the connection's statement cache.
//
// Bills name categories inside their JSON `legs` text. Whether a bill names a category is a plain
// substring test of the identifier in that text, the same test in the listing, the reference
// count and the merge, so that the three agree on which bills count.
#include "core/category_tree/tree.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/ledger/amount_range.h"
#include "core/money/amounts.h"
#include "core/base/ordering.h"

namespace tessary::category_tree {

using ledger::AccountKind;
using ledger::LedgerAccount;

namespace {

constexpr std::string_view kStarterKey = "categories.starter";

CoreError not_a_category(const LedgerAccount& row) {
  return CoreError::invalid(row.name + " is an account, not a category");
}

Result<LedgerAccount> load_category(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(LedgerAccount row, ledger::get_account(db, id));
  if (!ledger::is_category(row.kind)) return not_a_category(row);
  return row;
}

std::string_view kind_word(AccountKind kind) { return kind == AccountKind::Income ? "income" : "expense"; }

CoreError name_taken(std::string_view name) {
  return CoreError::invalid("there is already a category called " + std::string(name) +
                            " there; merge them instead");
}

// Sorts by path lower-cased; stable, so equal keys keep the account list's order.
template <typename T>
void sort_by_path(std::vector<T>& items) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  for (T& item : items) keyed.emplace_back(ordering::lowercase_key(item.path), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

// Per-category figures of the postings booked to it.
struct UseFigures {
  std::string account_id;                // the category
  std::int64_t postings = 0;             // its postings
  std::optional<std::string> last_date;  // greatest posting date as stored
  std::int64_t transactions = 0;         // distinct transactions
  std::int64_t reconciled = 0;           // distinct transactions holding an "R" posting anywhere
};

Result<UseFigures> read_use_figures(const db::Statement& row) {
  UseFigures f;
  ASSIGN_OR_RETURN(f.account_id, row.text(0));
  ASSIGN_OR_RETURN(f.postings, row.integer(1));
  ASSIGN_OR_RETURN(f.last_date, row.opt_text(2));
  ASSIGN_OR_RETURN(f.transactions, row.integer(3));
  ASSIGN_OR_RETURN(f.reconciled, row.integer(4));
  return f;
}

// The grouped figures; `where` restricts the postings' accounts. The reconciled test looks up the
// transaction's postings through the postings_transaction index.
std::string use_figures_sql(std::string_view where) {
  return "SELECT p.account_id, COUNT(*), MAX(p.date), COUNT(DISTINCT p.transaction_id), "
         "COUNT(DISTINCT CASE WHEN EXISTS (SELECT 1 FROM postings r WHERE r.transaction_id = p.transaction_id "
         "AND r.status = 'R') THEN p.transaction_id END) FROM postings p " +
         std::string(where) + " GROUP BY p.account_id";
}

std::string json_id_list(const std::vector<std::string>& ids) { return nlohmann::json(ids).dump(); }

// How many of `legs_texts` contain `id`.
std::int64_t bills_naming(const std::vector<std::string>& legs_texts, std::string_view id) {
  std::int64_t n = 0;
  for (const std::string& legs : legs_texts) {
    if (legs.find(id) != std::string::npos) ++n;
  }
  return n;
}

Result<std::vector<std::string>> all_legs_texts(db::LedgerDb& db) {
  return db.query_all("SELECT legs FROM schedules", db::read_text0);
}

Result<ScheduleLegs> read_schedule_legs(const db::Statement& row) {
  ScheduleLegs s;
  ASSIGN_OR_RETURN(s.id, row.text(0));
  ASSIGN_OR_RETURN(s.legs, row.text(1));
  return s;
}

struct IdName {
  std::string id;    // the account
  std::string name;  // its own name
};

Result<IdName> read_id_name(const db::Statement& row) {
  IdName r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.name, row.text(1));
  return r;
}

// The reader's message without its library prefix and without its own position wording, so that
// the position can be given once in our form.
std::string json_reader_message(const nlohmann::json::parse_error& e) {
  std::string what = e.what();
  if (auto bracket = what.find("] "); bracket != std::string::npos) what = what.substr(bracket + 2);
  if (what.rfind("parse error", 0) == 0) {
    if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
  }
  return what;
}

// Line and column (both from 1) of a 1-based byte position in `text`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t byte) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < text.size() && i < byte; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// `legs` with every leg object whose "account_id" is `source` pointed at `target`, written back
// compact with each object's members in key order. Invalid when `legs` is not JSON.
Result<std::string> rewrite_legs(std::string_view legs, std::string_view source, std::string_view target) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(legs);
  } catch (const nlohmann::json::parse_error& e) {
    auto [line, column] = line_and_column(legs, e.byte);
    return CoreError::json(json_reader_message(e), line, column);
  } catch (const nlohmann::json::exception& e) {  // a number beyond any double
    return CoreError::invalid(e.what());
  }
  if (value.is_array()) {
    for (nlohmann::json& leg : value) {
      if (!leg.is_object()) continue;
      auto account = leg.find("account_id");
      if (account != leg.end() && account->is_string() && account->get_ref<const std::string&>() == source) {
        *account = std::string(target);
      }
    }
  }
  return value.dump();  // nlohmann's object keeps its members sorted by key
}

std::vector<std::string> split_ids(std::string_view value) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    if (comma > start) ids.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return ids;
}

Result<std::int64_t> count_postings(db::LedgerDb& db, std::string_view id) {
  return db.query_one("SELECT COUNT(*) FROM postings WHERE account_id = ?1", db::read_int0, id);
}

Result<std::int64_t> count_children(db::LedgerDb& db, std::string_view id) {
  return db.query_one("SELECT COUNT(*) FROM accounts WHERE parent_id = ?1", db::read_int0, id);
}

}  // namespace

// ---------------------------------------------------------------- paths

PathBook::PathBook(const std::vector<LedgerAccount>& rows) {
  for (const LedgerAccount& row : rows) by_id_.emplace(row.id, &row);
}

Result<std::string> PathBook::path_of(const std::string& id) {
  std::vector<const LedgerAccount*> chain;  // from `id` upward to the first level already known
  std::unordered_set<std::string> seen;
  std::optional<std::string> known;         // the path of that level; none when the top was reached
  std::string at = id;
  while (true) {
    if (auto done = paths_.find(at); done != paths_.end()) {
      known = done->second;
      break;
    }
    auto row = by_id_.find(at);
    if (row == by_id_.end()) return CoreError::not_found("account " + at);
    if (!seen.insert(at).second) return CoreError::invalid("the parent links of account " + id + " form a loop");
    chain.push_back(row->second);
    if (!row->second->parent_id) break;
    at = *row->second->parent_id;
  }
  // Walk back down, remembering every level's path for later calls.
  std::string path = known.value_or("");
  bool first = !known.has_value();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!first) path += ':';
    first = false;
    path += (*it)->name;
    paths_.emplace((*it)->id, path);
  }
  return path;
}

// ---------------------------------------------------------------- reading the tree

Result<std::vector<CategorySummary>> list(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> accounts, ledger::list_accounts(db));
  ASSIGN_OR_RETURN(std::vector<UseFigures> figure_rows,
                   db.query_all(use_figures_sql("JOIN accounts a ON a.id = p.account_id "
                                                "WHERE a.kind IN ('income', 'expense')"),
                                read_use_figures));
  std::unordered_map<std::string, UseFigures> figures;
  for (UseFigures& f : figure_rows) figures.emplace(f.account_id, std::move(f));

  std::unordered_map<std::string, std::int64_t> children;
  for (const LedgerAccount& a : accounts) {
    if (ledger::is_category(a.kind) && a.parent_id) ++children[*a.parent_id];
  }

  ASSIGN_OR_RETURN(std::vector<std::string> legs_texts, all_legs_texts(db));
  std::unordered_map<std::string, std::int64_t> named;
  ASSIGN_OR_RETURN(std::vector<std::string> download_ids,
                   db.query_all("SELECT category_id FROM pending_txns WHERE category_id IS NOT NULL",
                                db::read_text0));
  ASSIGN_OR_RETURN(std::vector<std::string> loan_ids,
                   db.query_all("SELECT interest_category_id FROM loans WHERE interest_category_id IS NOT NULL",
                                db::read_text0));
  for (const std::string& id : download_ids) ++named[id];
  for (const std::string& id : loan_ids) ++named[id];

  PathBook paths(accounts);
  std::vector<CategorySummary> out;
  for (const LedgerAccount& a : accounts) {
    if (!ledger::is_category(a.kind)) continue;
    CategorySummary s;
    s.id = a.id;
    s.name = a.name;
    ASSIGN_OR_RETURN(s.path, paths.path_of(a.id));
    s.parent_id = a.parent_id;
    s.kind = a.kind;
    s.depth = static_cast<std::int64_t>(std::count(s.path.begin(), s.path.end(), ':'));
    if (auto f = figures.find(a.id); f != figures.end()) {
      s.postings = f->second.postings;
      s.reconciled = f->second.reconciled;
      // A stored date that does not read as YYYY-MM-DD is shown as never used rather than garbled.
      if (f->second.last_date && ledger::parse_date(*f->second.last_date).ok()) s.last_used = f->second.last_date;
    }
    if (auto c = children.find(a.id); c != children.end()) s.children = c->second;
    s.references = bills_naming(legs_texts, a.id);
    if (auto n = named.find(a.id); n != named.end()) s.references += n->second;
    out.push_back(std::move(s));
  }
  sort_by_path(out);
  return out;
}

Result<std::vector<CategoryRef>> list_refs(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> accounts, ledger::list_accounts(db));
  PathBook paths(accounts);
  std::vector<CategoryRef> out;
  for (const LedgerAccount& a : accounts) {
    if (!ledger::is_category(a.kind)) continue;
    ASSIGN_OR_RETURN(std::string path, paths.path_of(a.id));
    out.push_back(CategoryRef{a.id, std::move(path), a.kind});
  }
  sort_by_path(out);
  return out;
}

Result<CategoryRef> ensure(db::LedgerDb& db, std::string_view path, bool income) {
  ASSIGN_OR_RETURN(std::string id,
                   ledger::ensure_category_path(db, path, income ? AccountKind::Income : AccountKind::Expense));
  ASSIGN_OR_RETURN(LedgerAccount row, ledger::get_account(db, id));
  ASSIGN_OR_RETURN(std::string full_path, ledger::account_path(db, id));
  return CategoryRef{row.id, std::move(full_path), row.kind};
}

Result<bool> sibling_name_taken(db::LedgerDb& db, const std::optional<std::string>& parent_id,
                                std::string_view name, std::string_view leave_out) {
  return db.query_one(
      "SELECT EXISTS (SELECT 1 FROM accounts WHERE COALESCE(parent_id, '') = COALESCE(?1, '') "
      "AND kind IN ('income', 'expense') AND name = ?2 COLLATE NOCASE AND id <> ?3)",
      [](const db::Statement& row) { return row.flag(0); }, parent_id, name, leave_out);
}

Result<std::unordered_set<std::string>> descendants(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> accounts, ledger::list_accounts(db));
  std::unordered_map<std::string, std::vector<std::string>> below;
  for (const LedgerAccount& a : accounts) {
    if (a.parent_id) below[*a.parent_id].push_back(a.id);
  }
  std::unordered_set<std::string> found;
  std::vector<std::string> stack{std::string(id)};
  while (!stack.empty()) {
    const std::string at = std::move(stack.back());
    stack.pop_back();
    auto kids = below.find(at);
    if (kids == below.end()) continue;
    // Already-found ids are not walked again, so a loop in the parent links ends.
    for (const std::string& child : kids->second) {
      if (found.insert(child).second) stack.push_back(child);
    }
  }
  return found;
}

Result<std::vector<ScheduleLegs>> schedules_naming(db::LedgerDb& db, std::string_view id) {
  return db.query_all("SELECT id, legs FROM schedules WHERE instr(legs, ?1) > 0", read_schedule_legs, id);
}

Result<std::int64_t> reference_count(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(std::vector<ScheduleLegs> bills, schedules_naming(db, id));
  ASSIGN_OR_RETURN(std::int64_t downloads,
                   db.query_one("SELECT COUNT(*) FROM pending_txns WHERE category_id = ?1", db::read_int0, id));
  ASSIGN_OR_RETURN(std::int64_t loans,
                   db.query_one("SELECT COUNT(*) FROM loans WHERE interest_category_id = ?1", db::read_int0, id));
  return static_cast<std::int64_t>(bills.size()) + downloads + loans;
}

// ---------------------------------------------------------------- rename and move

Result<void> rename(db::LedgerDb& db, std::string_view id, std::string_view new_name) {
  ASSIGN_OR_RETURN(LedgerAccount row, load_category(db, id));
  const std::string name(ledger::trim_text(new_name));
  if (name.empty()) return CoreError::invalid("a category needs a name");
  if (name.find(':') != std::string::npos) {
    return CoreError::invalid("a name cannot hold ':' (it separates a category from its subcategory)");
  }
  ASSIGN_OR_RETURN(bool taken, sibling_name_taken(db, row.parent_id, name, id));
  if (taken) return name_taken(name);
  return ledger::rename_account(db, id, name);
}

Result<void> move_category(db::LedgerDb& db, std::string_view id, const std::optional<std::string>& parent_id) {
  ASSIGN_OR_RETURN(LedgerAccount row, load_category(db, id));
  if (parent_id) {
    ASSIGN_OR_RETURN(LedgerAccount parent, load_category(db, *parent_id));
    if (*parent_id == id) return CoreError::invalid("a category cannot go under itself or its own subcategory");
    ASSIGN_OR_RETURN(auto below, descendants(db, id));
    if (below.count(*parent_id)) {
      return CoreError::invalid("a category cannot go under itself or its own subcategory");
    }
    if (parent.kind != row.kind) {
      const std::string word(kind_word(row.kind));
      return CoreError::invalid("an " + word + " category goes under an " + word + " category");
    }
  }
  ASSIGN_OR_RETURN(bool taken, sibling_name_taken(db, parent_id, row.name, id));
  if (taken) return name_taken(row.name);
  TRY(db.execute("UPDATE accounts SET parent_id = ?2, modified_at = ?3 WHERE id = ?1", id, parent_id,
                 ledger::now_stamp()));
  return Ok();
}

// ---------------------------------------------------------------- merge

Result<std::pair<LedgerAccount, LedgerAccount>> check_merge(db::LedgerDb& db, std::string_view source,
                                                             std::string_view target) {
  ASSIGN_OR_RETURN(LedgerAccount from, load_category(db, source));
  ASSIGN_OR_RETURN(LedgerAccount into, load_category(db, target));
  if (source == target) return CoreError::invalid("pick a different category to merge into");
  ASSIGN_OR_RETURN(auto below, descendants(db, source));
  if (below.count(std::string(target))) {
    return CoreError::invalid(into.name + " is inside " + from.name + "; merge into a category outside it");
  }
  if (from.kind != into.kind) return CoreError::invalid("income and expense categories cannot be merged");
  if (from.currency != into.currency) return CoreError::invalid("the categories are in different currencies");
  return std::make_pair(std::move(from), std::move(into));
}

Result<CategoryMergePreview> merge_preview(db::LedgerDb& db, std::string_view source, std::string_view target) {
  TRY(check_merge(db, source, target));
  ASSIGN_OR_RETURN(auto below, descendants(db, source));
  CategoryMergePreview preview;
  preview.children = static_cast<std::int64_t>(below.size());

  std::vector<std::string> ids(below.begin(), below.end());
  ids.emplace_back(source);
  const std::string id_list = json_id_list(ids);
  ASSIGN_OR_RETURN(std::vector<UseFigures> rows,
                   db.query_all(use_figures_sql("WHERE p.account_id IN (SELECT value FROM json_each(?1))"),
                                read_use_figures, id_list));
  for (const UseFigures& f : rows) {
    preview.postings += f.postings;
    preview.transactions += f.transactions;
    preview.reconciled += f.reconciled;
  }

  ASSIGN_OR_RETURN(std::vector<std::string> legs_texts, all_legs_texts(db));
  for (const std::string& id : ids) preview.references += bills_naming(legs_texts, id);
  ASSIGN_OR_RETURN(std::int64_t downloads,
                   db.query_one("SELECT COUNT(*) FROM pending_txns WHERE category_id IN "
                                "(SELECT value FROM json_each(?1))",
                                db::read_int0, id_list));
  ASSIGN_OR_RETURN(std::int64_t loans,
                   db.query_one("SELECT COUNT(*) FROM loans WHERE interest_category_id IN "
                                "(SELECT value FROM json_each(?1))",
                                db::read_int0, id_list));
  preview.references += downloads + loans;
  return preview;
}

Result<void> merge_tree(db::LedgerDb& db, std::string_view source, std::string_view target) {
  ASSIGN_OR_RETURN(auto pair, check_merge(db, source, target));
  const LedgerAccount& from = pair.first;

  // Subcategories first: each joins a same-named one below the target, or moves there whole.
  ASSIGN_OR_RETURN(std::vector<IdName> kids,
                   db.query_all("SELECT id, name FROM accounts WHERE parent_id = ?1", read_id_name, source));
  for (const IdName& kid : kids) {
    ASSIGN_OR_RETURN(std::optional<std::string> same,
                     db.query_opt("SELECT id FROM accounts WHERE parent_id = ?1 AND name = ?2 COLLATE NOCASE",
                                  db::read_text0, target, kid.name));
    if (same) {
      TRY(merge_tree(db, kid.id, *same));
    } else {
      TRY(db.execute("UPDATE accounts SET parent_id = ?2, modified_at = ?3 WHERE id = ?1", kid.id, target,
                     ledger::now_stamp()));
    }
  }

  TRY(db.execute("UPDATE postings SET account_id = ?2 WHERE account_id = ?1", source, target));
  TRY(ledger::check_balances_in_range(db, {std::string(target)}));
  TRY(db.execute("UPDATE payees SET default_account_id = ?2 WHERE default_account_id = ?1", source, target));
  TRY(db.execute("UPDATE pending_txns SET category_id = ?2 WHERE category_id = ?1", source, target));
  TRY(db.execute("UPDATE loans SET interest_category_id = ?2 WHERE interest_category_id = ?1", source, target));

  ASSIGN_OR_RETURN(std::vector<ScheduleLegs> bills, schedules_naming(db, source));
  for (const ScheduleLegs& bill : bills) {
    ASSIGN_OR_RETURN(std::string legs, rewrite_legs(bill.legs, source, target));
    TRY(db.execute("UPDATE schedules SET legs = ?2, modified_at = ?3 WHERE id = ?1", bill.id, legs,
                   ledger::now_stamp()));
  }

  // Saved reports write a category as its identifier in double quotes.
  const std::string quoted_source = "\"" + std::string(source) + "\"";
  const std::string quoted_target = "\"" + std::string(target) + "\"";
  TRY(db.execute("UPDATE reports SET definition = replace(definition, ?1, ?2), modified_at = ?3 "
                 "WHERE instr(definition, ?4) > 0",
                 quoted_source, quoted_target, ledger::now_stamp(), source));

  // An alias the target already has under the same name stays the target's; the source's copy goes.
  TRY(db.execute("UPDATE OR IGNORE account_aliases SET account_id = ?2 WHERE account_id = ?1", source, target));
  TRY(db.execute("DELETE FROM account_aliases WHERE account_id = ?1", source));
  TRY(db.execute("DELETE FROM accounts WHERE id = ?1", source));
  return ledger::set_account_alias(db, target, from.name);
}

Result<CategoryMergePreview> merge(db::LedgerDb& db, std::string_view source, std::string_view target) {
  ASSIGN_OR_RETURN(CategoryMergePreview preview, merge_preview(db, source, target));
  TRY(db::with_savepoint(db, "cat_merge", [&] { return merge_tree(db, source, target); }));
  return preview;
}

// ---------------------------------------------------------------- delete

Result<void> delete_category(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(LedgerAccount row, load_category(db, id));
  ASSIGN_OR_RETURN(std::int64_t postings, count_postings(db, id));
  if (postings > 0) {
    return CoreError::invalid(row.name + " is used by " + std::to_string(postings) +
                              " entries; merge it into another category instead");
  }
  ASSIGN_OR_RETURN(std::int64_t children, count_children(db, id));
  if (children > 0) return CoreError::invalid(row.name + " has subcategories; move or merge them first");
  ASSIGN_OR_RETURN(std::int64_t references, reference_count(db, id));
  if (references > 0) {
    return CoreError::invalid(row.name + " is named by a scheduled bill, a waiting download or a loan");
  }
  return db::with_savepoint(db, "cat_delete", [&] { return remove_rows(db, id); });
}

Result<void> remove_rows(db::LedgerDb& db, std::string_view id) {
  TRY(db.execute("UPDATE payees SET default_account_id = NULL WHERE default_account_id = ?1", id));
  TRY(db.execute("DELETE FROM account_aliases WHERE account_id = ?1", id));
  TRY(db.execute("DELETE FROM accounts WHERE id = ?1", id));
  return Ok();
}

// ---------------------------------------------------------------- the starter set

const std::vector<StarterCategory>& starter_list() {
  static const std::vector<StarterCategory> list = {
      {"Salary", AccountKind::Income},
      {"Bonus", AccountKind::Income},
      {"Interest Income", AccountKind::Income},
      {"Dividend Income", AccountKind::Income},
      {"Gifts Received", AccountKind::Income},
      {"Refunds", AccountKind::Income},
      {"Other Income", AccountKind::Income},
      {"Auto", AccountKind::Expense},
      {"Auto:Fuel", AccountKind::Expense},
      {"Auto:Insurance", AccountKind::Expense},
      {"Auto:Service", AccountKind::Expense},
      {"Auto:Registration", AccountKind::Expense},
      {"Bank Charges", AccountKind::Expense},
      {"Charity", AccountKind::Expense},
      {"Childcare", AccountKind::Expense},
      {"Clothing", AccountKind::Expense},
      {"Dining", AccountKind::Expense},
      {"Education", AccountKind::Expense},
      {"Entertainment", AccountKind::Expense},
      {"Gifts", AccountKind::Expense},
      {"Groceries", AccountKind::Expense},
      {"Health", AccountKind::Expense},
      {"Health:Doctor", AccountKind::Expense},
      {"Health:Dentist", AccountKind::Expense},
      {"Health:Pharmacy", AccountKind::Expense},
      {"Health:Insurance", AccountKind::Expense},
      {"Home", AccountKind::Expense},
      {"Home:Rent", AccountKind::Expense},
      {"Home:Insurance", AccountKind::Expense},
      {"Home:Repairs", AccountKind::Expense},
      {"Home:Furnishings", AccountKind::Expense},
      {"Household", AccountKind::Expense},
      {"Insurance", AccountKind::Expense},
      {"Pets", AccountKind::Expense},
      {"Personal Care", AccountKind::Expense},
      {"Phone", AccountKind::Expense},
      {"Subscriptions", AccountKind::Expense},
      {"Taxes", AccountKind::Expense},
      {"Taxes:Federal", AccountKind::Expense},
      {"Taxes:State", AccountKind::Expense},
      {"Taxes:Property", AccountKind::Expense},
      {"Travel", AccountKind::Expense},
      {"Utilities", AccountKind::Expense},
      {"Utilities:Electric", AccountKind::Expense},
      {"Utilities:Gas", AccountKind::Expense},
      {"Utilities:Water", AccountKind::Expense},
      {"Utilities:Internet", AccountKind::Expense},
      {"Miscellaneous", AccountKind::Expense},
  };
  return list;
}

Result<std::int64_t> seed_starter_categories(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(bool present, starter_categories_present(db));
  if (present) return std::int64_t{0};
  ASSIGN_OR_RETURN(bool has_categories,
                   db.query_one("SELECT COUNT(*) > 0 FROM accounts WHERE kind IN ('income', 'expense')",
                                [](const db::Statement& row) { return row.flag(0); }));
  if (has_categories) return std::int64_t{0};
  return db::with_savepoint(db, "cat_seed", [&]() -> Result<std::int64_t> {
    std::string record;
    for (const StarterCategory& starter : starter_list()) {
      ASSIGN_OR_RETURN(std::string id, ledger::ensure_category_path(db, starter.path, starter.kind));
      if (!record.empty()) record += ',';
      record += id;
    }
    TRY(db::meta_set(db, kStarterKey, record));
    return static_cast<std::int64_t>(starter_list().size());
  });
}

Result<bool> starter_categories_present(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto value, db::meta_get(db, kStarterKey));
  return value.has_value();
}

Result<StarterRemoval> remove_starter_categories(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto value, db::meta_get(db, kStarterKey));
  if (!value) return StarterRemoval{};
  const std::vector<std::string> ids = split_ids(*value);
  return db::with_savepoint(db, "cat_unseed", [&]() -> Result<StarterRemoval> {
    StarterRemoval done;
    // Last to first: subcategories come after their parents in the list, so a parent whose
    // subcategories all go is free when its turn comes.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      ASSIGN_OR_RETURN(bool exists, db.query_one("SELECT COUNT(*) > 0 FROM accounts WHERE id = ?1",
                                                 [](const db::Statement& row) { return row.flag(0); }, *it));
      if (!exists) continue;
      ASSIGN_OR_RETURN(std::int64_t postings, count_postings(db, *it));
      ASSIGN_OR_RETURN(std::int64_t children, count_children(db, *it));
      if (postings > 0 || children > 0) {
        ++done.kept;
        continue;
      }
      ASSIGN_OR_RETURN(std::int64_t references, reference_count(db, *it));
      if (references > 0) {
        ++done.kept;
        continue;
      }
      TRY(delete_category(db, *it));
      ++done.removed;
    }
    TRY(db::meta_delete(db, kStarterKey));
    return done;
  });
}

Result<std::uint64_t> drop_starter_after_import(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto value, db::meta_get(db, kStarterKey));
  if (!value) return std::uint64_t{0};
  const std::vector<std::string> list = split_ids(*value);
  const std::unordered_set<std::string> starters(list.begin(), list.end());
  ASSIGN_OR_RETURN(std::vector<std::string> categories,
                   db.query_all("SELECT id FROM accounts WHERE kind IN ('income', 'expense')", db::read_text0));
  const bool own_category = std::any_of(categories.begin(), categories.end(),
                                        [&](const std::string& id) { return !starters.count(id); });
  if (!own_category) return std::uint64_t{0};
  ASSIGN_OR_RETURN(StarterRemoval done, remove_starter_categories(db));
  return done.removed;
}

// ---------------------------------------------------------------- investment expense categories

namespace {

// Where each kind of investment cost is booked. The older paths are those of ledgers kept since
// before "Investment Expenses" existed (the misspelt "witheld" is what those ledgers hold).
struct InvestPaths {
  std::string_view current;  // made when needed
  std::string_view older;    // preferred when the ledger has it
};

InvestPaths invest_paths(InvestCategory kind) {
  switch (kind) {
    case InvestCategory::Commissions:
      return {"Investment Expenses:Commissions", "Investment Income:Commissions"};
    case InvestCategory::Fees: return {"Investment Expenses:Fees", "Investment Income:Fees"};
    case InvestCategory::MarginInterest:
      return {"Investment Expenses:Margin Interest", "Investment Income:Margin Interest"};
    case InvestCategory::TaxWithheld: return {"Taxes:Tax Withheld", "Investment Income:Tax witheld"};
    case InvestCategory::Expenses: return {"Investment Expenses", "Investment Income"};
  }
  return {"Investment Expenses", "Investment Income"};  // unreachable: every kind returns above
}

Result<std::optional<std::string>> find_path(db::LedgerDb& db, std::string_view path) {
  ASSIGN_OR_RETURN(auto found, ledger::find_category_by_path(db, path));
  if (!found) return std::optional<std::string>();
  return std::optional<std::string>(std::move(found->id));
}

}  // namespace

Result<std::optional<std::string>> find_legacy_invest_category(db::LedgerDb& db, InvestCategory kind) {
  if (kind == InvestCategory::Expenses) {
    // "Investment Income" alone is an ordinary income category; only next to the older
    // commissions category is it the older home of investment expenses.
    ASSIGN_OR_RETURN(auto commissions, find_path(db, invest_paths(InvestCategory::Commissions).older));
    if (!commissions) return std::optional<std::string>();
  }
  return find_path(db, invest_paths(kind).older);
}

Result<std::string> ensure_invest_category(db::LedgerDb& db, InvestCategory kind) {
  ASSIGN_OR_RETURN(auto older, find_legacy_invest_category(db, kind));
  if (older) return std::move(*older);
  return ledger::ensure_category_path(db, invest_paths(kind).current, AccountKind::Expense);
}

Result<std::string> ensure_commissions_category(db::LedgerDb& db) {
  return ensure_invest_category(db, InvestCategory::Commissions);
}

Result<std::optional<std::string>> find_invest_category(db::LedgerDb& db, InvestCategory kind) {
  ASSIGN_OR_RETURN(auto older, find_legacy_invest_category(db, kind));
  if (older) return older;
  return find_path(db, invest_paths(kind).current);
}

}  // namespace tessary::category_tree
