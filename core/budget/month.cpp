// The month and year computations and applying the suggestions; see budget/month.h.
//
// A month's figures, in the order they are worked out for each category C, month M = (Y, N):
//   window   the twelve months P1..P12 before the reference month (M, or today's month when M is
//            in the future), back to the earliest stored budget row and to January of Y; its
//            spending (month_spending, one grouped query over the months not yet held) feeds
//            every figure below
//   line     C is listed when its budget in force is not 0, it has an own amount in force, or it
//            had spending in P1..P12 or in M
//   suggest  from the totals of P1..P12 (suggest() below)
//   pace     how much of the budget a usual month has used by today's day
//   carried  the sum of (budget - spending) over the window's months before M that had a
//            budget, for expense categories that roll over
//   status   tolerance = budget / 10, at least 2500:
//              none   future month, excluded, or no budget
//              income current month ok; past month "short" below budget - tolerance
//              yearly "over" when the year so far exceeds twelve budgets
//              other  "over" above budget + carried; in the current month "ahead" above
//                     pace + tolerance; else "ok"
#include "core/budget/month.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "core/base/ordering.h"
#include "core/budget/sums.h"
#include "core/db/counted_memo.h"
#include "core/ledger/accounts.h"

namespace tessary::budget {
namespace {

using internal::add;
using internal::mul;
using internal::sub;

constexpr int kMinYear = -32767;  // the calendar library's range of years
constexpr int kMaxYear = 32767;

bool year_in_range(std::int64_t y) { return y >= kMinYear && y <= kMaxYear; }

std::uint32_t days_in(const Month& m) {
  if (!year_in_range(m.year)) return 30;
  using namespace std::chrono;
  return static_cast<unsigned>(year_month_day_last{year{m.year} / month{m.month} / last}.day());
}

std::string date_text(const Month& m, std::uint32_t day) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(m.year), m.month, day);
  return buf;
}

bool before(const Month& a, const Month& b) { return a.year < b.year || (a.year == b.year && a.month < b.month); }

Month month_of(const Date& d) {
  return Month{static_cast<int>(d.year()), static_cast<unsigned>(d.month())};
}

// A double rounded half away from zero into the 64-bit range: beyond it the nearest end, NaN 0.
std::int64_t round_saturating(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::int64_t round_down_to(std::int64_t value, std::int64_t step) { return value / step * step; }

// Category paths built from the loaded categories, with the ledger's own path for a category
// whose parent is no category.
class Paths {
 public:
  Paths(db::LedgerDb& db, const BudgetData& data) : db_(db), data_(data) {}
  Result<std::string> of(const std::string& id) {
    if (auto it = cache_.find(id); it != cache_.end()) return it->second;
    std::vector<const std::string*> names;
    const std::string* at = &id;
    for (std::size_t steps = 0; steps <= data_.categories.size(); ++steps) {
      auto it = data_.categories.find(*at);
      if (it == data_.categories.end()) {
        ASSIGN_OR_RETURN(std::string path, ledger::account_path(db_, id));
        return cache_[id] = path;
      }
      names.push_back(&it->second.name);
      if (!it->second.parent_id) break;
      at = &*it->second.parent_id;
    }
    std::string path;
    for (auto n = names.rbegin(); n != names.rend(); ++n) {
      if (!path.empty()) path += ':';
      path += **n;
    }
    return cache_[id] = path;
  }

 private:
  db::LedgerDb& db_;
  const BudgetData& data_;
  std::unordered_map<std::string, std::string> cache_;
};

// Category ids by path, lower-cased; a path that cannot be built sorts as the empty text.
std::vector<std::string> ordered_categories(const BudgetData& data, Paths& paths) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(data.categories.size());
  for (const auto& [id, _] : data.categories) {
    Result<std::string> path = paths.of(id);
    keyed.emplace_back(path.ok() ? ordering::lowercase_key(*path) : std::string(), id);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> ids;
  ids.reserve(keyed.size());
  for (auto& [_, id] : keyed) ids.push_back(std::move(id));
  return ids;
}

// The category's figures of the month, or nullptr when it spent nothing then.
const CategoryMonth* category_month(const Spending& s, const std::string& id, const std::string& month) {
  auto m = s.by_month.find(month);
  if (m == s.by_month.end() || !m->second) return nullptr;
  auto c = m->second->find(id);
  return c == m->second->end() ? nullptr : &c->second;
}

std::int64_t day_total(const Spending& s, const std::string& id, const std::string& month, std::uint32_t upto) {
  const CategoryMonth* figures = category_month(s, id, month);
  if (!figures) return 0;
  std::int64_t sum = 0;
  for (std::uint32_t d = 1; d <= upto && d < 32; ++d) sum = add(sum, figures->by_day[d]);
  return sum;
}

struct Placement {
  bool current = false;
  bool future = false;
};

std::string status_of(const BudgetLine& line, const Placement& when, bool income) {
  const std::int64_t b = line.budget;
  if (when.future || line.excluded || b == 0) return "none";
  const std::int64_t tolerance = b / 10 < 2501 ? 2500 : b / 10;
  if (income) {
    if (when.current) return "ok";
    return line.spent < sub(b, tolerance) ? "short" : "ok";
  }
  if (line.yearly) return line.ytd_spent > mul(12, b) ? "over" : "ok";
  if (line.spent > add(b, line.carried)) return "over";
  if (when.current && line.spent > add(line.pace, tolerance)) return "ahead";
  return "ok";
}

}  // namespace

