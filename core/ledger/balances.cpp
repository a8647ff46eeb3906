// The account list's figures and the single-account sums.
//
// Cost of the account list: two grouped statements sum the postings of every account; each
// balance-sheet account then costs at most two indexed single-row queries for its reconcile date,
// an investment account one cash query and one holdings valuation, and each foreign currency one
// rate look-up. Nothing is read per posting.
//
// Design notes on the memo of posting sums.
//  1. Summing every posting reads the whole (account, status, amount) index and scans the postings
//     table for the home amounts: most of a second on a ledger with decades of history, and the
//     account list asks for it after every screen change. The sums only change when rows change,
//     so the connection keeps the last ones (sqlite3_set_clientdata, freed when it closes) with
//     the state they were read in, the memo key:
//       (a) PRAGMA data_version: moves whenever any other connection, in this process or another,
//           commits;
//       (b) sqlite3_total_changes64: moves with every row this connection inserts, updates or
//           deletes, trigger and foreign-key actions included;
//       (c) PRAGMA schema_version: moves with any change of the schema.
//     Postings change by no other path (nothing here writes rows through blob handles).
//  2. The memo is brought up to date only outside a transaction, inside a read savepoint that
//     also reads the key, so the key and the sums come from one snapshot. Within a caller's
//     transaction the connection sees its own uncommitted rows, and a rollback would restore the
//     committed rows without moving (a)-(c); so there the memo serves only while the key is still
//     the one it was filled under (no write of this connection since, which moves (b), and no
//     commit of another, which moves (a)): the transaction then reads exactly the memo's state,
//     and a figure it lacks may be added. Otherwise such calls sum afresh and leave the memo
//     alone. A long read (the phone pack) thus asks for the account list several times at the
//     cost of one.
//  3. Any key change drops every figure of the memo at once.
//  5. Most changes are this connection's own (a save, a status click), and re-reading every sum
//     for one posting costs most of a second on a large ledger. Temporary triggers of this
//     connection (never stored in the file) add each posting change of the connection to a
//     temporary table of per-account moves of the four sums and the count, and to a second one
//     of per-account, per-day moves of the sum and the count. When only (b) has moved, the memo
//     adds those moves to its account list sums, its single-account counts and totals and the day
//     tables of long registers (so that a page deep in a register stays cheap right after a save),
//     forgets the investment cash figures of the accounts they name and the reconcile dates, and
//     empties the tables; any other key change
//     (another connection's commit, a schema change) drops the memo as before. The moves roll back
//     with the changes they record. Rows removed by REPLACE conflict resolution fire no delete
//     trigger, so postings are never written with REPLACE; a move that left the integers is
//     treated as a full change.
//     A write of tens of thousands of postings at once (an import) runs with the insert trigger
//     off and adds its rows' moves once per account and day (insert_postings_counting_moves): the
//     trigger's two upserts per row were a fifth of such a write.
//  6. An investment account's value rebuilds its lots from every share posting and reads the
//     latest prices: tens of milliseconds for a brokerage with decades of trades, asked for on
//     every account list. The memo keeps it per account and day, and drops all of them on any
//     change of the key, also this connection's own (a price or a security changes no posting).
//  4. balance_on reads its sums from the (account, date, ..., amount, ..., quantity) index alone,
//     never the postings' rows. When the memo already holds the account's total and the day is
//     nearer the account's newest posting than its oldest, it counts the postings after the day
//     off that total (a bank's figure is nearly always of a recent day: those are few); otherwise
//     it sums the postings up to the day, which costs no more than reading the total would. When
//     the memo holds the account's days (a long register's, read after the opening), the sum
//     through the day is looked up there and nothing is read. The result is the same sum.
#include "core/ledger/balances.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>
#include <tuple>
#include <type_traits>
#include <functional>
#include <unordered_map>

#include "core/base/hash.h"
#include "core/invest/holdings.h"
#include "core/rates/exchange.h"

