// Category, monthly and payee totals and the category tree (reports/totals.h).
#include "core/reports/totals.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/base/ordering.h"
#include "core/invest/wide.h"
#include "core/reports/common.h"
#include "core/reports/rows.h"
#include "core/reports/side_reads.h"
#include "core/reports/valuation_memo.h"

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

// Whether the filter narrows the rows by nothing but its period and its accounts.
bool period_and_accounts_only(const ReportFilter& f) {
  return f.category_ids.empty() && f.exclude_category_ids.empty() && !f.payee && f.payees.empty() && !f.memo &&
         !f.amount_min && !f.amount_max && f.statuses.empty() && f.security_ids.empty();
}

// The month rows of a filter that narrows by its period and accounts alone, read as two passes
// over the (account, date) index: the selected accounts' postings name the transactions, then
// the category postings of the period are kept when they belong to one of them. Testing each
// category posting against a set the engine builds costs a look-up per posting in a temporary
// tree, many times the two passes. None when a month's sum leaves the 64-bit integers, so that
// the grouped query reports it as it always has.
Result<std::optional<std::map<std::string, MonthTotal>>> scanned_month_rows(db::LedgerDb& db,
                                                                              const ReportFilter& filter) {
  using invest::internal::i128;
  std::map<std::string, MonthTotal> out;
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, filter_accounts(db, filter));
  if (accounts.empty()) return std::optional<std::map<std::string, MonthTotal>>(std::move(out));
  const auto [from_text, to_text] = date_bounds(filter.from, filter.to);
  std::vector<std::string> ids;
  ids.reserve(accounts.size());
  for (const ledger::LedgerAccount& a : accounts) ids.push_back(a.id);
  ASSIGN_OR_RETURN(std::shared_ptr<const TransactionSet> touched, read_transaction_set(db, ids, from_text, to_text));
  if (touched->size() == 0) return std::optional<std::map<std::string, MonthTotal>>(std::move(out));
  std::map<std::string, std::pair<i128, i128>> sums;  // month -> (income, expense)
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT po.transaction_id, substr(po.date, 1, 7), c.kind = 'income', "
                             "COALESCE(po.home_amount, po.amount) FROM accounts c JOIN postings po "
                             "ON po.account_id = c.id WHERE c.kind IN ('income', 'expense') "
                             "AND po.date >= ? AND po.date <= ?"));
  st.bind_all(from_text, to_text);
  std::string month;
  std::pair<i128, i128>* current = nullptr;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    // The id is looked up in place; one that is no text names no transaction of the set.
    const std::optional<std::string_view> txn = db::text_view(st, 0);
    if (!txn || !touched->contains(*txn)) continue;
    if (!current || !internal::same_text(st, 1, month)) {
      ASSIGN_OR_RETURN(month, st.text(1));
      current = &sums[month];
    }
    ASSIGN_OR_RETURN(bool income, st.flag(2));
    ASSIGN_OR_RETURN(std::int64_t amount, st.integer(3));
    if (income) {
      current->first -= amount;
    } else {
      current->second += amount;
    }
  }
  for (const auto& [key, pair] : sums) {
    if (pair.first != invest::internal::saturate(pair.first) || pair.second != invest::internal::saturate(pair.second)) {
      return std::optional<std::map<std::string, MonthTotal>>();
    }
    out.emplace(key, MonthTotal{key, static_cast<std::int64_t>(pair.first), static_cast<std::int64_t>(pair.second)});
  }
  return std::optional<std::map<std::string, MonthTotal>>(std::move(out));
}

// The month rows through the filter's query tail.
Result<std::map<std::string, MonthTotal>> queried_month_rows(db::LedgerDb& db, const ReportFilter& filter) {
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
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    MonthTotal m;
    ASSIGN_OR_RETURN(m.month, st.text(0));
    ASSIGN_OR_RETURN(m.income, st.integer(1));
    ASSIGN_OR_RETURN(m.expense, st.integer(2));
    rows.emplace(m.month, m);
  }
  return rows;
}

}  // namespace

