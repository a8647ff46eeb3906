// The report filter and its SQL tail (reports/filter.h).
//
// The tail is built from fixed clauses and "?" marks only; every value the user chose goes into
// the bind list in the order of the marks. The accounts are listed once per call and the category
// expansions walk that one listing.
#include "core/reports/filter.h"

#include <unordered_set>

#include "core/reports/common.h"

namespace tessary::reports {

using ledger::AccountKind;
using ledger::LedgerAccount;

namespace {

// The list of `n` marks, or the empty-text literal that matches no id ("IN ()" is no SQL).
std::string id_marks(std::size_t n) { return n == 0 ? "''" : placeholders(n); }

void append_texts(std::vector<SqlValue>& binds, const std::vector<std::string>& values) {
  for (const std::string& v : values) binds.emplace_back(v);
}

std::vector<LedgerAccount> select_accounts(const std::vector<LedgerAccount>& rows, const ReportFilter& filter) {
  std::unordered_set<std::string_view> wanted(filter.account_ids.begin(), filter.account_ids.end());
  std::vector<LedgerAccount> out;
  for (const LedgerAccount& row : rows) {
    if (!is_balance_sheet(row.kind)) continue;
    if (!filter.account_ids.empty()) {
      if (wanted.count(row.id) == 0) continue;
    } else if (row.separate && !filter.include_separate) {
      continue;
    }
    out.push_back(row);
  }
  return out;
}

// with_subcategories over an account listing already read (the walk of reports/common).
std::vector<std::string> expand(const std::vector<LedgerAccount>& rows, const std::vector<std::string>& ids) {
  std::unordered_map<std::string_view, std::vector<std::string_view>> children;
  for (const LedgerAccount& row : rows) {
    if (row.parent_id) children[*row.parent_id].push_back(row.id);
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::vector<std::string> work(ids.rbegin(), ids.rend());
  while (!work.empty()) {
    std::string id = std::move(work.back());
    work.pop_back();
    if (!seen.insert(id).second) continue;
    if (auto kids = children.find(id); kids != children.end()) {
      for (auto kid = kids->second.rbegin(); kid != kids->second.rend(); ++kid) work.emplace_back(*kid);
    }
    out.push_back(std::move(id));
  }
  return out;
}

Date first_of(std::chrono::year_month ym) { return Date{ym / std::chrono::day{1}}; }
Date last_of(std::chrono::year_month ym) { return Date{ym / std::chrono::last}; }

}  // namespace

bool is_balance_sheet(AccountKind kind) {
  return kind != AccountKind::Income && kind != AccountKind::Expense && kind != AccountKind::Equity;
}

std::pair<std::string, std::string> date_bounds(const std::optional<Date>& from, const std::optional<Date>& to) {
  return {from ? ledger::format_date(*from) : std::string("0000-00-00"),
          to ? ledger::format_date(*to) : std::string("9999-99-99")};
}

Result<std::vector<LedgerAccount>> filter_accounts(db::LedgerDb& db, const ReportFilter& filter) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> rows, ledger::list_accounts(db));
  return select_accounts(rows, filter);
}

