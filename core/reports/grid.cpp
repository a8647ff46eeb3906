// The report grid (reports/grid.h).
//
// One grouped query gives (row key, column key, sum, count, first date, last date) entries; the
// realized gains add one entry per item; the columns are laid out over the period; then every
// entry is added into its row and column.
#include "core/reports/grid.h"

#include <algorithm>
#include <unordered_map>

#include "core/base/ordering.h"
#include "core/invest/wide.h"
#include "core/reports/rows.h"

namespace tessary::reports {

namespace {

using ledger::AccountKind;
using ledger::LedgerAccount;

// The deepest category chain a roll-up climbs; a longer chain (or a loop) stops there.
constexpr int kMaxRollUp = 51;

struct Entry {
  std::string row;
  std::string column;
  std::int64_t sum = 0;
  std::int64_t count = 0;
  std::string first;  // first posting date, as stored
  std::string last;   // last posting date, as stored
};

std::string_view row_expression(GridRows rows) {
  switch (rows) {
    case GridRows::Category:
      return "c.id";
    case GridRows::Payee:
      return "COALESCE(py.name, '')";
    case GridRows::Account:
      return "COALESCE((SELECT a.id FROM postings r JOIN accounts a ON a.id = r.account_id\n"
             "                        WHERE r.transaction_id = po.transaction_id AND a.kind NOT IN ('income', 'expense', 'equity')\n"
             "                        ORDER BY r.seq LIMIT 1), '')";
    case GridRows::Security:
      return "COALESCE((SELECT r.security_id FROM postings r WHERE r.transaction_id = po.transaction_id AND r.security_id IS NOT NULL\n"
             "                        ORDER BY r.seq LIMIT 1), '')";
  }
  return "''";
}

std::string_view column_expression(GridColumns columns) {
  switch (columns) {
    case GridColumns::Total:
      return "''";
    case GridColumns::Month:
      return "substr(po.date, 1, 7)";
    case GridColumns::Quarter:
      return "substr(po.date, 1, 4) || '-Q' || ((CAST(substr(po.date, 6, 2) AS INTEGER) + 2) / 3)";
    case GridColumns::Year:
      return "substr(po.date, 1, 4)";
  }
  return "''";
}

Result<std::vector<Entry>> read_entries(db::LedgerDb& db, const FilterSql& sql, GridRows rows, GridColumns columns) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT " + std::string(row_expression(rows)) + ", " +
                             std::string(column_expression(columns)) +
                             ", SUM(-COALESCE(po.home_amount, po.amount)), COUNT(*), MIN(po.date), MAX(po.date)\n"
                             "         " +
                             sql.tail + " GROUP BY 1, 2"));
  bind_values(st, sql.binds);
  std::vector<Entry> out;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    Entry e;
    ASSIGN_OR_RETURN(e.row, st.text(0));
    ASSIGN_OR_RETURN(e.column, st.text(1));
    ASSIGN_OR_RETURN(e.sum, st.integer(2));
    ASSIGN_OR_RETURN(e.count, st.integer(3));
    ASSIGN_OR_RETURN(e.first, st.text(4));
    ASSIGN_OR_RETURN(e.last, st.text(5));
    out.push_back(std::move(e));
  }
  return out;
}

// The first and the last day of the column period holding the month `ym`.
std::pair<Date, Date> period_of(std::chrono::year_month ym, GridColumns columns) {
  using namespace std::chrono;
  switch (columns) {
    case GridColumns::Quarter: {
      const unsigned first_month = (static_cast<unsigned>(ym.month()) - 1) / 3 * 3 + 1;
      const year_month start = ym.year() / month{first_month};
      return {Date{start / 1}, Date{(start + months{2}) / last}};
    }
    case GridColumns::Year:
      return {Date{ym.year() / January / 1}, Date{ym.year() / December / 31}};
    default:
      return {Date{ym / 1}, Date{ym / last}};
  }
}

