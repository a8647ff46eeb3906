// The account list's figures and the single-account sums: each account's balances, its value
// in the home currency, the dates through which accounts are reconciled, the balance on a day.
//
// Cost of the account list: two grouped statements sum the postings of every account; each
// balance-sheet account then costs at most two indexed single-row queries for its reconcile date,
// an investment account one cash query and one holdings valuation, and each foreign currency one
// rate look-up. Nothing is read per posting.
//
// The sums come from the connection's memo of posting sums (balances_memo.cpp, with its design
// notes) or are read afresh (balances_read.cpp).
#include "core/ledger/balances.h"

#include <sqlite3.h>

#include <chrono>
#include <unordered_map>

#include "core/invest/holdings.h"
#include "core/ledger/balances_internal.h"
#include "core/rates/exchange.h"

namespace tessary::ledger {

namespace {

using internal::InvestmentCash;
using internal::is_sum_overflow;
using internal::PostingSums;
using internal::SumsMemo;

// Reads a figure through `read` unless `slot` (in the memo, or null without one) holds it.
template <typename T, typename F>
Result<T> remembered(std::optional<T>* slot, F&& read) {
  if (slot && *slot) return **slot;
  ASSIGN_OR_RETURN(T value, read());
  if (slot) *slot = value;
  return value;
}

bool is_investment(AccountKind kind) { return kind == AccountKind::Brokerage || kind == AccountKind::Retirement; }

// Cash plus every holding that still has shares, at market value where priced, else at cost;
// from the memo when it has the figure of the day (null: no memo); none when the total leaves the
// 64-bit integers.
Result<std::optional<std::int64_t>> investment_value(db::LedgerDb& db, const std::string& account_id,
                                                     std::int64_t cash, Date today, SumsMemo* memo) {
  const std::string key = account_id + "@" + format_date(today);
  if (memo) {
    if (auto found = memo->investment_value.find(key); found != memo->investment_value.end()) {
      return std::optional<std::int64_t>{found->second};
    }
  }
  ASSIGN_OR_RETURN(std::vector<invest::Holding> held, invest::holdings(db, account_id, today));
  const std::optional<std::int64_t> value = invest::holdings_total(cash, held);
  if (memo && value) memo->investment_value.emplace(key, *value);
  return value;
}

// Today's rate of the home currency to one foreign currency, with that currency's minor units.
struct TodayRate {
  std::int64_t rate_e9 = 0;      // home -> currency, times 10^9
  std::uint32_t minor_units = 0;  // of the foreign currency
};

// The account list, with the figures that depend on the rows alone taken from `memo` where it has
// them and stored there otherwise (null: no memo).
Result<std::vector<AccountBalance>> list_balances(db::LedgerDb& db, Date today, SumsMemo* memo) {
  ASSIGN_OR_RETURN(auto sums, remembered(memo ? &memo->every : nullptr,
                                         [&] { return internal::read_posting_sums(db); }));
  ASSIGN_OR_RETURN(auto reconciled, remembered(memo ? &memo->reconciled : nullptr,
                                               [&] { return reconcile_dates(db); }));
  ASSIGN_OR_RETURN(std::string home, home_currency(db));
  ASSIGN_OR_RETURN(std::uint32_t home_units, currency_minor_units(db, home));
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> accounts, list_accounts(db));

