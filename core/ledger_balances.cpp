// The account list's figures and the single-account sums.
//
// Cost of the account list: two grouped statements sum the postings of every account; each
// balance-sheet account then costs at most two indexed single-row queries for its reconcile date,
// an investment account one cash query and one holdings valuation, and each foreign currency one
// rate look-up. Nothing is read per posting.
#include "core/ledger_balances.h"

#include <unordered_map>

#include "core/invest.h"
#include "core/rates.h"

namespace tessary::ledger {

namespace {

// The four sums of one account's postings.
struct PostingSums {
  std::int64_t total = 0;       // all amounts
  std::int64_t cleared = 0;     // status "c" or "R"
  std::int64_t reconciled = 0;  // status "R"
  std::int64_t home = 0;        // home amount where set, else amount
  std::int64_t count = 0;       // number of postings
};

struct AccountSums {
  std::string account_id;  // the account
  PostingSums sums;        // its sums
};

Result<AccountSums> read_account_sums(const db::Statement& row) {
  AccountSums a;
  ASSIGN_OR_RETURN(a.account_id, row.text(0));
  ASSIGN_OR_RETURN(a.sums.total, row.integer(1));
  ASSIGN_OR_RETURN(a.sums.cleared, row.integer(2));
  ASSIGN_OR_RETURN(a.sums.reconciled, row.integer(3));
  ASSIGN_OR_RETURN(a.sums.count, row.integer(4));
  return a;
}

struct HomeDelta {
  std::string account_id;  // the account
  std::int64_t delta = 0;  // sum of (home_amount - amount) over its postings with a home amount
};

Result<HomeDelta> read_home_delta(const db::Statement& row) {
  HomeDelta d;
  ASSIGN_OR_RETURN(d.account_id, row.text(0));
  ASSIGN_OR_RETURN(d.delta, row.integer(1));
  return d;
}

// The four sums of every account. The status sums read the (account, status, amount) index
// alone. The home sum, SUM(COALESCE(home_amount, amount)), is the total plus what the postings
// that carry a home amount add beyond their amount; asking for it in the same statement would
// look up every posting's table row through the index (ten times slower on a large ledger),
// so a second statement reads the table once, in storage order, and sorts only those postings.
Result<std::unordered_map<std::string, PostingSums>> posting_sums_by_account(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<AccountSums> rows,
                   db.query_all("SELECT account_id, SUM(amount), "
                                "SUM(CASE WHEN status <> '' THEN amount ELSE 0 END), "
                                "SUM(CASE WHEN status = 'R' THEN amount ELSE 0 END), COUNT(*) "
                                "FROM postings GROUP BY account_id",
                                read_account_sums));
  ASSIGN_OR_RETURN(std::vector<HomeDelta> deltas,
                   db.query_all("SELECT account_id, SUM(home_amount - amount) FROM postings NOT INDEXED "
                                "WHERE home_amount IS NOT NULL GROUP BY account_id",
                                read_home_delta));
  std::unordered_map<std::string, PostingSums> by_account;
  by_account.reserve(rows.size());
  for (AccountSums& row : rows) {
    row.sums.home = row.sums.total;
    by_account.emplace(std::move(row.account_id), row.sums);
  }
  for (const HomeDelta& d : deltas) by_account[d.account_id].home += d.delta;
  return by_account;
}

bool is_investment(AccountKind kind) { return kind == AccountKind::Brokerage || kind == AccountKind::Retirement; }

// An investment account's cash side: the postings without a share quantity (the sum of
// invest::cash_balance), and those of them that are cleared or reconciled. One pass reads both,
// because the quantity is not in the status index and each sum costs a read of the account's rows.
struct CashFigures {
  std::int64_t cash = 0;     // all cash postings
  std::int64_t cleared = 0;  // cash postings with status "c" or "R"
};

Result<CashFigures> cash_figures(db::LedgerDb& db, std::string_view account_id) {
  return db.query_one(
      "SELECT COALESCE(SUM(amount), 0), COALESCE(SUM(CASE WHEN status <> '' THEN amount ELSE 0 END), 0) "
      "FROM postings WHERE account_id = ?1 AND quantity_e8 IS NULL",
      [](const db::Statement& row) -> Result<CashFigures> {
        CashFigures f;
        ASSIGN_OR_RETURN(f.cash, row.integer(0));
        ASSIGN_OR_RETURN(f.cleared, row.integer(1));
        return f;
      },
      account_id);
}

// Cash plus every holding that still has shares, at market value where priced, else at cost.
Result<std::int64_t> investment_value(db::LedgerDb& db, std::string_view account_id, std::int64_t cash) {
  std::int64_t value = cash;
  ASSIGN_OR_RETURN(std::vector<invest::Holding> held, invest::holdings(db, account_id));
  for (const invest::Holding& h : held) {
    if (h.quantity_e8 == 0) continue;
    value += h.market_value.value_or(h.cost_basis);
  }
  return value;
}

// Today's rate of the home currency to one foreign currency, with that currency's minor units.
struct TodayRate {
  std::int64_t rate_e9 = 0;      // home -> currency, times 10^9
  std::uint32_t minor_units = 0;  // of the foreign currency
};

}  // namespace

Result<std::vector<AccountBalance>> account_balances(db::LedgerDb& db) {
  return account_balances_as_of(db, today_local());
}

Result<std::vector<AccountBalance>> account_balances_as_of(db::LedgerDb& db, Date today) {
  ASSIGN_OR_RETURN(auto sums, posting_sums_by_account(db));
  ASSIGN_OR_RETURN(auto reconciled, reconcile_dates(db));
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
    if (is_investment(account.kind)) {
      ASSIGN_OR_RETURN(CashFigures cash, cash_figures(db, account.id));
      entry.cash_balance = cash.cash;
      entry.cash_cleared = cash.cleared;
      ASSIGN_OR_RETURN(entry.balance, investment_value(db, account.id, cash.cash));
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

Result<std::map<std::string, std::string>> reconcile_dates(db::LedgerDb& db) {
  std::map<std::string, std::string> through;
  ASSIGN_OR_RETURN(std::vector<std::string> accounts,
                   db.query_all("SELECT id FROM accounts WHERE kind NOT IN ('income', 'expense', 'equity')",
                                db::read_text0));
  for (const std::string& id : accounts) {
    ASSIGN_OR_RETURN(std::optional<std::string> oldest_open, db.query_one(kOldestOpen, db::read_opt_text0, id));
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
    return db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 AND date <= ?2 "
                        "AND (quantity_e8 IS NULL OR quantity_e8 = 0)",
                        db::read_int0, account_id, date);
  }
  return db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 AND date <= ?2",
                      db::read_int0, account_id, date);
}

Result<std::int64_t> account_total(db::LedgerDb& db, std::string_view account_id) {
  return db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1", db::read_int0,
                      account_id);
}

}  // namespace tessary::ledger