Result<FilterSql> filter_sql(db::LedgerDb& db, const ReportFilter& filter, TailJoins joins) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> rows, ledger::list_accounts(db));
  const auto [from_text, to_text] = date_bounds(filter.from, filter.to);
  std::vector<std::string> accounts;
  for (const LedgerAccount& a : select_accounts(rows, filter)) accounts.push_back(a.id);
  const std::vector<std::string> categories =
      filter.exact_categories ? filter.category_ids : expand(rows, filter.category_ids);

  const bool tests_texts = (filter.payee && !ledger::trim_text(*filter.payee).empty()) || !filter.payees.empty() ||
                          (filter.memo && !ledger::trim_text(*filter.memo).empty());
  FilterSql out;
  out.tail =
      "FROM postings po\n"
      "         JOIN accounts c ON c.id = po.account_id AND c.kind IN ('income', 'expense')\n";
  if (joins == TailJoins::Transaction || tests_texts) {
    out.tail +=
        "         JOIN transactions t ON t.id = po.transaction_id\n"
        "         LEFT JOIN payees py ON py.id = t.payee_id\n";
  }
  out.tail += "         WHERE po.date >= ? AND po.date <= ?";
  out.binds.emplace_back(from_text);
  out.binds.emplace_back(to_text);

  // A posting carries its transaction's date, so the transactions that touch a selected account
  // within the period are read once from the accounts' postings by date, and each category
  // posting is tested against that set ("+" keeps the engine from driving the query from it).
  out.tail += " AND +po.transaction_id IN (SELECT r.transaction_id FROM postings r WHERE r.account_id IN (" +
              id_marks(accounts.size()) + ") AND r.date >= ? AND r.date <= ?)";
  append_texts(out.binds, accounts);
  out.binds.emplace_back(from_text);
  out.binds.emplace_back(to_text);

  if (!categories.empty()) {
    out.tail += " AND po.account_id IN (" + placeholders(categories.size()) + ")";
    append_texts(out.binds, categories);
  }

  std::vector<std::string> excluded = expand(rows, filter.exclude_category_ids);
  if (filter.exact_categories && !filter.category_ids.empty()) {
    // A category listed by itself is never left out because its parent is.
    const std::unordered_set<std::string> listed(filter.category_ids.begin(), filter.category_ids.end());
    std::erase_if(excluded, [&](const std::string& id) { return listed.count(id) != 0; });
  }
  if (!excluded.empty()) {
    out.tail += " AND po.account_id NOT IN (" + placeholders(excluded.size()) + ")";
    append_texts(out.binds, excluded);
  }

  if (filter.payee) {
    const std::string_view payee = ledger::trim_text(*filter.payee);
    if (!payee.empty()) {
      out.tail += " AND py.name LIKE ?";
      out.binds.emplace_back("%" + std::string(payee) + "%");
    }
  }
  if (!filter.payees.empty()) {
    out.tail += " AND COALESCE(py.name, '') IN (" + placeholders(filter.payees.size()) + ")";
    append_texts(out.binds, filter.payees);
  }
  if (filter.memo) {
    const std::string_view memo = ledger::trim_text(*filter.memo);
    if (!memo.empty()) {
      out.tail += " AND (COALESCE(po.memo, '') LIKE ? OR COALESCE(t.memo, '') LIKE ?)";
      const std::string pattern = "%" + std::string(memo) + "%";
      out.binds.emplace_back(pattern);
      out.binds.emplace_back(pattern);
    }
  }
  if (filter.amount_min) {
    out.tail += " AND ABS(COALESCE(po.home_amount, po.amount)) >= ?";
    out.binds.emplace_back(*filter.amount_min);
  }
  if (filter.amount_max) {
    out.tail += " AND ABS(COALESCE(po.home_amount, po.amount)) <= ?";
    out.binds.emplace_back(*filter.amount_max);
  }
  if (!filter.security_ids.empty()) {
    out.tail += " AND EXISTS (SELECT 1 FROM postings q WHERE q.transaction_id = po.transaction_id AND q.security_id IN (" +
                placeholders(filter.security_ids.size()) + "))";
    append_texts(out.binds, filter.security_ids);
  }
  if (!filter.statuses.empty()) {
    out.tail += " AND EXISTS (SELECT 1 FROM postings s WHERE s.transaction_id = po.transaction_id AND s.account_id IN (" +
                id_marks(accounts.size()) + ") AND s.status IN (" + placeholders(filter.statuses.size()) + "))";
    append_texts(out.binds, accounts);
    append_texts(out.binds, filter.statuses);
  }
  return out;
}

std::optional<std::pair<Date, Date>> period_range(std::string_view name, Date day) {
  using namespace std::chrono;
  if (!day.ok()) return std::nullopt;
  const year y = day.year();
  const year_month ym = y / day.month();
  std::optional<std::pair<Date, Date>> out;
  if (name == "ytd") {
    out.emplace(Date{y / January / 1}, day);
  } else if (name == "year") {
    out.emplace(Date{y / January / 1}, Date{y / December / 31});
  } else if (name == "month") {
    out.emplace(first_of(ym), last_of(ym));
  } else if (name == "lastyear") {
    const year before = y - years{1};
    out.emplace(Date{before / January / 1}, Date{before / December / 31});
  } else if (name == "lastmonth") {
    const year_month before = ym - months{1};
    out.emplace(first_of(before), last_of(before));
  }
  if (out && (!out->first.ok() || !out->second.ok())) return std::nullopt;
  return out;
}

int bind_values(db::Statement& st, const std::vector<SqlValue>& values, int first) {
  int at = first;
  for (const SqlValue& v : values) {
    if (const std::string* text = std::get_if<std::string>(&v)) {
      st.bind(at++, *text);
    } else {
      st.bind(at++, std::get<std::int64_t>(v));
    }
  }
  return at;
}

}  // namespace tessary::reports