Suggestion suggest(const std::array<std::int64_t, 12>& totals, const std::array<std::uint32_t, 12>& months) {
  Suggestion out;
  std::int64_t sum = 0;
  int k = 0;
  bool long_enough = false;
  std::vector<std::uint32_t> usual;
  for (std::size_t i = 0; i < 12; ++i) {
    sum = add(sum, totals[i]);
    if (totals[i] > 0) {
      ++k;
      usual.push_back(months[i]);
      if (i >= 5) long_enough = true;  // P6 or older
    }
  }
  if (sum > 0 && k < 5 && long_enough) {
    const std::int64_t step = sum < 120000 ? 100 : sum < 1200000 ? 500 : 1000;
    out.amount = round_down_to(add(sum / 12, step / 2), step);
    out.yearly = true;
    std::sort(usual.begin(), usual.end());
    out.usual_months = std::move(usual);
    return out;
  }
  std::array<std::int64_t, 12> t = totals;
  std::sort(t.begin(), t.end());
  const std::int64_t m2 = add(t[5], t[6]);  // twice the median
  const std::int64_t step = m2 < 20000 ? 100 : m2 < 200000 ? 500 : 1000;
  out.amount = round_down_to(add(std::max<std::int64_t>(m2 / 2, 0), step / 2), step);
  return out;
}

