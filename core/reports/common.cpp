// The reports module's shared pieces and the landing transaction (reports/common.h).
//
// Category sets are built from one account listing: a map from parent to children for the
// subtree walk and a map from id to row for the path walk. Both walks remember what they have
// visited, because parent links are plain columns and a damaged ledger may hold a loop.
#include "core/reports/common.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/base/ordering.h"

namespace tessary::reports {

using ledger::AccountKind;
using ledger::LedgerAccount;

namespace {

// Path words that mark a category as investment income or cost, matched in the lower-cased path.
constexpr std::array<std::string_view, 12> kInvestmentWords = {
    "interest",    "dividend",      "investment income", "investment inc", "capital gain",       "cap gain",
    "capgn",       "rlzdgain",      "realized gain",     "commission",     "investment expense", "margin interest"};

// The account's path, each name lower-cased, root first, joined with ":".
std::string lowercase_path(const LedgerAccount& account, const AccountsById& by_id) {
  std::vector<const LedgerAccount*> chain;
  std::unordered_set<const LedgerAccount*> seen;
  for (const LedgerAccount* at = &account; at != nullptr && seen.insert(at).second;) {
    chain.push_back(at);
    if (!at->parent_id) break;
    auto parent = by_id.find(*at->parent_id);
    at = parent == by_id.end() ? nullptr : parent->second;
  }
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) path += ':';
    path += ordering::lowercase_key((*it)->name);
  }
  return path;
}

// The SQL list for `count` bound ids, or the empty text literal when there are none: "IN ()" is
// not valid SQL, and "NOT IN ('')" excludes nothing, as no id is empty.
std::string id_list(std::size_t count) { return count == 0 ? "''" : placeholders(count); }

Result<std::optional<std::string>> read_optional_id(db::Statement& st) {
  ASSIGN_OR_RETURN(bool has_row, st.step());
  if (!has_row) return std::optional<std::string>();
  ASSIGN_OR_RETURN(std::string id, st.text(0));
  return std::optional<std::string>(std::move(id));
}

}  // namespace

bool is_investment_category(const LedgerAccount& account, const AccountsById& by_id) {
  if (account.kind != AccountKind::Income && account.kind != AccountKind::Expense) return false;
  // A leading "_" is how imported ledgers mark their built-in investment categories.
  if (!account.name.empty() && account.name.front() == '_') return true;
  const std::string path = lowercase_path(account, by_id);
  return std::any_of(kInvestmentWords.begin(), kInvestmentWords.end(),
                     [&](std::string_view word) { return path.find(word) != std::string::npos; });
}

Result<std::vector<std::string>> investment_category_ids(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> rows, ledger::list_accounts(db));
  AccountsById by_id;
  by_id.reserve(rows.size());
  for (const LedgerAccount& row : rows) by_id.emplace(row.id, &row);
  std::vector<std::string> roots;
  for (const LedgerAccount& row : rows) {
    if (is_investment_category(row, by_id)) roots.push_back(row.id);
  }
  return with_subcategories_of(rows, roots);
}

Result<std::vector<std::string>> with_subcategories(db::LedgerDb& db, const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<std::string>();
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> rows, ledger::list_accounts(db));
  return with_subcategories_of(rows, ids);
}

std::vector<std::string> with_subcategories_of(const std::vector<LedgerAccount>& rows,
                                               const std::vector<std::string>& ids) {
  std::unordered_map<std::string, std::vector<const std::string*>> children;
  for (const LedgerAccount& row : rows) {
    if (row.parent_id) children[*row.parent_id].push_back(&row.id);
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // A stack popped from the back: pushing in reverse keeps each level in listing order.
  std::vector<std::string> work(ids.rbegin(), ids.rend());
  while (!work.empty()) {
    std::string id = std::move(work.back());
    work.pop_back();
    if (!seen.insert(id).second) continue;
    if (auto kids = children.find(id); kids != children.end()) {
      for (auto kid = kids->second.rbegin(); kid != kids->second.rend(); ++kid) work.push_back(**kid);
    }
    out.push_back(std::move(id));
  }
  return out;
}

std::string placeholders(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += '?';
  }
  return out;
}

Result<std::optional<std::string>> landing_transaction(db::LedgerDb& db, std::string_view account_id, Date from,
                                                       Date to) {
  ASSIGN_OR_RETURN(std::vector<std::string> investment, investment_category_ids(db));
  const std::string first_day = ledger::format_date(from);
  const std::string last_day = ledger::format_date(to);

  // Each bare "?" of the list takes the number after the largest so far, so the ids bind as ?4...
  const std::string largest_sql =
      "SELECT p.transaction_id FROM postings p "
      "WHERE p.account_id = ?1 AND p.date >= ?2 AND p.date <= ?3 "
      "AND EXISTS (SELECT 1 FROM postings o WHERE o.transaction_id = p.transaction_id "
      "AND o.account_id <> ?1 AND o.account_id NOT IN (" +
      id_list(investment.size()) +
      ")) "
      "ORDER BY abs(p.amount) DESC, p.date LIMIT 1";
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(largest_sql));
    st.bind_all(account_id, first_day, last_day);
    int next = 4;
    for (const std::string& id : investment) st.bind(next++, id);
    ASSIGN_OR_RETURN(std::optional<std::string> largest, read_optional_id(st));
    if (largest) return largest;
  }

  // Only postings whose other side is investment income or cost (or none at all): the first one.
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT transaction_id FROM postings "
                                               "WHERE account_id = ?1 AND date >= ?2 AND date <= ?3 "
                                               "ORDER BY date, rowid LIMIT 1"));
  st.bind_all(account_id, first_day, last_day);
  return read_optional_id(st);
}

}  // namespace tessary::reports
