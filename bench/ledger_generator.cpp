// The large-ledger generator. Rows are written with plain prepared inserts inside one database
// transaction (the ledger functions would re-read every account per entry, which only slows the
// build down); the shapes are those that saves produce.
#include "bench/ledger_generator.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "core/money/amounts.h"

namespace tessary::bench {

namespace {

constexpr std::uint64_t kSeed = 20240101;
constexpr int kRecipeVersion = 3;  // bump when the generator's output changes

// A small fast generator (PCG-style LCG); quality is ample for test data.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next(std::uint64_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state_ >> 33) % n;
  }
  bool chance(int percent) { return next(100) < static_cast<std::uint64_t>(percent); }

 private:
  std::uint64_t state_;
};

// Identifiers shaped like the program's: 36 lower-case hexadecimal characters with hyphens.
std::string make_id(char kind, std::uint64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-0000-4000-8%03x-%012llx",
                static_cast<unsigned long long>(n * 2654435761ULL & 0xffffffffULL), kind & 0xfff,
                static_cast<unsigned long long>(n));
  return buf;
}

struct Account {
  std::string id, name, kind, currency;
};

constexpr std::array<const char*, 24> kWords = {
    "Grocer", "Market", "Fuel", "Cafe", "Books", "Pharmacy", "Hardware", "Cinema",
    "Bakery", "Garden", "Electric", "Water", "Phone", "Internet", "Insurance", "Gym",
    "Travel", "Hotel", "Airline", "Taxi", "Clinic", "School", "Charity", "Restaurant"};

// ---- market data of the generated ledger: weekly prices, trade commissions, monthly rates ----

// A weekly price for each of the `securities` securities over the 25 years, walking from 20.00 in
// steps of at most 2%, tagged as typed prices so that they always count.
Result<void> add_weekly_prices(db::LedgerDb& db, int securities, std::uint64_t seed) {
  Random rnd(seed ^ 0x5eedULL);
  const Date first_day = Date{std::chrono::year{2001}, std::chrono::January, std::chrono::day{5}};
  for (int s = 0; s < securities; ++s) {
    std::int64_t price = 20000000;
    for (int week = 0; week < 25 * 52 + 1; ++week) {
      const std::string date = ledger::format_date(Date{std::chrono::sys_days{first_day} + std::chrono::weeks{week}});
      TRY(db.execute("INSERT INTO prices(security_id, date, price_e6, source) VALUES (?1, ?2, ?3, 'quicken')",
                     make_id('s', static_cast<std::uint64_t>(s + 1)), date, price));
      const std::int64_t step = price / 50;
      price += static_cast<std::int64_t>(rnd.next(static_cast<std::uint64_t>(2 * step + 1))) - step + step / 20;
      if (price < 1000000) price = 1000000;
    }
  }
  return Ok();
}

// Every third share trade pays a 4.95 commission: a posting to "Investment Expenses:Commissions"
// and the trade's cash leg that much lower.
Result<void> add_trade_commissions(db::LedgerDb& db, const std::string& stamp, const std::string& parent_id,
                                   const std::string& category_id) {
  TRY(db.execute("INSERT INTO accounts(id, name, kind, currency, parent_id, created_at, modified_at) "
                 "VALUES (?1, 'Investment Expenses', 'expense', 'USD', NULL, ?3, ?3), "
                 "(?2, 'Commissions', 'expense', 'USD', ?1, ?3, ?3)",
                 parent_id, category_id, stamp));
  TRY(db.exec_batch(
      "CREATE TEMP TABLE bench_paid AS SELECT t.id AS txn, t.date AS date FROM transactions t "
      "WHERE t.action IN ('Buy', 'Sell') AND t.rowid % 3 = 0;"
      "UPDATE postings SET amount = amount - 495 WHERE quantity_e8 IS NULL AND seq = 0 "
      "AND transaction_id IN (SELECT txn FROM bench_paid);"));
  TRY(db.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
                 "SELECT 'c' || substr(txn, 2), txn, ?1, 2, date, 495, '' FROM bench_paid",
                 category_id));
  TRY(db.exec_batch("DROP TABLE bench_paid"));
  return Ok();
}