namespace tessary::ledger {

namespace {

// Whether a read failed because a sum left the 64-bit integers (the engine's SUM refuses to go
// on), rather than for a reason that fails every account alike.
bool is_sum_overflow(const CoreError& e) {
  return e.is_db() && e.text().find("integer overflow") != std::string::npos;
}

using PostingSums = internal::AccountPostingSums;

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

Result<std::unordered_map<std::string, PostingSums>> sums_account_by_account(db::LedgerDb& db);

// The four sums of every account. The status sums read the (account, status, amount) index
// alone. The home sum, SUM(COALESCE(home_amount, amount)), is the total plus what the postings
// that carry a home amount add beyond their amount; asking for it in the same statement would
// look up every posting's table row through the index (ten times slower on a large ledger),
// so a second statement reads the (account, date, ..., amount, home amount) index, already in
// account order and a fraction of the table's size (a third of the time of a table scan on a
// million transactions, warm or cold).
Result<std::unordered_map<std::string, PostingSums>> posting_sums_reference(db::LedgerDb& db) {
  auto grouped = db.query_all("SELECT account_id, SUM(amount), "
                              "SUM(CASE WHEN status <> '' THEN amount ELSE 0 END), "
                              "SUM(CASE WHEN status = 'R' THEN amount ELSE 0 END), COUNT(*) "
                              "FROM postings GROUP BY account_id",
                              read_account_sums);
  if (!grouped.ok() && is_sum_overflow(grouped.error())) return sums_account_by_account(db);
  ASSIGN_OR_RETURN(std::vector<AccountSums> rows, std::move(grouped));
  // home_amount - amount itself leaves the integers (and turns REAL) for a posting beyond range.
  auto home_deltas = db.query_all("SELECT account_id, SUM(home_amount - amount) FROM postings INDEXED BY postings_account_date_cash "
                                  "WHERE home_amount IS NOT NULL GROUP BY account_id",
                                  read_home_delta);
  if (!home_deltas.ok() && home_deltas.error().is_db()) return sums_account_by_account(db);
  ASSIGN_OR_RETURN(std::vector<HomeDelta> deltas, std::move(home_deltas));
  std::unordered_map<std::string, PostingSums> by_account;
  by_account.reserve(rows.size());
  for (AccountSums& row : rows) {
    row.sums.home = row.sums.total;
    by_account.emplace(std::move(row.account_id), row.sums);
  }
  for (const HomeDelta& d : deltas) {
    PostingSums& sums = by_account[d.account_id];
    if (__builtin_add_overflow(sums.home, d.delta, &sums.home)) return sums_account_by_account(db);
  }
  return by_account;
}

// The same sums, read as one part of the split read (grouped by account and status, which costs
// a third less than the three conditional sums of the reference) when they can be proved exact,
// else by the reference.
Result<std::unordered_map<std::string, PostingSums>> posting_sums_by_account(db::LedgerDb& db) {
  auto part = internal::read_posting_sums_part(db, internal::SumsRange{});
  if (!part.ok()) return posting_sums_reference(db);  // it reports what failed, or marks the overflow
  auto added = internal::add_posting_sums(db, {std::move(*part)});
  if (!added.ok() || !*added) return posting_sums_reference(db);
  return std::move(**added);
}

// The same sums read account by account, when one account's sums leave the 64-bit integers and
// fail the grouped statements: that account is marked beyond range and the others keep their
// figures. Each account's postings are still read once, through the same indexes.
Result<std::unordered_map<std::string, PostingSums>> sums_account_by_account(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT DISTINCT account_id FROM postings", db::read_text0));
  std::unordered_map<std::string, PostingSums> by_account;
  by_account.reserve(ids.size());
  for (std::string& id : ids) {
    auto sums = db.query_one("SELECT COALESCE(SUM(amount), 0), "
                             "COALESCE(SUM(CASE WHEN status <> '' THEN amount ELSE 0 END), 0), "
                             "COALESCE(SUM(CASE WHEN status = 'R' THEN amount ELSE 0 END), 0), COUNT(*), "
                             "COALESCE(SUM(COALESCE(home_amount, amount)), 0) FROM postings WHERE account_id = ?1",
                             [](const db::Statement& row) -> Result<PostingSums> {
                               PostingSums s;
                               ASSIGN_OR_RETURN(s.total, row.integer(0));
                               ASSIGN_OR_RETURN(s.cleared, row.integer(1));
                               ASSIGN_OR_RETURN(s.reconciled, row.integer(2));
                               ASSIGN_OR_RETURN(s.count, row.integer(3));
                               ASSIGN_OR_RETURN(s.home, row.integer(4));
                               return s;
                             },
                             id);
    if (!sums.ok() && !is_sum_overflow(sums.error())) return sums.error();
    PostingSums kept = sums.ok() ? *sums : PostingSums{.beyond_range = true};
    if (!sums.ok()) {
      ASSIGN_OR_RETURN(kept.count,
                       db.query_one("SELECT COUNT(*) FROM postings WHERE account_id = ?1", db::read_int0, id));
    }
    by_account.emplace(std::move(id), kept);
  }
  return by_account;
}

// An investment account's cash side: the postings without a share quantity (the sum of
// invest::cash_balance), and those of them that are cleared or reconciled. One pass reads both,
// because the quantity is not in the status index and each sum costs a read of the account's rows.
struct CashFigures {
  std::int64_t cash = 0;     // all cash postings
  std::int64_t cleared = 0;  // cash postings with status "c" or "R"
};

// ---- the memo of posting sums (design notes 1-3) ----

// The state the memo's figures were read in.
struct MemoKey {
  std::int64_t data_version = -1;    // PRAGMA data_version
  std::int64_t total_changes = -1;   // sqlite3_total_changes64
  std::int64_t schema_version = -1;  // PRAGMA schema_version
  bool operator==(const MemoKey&) const = default;
};

struct SumsMemo {
  std::uint64_t serial = 0;                                           // this memo among all made
  bool moves_tracked = false;                                         // the triggers of note 5 are in place
  MemoKey key;                                                        // state of the figures below
  std::optional<std::unordered_map<std::string, PostingSums>> every;  // all accounts, once read
  std::unordered_map<std::string, internal::LinesAndTotal> single;  // single accounts' count and total read
  std::optional<std::map<std::string, std::string>> reconciled;       // reconcile_dates, once read
  std::unordered_map<std::string, CashFigures> investment_cash;       // investment accounts' cash
  // Investment account and day -> cash plus holdings at market. Prices and securities move it as
  // well as postings, so any change of the key drops it (design note 6).
  std::unordered_map<std::string, std::int64_t> investment_value;
  // Account -> its days, ascending, with the running sum and line count through each.
  std::unordered_map<std::string, internal::AccountDays> through_day;
  // Account -> its total and home total in the state `key` names, read by sums_as_written when
  // `every` was not there to give them, and moved on with the memo (advance_written_base).
  std::unordered_map<std::string, internal::TotalAndHome> written_base;
};

// Moves an account's kept sums of sums_as_written on by `moved`; forgets them when they leave the
// integers.
void advance_written_base(SumsMemo& memo, const std::string& account_id, const PostingSums& moved) {
  const auto found = memo.written_base.find(account_id);
  if (found == memo.written_base.end()) return;
  internal::TotalAndHome& kept = found->second;
  if (__builtin_add_overflow(kept.total, moved.total, &kept.total) ||
      __builtin_add_overflow(kept.home, moved.home, &kept.home)) {
    memo.written_base.erase(found);
  }
}

constexpr const char* kMemoName = "tessary.ledger.posting_sums";

Result<MemoKey> read_memo_key(db::LedgerDb& db) {
  MemoKey key;
  ASSIGN_OR_RETURN(key.data_version, db.query_one("PRAGMA data_version", db::read_int0));
  ASSIGN_OR_RETURN(key.schema_version, db.query_one("PRAGMA schema_version", db::read_int0));
  key.total_changes = sqlite3_total_changes64(db.raw());
  return key;
}

// The statement of a trigger that adds one posting row (`row`: "new" or "old") to the moves of
// its account, with `sign` "" to add it and "-" to take it away.
std::string add_move(std::string_view row, std::string_view sign) {
  const std::string r(row), g(sign);
  return "INSERT INTO posting_sum_moves VALUES (" + r + ".account_id, " + g + r + ".amount, " +
         "CASE WHEN " + r + ".status <> '' THEN " + g + r + ".amount ELSE 0 END, " +
         "CASE WHEN " + r + ".status = 'R' THEN " + g + r + ".amount ELSE 0 END, " +
         g + "COALESCE(" + r + ".home_amount, " + r + ".amount), " + g + "1) " +
         "ON CONFLICT(account_id) DO UPDATE SET total = total + excluded.total, "
         "cleared = cleared + excluded.cleared, reconciled = reconciled + excluded.reconciled, "
         "home = home + excluded.home, lines = lines + excluded.lines;";
}

// The statement of a trigger that adds one posting row to the moves of its account's day, in the
// same way as add_move. The day is kept as stored; catch_up_with_moves checks that it is text.
std::string add_day_move(std::string_view row, std::string_view sign) {
  const std::string r(row), g(sign);
  return "INSERT INTO posting_day_moves VALUES (" + r + ".account_id, " + r + ".date, " + g + r + ".amount, " +
         g + "1) ON CONFLICT(account_id, date) DO UPDATE SET amount = amount + excluded.amount, "
         "lines = lines + excluded.lines;";
}

// The temporary tables and triggers of design note 5. The update trigger fires on any column, so
// that a posting whose date or share quantity changed also names its account.
std::string moves_setup() {
  return "CREATE TEMP TABLE IF NOT EXISTS posting_sum_moves(account_id TEXT PRIMARY KEY, "
         "total INTEGER NOT NULL, cleared INTEGER NOT NULL, reconciled INTEGER NOT NULL, "
         "home INTEGER NOT NULL, lines INTEGER NOT NULL);"
         "CREATE TEMP TABLE IF NOT EXISTS posting_day_moves(account_id TEXT, date, "
         "amount INTEGER NOT NULL, lines INTEGER NOT NULL, PRIMARY KEY(account_id, date));"
         "CREATE TEMP TRIGGER IF NOT EXISTS posting_sum_moves_insert AFTER INSERT ON main.postings BEGIN " +
         add_move("new", "") + " " + add_day_move("new", "") + " END;" +
         "CREATE TEMP TRIGGER IF NOT EXISTS posting_sum_moves_delete AFTER DELETE ON main.postings BEGIN " +
         add_move("old", "-") + " " + add_day_move("old", "-") + " END;" +
         "CREATE TEMP TRIGGER IF NOT EXISTS posting_sum_moves_update AFTER UPDATE ON main.postings BEGIN " +
         add_move("old", "-") + " " + add_move("new", "") + " " + add_day_move("old", "-") + " " +
         add_day_move("new", "") + " END;";
}

// One account's moves since the memo last caught up.
struct SumMoves {
  std::string account_id;  // the account
  PostingSums moved;       // what its sums moved by
};

// Puts the triggers in place (when the connection has a postings table) and empties the moves:
// the memo starts from the state it is about to record. Answers whether moves are tracked.
bool start_tracking_moves(db::LedgerDb& db) {
  if (!db.exec_batch(moves_setup()).ok()) return false;
  return db.exec_batch("DELETE FROM temp.posting_sum_moves; DELETE FROM temp.posting_day_moves").ok();
}

// One day's moves of one account.
struct DayMove {
  std::string account_id;  // the account
  std::string date;        // the day, as stored
  bool text = true;        // whether the stored day is text (and the sum an integer)
  std::int64_t amount = 0; // what the day's sum moved by
  std::int64_t lines = 0;  // what its number of postings moved by
};

// Applies one day's move to an account's days, keeping one entry per day with postings and the
// running figures through each. Answers false when the days no longer add up (a day left with a
// negative count, or with no postings and a non-zero sum, or an overflow); the caller then drops
// them.
bool apply_day_move(internal::AccountDays& through, const DayMove& move) {
  std::vector<internal::DayThrough>& days = through.days;
  auto at = std::lower_bound(days.begin(), days.end(), move.date,
                             [](const internal::DayThrough& d, const std::string& x) { return d.date < x; });
  const std::size_t k = static_cast<std::size_t>(at - days.begin());
  const std::int64_t sum_before = k == 0 ? 0 : days[k - 1].sum;
  const std::int64_t lines_before = k == 0 ? 0 : days[k - 1].lines;
  if (at == days.end() || at->date != move.date) {
    if (move.lines == 0 && move.amount == 0) return true;
    days.insert(at, internal::DayThrough{move.date, sum_before, lines_before});
  }
  for (std::size_t j = k; j < days.size(); ++j) {
    if (__builtin_add_overflow(days[j].sum, move.amount, &days[j].sum)) return false;
    days[j].lines += move.lines;
  }
  const std::int64_t own_lines = days[k].lines - lines_before;
  if (own_lines < 0) return false;
  if (own_lines == 0) {
    if (days[k].sum != sum_before) return false;
    days.erase(days.begin() + static_cast<std::ptrdiff_t>(k));
  }
  return true;
}

// Brings the days the memo holds up to date with this connection's own day moves (design note
// 5), so that a save does not cost a recount of a long register. An account whose days cannot
// follow (a stored day that is not text, figures that no longer add up) loses them and is counted
// afresh when next asked.
Result<void> catch_up_days(db::LedgerDb& db, SumsMemo& memo) {
  if (memo.through_day.empty()) return Ok();
  ASSIGN_OR_RETURN(std::vector<DayMove> moves,
                   db.query_all("SELECT account_id, CAST(date AS TEXT), typeof(date) = 'text', amount, lines, "
                                "typeof(amount) = 'integer' FROM temp.posting_day_moves "
                                "ORDER BY account_id, date",
                                [](const db::Statement& st) -> Result<DayMove> {
                                  DayMove m;
                                  ASSIGN_OR_RETURN(std::optional<std::string> account, st.opt_text(0));
                                  m.account_id = account.value_or("");
                                  ASSIGN_OR_RETURN(std::optional<std::string> date, st.opt_text(1));
                                  m.date = date.value_or("");
                                  ASSIGN_OR_RETURN(bool text, st.flag(2));
                                  ASSIGN_OR_RETURN(bool integral, st.flag(5));
                                  // A sum that left the integers cannot be followed either.
                                  m.text = text && integral;
                                  if (integral) {
                                    ASSIGN_OR_RETURN(m.amount, st.integer(3));
                                  }
                                  ASSIGN_OR_RETURN(m.lines, st.integer(4));
                                  return m;
                                }));
  for (const DayMove& m : moves) {
    auto found = memo.through_day.find(m.account_id);
    if (found == memo.through_day.end()) continue;
    if (!m.text || !apply_day_move(found->second, m)) memo.through_day.erase(found);
  }
  return Ok();
}

// Adds this connection's own moves to the memo (design note 5). Answers false when the memo
// cannot follow them (a move beyond the integers, an overflow), leaving the caller to drop it.
Result<bool> catch_up_with_moves(db::LedgerDb& db, SumsMemo& memo) {
  ASSIGN_OR_RETURN(std::int64_t odd,
                   db.query_one("SELECT COUNT(*) FROM temp.posting_sum_moves WHERE typeof(total) <> 'integer' "
                                "OR typeof(cleared) <> 'integer' OR typeof(reconciled) <> 'integer' "
                                "OR typeof(home) <> 'integer'",
                                db::read_int0));
  if (odd != 0) return false;
  ASSIGN_OR_RETURN(std::vector<SumMoves> moves,
                   db.query_all("SELECT account_id, total, cleared, reconciled, home, lines "
                                "FROM temp.posting_sum_moves",
                                [](const db::Statement& st) -> Result<SumMoves> {
                                  SumMoves m;
                                  ASSIGN_OR_RETURN(m.account_id, st.text(0));
                                  ASSIGN_OR_RETURN(m.moved.total, st.integer(1));
                                  ASSIGN_OR_RETURN(m.moved.cleared, st.integer(2));
                                  ASSIGN_OR_RETURN(m.moved.reconciled, st.integer(3));
                                  ASSIGN_OR_RETURN(m.moved.home, st.integer(4));
                                  ASSIGN_OR_RETURN(m.moved.count, st.integer(5));
                                  return m;
                                }));
  for (const SumMoves& m : moves) {
    if (memo.every) {
      PostingSums& s = (*memo.every)[m.account_id];
      if (s.beyond_range) return false;  // only a fresh read tells whether it came back in range
      if (__builtin_add_overflow(s.total, m.moved.total, &s.total) ||
          __builtin_add_overflow(s.cleared, m.moved.cleared, &s.cleared) ||
          __builtin_add_overflow(s.reconciled, m.moved.reconciled, &s.reconciled) ||
          __builtin_add_overflow(s.home, m.moved.home, &s.home) ||
          __builtin_add_overflow(s.count, m.moved.count, &s.count)) {
        return false;
      }
    }
    advance_written_base(memo, m.account_id, m.moved);
    if (auto single = memo.single.find(m.account_id); single != memo.single.end()) {
      internal::LinesAndTotal& known = single->second;
      if (__builtin_add_overflow(known.lines, m.moved.count, &known.lines) ||
          __builtin_add_overflow(known.total, m.moved.total, &known.total)) {
        memo.single.erase(single);
      }
    }
    memo.investment_cash.erase(m.account_id);
  }
  TRY(catch_up_days(db, memo));
  // Reconcile dates also follow the reconciliations and the account kinds; they are cheap to read.
  memo.reconciled.reset();
  TRY(db.exec_batch("DELETE FROM temp.posting_sum_moves; DELETE FROM temp.posting_day_moves"));
  return true;
}

// Runs `body` with the connection's memo, brought up to date with the connection's state, inside
// a read savepoint. Inside a caller's transaction `body` gets the memo only while its key holds,
// else nullptr (design note 2).
template <typename F>
auto with_memo(db::LedgerDb& db, F&& body) -> decltype(body(nullptr)) {
  if (!sqlite3_get_autocommit(db.raw())) {
    auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName));
    if (!memo) return body(nullptr);
    ASSIGN_OR_RETURN(MemoKey key, read_memo_key(db));
    return body(memo->key == key ? memo : nullptr);
  }
  // Investment accounts are valued from their holdings, whose own memo starts only out here.
  TRY(invest::prepare_holdings_memo(db));
  auto result = db::with_read_savepoint(db, "posting_sums", [&]() -> decltype(body(nullptr)) {
    ASSIGN_OR_RETURN(MemoKey key, read_memo_key(db));
    auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName));
    if (!memo) {
      static std::atomic<std::uint64_t> made{0};
      memo = new SumsMemo;
      memo->serial = ++made;
      memo->key = MemoKey{};  // differs from any state read, so the tracking starts below
      if (sqlite3_set_clientdata(db.raw(), kMemoName, memo,
                                 [](void* m) { delete static_cast<SumsMemo*>(m); }) != SQLITE_OK) {
        // sqlite3_set_clientdata has already freed it; go without a memo.
        return body(nullptr);
      }
    }
    if (!(memo->key == key)) {
      bool caught_up = false;
      if (memo->moves_tracked && memo->key.data_version == key.data_version &&
          memo->key.schema_version == key.schema_version) {
        ASSIGN_OR_RETURN(caught_up, catch_up_with_moves(db, *memo));
      }
      if (!caught_up) {
        const std::uint64_t serial = memo->serial;
        *memo = SumsMemo{};
        memo->serial = serial;
        memo->moves_tracked = start_tracking_moves(db);
      }
      memo->investment_value.clear();
      // Emptying the moves counts as changes of this connection: the key is read after it.
      ASSIGN_OR_RETURN(memo->key, read_memo_key(db));
    }
    return body(memo);
  });
  // A failure may have rolled back the emptied moves or the triggers under figures that already
  // counted them: the memo starts afresh next time.
  if (!result.ok()) {
    if (auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName))) {
      const std::uint64_t serial = memo->serial;
      *memo = SumsMemo{};
      memo->serial = serial;
    }
  }
  return result;
}