Result<std::vector<CategoryTotal>> category_totals(db::LedgerDb& db, const ReportFilter& filter) {
  ASSIGN_OR_RETURN(FilterSql sql, filter_sql(db, filter, TailJoins::PostingOnly));
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT c.id, c.name, c.parent_id, c.kind, SUM(COALESCE(po.home_amount, po.amount)), "
                             "COUNT(*)\n         " +
                             sql.tail + " GROUP BY c.rowid"));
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
  // Grouped by the integer key, which spares the engine sorting the text ids; categories of one
  // path (an income and an expense of one name) then come in id order.
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return std::tie(a.first, a.second.id) < std::tie(b.first, b.second.id); });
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

namespace {

// The months with postings the filter selects, by "YYYY-MM".
Result<std::map<std::string, MonthTotal>> month_rows(db::LedgerDb& db, const ReportFilter& filter) {
  std::optional<std::map<std::string, MonthTotal>> scanned;
  if (period_and_accounts_only(filter)) {
    ASSIGN_OR_RETURN(scanned, scanned_month_rows(db, filter));
  }
  if (scanned) return std::move(*scanned);
  return queried_month_rows(db, filter);
}

// The same months read in parts side by side: the period cut at month starts into about equal
// runs of months, each part reading its own. A transaction's postings all carry its date, so a
// part's transactions and their category postings fall in the same part, and every month is
// summed whole in one part: the parts' months are the single read's. None when the parts were
// not read in one state of the ledger (side_reads.h).
Result<std::optional<std::map<std::string, MonthTotal>>> month_rows_in_parts(db::LedgerDb& db,
                                                                               const ReportFilter& filter,
                                                                               const SideReaders& side) {
  using None = std::optional<std::map<std::string, MonthTotal>>;
  const std::chrono::year_month first{filter.from->year(), filter.from->month()};
  const std::chrono::year_month last{filter.to->year(), filter.to->month()};
  const std::int64_t months = (last - first).count() + 1;
  const std::size_t parts = static_cast<std::size_t>(std::min<std::int64_t>(months, static_cast<std::int64_t>(side.parts)));
  if (parts < 2) return None();
  std::vector<ReportFilter> filters(parts, filter);
  for (std::size_t i = 1; i < parts; ++i) {
    const std::chrono::year_month start = first + std::chrono::months{static_cast<std::int64_t>(i) * months /
                                                                      static_cast<std::int64_t>(parts)};
    filters[i].from = Date{start / std::chrono::day{1}};
    filters[i - 1].to = Date{(start - std::chrono::months{1}) / std::chrono::last};
  }
  std::vector<std::map<std::string, MonthTotal>> read(parts);
  ASSIGN_OR_RETURN(bool same, read_side_by_side(db, side, parts, [&](db::LedgerDb& on, std::size_t i) -> Result<void> {
                     ASSIGN_OR_RETURN(read[i], month_rows(on, filters[i]));
                     return Ok();
                   }));
  if (!same) return None();
  std::map<std::string, MonthTotal> out;
  for (std::map<std::string, MonthTotal>& part : read) out.merge(part);
  return None(std::move(out));
}

Result<std::vector<MonthTotal>> fill_months(const ReportFilter& filter, const std::map<std::string, MonthTotal>& rows) {
  std::vector<MonthTotal> out;
  if (rows.empty()) return out;
  const std::string first_text = filter.from ? month_of(*filter.from) : rows.begin()->first;
  const std::string last_text = filter.to ? month_of(*filter.to) : rows.rbegin()->first;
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

}  // namespace

Result<std::vector<MonthTotal>> monthly_totals(db::LedgerDb& db, const ReportFilter& filter) {
  ASSIGN_OR_RETURN(auto rows, month_rows(db, filter));
  return fill_months(filter, rows);
}

Result<std::vector<MonthTotal>> monthly_totals(db::LedgerDb& db, const ReportFilter& filter, const SideReaders& side) {
  if (side.open && side.parts > 1 && filter.from && filter.to && *filter.from <= *filter.to) {
    ASSIGN_OR_RETURN(auto parted, month_rows_in_parts(db, filter, side));
    if (parted) return fill_months(filter, *parted);
  }
  return monthly_totals(db, filter);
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