// A rate on the first of each month, home (USD) to each foreign currency, drifting a little.
Result<void> add_monthly_rates(db::LedgerDb& db, std::uint64_t seed) {
  struct Start {
    const char* code;
    std::int64_t rate_e9;
  };
  const Start starts[] = {{"EUR", 900000000}, {"GBP", 780000000}, {"JPY", 110000000000},
                          {"CAD", 1300000000}, {"CHF", 950000000}, {"ILS", 3600000000}};
  Random rnd(seed ^ 0xfeedULL);
  for (const Start& start : starts) {
    std::int64_t rate = start.rate_e9;
    for (int m = 0; m < 25 * 12; ++m) {
      char date[16];
      std::snprintf(date, sizeof date, "%04d-%02d-01", 2001 + m / 12, 1 + m % 12);
      TRY(db.execute("INSERT OR REPLACE INTO rates(base, quote, date, rate_e9, source) VALUES ('USD', ?1, ?2, ?3, 'bench')",
                     std::string(start.code), std::string(date), rate));
      const std::int64_t step = rate / 100;
      rate += static_cast<std::int64_t>(rnd.next(static_cast<std::uint64_t>(2 * step + 1))) - step;
    }
  }
  return Ok();
}

}  // namespace

Result<void> fill_ledger(db::LedgerDb& db, std::int64_t transactions, std::uint64_t seed) {
  Random rnd(seed);
  const std::string stamp = "2025-12-31T00:00:00.000Z";
  TRY(db.exec_batch("BEGIN"));
  std::vector<Account> accounts;
  auto add_account = [&](const std::string& name, const std::string& kind, const std::string& currency,
                         const std::string& parent) -> Result<Account> {
    Account a{make_id('a', accounts.size() + 1), name, kind, currency};
    TRY(db.execute("INSERT INTO accounts(id, name, kind, currency, parent_id, created_at, modified_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                   a.id, a.name, a.kind, a.currency,
                   parent.empty() ? std::optional<std::string>() : std::optional(parent), stamp));
    accounts.push_back(a);
    return a;
  };
  // About 40 balance-sheet accounts; the first is the busiest.
  const char* sheet[][3] = {
      {"Main Checking", "checking", "USD"}, {"Joint Checking", "checking", "USD"},
      {"Business Checking", "checking", "USD"}, {"Old Checking", "checking", "USD"},
      {"Euro Checking", "checking", "EUR"}, {"Pound Savings", "savings", "GBP"},
      {"Yen Account", "savings", "JPY"}, {"Canada Savings", "savings", "CAD"},
      {"Emergency Fund", "savings", "USD"}, {"Holiday Savings", "savings", "USD"},
      {"High Yield Savings", "savings", "USD"}, {"Kids Savings", "savings", "USD"},
      {"Visa", "credit", "USD"}, {"Mastercard", "credit", "USD"}, {"Amex", "credit", "USD"},
      {"Store Card", "credit", "USD"}, {"Travel Card", "credit", "USD"}, {"Euro Card", "credit", "EUR"},
      {"Wallet", "cash", "USD"}, {"Petty Cash", "cash", "USD"},
      {"Brokerage", "brokerage", "USD"}, {"Second Brokerage", "brokerage", "USD"},
      {"Euro Brokerage", "brokerage", "EUR"}, {"Crypto", "brokerage", "USD"},
      {"401k", "retirement", "USD"}, {"IRA", "retirement", "USD"}, {"Roth IRA", "retirement", "USD"},
      {"House", "asset", "USD"}, {"Car", "asset", "USD"}, {"Boat", "asset", "USD"},
      {"Art", "asset", "USD"}, {"Tax Owed", "liability", "USD"}, {"Family Loan", "liability", "USD"},
      {"Mortgage", "loan", "USD"}, {"Car Loan", "loan", "USD"}, {"Student Loan", "loan", "USD"},
      {"Deposit Account", "checking", "USD"}, {"Swiss Account", "savings", "CHF"},
      {"Shekel Account", "checking", "ILS"}, {"Savings Bond", "asset", "USD"}};
  for (auto& s : sheet) TRY(add_account(s[0], s[1], s[2], ""));
  const std::size_t sheet_count = accounts.size();
  // 15 parents with 9 children each: 150 categories.
  std::vector<Account> expenses, incomes;
  for (int p = 0; p < 15; ++p) {
    const bool income = p < 2;
    ASSIGN_OR_RETURN(Account parent, add_account(std::string(income ? "Income " : "Spending ") +
                                                     kWords[static_cast<std::size_t>(p)],
                                                 income ? "income" : "expense", "USD", ""));
    (income ? incomes : expenses).push_back(parent);
    for (int c = 0; c < 9; ++c) {
      ASSIGN_OR_RETURN(Account child,
                       add_account(std::string(kWords[static_cast<std::size_t>((p + c) % kWords.size())]) +
                                       " " + std::to_string(c),
                                   income ? "income" : "expense", "USD", parent.id));
      (income ? incomes : expenses).push_back(child);
    }
  }
  ASSIGN_OR_RETURN(Account opening, add_account("Opening Balances", "equity", "USD", ""));
  for (int s = 0; s < 30; ++s) {
    TRY(db.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                   make_id('s', s + 1), "Security " + std::string(kWords[static_cast<std::size_t>(s % 24)]) +
                                            " Fund " + std::to_string(s),
                   "SYM" + std::to_string(s), stamp));
  }
  std::vector<std::string> payees;
  for (int p = 0; p < 2000; ++p) {
    std::string name = std::string(kWords[static_cast<std::size_t>(p % 24)]) + " " +
                       kWords[static_cast<std::size_t>((p / 24) % 24)] + " " + std::to_string(p);
    payees.push_back(make_id('p', p + 1));
    TRY(db.execute("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)",
                   payees.back(), name, stamp));
  }

  const std::string insert_txn =
      "INSERT INTO transactions(id, date, num, payee_id, memo, source, external_id, created_at, "
      "modified_at, action, flagged) VALUES (?1, ?2, ?3, ?4, ?5, 'manual', NULL, ?6, ?6, ?7, ?8)";
  const std::string insert_posting =
      "INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, home_amount, rate_kind, "
      "memo, status, security_id, quantity_e8, price_e6) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
  const Date first_day = Date{std::chrono::year{2001}, std::chrono::January, std::chrono::day{1}};
  const std::int64_t days = 25 * 365 + 6;
  const std::int64_t recent = days - 60;  // entries of the last 60 days are not all reconciled
  std::uint64_t posting_no = 0;
  auto sheet_account = [&](std::size_t i) -> const Account& { return accounts[i]; };
  for (std::int64_t n = 0; n < transactions; ++n) {
    const std::int64_t day_no = n * days / transactions;
    const std::string date =
        ledger::format_date(Date{std::chrono::sys_days{first_day} + std::chrono::days{day_no}});
    const std::string tid = make_id('t', static_cast<std::uint64_t>(n + 1));
    struct Leg {
      const Account* account;
      std::int64_t amount;
      std::optional<std::int64_t> home;
      std::optional<std::string> security;
      std::optional<std::int64_t> quantity;
    };
    std::vector<Leg> legs;
    std::optional<std::string> action;
    const std::int64_t amount = static_cast<std::int64_t>(rnd.next(20000)) + 100;
    const Account& main = sheet_account(0);
    const std::uint64_t shape = rnd.next(100);
    if (n == 0) {
      legs = {{&main, 500000, {}, {}, {}}, {&opening, -500000, {}, {}, {}}};
    } else if (shape < 40) {  // spending from the main account
      legs = {{&main, -amount, {}, {}, {}}, {&expenses[rnd.next(expenses.size())], amount, {}, {}, {}}};
    } else if (shape < 55) {  // spending on another account or card
      const Account& from = sheet_account(1 + rnd.next(19));
      const Account& cat = expenses[rnd.next(expenses.size())];
      if (from.currency == "USD") {
        legs = {{&from, -amount, {}, {}, {}}, {&cat, amount, {}, {}, {}}};
      } else {  // foreign: the home value given at entry
        const std::int64_t home = amount * 11 / 10;
        legs = {{&from, -amount, -home, {}, {}}, {&cat, home, {}, {}, {}}};
      }
    } else if (shape < 65) {  // income
      const Account& to = rnd.chance(70) ? main : sheet_account(1 + rnd.next(11));
      const std::int64_t pay = amount * 5;
      if (to.currency == "USD") {
        legs = {{&to, pay, {}, {}, {}}, {&incomes[rnd.next(incomes.size())], -pay, {}, {}, {}}};
      } else {
        legs = {{&to, pay, pay * 9 / 10, {}, {}}, {&incomes[rnd.next(incomes.size())], -pay * 9 / 10, {}, {}, {}}};
      }
    } else if (shape < 75) {  // splits
      const std::int64_t a = amount / 3, b = amount - a;
      legs = {{&main, -amount, {}, {}, {}}, {&expenses[rnd.next(expenses.size())], a, {}, {}, {}},
              {&expenses[rnd.next(expenses.size())], b, {}, {}, {}}};
      if (rnd.chance(30)) legs.push_back({&sheet_account(9), 0, {}, {}, {}});
    } else if (shape < 88) {  // transfers between home-currency accounts
      std::size_t other = 1 + rnd.next(sheet_count - 1);
      while (sheet_account(other).currency != "USD") other = 1 + rnd.next(sheet_count - 1);
      legs = {{&main, -amount, {}, {}, {}}, {&sheet_account(other), amount, {}, {}, {}}};
      if (rnd.chance(30)) std::swap(legs[0].amount, legs[1].amount);
    } else if (shape < 96) {  // share trades: cash and shares in one account
      const Account& broker = sheet_account(20 + rnd.next(2));
      const std::string sec = make_id('s', rnd.next(30) + 1);
      const std::int64_t shares = static_cast<std::int64_t>(rnd.next(50) + 1) * 100000000;
      const bool buy = rnd.chance(65);
      legs = {{&broker, buy ? -amount : amount, {}, {}, {}},
              {&broker, buy ? amount : -amount, {}, sec, buy ? shares : -shares}};
      action = buy ? "Buy" : "Sell";
    } else {  // other accounts among themselves
      const Account& x = sheet_account(24 + rnd.next(12));
      legs = {{&x, -amount, {}, {}, {}}, {&expenses[rnd.next(expenses.size())], amount, {}, {}, {}}};
    }
    std::optional<std::string> payee;
    if (!rnd.chance(15)) payee = payees[rnd.next(payees.size())];
    std::optional<std::string> memo;
    if (rnd.chance(30)) memo = std::string("note ") + kWords[rnd.next(kWords.size())];
    std::optional<std::string> num;
    if (rnd.chance(8)) num = std::to_string(1000 + rnd.next(9000));
    TRY(db.execute(insert_txn, tid, date, num, payee, memo, stamp, action,
                   std::int64_t{rnd.chance(1) ? 1 : 0}));
    for (std::size_t i = 0; i < legs.size(); ++i) {
      const Leg& l = legs[i];
      const bool sheet_leg = l.account->kind != "income" && l.account->kind != "expense" &&
                             l.account->kind != "equity";
      std::string status;
      if (sheet_leg) status = day_no < recent ? "R" : (rnd.chance(50) ? "c" : "");
      std::optional<std::string> rate_kind;
      if (l.home) rate_kind = "fixed";
      TRY(db.execute(insert_posting, make_id('q', ++posting_no), tid, l.account->id,
                     static_cast<std::int64_t>(i), date, l.amount, l.home, rate_kind,
                     std::optional<std::string>(), status, l.security, l.quantity,
                     l.quantity ? std::optional<std::int64_t>(1000000) : std::nullopt));
    }
  }
  // A reconciliation per month per account with history.
  for (int m = 0; m < 25 * 12; m += 1) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-28", 2001 + m / 12, 1 + m % 12);
    TRY(db.execute("INSERT INTO reconciliations(id, account_id, statement_date, ending_balance, items, created_at) "
                   "VALUES (?1, ?2, ?3, 0, 0, ?4)",
                   make_id('r', static_cast<std::uint64_t>(m + 1)), accounts[0].id, std::string(date), stamp));
  }
  TRY(add_weekly_prices(db, 30, seed));
  TRY(add_trade_commissions(db, stamp, make_id('a', accounts.size() + 1), make_id('a', accounts.size() + 2)));
  TRY(add_monthly_rates(db, seed));
  TRY(db.exec_batch("COMMIT; ANALYZE"));
  return Ok();
}