namespace {

// One grouped row of spending: a category's postings of one day.
struct Group {
  std::string account_id;
  std::string month;      // "YYYY-MM" as stored
  std::int64_t day = 0;   // day of month as stored (0 when unreadable: counts in the month only)
  std::int64_t total = 0;
};

Result<Group> read_group(const db::Statement& r) {
  Group g;
  ASSIGN_OR_RETURN(g.account_id, r.text(0));
  ASSIGN_OR_RETURN(g.month, r.text(1));
  ASSIGN_OR_RETURN(g.day, r.integer(2));
  ASSIGN_OR_RETURN(g.total, r.integer(3));
  return g;
}

// Only postings of transactions with a leg in a balance-sheet account kept in the budget count:
// transfers and entries of separate accounts alone are not spending. The reference form looks
// the legs up for each category posting: a random read into the transaction index per posting,
// seconds for a year of a large ledger.
constexpr const char* kReferenceSql =
    "SELECT po.account_id, substr(po.date, 1, 7), CAST(substr(po.date, 9, 2) AS INTEGER), "
    "SUM(COALESCE(po.home_amount, po.amount)) "
    "FROM postings po JOIN accounts a ON a.id = po.account_id "
    "WHERE a.kind IN ('income', 'expense') AND po.date >= ?1 AND po.date <= ?2 "
    "AND EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "WHERE o.transaction_id = po.transaction_id "
    "AND oa.kind NOT IN ('income', 'expense', 'equity') AND oa.separate = 0) "
    "GROUP BY po.account_id, 2, 3";

// The fast form reads both sides as ranges of the (account, date) index over the window: every
// posting carries its transaction's date, so a transaction's budget legs lie in the same window
// as its category postings. The set of such transactions is built once; the unary "+" keeps the
// planner from probing the transaction index with it, which is the slow road of the reference.
constexpr const char* kSpendingSql =
    "SELECT po.account_id, substr(po.date, 1, 7), CAST(substr(po.date, 9, 2) AS INTEGER), "
    "SUM(COALESCE(po.home_amount, po.amount)) "
    "FROM accounts a JOIN postings po INDEXED BY postings_account_date_cash ON po.account_id = a.id "
    "WHERE a.kind IN ('income', 'expense') AND po.date >= ?1 AND po.date <= ?2 "
    "AND +po.transaction_id IN (SELECT o.transaction_id "
    "FROM accounts oa JOIN postings o INDEXED BY postings_account_date_cash ON o.account_id = oa.id "
    "WHERE oa.kind NOT IN ('income', 'expense', 'equity') AND oa.separate = 0 "
    "AND o.date >= ?1 AND o.date <= ?2) "
    "GROUP BY po.account_id, 2, 3";

// What a change can move. An account's change (kind, parent, separate) can move any month: the
// count of db/counted_memo.h drops them all. A posting's change moves only its own month (its
// amount, category, or whether its transaction has a budget leg: every posting carries its
// transaction's date), so its triggers mark that month, and the next read drops just it.
constexpr std::string_view kSpendingTriggers = R"sql(
CREATE TEMP TABLE IF NOT EXISTS budget_changed_months (month PRIMARY KEY);
CREATE TEMP TRIGGER IF NOT EXISTS budget_changes_posting_insert AFTER INSERT ON main.postings
  BEGIN INSERT OR IGNORE INTO budget_changed_months VALUES (substr(new.date, 1, 7)); END;
CREATE TEMP TRIGGER IF NOT EXISTS budget_changes_posting_delete AFTER DELETE ON main.postings
  BEGIN INSERT OR IGNORE INTO budget_changed_months VALUES (substr(old.date, 1, 7)); END;
CREATE TEMP TRIGGER IF NOT EXISTS budget_changes_posting_update AFTER UPDATE ON main.postings
  BEGIN
    INSERT OR IGNORE INTO budget_changed_months VALUES (substr(old.date, 1, 7));
    INSERT OR IGNORE INTO budget_changed_months VALUES (substr(new.date, 1, 7));
  END;
CREATE TEMP TRIGGER IF NOT EXISTS budget_changes_accounts_insert AFTER INSERT ON main.accounts
  BEGIN UPDATE budget_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS budget_changes_accounts_update AFTER UPDATE ON main.accounts
  BEGIN UPDATE budget_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS budget_changes_accounts_delete AFTER DELETE ON main.accounts
  BEGIN UPDATE budget_changes SET n = n + 1; END;
)sql";

constexpr db::ChangeCounter kSpendingCounter{"tessary.budget.spending", "budget_changes", kSpendingTriggers};

// The months of spending this connection has read: month text -> its spending. A month marked
// changed since is never served; outside a transaction the marks are taken in and cleared, so
// that they name what changed after the memo's months were read.
struct SpendingMemo {
  std::unordered_map<std::string, std::shared_ptr<const MonthSpending>> months;
};

// The months marked changed, and, outside a transaction, those months dropped from the memo
// and the marks cleared (none left to name then). Db.
Result<std::unordered_set<std::string>> take_changed_months(db::LedgerDb& db, SpendingMemo& memo) {
  ASSIGN_OR_RETURN(std::vector<std::optional<std::string>> marked,
                   db.query_all("SELECT CAST(month AS TEXT) FROM temp.budget_changed_months",
                                [](const db::Statement& r) { return r.opt_text(0); }));
  std::unordered_set<std::string> changed;
  for (std::optional<std::string>& m : marked) {
    if (m) changed.insert(std::move(*m));
  }
  if (db::internal::in_transaction(db)) return changed;
  for (const std::string& m : changed) memo.months.erase(m);
  if (!changed.empty()) TRY(db.execute("DELETE FROM temp.budget_changed_months"));
  return std::unordered_set<std::string>{};
}