// An account's posting count and total: from the account list's sums when the memo has them, else
// from the memo's single-account figures, else read in one pass over the covering index (and kept
// when there is a memo).
Result<internal::LinesAndTotal> lines_and_total(db::LedgerDb& db, SumsMemo* memo, const std::string& account_id) {
  if (memo && memo->every) {
    const auto found = memo->every->find(account_id);
    if (found == memo->every->end()) return internal::LinesAndTotal{};
    return internal::LinesAndTotal{found->second.count, found->second.total};
  }
  if (memo) {
    if (const auto found = memo->single.find(account_id); found != memo->single.end()) return found->second;
  }
  ASSIGN_OR_RETURN(internal::LinesAndTotal read,
                   db.query_one("SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM postings "
                                "INDEXED BY postings_account_status_amount WHERE account_id = ?1",
                                [](const db::Statement& st) -> Result<internal::LinesAndTotal> {
                                  internal::LinesAndTotal v;
                                  ASSIGN_OR_RETURN(v.lines, st.integer(0));
                                  ASSIGN_OR_RETURN(v.total, st.integer(1));
                                  return v;
                                },
                                account_id));
  if (memo) memo->single.insert_or_assign(account_id, read);
  return read;
}

// Reads a figure through `read` unless `slot` (in the memo, or null without one) holds it.
template <typename T, typename F>
Result<T> remembered(std::optional<T>* slot, F&& read) {
  if (slot && *slot) return **slot;
  ASSIGN_OR_RETURN(T value, read());
  if (slot) *slot = value;
  return value;
}

