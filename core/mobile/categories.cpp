// Category paths for the phone; see mobile/categories.h.
#include "core/mobile/categories.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/base/ordering.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::mobile {
namespace {

// The path of `account` walking up through `by_id`. The walk stops at a parent without a row and
// at a parent met before: the stored tree is not trusted to be free of loops.
std::string path_of(const ledger::LedgerAccount& account,
                    const std::unordered_map<std::string, const ledger::LedgerAccount*>& by_id) {
  std::vector<const std::string*> names{&account.name};
  std::unordered_set<std::string> seen{account.id};
  const ledger::LedgerAccount* current = &account;
  while (current->parent_id) {
    auto parent = by_id.find(*current->parent_id);
    if (parent == by_id.end() || !seen.insert(parent->first).second) break;
    current = parent->second;
    names.push_back(&current->name);
  }
  std::string path;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!path.empty()) path += ':';
    path += **name;
  }
  return path;
}

}  // namespace

Result<std::vector<CategoryPath>> category_paths(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  std::unordered_map<std::string, const ledger::LedgerAccount*> by_id;
  by_id.reserve(accounts.size());
  for (const ledger::LedgerAccount& a : accounts) by_id.emplace(a.id, &a);

  struct Keyed {
    std::string key;  // the lower-cased path, computed once per category
    CategoryPath category;
  };
  std::vector<Keyed> keyed;
  for (const ledger::LedgerAccount& a : accounts) {
    if (a.kind != ledger::AccountKind::Income && a.kind != ledger::AccountKind::Expense) continue;
    CategoryPath c{a.id, path_of(a, by_id), a.kind == ledger::AccountKind::Income ? "income" : "expense"};
    std::string key = ordering::lowercase_key(c.path);
    keyed.push_back({std::move(key), std::move(c)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

  std::vector<CategoryPath> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.category));
  return out;
}

Result<std::optional<std::string>> category_id_for_path(db::LedgerDb& db, std::string_view path) {
  const std::string wanted = ordering::lowercase_key(ledger::trim_text(path));
  if (wanted.empty()) return std::optional<std::string>();
  ASSIGN_OR_RETURN(std::vector<CategoryPath> categories, category_paths(db));
  for (const CategoryPath& c : categories) {
    if (ordering::lowercase_key(c.path) == wanted) return std::optional<std::string>(c.id);
  }
  return std::optional<std::string>();
}

}  // namespace tessary::mobile