std::vector<GridColumn> lay_out_columns(const ReportFilter& filter, GridColumns columns,
                                        const std::optional<Date>& earliest, const std::optional<Date>& latest) {
  using namespace std::chrono;
  std::vector<GridColumn> out;
  if (columns == GridColumns::Total) {
    out.push_back(GridColumn{"", filter.from, filter.to});
    return out;
  }
  const std::optional<Date> start = filter.from ? filter.from : earliest;
  const std::optional<Date> end = filter.to ? filter.to : latest;
  if (!start || !end) return out;
  for (year_month cursor = start->year() / start->month(); Date{cursor / 1} <= *end; cursor += months{1}) {
    const Date first_day{cursor / 1};
    if (!first_day.ok()) break;
    std::string key = column_key(first_day, columns);
    if (!out.empty() && out.back().key == key) continue;
    auto [from, to] = period_of(cursor, columns);
    if (filter.from && *filter.from > from) from = *filter.from;
    if (filter.to && *filter.to < to) to = *filter.to;
    out.push_back(GridColumn{std::move(key), from, to});
  }
  return out;
}

// The category a row of a grid without subcategories sums into: the top-level income or expense
// category above `id`.
std::string top_category(const std::string& id, const std::unordered_map<std::string_view, const LedgerAccount*>& by_id) {
  std::string at = id;
  for (int moves = 0; moves < kMaxRollUp; ++moves) {
    auto current = by_id.find(at);
    if (current == by_id.end() || !current->second->parent_id) break;
    auto parent = by_id.find(*current->second->parent_id);
    if (parent == by_id.end() || !ledger::is_category(parent->second->kind)) break;
    at = parent->second->id;
  }
  return at;
}

}  // namespace

std::string column_key(const Date& date, GridColumns columns) {
  const int y = static_cast<int>(date.year());
  const unsigned m = static_cast<unsigned>(date.month());
  char buf[32];
  switch (columns) {
    case GridColumns::Total:
      return "";
    case GridColumns::Month:
      std::snprintf(buf, sizeof buf, "%04d-%02u", y, m);
      return buf;
    case GridColumns::Quarter:
      std::snprintf(buf, sizeof buf, "%04d-Q%u", y, (m + 2) / 3);
      return buf;
    case GridColumns::Year:
      std::snprintf(buf, sizeof buf, "%04d", y);
      return buf;
  }
  return "";
}

Result<std::string> security_name(db::LedgerDb& db, std::string_view security_id) {
  if (security_id.empty()) return std::string("(no security)");
  ASSIGN_OR_RETURN(std::optional<std::optional<std::string>> name,
                   db.query_opt("SELECT name FROM securities WHERE id = ?1", db::read_opt_text0, security_id));
  if (name && *name) return **name;
  return std::string(security_id);
}