Result<std::int64_t> memo_account_total(db::LedgerDb& db, std::string_view account_id) {
  return with_memo(db, [&](SumsMemo* memo) -> Result<std::int64_t> {
    ASSIGN_OR_RETURN(internal::LinesAndTotal known, lines_and_total(db, memo, std::string(account_id)));
    return known.total;
  });
}

// The account's total when the memo already holds it (the account list's sums or its own count
// and total); none when it would have to be read.
Result<std::optional<std::int64_t>> remembered_total(db::LedgerDb& db, const std::string& account_id) {
  return with_memo(db, [&](SumsMemo* memo) -> Result<std::optional<std::int64_t>> {
    if (!memo) return std::optional<std::int64_t>();
    if (memo->every) {
      const auto found = memo->every->find(account_id);
      if (found == memo->every->end()) return std::optional<std::int64_t>(0);
      if (found->second.beyond_range) return std::optional<std::int64_t>();
      return std::optional<std::int64_t>(found->second.total);
    }
    if (const auto found = memo->single.find(account_id); found != memo->single.end()) {
      return std::optional<std::int64_t>(found->second.total);
    }
    return std::optional<std::int64_t>();
  });
}

// The sum of the account's postings dated on or before `date` when the memo holds the account's
// days and they are all text (so that they compare as the database does); none otherwise.
Result<std::optional<std::int64_t>> remembered_sum_through(db::LedgerDb& db, const std::string& account_id,
                                                           const std::string& date) {
  return with_memo(db, [&](SumsMemo* memo) -> Result<std::optional<std::int64_t>> {
    if (!memo) return std::optional<std::int64_t>();
    const auto found = memo->through_day.find(account_id);
    if (found == memo->through_day.end() || !found->second.text_dates) return std::optional<std::int64_t>();
    const std::vector<internal::DayThrough>& days = found->second.days;
    // The last day on or before `date` carries the sum through it.
    auto after = std::upper_bound(days.begin(), days.end(), date,
                                  [](const std::string& d, const internal::DayThrough& day) { return d < day.date; });
    return std::optional<std::int64_t>(after == days.begin() ? 0 : std::prev(after)->sum);
  });
}

bool is_investment(AccountKind kind) { return kind == AccountKind::Brokerage || kind == AccountKind::Retirement; }

Result<CashFigures> read_cash_pair(const db::Statement& row) {
  CashFigures f;
  ASSIGN_OR_RETURN(f.cash, row.integer(0));
  ASSIGN_OR_RETURN(f.cleared, row.integer(1));
  return f;
}

// The reference form of cash_figures: both figures in one pass over the account's rows. No index
// holds the quantity beside the status, so every posting's row is looked up (a quarter of a
// second for a brokerage of decades).
Result<CashFigures> cash_figures_reference(db::LedgerDb& db, std::string_view account_id) {
  return db.query_one(
      "SELECT COALESCE(SUM(amount), 0), COALESCE(SUM(CASE WHEN status <> '' THEN amount ELSE 0 END), 0) "
      "FROM postings WHERE account_id = ?1 AND quantity_e8 IS NULL",
      read_cash_pair, account_id);
}

// Whether `count` figures of magnitude at most `largest` add up within the integers in any order.
bool adds_within_integers(std::int64_t count, unsigned __int128 largest) {
  return static_cast<unsigned __int128>(count) * largest <=
         static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
}

unsigned __int128 magnitude(std::int64_t v) {
  return v < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(v)) : static_cast<unsigned __int128>(v);
}

// Both cash figures of an investment account from indexes: the cash from the (account, date, ...,
// amount, ..., quantity) index alone, and the cash not yet cleared from the status index, which
// looks up the rows of the account's uncleared postings only (a few among its many); the cleared
// cash is their difference. That equals the reference's single pass when no partial sum of the
// account's amounts, in any order, can leave the integers: its postings number n and none is
// larger than m in magnitude, with n * m within them (one more pass over the status index).
// Otherwise, or when an amount is not an integer, the reference gives the figures or the error.
Result<CashFigures> cash_figures(db::LedgerDb& db, std::string_view account_id) {
  struct Bound {
    std::int64_t count = 0;
    std::optional<std::int64_t> low, high;  // none when an amount is not an integer
  };
  ASSIGN_OR_RETURN(Bound bound,
                   db.query_one("SELECT COUNT(*), MIN(amount), MAX(amount) FROM postings "
                                "INDEXED BY postings_account_status_amount WHERE account_id = ?1",
                                [](const db::Statement& row) -> Result<Bound> {
                                  Bound b;
                                  ASSIGN_OR_RETURN(b.count, row.integer(0));
                                  if (auto low = row.integer(1); low.ok()) b.low = *low;
                                  if (auto high = row.integer(2); high.ok()) b.high = *high;
                                  return b;
                                },
                                account_id));
  if (bound.count == 0) return CashFigures{};
  if (!bound.low || !bound.high ||
      !adds_within_integers(bound.count, std::max(magnitude(*bound.low), magnitude(*bound.high)))) {
    return cash_figures_reference(db, account_id);
  }
  ASSIGN_OR_RETURN(CashFigures open,
                   db.query_one("SELECT (SELECT COALESCE(SUM(amount), 0) FROM postings INDEXED BY postings_account_date_cash "
                                "WHERE account_id = ?1 AND quantity_e8 IS NULL), "
                                "(SELECT COALESCE(SUM(amount), 0) FROM postings INDEXED BY postings_account_status_amount "
                                "WHERE account_id = ?1 AND status = '' AND quantity_e8 IS NULL)",
                                read_cash_pair, account_id));
  // Within the bound the difference cannot overflow either.
  return CashFigures{open.cash, open.cash - open.cleared};
}

// The cash figures of an investment account, from the memo when it has them (null: no memo).
Result<CashFigures> memo_cash_figures(db::LedgerDb& db, const std::string& account_id, SumsMemo* memo) {
  if (memo) {
    if (auto found = memo->investment_cash.find(account_id); found != memo->investment_cash.end())
      return found->second;
  }
  ASSIGN_OR_RETURN(CashFigures cash, cash_figures(db, account_id));
  if (memo) memo->investment_cash.emplace(account_id, cash);
  return cash;
}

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

}  // namespace