// Every month from `first` to `last`, as texts.
std::vector<std::string> month_texts(const Month& first, const Month& last) {
  std::vector<std::string> out;
  for (Month at = first; !before(last, at); at = add_months(at, 1)) out.push_back(format_month(at));
  return out;
}

// Reads the months `first` to `last` with `sql` and rolls each group up to its ancestors.
Result<Spending> read_spending(db::LedgerDb& db, const char* sql, const Month& first, const Month& last,
                               const std::unordered_map<std::string, BudgetCategory>& categories) {
  ASSIGN_OR_RETURN(std::vector<Group> groups,
                   db.query_all(sql, read_group, date_text(first, 1), date_text(last, days_in(last))));
  std::map<std::string, MonthSpending> months;
  for (const std::string& text : month_texts(first, last)) months[text];
  for (const Group& g : groups) {
    auto it = categories.find(g.account_id);
    if (it == categories.end()) continue;
    // A stored day past its month's end ("2025-02-30") lies inside a window of several months
    // but outside one that ends with its month; it is left out of every window alike, so that a
    // month's figures do not depend on the window it was read with.
    if (Result<Month> m = parse_month(g.month); m.ok() && g.day > static_cast<std::int64_t>(days_in(*m))) continue;
    const std::int64_t value = it->second.kind == ledger::AccountKind::Income ? sub(0, g.total) : g.total;
    const std::size_t day = g.day >= 1 && g.day <= 31 ? static_cast<std::size_t>(g.day) : 0;
    MonthSpending& month = months[g.month];
    const std::string* id = &g.account_id;
    for (std::size_t steps = 0; steps <= categories.size() + 1; ++steps) {
      CategoryMonth& figures = month[*id];
      figures.total = add(figures.total, value);
      figures.by_day[day] = add(figures.by_day[day], value);
      auto at = categories.find(*id);
      if (at == categories.end() || !at->second.parent_id) break;
      id = &*at->second.parent_id;
    }
  }
  Spending s;
  for (auto& [text, month] : months) {
    s.by_month.emplace(text, std::make_shared<const MonthSpending>(std::move(month)));
  }
  return s;
}

}  // namespace

Result<Spending> month_spending(db::LedgerDb& db, const Month& first, const Month& last,
                                const std::unordered_map<std::string, BudgetCategory>& categories) {
  ASSIGN_OR_RETURN(SpendingMemo* memo, db::counted_memo<SpendingMemo>(db, kSpendingCounter));
  std::unordered_set<std::string> changed;
  if (memo) {
    ASSIGN_OR_RETURN(changed, take_changed_months(db, *memo));
  }
  // Inside a transaction what is read may be rolled back: it is used, not kept.
  const bool keep = memo && !db::internal::in_transaction(db);
  Spending out;
  std::optional<Month> missing_first, missing_last;
  for (Month at = first; !before(last, at); at = add_months(at, 1)) {
    const std::string text = format_month(at);
    if (memo && !changed.contains(text)) {
      if (auto found = memo->months.find(text); found != memo->months.end()) {
        out.by_month.emplace(text, found->second);
        continue;
      }
    }
    if (!missing_first) missing_first = at;
    missing_last = at;
  }
  if (!missing_first) return out;
  // One read from the first month missing to the last, months held already among them included:
  // one range of the index costs less than several.
  ASSIGN_OR_RETURN(Spending read, read_spending(db, kSpendingSql, *missing_first, *missing_last, categories));
  for (auto& [text, month] : read.by_month) {
    if (keep) memo->months.insert_or_assign(text, month);
    out.by_month.insert_or_assign(text, std::move(month));
  }
  return out;
}

Result<Spending> month_spending_reference(db::LedgerDb& db, const Month& first, const Month& last,
                                          const std::unordered_map<std::string, BudgetCategory>& categories) {
  return read_spending(db, kReferenceSql, first, last, categories);
}