Result<GeneratedLedger> generated_ledger(std::int64_t transactions) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec) / "tessary-bench";
  fs::create_directories(dir, ec);
  if (ec) return CoreError::io_message("cannot make " + dir.string() + ": " + ec.message());
  const std::string recipe = std::to_string(kRecipeVersion) + ":" + std::to_string(transactions) + ":" +
                             std::to_string(kSeed) + ":" + std::to_string(db::kSchemaVersion);
  GeneratedLedger out;
  out.path = (dir / ("ledger-" + std::to_string(transactions) + ".db")).string();
  out.busiest_account = make_id('a', 1);
  out.brokerage = make_id('a', 21);
  if (fs::exists(out.path)) {
    // A file that exists but cannot be read now (another bench holding a long write, say) is
    // reported, never deleted: other bench processes may be reading it.
    ASSIGN_OR_RETURN(db::LedgerDb existing, db::open_file(out.path));
    ASSIGN_OR_RETURN(std::optional<std::string> stored, db::meta_get(existing, "bench.recipe"));
    if (stored && *stored == recipe) return out;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(out.path + suffix, ec);
  ASSIGN_OR_RETURN(db::LedgerDb db, db::open_file(out.path));
  TRY(fill_ledger(db, transactions, kSeed));
  TRY(db::meta_set(db, "bench.recipe", recipe));
  return out;
}