namespace {

// The account list, with the figures that depend on the rows alone taken from `memo` where it has
// them and stored there otherwise (null: no memo).
Result<std::vector<AccountBalance>> list_balances(db::LedgerDb& db, Date today, SumsMemo* memo) {
  ASSIGN_OR_RETURN(auto sums, remembered(memo ? &memo->every : nullptr,
                                         [&] { return posting_sums_by_account(db); }));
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
      auto cash = memo_cash_figures(db, account.id, memo);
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
  return with_memo(db, [&](SumsMemo* memo) { return list_balances(db, today, memo); });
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
  ASSIGN_OR_RETURN(std::optional<std::int64_t> through, remembered_sum_through(db, std::string(account_id), date));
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
  if (date >= *span.newest) return memo_account_total(db, account_id);
  // Which side of the day holds fewer postings, judged by the calendar (design note 4); a stored
  // date that does not read leaves the plain sum to decide.
  auto oldest = parse_date(*span.oldest);
  auto newest = parse_date(*span.newest);
  if (!oldest.ok() || !newest.ok()) return db.query_one(before_sql, db::read_int0, account_id, date);
  const auto days_before = std::chrono::sys_days(day) - std::chrono::sys_days(*oldest);
  const auto days_after = std::chrono::sys_days(*newest) - std::chrono::sys_days(day);
  if (days_before <= days_after) return db.query_one(before_sql, db::read_int0, account_id, date);
  ASSIGN_OR_RETURN(std::optional<std::int64_t> total, remembered_total(db, std::string(account_id)));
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
  return memo_account_total(db, account_id);
}

Result<std::int64_t> investment_cash(db::LedgerDb& db, std::string_view account_id) {
  return with_memo(db, [&](SumsMemo* memo) -> Result<std::int64_t> {
    ASSIGN_OR_RETURN(const CashFigures cash, memo_cash_figures(db, std::string(account_id), memo));
    return cash.cash;
  });
}

Result<void> warm_sums_memo(db::LedgerDb& db, std::int64_t min_register_lines) {
  TRY(account_balances(db));
  ASSIGN_OR_RETURN(auto wanted, internal::days_wanted(db, min_register_lines, std::nullopt));
  if (!wanted) return Ok();
  for (const std::string& account_id : wanted->accounts) {
    TRY(internal::with_account_days(db, account_id, [](const internal::AccountDays&) -> Result<void> { return Ok(); }));
  }
  return Ok();
}

namespace internal {

namespace {

struct DayRow {
  std::string date;          // the day
  std::int64_t sum = 0;      // the account's postings of that day
  std::int64_t count = 0;    // how many there are
  bool text = true;          // whether the stored date is text
};

Result<AccountDays> read_through_day(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(std::vector<DayRow> rows,
                   db.query_all("SELECT date, SUM(amount), COUNT(*), typeof(date) = 'text' "
                                "FROM postings INDEXED BY postings_account_date_cash "
                                "WHERE account_id = ?1 GROUP BY date ORDER BY date",
                                [](const db::Statement& st) -> Result<DayRow> {
                                  DayRow d;
                                  ASSIGN_OR_RETURN(d.date, st.text(0));
                                  ASSIGN_OR_RETURN(d.sum, st.integer(1));
                                  ASSIGN_OR_RETURN(d.count, st.integer(2));
                                  ASSIGN_OR_RETURN(d.text, st.flag(3));
                                  return d;
                                },
                                account_id));
  AccountDays through;
  through.days.reserve(rows.size());
  std::int64_t running = 0, lines = 0;
  for (DayRow& d : rows) {
    if (__builtin_add_overflow(running, d.sum, &running)) return CoreError::db("integer overflow");
    lines += d.count;
    if (!d.text) through.text_dates = false;
    through.days.push_back(DayThrough{std::move(d.date), running, lines});
  }
  return through;
}

// Runs `body` with the account's days, from the memo or read afresh (null memo).
template <typename F>
auto with_days(db::LedgerDb& db, const std::string& account_id, SumsMemo* memo, F&& body)
    -> decltype(body(std::declval<const AccountDays&>())) {
  if (memo) {
    if (auto found = memo->through_day.find(account_id); found != memo->through_day.end())
      return body(found->second);
  }
  ASSIGN_OR_RETURN(AccountDays read, read_through_day(db, account_id));
  if (memo) return body(memo->through_day[account_id] = std::move(read));
  return body(read);
}

}  // namespace

Result<std::vector<std::int64_t>> sums_before_days(db::LedgerDb& db, const std::string& account_id,
                                                   const std::vector<std::string>& dates) {
  return with_memo(db, [&](SumsMemo* memo) -> Result<std::vector<std::int64_t>> {
    return with_days(db, account_id, memo, [&](const AccountDays& through) -> Result<std::vector<std::int64_t>> {
      std::vector<std::int64_t> out;
      out.reserve(dates.size());
      for (const std::string& date : dates) {
        // The last day before `date` carries the sum of everything before it.
        auto at = std::lower_bound(through.days.begin(), through.days.end(), date,
                                   [](const DayThrough& day, const std::string& d) { return day.date < d; });
        out.push_back(at == through.days.begin() ? 0 : std::prev(at)->sum);
      }
      return out;
    });
  });
}

Result<void> with_account_days(db::LedgerDb& db, const std::string& account_id,
                               const std::function<Result<void>(const AccountDays&)>& body) {
  return with_memo(db, [&](SumsMemo* memo) -> Result<void> { return with_days(db, account_id, memo, body); });
}

Result<std::int64_t> count_postings(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(LinesAndTotal known, count_and_total(db, account_id));
  return known.lines;
}

Result<LinesAndTotal> count_and_total(db::LedgerDb& db, const std::string& account_id) {
  return with_memo(db, [&](SumsMemo* memo) { return lines_and_total(db, memo, account_id); });
}

Result<std::optional<DaysWanted>> days_wanted(db::LedgerDb& db, std::int64_t min_lines,
                                              const std::optional<std::string>& only) {
  // The days are read elsewhere and handed back only between transactions.
  if (!sqlite3_get_autocommit(db.raw())) return std::optional<DaysWanted>{};
  return with_memo(db, [&](SumsMemo* memo) -> Result<std::optional<DaysWanted>> {
    if (!memo) return std::optional<DaysWanted>{};
    DaysWanted wanted;
    wanted.mark = MemoMark{memo->serial, memo->key.data_version, memo->key.total_changes, memo->key.schema_version};
    auto consider = [&](const std::string& account_id, std::int64_t lines) {
      if (lines >= min_lines && !memo->through_day.contains(account_id)) wanted.accounts.push_back(account_id);
    };
    if (only) {
      ASSIGN_OR_RETURN(LinesAndTotal known, lines_and_total(db, memo, *only));
      consider(*only, known.lines);
    } else if (memo->every) {
      for (const auto& [account_id, sums] : *memo->every) consider(account_id, sums.count);
    }
    return std::optional<DaysWanted>{std::move(wanted)};
  });
}

Result<PostingSumsByAccount> read_posting_sums(db::LedgerDb& db) { return posting_sums_by_account(db); }

Result<PostingSumsByAccount> read_posting_sums_reference(db::LedgerDb& db) { return posting_sums_reference(db); }

// ---- the sums read in parts ----
//
// Exactness. The engine's SUM fails as soon as a running sum leaves the 64-bit integers, so the
// order of addition decides whether a sum near the limits fails, and parts added in another order
// than one statement's could give a figure where the single read gives an overflow (or the other
// way round). When an account's postings number n and none has an amount of magnitude above m,
// with n * m within the integers, no partial sum in any order can leave them: the parts then add
// up to exactly what one statement reads. The smallest and largest amount of each account and
// status are two seeks of the (account, status, amount) index; the home amounts' excess carries
// its own largest magnitude. Whatever cannot be proved so is left to the single read.

namespace {

// Sampled postings per part: enough that the parts come out within a few percent of each other.
constexpr std::size_t kSamplesPerPart = 32;

// A sampled posting's keys in both indexes.
struct SampledKeys {
  StatusKey status;
  DateKey date;
};

// The WHERE clause of a part over the columns `columns` (two or three), the bounds bound from
// ?1 on: " AND (cols) >= (?1, ...)" for `from`, " AND (cols) < (...)" for `to`.
std::string range_clause(std::string_view columns, int width, bool from, bool to) {
  std::string clause;
  int next = 1;
  auto slots = [&] {
    std::string out = "(";
    for (int i = 0; i < width; ++i) out += (i ? ", ?" : "?") + std::to_string(next++);
    return out + ")";
  };
  if (from) clause += " AND (" + std::string(columns) + ") >= " + slots();
  if (to) clause += " AND (" + std::string(columns) + ") < " + slots();
  return clause;
}

}  // namespace

Result<std::vector<SumsRange>> split_posting_sums(db::LedgerDb& db, std::size_t parts) {
  assert(parts >= 1);
  if (parts == 1) return std::vector<SumsRange>(1);
  struct Span {
    std::int64_t low = 0, high = -1;  // rowids of the first and last posting
  };
  ASSIGN_OR_RETURN(Span span, db.query_one("SELECT (SELECT MIN(rowid) FROM postings), (SELECT MAX(rowid) FROM postings)",
                                           [](const db::Statement& st) -> Result<Span> {
                                             Span s;
                                             if (st.is_null(0) || st.is_null(1)) return s;
                                             ASSIGN_OR_RETURN(s.low, st.integer(0));
                                             ASSIGN_OR_RETURN(s.high, st.integer(1));
                                             return s;
                                           }));
  if (span.high < span.low) return std::vector<SumsRange>(1);
  // Rowids evenly spread over the table stand for the postings; a sample whose keys are not of the
  // column's type is skipped (any keys split the indexes correctly, only less evenly).
  const std::size_t samples = parts * kSamplesPerPart;
  std::vector<SampledKeys> sampled;
  sampled.reserve(samples);
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT account_id, status, amount, date FROM postings "
                                               "WHERE rowid >= ?1 ORDER BY rowid LIMIT 1"));
  const auto width = static_cast<unsigned __int128>(span.high - span.low) + 1;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto at = span.low + static_cast<std::int64_t>(width * (2 * i + 1) / (2 * samples));
    st.reset();
    st.bind(1, at);
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) continue;
    auto account = st.text(0);
    auto status = st.text(1);
    auto amount = st.integer(2);
    auto date = st.text(3);
    if (!account.ok() || !status.ok() || !amount.ok() || !date.ok()) continue;
    sampled.push_back(SampledKeys{StatusKey{*account, std::move(*status), *amount}, DateKey{*account, std::move(*date)}});
  }
  // The bounds: the sample's quantiles in each index's order (the engine compares texts as
  // bytes, as std::string does), repeats dropped so that no part is empty by construction.
  auto bounds_of = [&](auto key_of, auto less) {
    using Key = std::decay_t<decltype(key_of(sampled.front()))>;
    std::vector<Key> keys;
    for (const SampledKeys& k : sampled) keys.push_back(key_of(k));
    std::sort(keys.begin(), keys.end(), less);
    std::vector<Key> bounds;
    for (std::size_t p = 1; p < parts && !keys.empty(); ++p) {
      const Key& k = keys[p * keys.size() / parts];
      if (bounds.empty() || less(bounds.back(), k)) bounds.push_back(k);
    }
    return bounds;
  };
  const auto status_bounds = bounds_of([](const SampledKeys& k) { return k.status; },
                                       [](const StatusKey& a, const StatusKey& b) {
                                         return std::tie(a.account_id, a.status, a.amount) <
                                                std::tie(b.account_id, b.status, b.amount);
                                       });
  const auto date_bounds = bounds_of([](const SampledKeys& k) { return k.date; },
                                     [](const DateKey& a, const DateKey& b) {
                                       return std::tie(a.account_id, a.date) < std::tie(b.account_id, b.date);
                                     });
  // Too few distinct keys to split one of the indexes (a ledger of a handful of postings): one part.
  if (status_bounds.empty() || date_bounds.empty()) return std::vector<SumsRange>(1);
  const std::size_t made = std::max(status_bounds.size(), date_bounds.size()) + 1;
  std::vector<SumsRange> ranges(made);
  // Part p reads the p-th range of each index; an index with fewer bounds leaves the parts beyond
  // its last range empty (they start and end at its last bound).
  auto place = [&](const auto& bounds, auto from_of, auto to_of) {
    for (std::size_t p = 0; p < made; ++p) {
      if (p > 0 && p - 1 < bounds.size()) from_of(ranges[p]) = bounds[p - 1];
      if (p < bounds.size()) to_of(ranges[p]) = bounds[p];
      if (p > bounds.size()) {  // nothing of this index is left for it
        from_of(ranges[p]) = bounds.back();
        to_of(ranges[p]) = bounds.back();
      }
    }
  };
  place(status_bounds, [](SumsRange& r) -> std::optional<StatusKey>& { return r.status_from; },
        [](SumsRange& r) -> std::optional<StatusKey>& { return r.status_to; });
  place(date_bounds, [](SumsRange& r) -> std::optional<DateKey>& { return r.date_from; },
        [](SumsRange& r) -> std::optional<DateKey>& { return r.date_to; });
  return ranges;
}