std::int64_t spent_in_month(const Spending& spending, const std::string& category_id, const std::string& month) {
  const CategoryMonth* figures = category_month(spending, category_id, month);
  return figures ? figures->total : 0;
}

Result<BudgetMonth> budget_month(db::LedgerDb& db, std::string_view month_text, const Date& today) {
  ASSIGN_OR_RETURN(Month ym, parse_month(month_text));
  ASSIGN_OR_RETURN(BudgetData data, load_budget_data(db));
  ASSIGN_OR_RETURN(OptionsMap options, load_options(db));

  BudgetMonth out;
  out.days_in_month = days_in(ym);
  const Month now = month_of(today);
  Placement when;
  when.current = ym.year == now.year && ym.month == now.month;
  when.future = before(now, ym);
  out.day = when.current ? static_cast<unsigned>(today.day()) : when.future ? 0 : out.days_in_month;

  const Month reference = when.future ? now : ym;
  std::array<std::string, 12> previous;  // P1..P12, most recent first
  std::array<std::uint32_t, 12> previous_numbers{};
  std::array<std::uint32_t, 12> previous_days{};
  for (int i = 0; i < 12; ++i) {
    const Month p = add_months(reference, -(i + 1));
    previous[i] = format_month(p);
    previous_numbers[i] = p.month;
    previous_days[i] = days_in(p);
  }
  Month start = add_months(reference, -12);
  std::optional<std::string> earliest_row;
  for (const auto& [_, rows] : data.amounts) {
    if (!rows.empty() && (!earliest_row || rows.front().first < *earliest_row)) earliest_row = rows.front().first;
  }
  if (earliest_row) {
    if (Result<Month> e = parse_month(*earliest_row); e.ok() && before(*e, start)) start = *e;
  }
  if (before(Month{ym.year, 1}, start)) start = Month{ym.year, 1};
  if (!year_in_range(start.year) || !year_in_range(ym.year)) return CoreError::invalid(std::string(month_text));

  ASSIGN_OR_RETURN(Spending spending,
                   month_spending(db, start, ym, data.categories));
  out.month = format_month(ym);
  const std::string& m = out.month;

  Paths paths(db, data);
  for (const std::string& id : ordered_categories(data, paths)) {
    const BudgetCategory& category = data.categories.at(id);
    const std::int64_t budget = budget_in_force(data, id, m);
    const std::optional<std::int64_t> set = own_amount_in_force(data, id, m);
    std::array<std::int64_t, 12> s{};
    bool active = spent_in_month(spending, id, m) != 0;
    for (int i = 0; i < 12; ++i) {
      s[i] = spent_in_month(spending, id, previous[i]);
      active = active || s[i] != 0;
    }
    if (budget == 0 && !set && !active) continue;

    BudgetLine line;
    const bool income = category.kind == ledger::AccountKind::Income;
    line.category_id = id;
    line.name = category.name;
    line.parent_id = category.parent_id;
    line.kind = income ? "income" : "expense";
    line.depth = category_depth(data, id);
    line.set = set;
    line.budget = budget;
    if (auto o = options.find(id); o != options.end()) {
      line.rollover = o->second.rollover;
      line.excluded = o->second.excluded;
    }
    Suggestion suggestion = suggest(s, previous_numbers);
    line.suggested = suggestion.amount;
    line.yearly = suggestion.yearly;
    line.usual_months = std::move(suggestion.usual_months);
    line.spent = spent_in_month(spending, id, m);

    if (when.current) {
      std::int64_t total = 0;
      std::int64_t early = 0;
      const std::uint32_t d = out.day;
      for (int i = 0; i < 12; ++i) {
        total = add(total, s[i]);
        early = add(early, day_total(spending, id, previous[i], std::min(d, previous_days[i])));
      }
      const double b = static_cast<double>(budget);
      line.pace = total < 1 ? round_saturating(b * d / out.days_in_month)
                            : round_saturating(std::min(static_cast<double>(std::max<std::int64_t>(early, 0)) /
                                                            static_cast<double>(total),
                                                        1.0) *
                                               b);
    } else {
      line.pace = when.future ? 0 : budget;
    }

    if (line.rollover && !income) {
      for (Month at = start; before(at, ym); at = add_months(at, 1)) {
        const std::string text = format_month(at);
        const std::int64_t b = budget_in_force(data, id, text);
        if (b > 0 || own_amount_in_force(data, id, text)) {
          line.carried = add(line.carried, sub(b, spent_in_month(spending, id, text)));
        }
      }
    }
    for (std::uint32_t n = 1; n <= ym.month; ++n) {
      const std::string text = format_month(Month{ym.year, n});
      line.ytd_spent = add(line.ytd_spent, spent_in_month(spending, id, text));
      line.ytd_budget = add(line.ytd_budget, budget_in_force(data, id, text));
    }
    line.status = status_of(line, when, income);
    ASSIGN_OR_RETURN(line.path, paths.of(id));
    if (!line.yearly) line.usual_months.clear();

    if (line.depth == 0 && !line.excluded) {
      if (income) {
        out.totals.income_budget = add(out.totals.income_budget, line.budget);
        out.totals.income = add(out.totals.income, line.spent);
      } else {
        out.totals.budget = add(out.totals.budget, line.budget);
        out.totals.spent = add(out.totals.spent, line.spent);
        if (line.budget == 0) out.totals.unbudgeted = add(out.totals.unbudgeted, line.spent);
      }
    }
    out.lines.push_back(std::move(line));
  }
  out.has_budget = !data.amounts.empty();
  return out;
}

