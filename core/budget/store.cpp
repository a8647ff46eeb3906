// The budget store: month texts, setting amounts and options, loading; see budget/store.h.
#include "core/budget/store.h"

#include <charconv>
#include <cstdio>

#include "core/budget/sums.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"

namespace tessary::budget {
namespace {

// Reads a decimal integer that may start with one "+"; nothing else around it.
template <typename T>
std::optional<T> read_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<std::optional<std::int64_t>> read_amount0(const db::Statement& r) { return r.opt_integer(0); }

}  // namespace

Result<Month> parse_month(std::string_view text) {
  const auto bad = [&]() { return CoreError::invalid("not a month: " + std::string(text)); };
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return bad();
  std::optional<std::int32_t> year = read_decimal<std::int32_t>(text.substr(0, dash));
  std::optional<std::uint32_t> month = read_decimal<std::uint32_t>(text.substr(dash + 1));
  if (!year || !month || *month < 1 || *month > 12) return bad();
  return Month{*year, *month};
}

std::string format_month(const Month& m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(m.year), m.month);
  return buf;
}

Month add_months(const Month& m, int delta) {
  const std::int64_t index = static_cast<std::int64_t>(m.year) * 12 + (m.month - 1) + delta;
  std::int64_t year = index / 12;
  std::int64_t month0 = index % 12;
  if (month0 < 0) {
    month0 += 12;
    year -= 1;
  }
  return Month{static_cast<std::int32_t>(year), static_cast<std::uint32_t>(month0 + 1)};
}

Result<void> set_budget(db::LedgerDb& db, const std::string& category_id, std::string_view from_month,
                        std::optional<std::int64_t> amount) {
  TRY(parse_month(from_month));
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, category_id));
  if (!ledger::is_category(account.kind)) return CoreError::invalid(account.name + " is not a category");
  if (amount && *amount < 0) return CoreError::invalid("a budget is not negative");
  // A budget is compared with the category's spending, which the ledger keeps within its range.
  if (amount) TRY(ledger::check_posting_in_range(db, category_id, *amount, std::nullopt));
  const std::string month_text(from_month);
  // One savepoint: an insert failing after the delete must not lose the category's future rows.
  return db::with_savepoint(db, "budget_set", [&]() -> Result<void> {
    TRY(db.execute("DELETE FROM budget_amounts WHERE category_id = ?1 AND from_month >= ?2", category_id,
                   month_text));
    ASSIGN_OR_RETURN(std::optional<std::optional<std::int64_t>> before,
                     db.query_opt("SELECT amount FROM budget_amounts WHERE category_id = ?1 AND from_month < ?2 "
                                  "ORDER BY from_month DESC LIMIT 1",
                                  read_amount0, category_id, month_text));
    const bool in_force_before = before && *before;
    if (!amount && !in_force_before) return Ok();
    TRY(db.execute("INSERT INTO budget_amounts(category_id, from_month, amount) VALUES (?1, ?2, ?3)", category_id,
                   month_text, amount));
    return Ok();
  });
}

Result<void> set_options(db::LedgerDb& db, const std::string& category_id, bool rollover, bool excluded) {
  TRY(db.execute("INSERT INTO budget_options(category_id, rollover, excluded) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(category_id) DO UPDATE SET rollover = excluded.rollover, excluded = excluded.excluded",
                 category_id, std::int64_t{rollover ? 1 : 0}, std::int64_t{excluded ? 1 : 0}));
  return Ok();
}

Result<BudgetData> load_budget_data(db::LedgerDb& db) {
  BudgetData data;
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  for (ledger::LedgerAccount& a : accounts) {
    if (!ledger::is_category(a.kind)) continue;
    if (a.parent_id) data.children[*a.parent_id].push_back(a.id);
    data.categories.emplace(a.id, BudgetCategory{std::move(a.name), std::move(a.parent_id), a.kind});
  }
  struct Row {
    std::string category_id;
    std::string from_month;
    std::optional<std::int64_t> amount;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   db.query_all("SELECT category_id, from_month, amount FROM budget_amounts "
                                "ORDER BY category_id, from_month",
                                [](const db::Statement& r) -> Result<Row> {
                                  Row row;
                                  ASSIGN_OR_RETURN(row.category_id, r.text(0));
                                  ASSIGN_OR_RETURN(row.from_month, r.text(1));
                                  ASSIGN_OR_RETURN(row.amount, r.opt_integer(2));
                                  return row;
                                }));
  for (Row& row : rows) data.amounts[row.category_id].emplace_back(std::move(row.from_month), row.amount);
  return data;
}

Result<OptionsMap> load_options(db::LedgerDb& db) {
  struct Row {
    std::string category_id;
    BudgetOptions options;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   db.query_all("SELECT category_id, rollover, excluded FROM budget_options",
                                [](const db::Statement& r) -> Result<Row> {
                                  Row row;
                                  ASSIGN_OR_RETURN(row.category_id, r.text(0));
                                  ASSIGN_OR_RETURN(std::int64_t rollover, r.integer(1));
                                  ASSIGN_OR_RETURN(std::int64_t excluded, r.integer(2));
                                  row.options = BudgetOptions{rollover != 0, excluded != 0};
                                  return row;
                                }));
  OptionsMap map;
  for (Row& row : rows) map[row.category_id] = row.options;
  return map;
}

namespace {

// The category's last row not after `month`, or nullptr.
const std::optional<std::int64_t>* row_in_force(const BudgetData& data, const std::string& category_id,
                                                std::string_view month) {
  auto it = data.amounts.find(category_id);
  if (it == data.amounts.end()) return nullptr;
  const std::optional<std::int64_t>* found = nullptr;
  for (const auto& [from, amount] : it->second) {
    if (from > month) break;
    found = &amount;
  }
  return found;
}

}  // namespace

std::optional<std::int64_t> own_amount_in_force(const BudgetData& data, const std::string& category_id,
                                                std::string_view month) {
  const std::optional<std::int64_t>* row = row_in_force(data, category_id, month);
  return row ? *row : std::nullopt;
}

std::int64_t budget_in_force(const BudgetData& data, const std::string& category_id, std::string_view month) {
  if (std::optional<std::int64_t> own = own_amount_in_force(data, category_id, month)) return *own;
  auto kids = data.children.find(category_id);
  if (kids == data.children.end()) return 0;
  std::int64_t sum = 0;
  for (const std::string& child : kids->second) sum = internal::add(sum, budget_in_force(data, child, month));
  return sum;
}

std::uint32_t category_depth(const BudgetData& data, const std::string& category_id) {
  std::uint32_t depth = 0;
  auto it = data.categories.find(category_id);
  // The bound only stops a walk on a parent loop, which the category tree never stores.
  while (it != data.categories.end() && it->second.parent_id && depth <= data.categories.size()) {
    ++depth;
    it = data.categories.find(*it->second.parent_id);
  }
  return depth;
}

}  // namespace tessary::budget
