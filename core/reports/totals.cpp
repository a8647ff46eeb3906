// Category, monthly and payee totals and the category tree (reports/totals.h).
#include "core/reports/totals.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include "core/base/ordering.h"
#include "core/reports/rows.h"

namespace tessary::reports {

using ledger::AccountKind;

namespace {

std::string head_key(std::string_view segment, AccountKind kind) {
  return ordering::lowercase_key(segment) + "|" + std::string(ledger::account_kind_name(kind));
}

// A head of the tree while it is built.
struct Head {
  CategoryTreeRow row;
  std::vector<CategoryTreeRow> subs;
  std::int64_t own_amount = 0;
};

std::optional<double> share_of(std::int64_t part, std::int64_t whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

// "YYYY-MM" as (year, month); none when it does not read as a signed year, "-", an unsigned month.
std::optional<std::pair<long long, unsigned>> read_month(std::string_view text) {
  const std::size_t dash = text.find('-', text.empty() || text.front() != '-' ? 0 : 1);
  if (dash == std::string_view::npos) return std::nullopt;
  long long year = 0;
  unsigned month = 0;
  const char* y_end = text.data() + dash;
  auto y = std::from_chars(text.data(), y_end, year);
  if (y.ec != std::errc() || y.ptr != y_end) return std::nullopt;
  const char* m_end = text.data() + text.size();
  auto m = std::from_chars(y_end + 1, m_end, month);
  if (m.ec != std::errc() || m.ptr != m_end) return std::nullopt;
  return std::make_pair(year, month);
}

std::string month_text(long long year, unsigned month) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u", year, month);
  return buf;
}

std::string month_of(const Date& d) {
  return month_text(static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
}

}  // namespace

Result<std::vector<CategoryTotal>> category_totals(db::LedgerDb& db, const ReportFilter& filter) {
  ASSIGN_OR_RETURN(FilterSql sql, filter_sql(db, filter, TailJoins::PostingOnly));
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT c.id, c.name, c.parent_id, c.kind, SUM(COALESCE(po.home_amount, po.amount)), "
                             "COUNT(*)\n         " +
                             sql.tail + " GROUP BY c.id"));
  bind_values(st, sql.binds);
  PathCache paths(db);
  std::vector<std::pair<std::string, CategoryTotal>> keyed;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    CategoryTotal total;
    ASSIGN_OR_RETURN(total.id, st.text(0));
    ASSIGN_OR_RETURN(total.name, st.text(1));
    ASSIGN_OR_RETURN(total.parent_id, st.opt_text(2));
    ASSIGN_OR_RETURN(std::string kind, st.text(3));
    ASSIGN_OR_RETURN(total.amount, st.integer(4));
    ASSIGN_OR_RETURN(total.count, st.integer(5));
    ASSIGN_OR_RETURN(total.path, paths.path(total.id));
    total.kind = ledger::parse_account_kind(kind).value_or(AccountKind::Expense);
    std::string key = ordering::lowercase_key(total.path);
    keyed.emplace_back(std::move(key), std::move(total));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CategoryTotal> out;
  out.reserve(keyed.size());
  for (auto& [key, total] : keyed) out.push_back(std::move(total));
  return out;
}