  // Looked up once per currency; none when the pair has no rate at all.
  std::unordered_map<std::string, std::optional<TodayRate>> rates_today;
  std::vector<AccountBalance> out;
  out.reserve(accounts.size());
  for (LedgerAccount& account : accounts) {
    AccountBalance entry;
    const auto found = sums.find(account.id);
    const PostingSums s = found == sums.end() ? PostingSums{} : found->second;
    entry.balance = s.total;
    entry.cleared_balance = s.cleared;
    entry.reconciled_balance = s.reconciled;
    entry.postings = s.count;
    std::int64_t provisional_home = s.home;
    if (const auto through = reconciled.find(account.id); through != reconciled.end()) {
      entry.reconciled_through = through->second;
    }
    // One account whose figures cannot be added up is marked; the list goes on without them.
    auto mark_beyond_range = [&] {
      AccountBalance marked;
      marked.postings = entry.postings;
      marked.reconciled_through = std::move(entry.reconciled_through);
      marked.error = std::string(kBeyondRangeMark);
      marked.account = std::move(account);
      out.push_back(std::move(marked));
    };
    if (s.beyond_range) {
      mark_beyond_range();
      continue;
    }
    if (is_investment(account.kind)) {
      auto cash = internal::memo_cash_figures(db, account.id, memo);
      if (!cash.ok() && is_sum_overflow(cash.error())) {
        mark_beyond_range();
        continue;
      }
      TRY(cash);
      entry.cash_balance = cash->cash;
      entry.cash_cleared = cash->cleared;
      ASSIGN_OR_RETURN(std::optional<std::int64_t> value,
                       investment_value(db, account.id, cash->cash, today, memo));
      if (!value) {
        mark_beyond_range();
        continue;
      }
      entry.balance = *value;
      provisional_home = entry.balance;
    }
    entry.home_balance = provisional_home;
    if (name_space_of(account.kind) == NameSpace::Accounts && account.currency != home) {
      auto cached = rates_today.find(account.currency);
      if (cached == rates_today.end()) {
        ASSIGN_OR_RETURN(auto rate, rates::rate_on(db, home, account.currency, today));
        std::optional<TodayRate> known;
        if (rate) {
          ASSIGN_OR_RETURN(std::uint32_t units, currency_minor_units(db, account.currency));
          known = TodayRate{rate->rate_e9, units};
        }
        cached = rates_today.emplace(account.currency, known).first;
      }
      if (cached->second) {
        entry.home_balance = rates::convert_div(entry.balance, cached->second->minor_units, home_units,
                                                cached->second->rate_e9);
      }
    }
    entry.account = std::move(account);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

Result<std::vector<AccountBalance>> account_balances(db::LedgerDb& db) {
  return account_balances_as_of(db, today_local());
}

Result<std::vector<AccountBalance>> account_balances_as_of(db::LedgerDb& db, Date today) {
  return internal::with_memo(db, [&](SumsMemo* memo) { return list_balances(db, today, memo); });
}

namespace {
struct StatementDate {
  std::string account_id;  // the reconciled account
  std::string date;        // its latest statement date
};

Result<StatementDate> read_statement_date(const db::Statement& row) {
  StatementDate s;
  ASSIGN_OR_RETURN(s.account_id, row.text(0));
  ASSIGN_OR_RETURN(s.date, row.text(1));
  return s;
}

// The oldest open (status '' or "c") posting with a non-zero amount. Status holds only '', "c"
// and "R", so this is "not reconciled"; naming the two open statuses lets the search use the
// (account, status, amount) index and read only the open postings rather than the whole history.
// (MIN over "+date" keeps the planner from walking the date index from the oldest posting.)
constexpr const char* kOldestOpen =
    "SELECT MIN(+date) FROM postings WHERE account_id = ?1 AND status IN ('', 'c') AND amount <> 0";
// The newest reconciled posting before a date, or of all. The unary plus keeps the planner on the
// (account, date) index, walking back from the bound to the first reconciled posting.
constexpr const char* kLastReconciledBefore =
    "SELECT date FROM postings WHERE account_id = ?1 AND +status = 'R' AND date < ?2 ORDER BY date DESC LIMIT 1";
constexpr const char* kLastReconciled =
    "SELECT date FROM postings WHERE account_id = ?1 AND +status = 'R' ORDER BY date DESC LIMIT 1";
}  // namespace

Result<std::optional<std::string>> oldest_open_date(db::LedgerDb& db, std::string_view account_id) {
  return db.query_one(kOldestOpen, db::read_opt_text0, account_id);
}

Result<std::map<std::string, std::string>> reconcile_dates(db::LedgerDb& db) {
  std::map<std::string, std::string> through;
  ASSIGN_OR_RETURN(std::vector<std::string> accounts,
                   db.query_all("SELECT id FROM accounts WHERE kind NOT IN ('income', 'expense', 'equity')",
                                db::read_text0));
  for (const std::string& id : accounts) {
    ASSIGN_OR_RETURN(std::optional<std::string> oldest_open, oldest_open_date(db, id));
    std::optional<std::string> last;
    if (oldest_open) {
      ASSIGN_OR_RETURN(last, db.query_opt(kLastReconciledBefore, db::read_text0, id, *oldest_open));
    } else {
      ASSIGN_OR_RETURN(last, db.query_opt(kLastReconciled, db::read_text0, id));
    }
    if (last) through.emplace(id, std::move(*last));
  }
  ASSIGN_OR_RETURN(std::vector<StatementDate> statements,
                   db.query_all("SELECT account_id, MAX(statement_date) FROM reconciliations GROUP BY account_id",
                                read_statement_date));
  // A statement caps the posting-derived date: reconciling can only vouch up to the statement.
  for (StatementDate& s : statements) {
    auto [it, inserted] = through.emplace(s.account_id, s.date);
    if (!inserted && it->second > s.date) it->second = std::move(s.date);
  }
  return through;
}

Result<std::int64_t> balance_on(db::LedgerDb& db, std::string_view account_id, Date day, bool cash_only) {
  const std::string date = format_date(day);
  if (cash_only) {
    return db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings INDEXED BY postings_account_date_cash "
                        "WHERE account_id = ?1 AND date <= ?2 AND (quantity_e8 IS NULL OR quantity_e8 = 0)",
                        db::read_int0, account_id, date);
  }
  ASSIGN_OR_RETURN(std::optional<std::int64_t> through,
                   internal::remembered_sum_through(db, std::string(account_id), date));
  if (through) return *through;
  const std::string before_sql =
      "SELECT COALESCE(SUM(amount), 0) FROM postings INDEXED BY postings_account_date_cash "
      "WHERE account_id = ?1 AND date <= ?2";
  struct Span {
    std::optional<std::string> oldest, newest;  // the account's first and last posting dates
  };
  ASSIGN_OR_RETURN(Span span, db.query_one("SELECT (SELECT MIN(date) FROM postings WHERE account_id = ?1), "
                                           "(SELECT MAX(date) FROM postings WHERE account_id = ?1)",
                                           [](const db::Statement& st) -> Result<Span> {
                                             Span s;
                                             ASSIGN_OR_RETURN(s.oldest, st.opt_text(0));
                                             ASSIGN_OR_RETURN(s.newest, st.opt_text(1));
                                             return s;
                                           },
                                           account_id));
  if (!span.oldest || !span.newest) return 0;
  if (date < *span.oldest) return 0;
  if (date >= *span.newest) return internal::memo_account_total(db, account_id);
  // Which side of the day holds fewer postings, judged by the calendar (design note 4 of
  // balances_memo.cpp); a stored date that does not read leaves the plain sum to decide.
  auto oldest = parse_date(*span.oldest);
  auto newest = parse_date(*span.newest);
  if (!oldest.ok() || !newest.ok()) return db.query_one(before_sql, db::read_int0, account_id, date);
  const auto days_before = std::chrono::sys_days(day) - std::chrono::sys_days(*oldest);
  const auto days_after = std::chrono::sys_days(*newest) - std::chrono::sys_days(day);
  if (days_before <= days_after) return db.query_one(before_sql, db::read_int0, account_id, date);
  ASSIGN_OR_RETURN(std::optional<std::int64_t> total, internal::remembered_total(db, std::string(account_id)));
  if (!total) return db.query_one(before_sql, db::read_int0, account_id, date);
  ASSIGN_OR_RETURN(std::int64_t after,
                   db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings INDEXED BY postings_account_date_cash "
                                "WHERE account_id = ?1 AND date > ?2",
                                db::read_int0, account_id, date));
  std::int64_t sum = 0;
  if (__builtin_sub_overflow(*total, after, &sum)) {
    return db.query_one(before_sql, db::read_int0, account_id, date);  // let the plain sum report it
  }
  return sum;
}

Result<std::int64_t> account_total(db::LedgerDb& db, std::string_view account_id) {
  return internal::memo_account_total(db, account_id);
}

Result<std::int64_t> investment_cash(db::LedgerDb& db, std::string_view account_id) {
  return internal::with_memo(db, [&](SumsMemo* memo) -> Result<std::int64_t> {
    ASSIGN_OR_RETURN(const InvestmentCash cash, internal::memo_cash_figures(db, std::string(account_id), memo));
    return cash.cash;
  });
}

}  // namespace tessary::ledger
