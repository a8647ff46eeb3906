// The report filter and its SQL tail (reports/filter.h).
//
// The tail is built from fixed clauses and "?" marks only; every value the user chose goes into
// the bind list in the order of the marks. The accounts are listed once per call and the category
// expansions walk that one listing.
//
// The selected accounts' transactions reach the query as a bound pointer that only the SQL
// function "report_transaction_in" reads (the engine's pointer passing: to any other SQL the value
// is NULL, and no text or file can forge one). The function is made on a connection the first
// time a tail is made there, and never made again: making it a second time would expire every
// statement the connection has prepared.
#include "core/reports/filter.h"

#include <sqlite3.h>

#include <cassert>
#include <functional>
#include <limits>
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

// The pointer type of a bound TransactionSet and the client-data name marking a connection that
// has the test function.
constexpr const char* kSetPointerType = "tessary.reports.TransactionSet";
constexpr const char* kFunctionMark = "tessary.reports.transaction_in";

using SharedSet = std::shared_ptr<const TransactionSet>;

// report_transaction_in(set, id): 1 when the text `id` is in the bound set, else 0 (also for a
// value that is no set, or an id that is no text).
void transaction_in(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* set = static_cast<const SharedSet*>(sqlite3_value_pointer(argv[0], kSetPointerType));
  bool in = false;
  if (set && *set && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    in = text && (*set)->contains(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[1]))));
  }
  sqlite3_result_int(ctx, in ? 1 : 0);
}

// Makes the test function on the connection unless it is there. Db.
Result<void> ensure_transaction_in(db::LedgerDb& db) {
  if (sqlite3_get_clientdata(db.raw(), kFunctionMark)) return Ok();
  // DIRECTONLY: no trigger or view of a (possibly hostile) file can call it.
  const int rc = sqlite3_create_function_v2(db.raw(), "report_transaction_in", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                            nullptr, transaction_in, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db.last_error(rc);
  // The mark is any non-null pointer the connection never frees.
  static char mark;
  if (sqlite3_set_clientdata(db.raw(), kFunctionMark, &mark, nullptr) != SQLITE_OK) {
    return CoreError::db("the report functions could not be marked on the connection");
  }
  return Ok();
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

Result<SharedSet> read_transaction_set(db::LedgerDb& db, const std::vector<std::string>& accounts,
                                       const std::string& from_text, const std::string& to_text) {
  auto set = std::make_shared<TransactionSet>();
  if (!accounts.empty()) {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT r.transaction_id FROM postings r WHERE r.account_id IN (" +
                               placeholders(accounts.size()) + ") AND r.date >= ? AND r.date <= ?"));
    int at = 1;
    for (const std::string& a : accounts) st.bind(at++, a);
    st.bind(at++, from_text);
    st.bind(at, to_text);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      // Read as the engine compares them: any stored text, as it is, straight from the row.
      if (sqlite3_column_type(st.raw(), 0) != SQLITE_TEXT) continue;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), 0));
      set->insert(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st.raw(), 0))));
    }
  }
  return SharedSet(std::move(set));
}

Result<FilterSql> filter_sql(db::LedgerDb& db, const ReportFilter& filter, TailJoins joins) {
  return filter_sql(db, filter, joins, FilterSql{});
}

Result<FilterSql> filter_sql(db::LedgerDb& db, const ReportFilter& filter, TailJoins joins, const FilterSql& like) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> rows, ledger::list_accounts(db));
  const auto [from_text, to_text] = date_bounds(filter.from, filter.to);
  std::vector<std::string> accounts;
  for (const LedgerAccount& a : select_accounts(rows, filter)) accounts.push_back(a.id);
  const std::vector<std::string> categories =
      filter.exact_categories ? filter.category_ids : with_subcategories_of(rows, filter.category_ids);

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
  // posting is tested against that set.
  TRY(ensure_transaction_in(db));
  SharedSet selected;
  for (const SqlValue& v : like.binds) {
    if (const SharedSet* read = std::get_if<SharedSet>(&v)) selected = *read;
  }
  if (!selected) {
    ASSIGN_OR_RETURN(selected, read_transaction_set(db, accounts, from_text, to_text));
  }
  out.tail += " AND report_transaction_in(?, po.transaction_id)";
  out.binds.emplace_back(std::move(selected));

  if (!categories.empty()) {
    out.tail += " AND po.account_id IN (" + placeholders(categories.size()) + ")";
    append_texts(out.binds, categories);
  }

  std::vector<std::string> excluded = with_subcategories_of(rows, filter.exclude_category_ids);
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
    } else if (const std::int64_t* number = std::get_if<std::int64_t>(&v)) {
      st.bind(at++, *number);
    } else {
      // The binding holds its own share of the set, so the set lives as long as the statement
      // may read it.
      auto* share = new SharedSet(std::get<SharedSet>(v));
      st.bind_pointer(at++, share, kSetPointerType, [](void* p) { delete static_cast<SharedSet*>(p); });
    }
  }
  return at;
}

}  // namespace tessary::reports