Result<SumsPart> read_posting_sums_part(db::LedgerDb& db, const SumsRange& range) {
  SumsPart part;
  {
    const std::string sql = "SELECT account_id, status, SUM(amount), COUNT(*) FROM postings "
                            "INDEXED BY postings_account_status_amount WHERE 1" +
                            range_clause("account_id, status, amount", 3, range.status_from.has_value(),
                                         range.status_to.has_value()) +
                            " GROUP BY account_id, status";
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    int at = 1;
    for (const std::optional<StatusKey>* key : {&range.status_from, &range.status_to}) {
      if (!*key) continue;
      st.bind(at++, (*key)->account_id);
      st.bind(at++, (*key)->status);
      st.bind(at++, (*key)->amount);
    }
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      StatusSum s;
      ASSIGN_OR_RETURN(s.account_id, st.text(0));
      ASSIGN_OR_RETURN(s.status, st.text(1));
      ASSIGN_OR_RETURN(s.sum, st.integer(2));
      ASSIGN_OR_RETURN(s.count, st.integer(3));
      part.statuses.push_back(std::move(s));
    }
  }
  // The home amounts from the (account, date, ..., amount, home amount) index, as in the
  // reference; home_amount - amount turns REAL when it leaves the integers, and then fails here.
  const std::string sql = "SELECT account_id, SUM(home_amount - amount), COUNT(*), MAX(ABS(home_amount - amount)) "
                          "FROM postings INDEXED BY postings_account_date_cash WHERE home_amount IS NOT NULL" +
                          range_clause("account_id, date", 2, range.date_from.has_value(), range.date_to.has_value()) +
                          " GROUP BY account_id";
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  int at = 1;
  for (const std::optional<DateKey>* key : {&range.date_from, &range.date_to}) {
    if (!*key) continue;
    st.bind(at++, (*key)->account_id);
    st.bind(at++, (*key)->date);
  }
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    HomeExcess h;
    ASSIGN_OR_RETURN(h.account_id, st.text(0));
    ASSIGN_OR_RETURN(h.excess, st.integer(1));
    ASSIGN_OR_RETURN(h.count, st.integer(2));
    ASSIGN_OR_RETURN(h.largest, st.integer(3));
    part.homes.push_back(std::move(h));
  }
  return part;
}