Result<BudgetYear> budget_year(db::LedgerDb& db, std::int32_t year, const Date& today) {
  ASSIGN_OR_RETURN(BudgetData data, load_budget_data(db));
  ASSIGN_OR_RETURN(OptionsMap options, load_options(db));
  if (!year_in_range(year)) return CoreError::invalid(std::to_string(year));
  ASSIGN_OR_RETURN(Spending spending, month_spending(db, Month{year, 1}, Month{year, 12}, data.categories));
  BudgetYear out;
  out.year = year;
  const Month now = month_of(today);
  out.months = year < now.year ? 12 : year == now.year ? now.month : 0;

  std::array<std::string, 12> months;
  for (std::uint32_t n = 1; n <= 12; ++n) months[n - 1] = format_month(Month{year, n});
  Paths paths(db, data);
  for (const std::string& id : ordered_categories(data, paths)) {
    if (auto o = options.find(id); o != options.end() && o->second.excluded) continue;
    BudgetYearLine line;
    bool any_budget = false;
    bool any_spent = false;
    for (std::size_t i = 0; i < 12; ++i) {
      line.budget[i] = budget_in_force(data, id, months[i]);
      line.spent[i] = spent_in_month(spending, id, months[i]);
      any_budget = any_budget || line.budget[i] != 0;
      any_spent = any_spent || line.spent[i] != 0;
    }
    line.depth = category_depth(data, id);
    if (!any_budget && !(line.depth == 0 && any_spent)) continue;
    line.category_id = id;
    ASSIGN_OR_RETURN(line.path, paths.of(id));
    line.kind = data.categories.at(id).kind == ledger::AccountKind::Income ? "income" : "expense";
    out.lines.push_back(std::move(line));
  }
  return out;
}

Result<std::uint64_t> use_suggestions(db::LedgerDb& db, std::string_view month_text, const Date& today) {
  ASSIGN_OR_RETURN(BudgetMonth month, budget_month(db, month_text, today));
  // One savepoint: a failing set leaves the budget as it was, not half the suggestions applied.
  return db::with_savepoint(db, "budget_suggest", [&]() -> Result<std::uint64_t> {
    std::uint64_t count = 0;
    for (const BudgetLine& line : month.lines) {
      if (line.depth != 0 || line.budget != 0 || line.excluded || line.suggested <= 0) continue;
      TRY(set_budget(db, line.category_id, month_text, line.suggested));
      ++count;
    }
    return count;
  });
}

}  // namespace tessary::budget