Result<ReportGrid> grid(db::LedgerDb& db, const ReportFilter& filter, GridRows rows, GridColumns columns,
                        bool subcategories) {
  ASSIGN_OR_RETURN(FilterSql sql,
                   filter_sql(db, filter, rows == GridRows::Payee ? TailJoins::Transaction : TailJoins::PostingOnly));
  ASSIGN_OR_RETURN(std::vector<Entry> entries, read_entries(db, sql, rows, columns));
  if (rows == GridRows::Category || rows == GridRows::Security) {
    ASSIGN_OR_RETURN(std::vector<RealizedGainItem> gains, realized_gain_rows(db, filter));
    for (const RealizedGainItem& g : gains) {
      const std::string day = ledger::format_date(g.date);
      entries.push_back(Entry{rows == GridRows::Category ? std::string(kRealizedGainId) : g.security_id,
                              column_key(g.date, columns), g.gain, 1, day, day});
    }
  }

  std::optional<std::string> first_text, last_text;
  for (const Entry& e : entries) {
    if (!first_text || e.first < *first_text) first_text = e.first;
    if (!last_text || e.last > *last_text) last_text = e.last;
  }
  std::optional<Date> earliest, latest;
  if (first_text) {
    if (Result<Date> d = ledger::parse_date(*first_text); d.ok()) earliest = *d;
  }
  if (last_text) {
    if (Result<Date> d = ledger::parse_date(*last_text); d.ok()) latest = *d;
  }

  ReportGrid out;
  out.columns = lay_out_columns(filter, columns, earliest, latest);
  out.column_totals.assign(out.columns.size(), 0);
  std::unordered_map<std::string_view, std::size_t> column_at;
  for (std::size_t i = 0; i < out.columns.size(); ++i) column_at.emplace(out.columns[i].key, i);

  ASSIGN_OR_RETURN(std::vector<LedgerAccount> accounts, ledger::list_accounts(db));
  std::unordered_map<std::string_view, const LedgerAccount*> by_id;
  for (const LedgerAccount& a : accounts) by_id.emplace(a.id, &a);

  PathCache paths(db);
  std::unordered_map<std::string, std::size_t> row_at;
  // Sums are kept in 128 bits and brought back with saturation, so no cell wraps around.
  std::vector<std::vector<__int128>> cells;
  std::vector<__int128> row_totals, column_totals(out.columns.size(), 0);
  __int128 grand = 0;
  for (const Entry& e : entries) {
    std::string key = rows == GridRows::Category && !subcategories && e.row != kRealizedGainId
                          ? top_category(e.row, by_id)
                          : e.row;
    auto column = column_at.find(e.column);
    if (column == column_at.end()) continue;
    auto [at, created] = row_at.try_emplace(key, out.rows.size());
    if (created) {
      GridRow row;
      row.key = key;
      row.cells.assign(out.columns.size(), 0);
      switch (rows) {
        case GridRows::Category:
          if (key == kRealizedGainId) {
            row.label = std::string(kRealizedGainLabel);
            row.kind = AccountKind::Income;
          } else {
            Result<std::string> path = paths.path(key);
            row.label = path.ok() ? *path : key;  // a broken path shows the id
            if (auto account = by_id.find(key); account != by_id.end()) row.kind = account->second->kind;
          }
          break;
        case GridRows::Payee:
          row.label = key.empty() ? std::string("(no payee)") : key;
          break;
        case GridRows::Account: {
          auto account = by_id.find(key);
          row.label = account != by_id.end() ? account->second->name : std::string("(no account)");
          break;
        }
        case GridRows::Security: {
          ASSIGN_OR_RETURN(row.label, security_name(db, key));
          break;
        }
      }
      out.rows.push_back(std::move(row));
      cells.emplace_back(out.columns.size(), 0);
      row_totals.push_back(0);
    }
    const std::size_t r = at->second;
    cells[r][column->second] += e.sum;
    row_totals[r] += e.sum;
    column_totals[column->second] += e.sum;
    grand += e.sum;
    out.rows[r].count += e.count;
  }
  for (std::size_t r = 0; r < out.rows.size(); ++r) {
    for (std::size_t c = 0; c < out.columns.size(); ++c) out.rows[r].cells[c] = invest::internal::saturate(cells[r][c]);
    out.rows[r].total = invest::internal::saturate(row_totals[r]);
  }
  for (std::size_t c = 0; c < out.columns.size(); ++c) out.column_totals[c] = invest::internal::saturate(column_totals[c]);
  out.total = invest::internal::saturate(grand);

  std::vector<std::string> lowered;
  lowered.reserve(out.rows.size());
  std::vector<std::size_t> order(out.rows.size());
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    order[i] = i;
    lowered.push_back(ordering::lowercase_key(out.rows[i].label));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool income_a = out.rows[a].kind == AccountKind::Income;
    const bool income_b = out.rows[b].kind == AccountKind::Income;
    if (income_a != income_b) return income_a;
    if (lowered[a] != lowered[b]) return lowered[a] < lowered[b];
    return out.rows[a].key < out.rows[b].key;
  });
  std::vector<GridRow> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(out.rows[i]));
  out.rows = std::move(sorted);
  return out;
}

}  // namespace tessary::reports