Result<std::optional<PostingSumsByAccount>> add_posting_sums(db::LedgerDb& db, const std::vector<SumsPart>& parts) {
  using None = std::optional<PostingSumsByAccount>;
  struct Group {
    std::int64_t sum = 0, count = 0;
  };
  // An ordered map keeps each account's statuses together, for the bound per account below.
  std::map<std::pair<std::string, std::string>, Group> groups;
  for (const SumsPart& part : parts) {
    for (const StatusSum& s : part.statuses) {
      Group& g = groups[{s.account_id, s.status}];
      if (__builtin_add_overflow(g.sum, s.sum, &g.sum)) return None();
      g.count += s.count;
    }
  }
  struct Extremes {
    std::optional<std::int64_t> low, high;  // the group's smallest and largest amount
  };
  ASSIGN_OR_RETURN(db::Statement extremes,
                   db.cached("SELECT (SELECT MIN(amount) FROM postings INDEXED BY postings_account_status_amount "
                             "WHERE account_id = ?1 AND status = ?2), (SELECT MAX(amount) FROM postings "
                             "INDEXED BY postings_account_status_amount WHERE account_id = ?1 AND status = ?2)"));
  PostingSumsByAccount by_account;
  std::unordered_map<std::string, unsigned __int128> largest;  // per account, of its amounts
  for (const auto& [key, g] : groups) {
    extremes.reset();
    extremes.bind(1, key.first);
    extremes.bind(2, key.second);
    ASSIGN_OR_RETURN(bool has_row, extremes.step());
    if (!has_row) return None();
    auto low = extremes.integer(0);
    auto high = extremes.integer(1);
    if (!low.ok() || !high.ok()) return None();  // not integers: the single read reports them
    unsigned __int128& m = largest[key.first];
    m = std::max({m, magnitude(*low), magnitude(*high)});
    PostingSums& sums = by_account[key.first];
    sums.count += g.count;
    if (!adds_within_integers(sums.count, m)) return None();
    // Within the bound, these sums cannot overflow either.
    sums.total += g.sum;
    if (!key.second.empty()) sums.cleared += g.sum;
    if (key.second == "R") sums.reconciled += g.sum;
  }
  for (auto& [account_id, sums] : by_account) sums.home = sums.total;
  struct Home {
    std::int64_t excess = 0, count = 0;
    unsigned __int128 largest = 0;
  };
  std::unordered_map<std::string, Home> homes;
  for (const SumsPart& part : parts) {
    for (const HomeExcess& h : part.homes) {
      Home& into = homes[h.account_id];
      if (__builtin_add_overflow(into.excess, h.excess, &into.excess)) return None();
      into.count += h.count;
      into.largest = std::max(into.largest, magnitude(h.largest));
    }
  }
  for (const auto& [account_id, h] : homes) {
    if (!adds_within_integers(h.count, h.largest)) return None();
    PostingSums& sums = by_account[account_id];
    if (__builtin_add_overflow(sums.home, h.excess, &sums.home)) return None();
  }
  return std::optional<PostingSumsByAccount>(std::move(by_account));
}

namespace {
MemoMark mark_of(const SumsMemo& memo) {
  return MemoMark{memo.serial, memo.key.data_version, memo.key.total_changes, memo.key.schema_version};
}
}  // namespace

Result<std::optional<MemoMark>> memo_mark(db::LedgerDb& db) {
  if (!sqlite3_get_autocommit(db.raw())) return std::optional<MemoMark>();
  return with_memo(db, [&](SumsMemo* memo) -> Result<std::optional<MemoMark>> {
    if (!memo) return std::optional<MemoMark>();
    return std::optional<MemoMark>(mark_of(*memo));
  });
}

Result<bool> adopt_posting_sums(db::LedgerDb& db, const MemoMark& mark, PostingSumsByAccount sums) {
  if (!sqlite3_get_autocommit(db.raw())) return false;
  return with_memo(db, [&](SumsMemo* memo) -> Result<bool> {
    if (!memo || !(mark_of(*memo) == mark)) return false;
    if (!memo->every) memo->every = std::move(sums);
    return true;
  });
}

Result<InvestmentCash> read_investment_cash(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(CashFigures read, cash_figures(db, account_id));
  return InvestmentCash{read.cash, read.cleared};
}

Result<InvestmentCash> read_investment_cash_reference(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(CashFigures read, cash_figures_reference(db, account_id));
  return InvestmentCash{read.cash, read.cleared};
}

Result<bool> adopt_investment_cash(db::LedgerDb& db, const MemoMark& mark, const std::string& account_id,
                                   InvestmentCash cash) {
  if (!sqlite3_get_autocommit(db.raw())) return false;
  return with_memo(db, [&](SumsMemo* memo) -> Result<bool> {
    if (!memo || !(mark_of(*memo) == mark)) return false;
    memo->investment_cash.try_emplace(account_id, CashFigures{cash.cash, cash.cleared});
    return true;
  });
}

Result<AccountDays> read_account_days(db::LedgerDb& db, const std::string& account_id) {
  return read_through_day(db, account_id);
}

Result<bool> adopt_account_days(db::LedgerDb& db, const MemoMark& mark, const std::string& account_id,
                                AccountDays days) {
  if (!sqlite3_get_autocommit(db.raw())) return false;
  return with_memo(db, [&](SumsMemo* memo) -> Result<bool> {
    const MemoMark now = memo ? MemoMark{memo->serial, memo->key.data_version, memo->key.total_changes,
                                         memo->key.schema_version}
                              : MemoMark{};
    if (!memo || !(now == mark)) return false;
    memo->through_day.try_emplace(account_id, std::move(days));
    return true;
  });
}

namespace {

// This connection's moves of one account's total and home total since its memo last caught up;
// none when a move left the integers (the triggers' sums turn REAL then).
Result<std::optional<TotalAndHome>> pending_moves(db::LedgerDb& db, const std::string& account_id) {
  struct Moved {
    TotalAndHome sums;
    bool integers = true;
  };
  ASSIGN_OR_RETURN(std::optional<Moved> moved,
                   db.query_opt("SELECT total, home, typeof(total) = 'integer' AND typeof(home) = 'integer' "
                                "FROM temp.posting_sum_moves WHERE account_id = ?1",
                                [](const db::Statement& st) -> Result<Moved> {
                                  Moved m;
                                  ASSIGN_OR_RETURN(m.integers, st.integer(2));
                                  if (!m.integers) return m;
                                  ASSIGN_OR_RETURN(m.sums.total, st.integer(0));
                                  ASSIGN_OR_RETURN(m.sums.home, st.integer(1));
                                  return m;
                                },
                                account_id));
  if (!moved) return std::optional<TotalAndHome>{TotalAndHome{}};
  if (!moved->integers) return std::optional<TotalAndHome>{};
  return std::optional<TotalAndHome>{moved->sums};
}

// a + b, or none when it leaves the integers.
std::optional<TotalAndHome> add_sums(const TotalAndHome& a, const TotalAndHome& b) {
  TotalAndHome sum;
  if (__builtin_add_overflow(a.total, b.total, &sum.total) || __builtin_add_overflow(a.home, b.home, &sum.home))
    return std::nullopt;
  return sum;
}

}  // namespace

Result<std::optional<TotalAndHome>> sums_as_written(db::LedgerDb& db, const std::string& account_id) {
  // The memo's figures plus this connection's moves since are the sums now, as long as no other
  // connection has committed and the schema is the same (design notes 1 and 5); its own writes,
  // committed or not, are all in the moves.
  auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName));
  std::optional<TotalAndHome> moved;
  if (memo && memo->moves_tracked) {
    ASSIGN_OR_RETURN(MemoKey now, read_memo_key(db));
    if (now.data_version == memo->key.data_version && now.schema_version == memo->key.schema_version) {
      ASSIGN_OR_RETURN(moved, pending_moves(db, account_id));
    }
  }
  if (moved) {
    std::optional<TotalAndHome> base;
    if (memo->every) {
      const auto found = memo->every->find(account_id);
      if (found == memo->every->end()) {
        base = TotalAndHome{};
      } else if (!found->second.beyond_range) {
        base = TotalAndHome{found->second.total, found->second.home};
      }
    } else if (const auto found = memo->written_base.find(account_id); found != memo->written_base.end()) {
      base = found->second;
    }
    if (base) return add_sums(*base, *moved);
  }
  // Read afresh: the account's own rows, this connection's uncommitted ones included, from the
  // index that carries both amounts (any other index looks up every posting's table row).
  auto read = db.query_one("SELECT COALESCE(SUM(amount), 0), COALESCE(SUM(COALESCE(home_amount, amount)), 0) "
                           "FROM postings INDEXED BY postings_account_date_cash WHERE account_id = ?1",
                           [](const db::Statement& st) -> Result<TotalAndHome> {
                             TotalAndHome t;
                             ASSIGN_OR_RETURN(t.total, st.integer(0));
                             ASSIGN_OR_RETURN(t.home, st.integer(1));
                             return t;
                           },
                           account_id);
  if (!read.ok() && is_sum_overflow(read.error())) return std::optional<TotalAndHome>{};
  ASSIGN_OR_RETURN(TotalAndHome now, std::move(read));
  // Keep what the sums were in the memo's state, so that the account's next write costs no read.
  if (moved) {
    TotalAndHome base;
    if (!__builtin_sub_overflow(now.total, moved->total, &base.total) &&
        !__builtin_sub_overflow(now.home, moved->home, &base.home)) {
      memo->written_base.insert_or_assign(account_id, base);
    }
  }
  return std::optional<TotalAndHome>{now};
}