Result<std::vector<CategoryTreeRow>> category_tree(db::LedgerDb& db, const std::vector<CategoryTotal>& totals) {
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  std::unordered_map<std::string, std::string> top_ids;
  for (const ledger::LedgerAccount& a : accounts) {
    if (ledger::is_category(a.kind) && !a.parent_id) top_ids.emplace(head_key(a.name, a.kind), a.id);
  }

  std::unordered_map<std::string, Head> heads;
  std::vector<std::string> order;
  for (const CategoryTotal& total : totals) {
    const std::size_t colon = total.path.find(':');
    const std::string segment = total.path.substr(0, colon);
    const std::string key = head_key(segment, total.kind);
    std::string head_id;
    if (auto top = top_ids.find(key); top != top_ids.end()) {
      head_id = top->second;
    } else {
      head_id = total.parent_id ? key : total.id;
    }
    auto [at, created] = heads.try_emplace(key);
    Head& head = at->second;
    if (created) {
      order.push_back(key);
      auto same = std::find_if(totals.begin(), totals.end(), [&](const CategoryTotal& t) { return t.id == head_id; });
      if (same != totals.end()) {
        head.row.node = *same;
      } else {
        head.row.node = CategoryTotal{head_id, segment, segment, std::nullopt, total.kind, 0, 0};
      }
      head.row.id = head_id;
      head.row.name = segment;
      head.row.kind = total.kind;
    }
    head.row.total += total.amount;
    head.row.count += total.count;
    if (total.id == head_id) {
      head.row.node = total;
      head.own_amount = total.amount;
      continue;
    }
    CategoryTreeRow sub;
    sub.id = total.id;
    sub.parent = head_id;
    sub.name = colon == std::string::npos ? total.path : total.path.substr(colon + 1);
    sub.kind = total.kind;
    sub.node = total;
    sub.total = total.amount;
    sub.count = total.count;
    head.subs.push_back(std::move(sub));
  }

  std::vector<CategoryTreeRow> out;
  for (const std::string& key : order) {
    auto found = heads.find(key);
    if (found == heads.end()) return CoreError::invalid("each key has its root");
    Head head = std::move(found->second);
    heads.erase(found);
    const std::int64_t whole = head.row.total;
    head.row.hasChildren = !head.subs.empty();
    out.push_back(head.row);
    for (CategoryTreeRow& sub : head.subs) {
      sub.share = share_of(sub.total, whole);
      out.push_back(std::move(sub));
    }
    if (!head.subs.empty() && head.own_amount != 0) {
      CategoryTreeRow self;
      self.id = head.row.id + ":self";
      self.parent = head.row.id;
      self.name = head.row.name + " (itself)";
      self.kind = head.row.kind;
      self.node = head.row.node;
      self.total = head.own_amount;
      self.count = head.row.node.count;
      self.share = share_of(head.own_amount, whole);
      out.push_back(std::move(self));
    }
  }
  return out;
}

Result<std::vector<MonthTotal>> monthly_totals(db::LedgerDb& db, const ReportFilter& filter) {
  ASSIGN_OR_RETURN(FilterSql sql, filter_sql(db, filter, TailJoins::PostingOnly));
  ASSIGN_OR_RETURN(
      db::Statement st,
      db.cached("SELECT substr(po.date, 1, 7),\n"
                "                SUM(CASE WHEN c.kind = 'income' THEN -COALESCE(po.home_amount, po.amount) ELSE 0 END),\n"
                "                SUM(CASE WHEN c.kind = 'expense' THEN COALESCE(po.home_amount, po.amount) ELSE 0 END)\n"
                "         " +
                sql.tail + " GROUP BY substr(po.date, 1, 7) ORDER BY 1"));
  bind_values(st, sql.binds);
  std::map<std::string, MonthTotal> rows;
  std::string first_row, last_row;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    MonthTotal m;
    ASSIGN_OR_RETURN(m.month, st.text(0));
    ASSIGN_OR_RETURN(m.income, st.integer(1));
    ASSIGN_OR_RETURN(m.expense, st.integer(2));
    if (rows.empty()) first_row = m.month;
    last_row = m.month;
    rows.emplace(m.month, m);
  }
  std::vector<MonthTotal> out;
  if (rows.empty()) return out;
  const std::string first_text = filter.from ? month_of(*filter.from) : first_row;
  const std::string last_text = filter.to ? month_of(*filter.to) : last_row;
  const auto first = read_month(first_text).value_or(std::make_pair(2000LL, 1u));
  const auto last = read_month(last_text).value_or(first);
  long long year = first.first;
  unsigned month = first.second;
  // A month number outside 1..12 read from a damaged date still steps forward and ends.
  while (year < last.first || (year == last.first && month <= last.second)) {
    const std::string key = month_text(year, month);
    auto found = rows.find(key);
    out.push_back(found != rows.end() ? found->second : MonthTotal{key, 0, 0});
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return out;
}

Result<std::vector<PayeeTotal>> payee_totals(db::LedgerDb& db, const ReportFilter& filter, std::int64_t limit) {
  ASSIGN_OR_RETURN(FilterSql sql, filter_sql(db, filter));
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT COALESCE(py.name, ''), SUM(COALESCE(po.home_amount, po.amount)), COUNT(*)\n"
                             "         " +
                             sql.tail + " GROUP BY COALESCE(py.name, '') ORDER BY 2 DESC LIMIT ?"));
  const int next = bind_values(st, sql.binds);
  st.bind(next, limit);
  std::vector<PayeeTotal> out;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    PayeeTotal p;
    ASSIGN_OR_RETURN(p.payee, st.text(0));
    ASSIGN_OR_RETURN(p.amount, st.integer(1));
    ASSIGN_OR_RETURN(p.count, st.integer(2));
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace tessary::reports