GeneratedLedger generated_ledger_or_abort(std::int64_t transactions) {
  auto info = generated_ledger(transactions);
  if (!info.ok()) {
    std::fprintf(stderr, "generating the ledger failed: %s\n", info.error().display().c_str());
    std::abort();
  }
  return *info;
}

ScratchCopy::~ScratchCopy() {
  if (path.empty()) return;
  db.reset();
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ec);
}

void open_scratch_copy(ScratchCopy& out, const GeneratedLedger& generated, const std::string& name) {
  out.path = generated.path + "." + name;
  std::error_code ec;
  std::filesystem::copy_file(generated.path, out.path, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "copying the generated ledger failed: %s\n", ec.message().c_str());
    std::abort();
  }
  auto db = db::open_file(out.path);
  if (!db.ok()) {
    std::fprintf(stderr, "opening the ledger's copy failed: %s\n", db.error().display().c_str());
    std::abort();
  }
  out.db = std::make_unique<db::LedgerDb>(std::move(*db));
}

OpenedLedger& opened_ledger(std::int64_t transactions) {
  static std::map<std::int64_t, std::unique_ptr<OpenedLedger>> open;
  auto& slot = open[transactions];
  if (!slot) {
    GeneratedLedger info = generated_ledger_or_abort(transactions);
    auto db = db::open_file(info.path);
    if (!db.ok()) {
      std::fprintf(stderr, "opening %s failed: %s\n", info.path.c_str(), db.error().display().c_str());
      std::abort();
    }
    slot = std::make_unique<OpenedLedger>(OpenedLedger{std::move(info), std::move(*db)});
  }
  return *slot;
}

}  // namespace tessary::bench