Result<void> track_posting_moves(db::LedgerDb& db) {
  if (!sqlite3_get_autocommit(db.raw())) return Ok();
  // A memo that follows this connection's moves serves sums_as_written as it is; catching it up
  // would only write to the moves table.
  if (auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName)); memo && memo->moves_tracked) {
    ASSIGN_OR_RETURN(MemoKey now, read_memo_key(db));
    if (now.data_version == memo->key.data_version && now.schema_version == memo->key.schema_version) return Ok();
  }
  return with_memo(db, [](SumsMemo*) -> Result<void> { return Ok(); });
}

namespace {

// The largest move, in size, that a batch's moves are added to, and the largest sum of sizes of a
// batch: below both, no sum on the way, in any order, leaves the 64-bit integers, so that adding a
// batch's totals at once leaves what adding its rows one by one would.
constexpr std::int64_t kLargestSafeMove = (std::int64_t{1} << 62) - 1;

// One account's moves within a batch, and one account day's.
struct BatchAccountMoves {
  std::string_view account_id;
  PostingSums moved;
  unsigned __int128 size = 0;  // sum of the magnitudes of the amounts and home amounts added
};
struct BatchDayMoves {
  std::string_view account_id, date;
  std::int64_t amount = 0, lines = 0;
  unsigned __int128 size = 0;  // sum of the magnitudes of the amounts added
};

struct ViewPairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    return hash_parts(p.first, p.second);
  }
};

unsigned __int128 magnitude(std::int64_t v) {
  return v < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(v)) : static_cast<unsigned __int128>(v);
}

// Whether every move already kept is an integer small enough for a batch to be added at once.
Result<bool> moves_take_a_batch(db::LedgerDb& db) {
  const std::string l = std::to_string(kLargestSafeMove);
  const std::string in = " BETWEEN -" + l + " AND " + l;
  ASSIGN_OR_RETURN(std::int64_t odd,
                   db.query_one("SELECT EXISTS (SELECT 1 FROM temp.posting_sum_moves WHERE NOT ("
                                "typeof(total) = 'integer' AND typeof(cleared) = 'integer' AND "
                                "typeof(reconciled) = 'integer' AND typeof(home) = 'integer' AND "
                                "typeof(lines) = 'integer' AND total" + in + " AND cleared" + in +
                                    " AND reconciled" + in + " AND home" + in + " AND lines" + in +
                                    ")) OR EXISTS (SELECT 1 FROM temp.posting_day_moves WHERE NOT ("
                                    "typeof(amount) = 'integer' AND typeof(lines) = 'integer' AND amount" +
                                    in + " AND lines" + in + "))",
                                db::read_int0));
  return odd == 0;
}

// Runs `head` (VALUES) with `rows` groups of `columns` parameters then `tail`, up to 64 groups a
// statement; `bind` binds row i from parameter n + 1 on, moving n on.
Result<void> add_in_statements(db::LedgerDb& db, const std::string& head, std::size_t columns, std::size_t rows,
                               const std::string& tail,
                               const std::function<void(db::Statement&, int&, std::size_t)>& bind) {
  std::string group = "(";
  for (std::size_t c = 0; c < columns; ++c) group += c ? ",?" : "?";
  group += ")";
  for (std::size_t at = 0; at < rows;) {
    const std::size_t left = rows - at;
    const std::size_t n = left >= 64 ? 64 : left >= 8 ? 8 : 1;
    std::string sql = head;
    for (std::size_t r = 0; r < n; ++r) sql += (r ? "," : "") + group;
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql + " " + tail));
    int param = 0;
    for (std::size_t r = at; r < at + n; ++r) bind(st, param, r);
    TRY(st.run());
    at += n;
  }
  return Ok();
}

// Adds a batch's moves to the moves tables (puts `days` in key order first).
Result<void> add_batch_moves(db::LedgerDb& db, const std::vector<BatchAccountMoves>& accounts,
                             std::vector<BatchDayMoves>& days) {
  TRY(add_in_statements(db, "INSERT INTO temp.posting_sum_moves VALUES ", 6, accounts.size(),
                        "ON CONFLICT(account_id) DO UPDATE SET total = total + excluded.total, "
                        "cleared = cleared + excluded.cleared, reconciled = reconciled + excluded.reconciled, "
                        "home = home + excluded.home, lines = lines + excluded.lines",
                        [&](db::Statement& st, int& n, std::size_t i) {
                          const BatchAccountMoves& m = accounts[i];
                          st.bind_in_place(++n, m.account_id);
                          for (std::int64_t v : {m.moved.total, m.moved.cleared, m.moved.reconciled, m.moved.home,
                                                 m.moved.count}) {
                            st.bind(++n, v);
                          }
                        }));
  // In key order, so that the rows go into the moves table's index side by side.
  std::sort(days.begin(), days.end(), [](const BatchDayMoves& a, const BatchDayMoves& b) {
    return std::tie(a.account_id, a.date) < std::tie(b.account_id, b.date);
  });
  TRY(add_in_statements(db, "INSERT INTO temp.posting_day_moves VALUES ", 4, days.size(),
                        "ON CONFLICT(account_id, date) DO UPDATE SET amount = amount + excluded.amount, "
                        "lines = lines + excluded.lines",
                        [&](db::Statement& st, int& n, std::size_t i) {
                          const BatchDayMoves& m = days[i];
                          st.bind_in_place(++n, m.account_id);
                          st.bind_in_place(++n, m.date);
                          st.bind(++n, m.amount);
                          st.bind(++n, m.lines);
                        }));
  return Ok();
}

}  // namespace

Result<void> insert_postings_counting_moves(db::LedgerDb& db, const std::vector<PostingMoveRow>& rows,
                                            const std::function<Result<void>()>& insert) {
  if (rows.empty()) return insert();
  ASSIGN_OR_RETURN(std::int64_t tracked,
                   db.query_one("SELECT EXISTS (SELECT 1 FROM sqlite_temp_master WHERE type = 'trigger' "
                                "AND name = 'posting_sum_moves_insert')",
                                db::read_int0));
  if (!tracked) return insert();
  // The batch's moves, accounts and days in the order they first appear, as the trigger adds them.
  std::vector<BatchAccountMoves> accounts;
  std::vector<BatchDayMoves> days;
  std::unordered_map<std::string_view, std::size_t> account_at;
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::size_t, ViewPairHash> day_at;
  for (const PostingMoveRow& row : rows) {
    auto [a, new_account] = account_at.try_emplace(row.account_id, accounts.size());
    if (new_account) accounts.push_back(BatchAccountMoves{row.account_id, {}, 0});
    BatchAccountMoves& m = accounts[a->second];
    const std::int64_t home = row.home_amount.value_or(row.amount);
    m.size += magnitude(row.amount) + magnitude(home);
    if (m.size > static_cast<unsigned __int128>(kLargestSafeMove)) return insert();
    m.moved.total += row.amount;
    if (!row.status.empty()) m.moved.cleared += row.amount;
    if (row.status == "R") m.moved.reconciled += row.amount;
    m.moved.home += home;
    ++m.moved.count;
    auto [d, new_day] = day_at.try_emplace({row.account_id, row.date}, days.size());
    if (new_day) days.push_back(BatchDayMoves{row.account_id, row.date, 0, 0, 0});
    BatchDayMoves& day = days[d->second];
    day.size += magnitude(row.amount);
    day.amount += row.amount;
    ++day.lines;
  }
  ASSIGN_OR_RETURN(bool batch_fits, moves_take_a_batch(db));
  if (!batch_fits) return insert();
  // In a savepoint of its own, so that a failure takes back the rows written before it together
  // with the trigger's removal: no row stays uncounted.
  return db::with_savepoint(db, "posting_moves", [&]() -> Result<void> {
    TRY(db.exec_batch("DROP TRIGGER temp.posting_sum_moves_insert"));
    TRY(insert());
    TRY(db.exec_batch(moves_setup()));
    return add_batch_moves(db, accounts, days);
  });
}

}  // namespace internal

}  // namespace tessary::ledger
