// What the connection keeps of the posting sums between reads, and how it keeps up with the
// ledger: the memo's key, the temporary triggers that record this connection's own posting
// changes and the catch-up that adds them, and the memo's readers (the single-account counts,
// totals and days, the marks and adoptions of figures read on other connections, the sums as a
// write leaves them). What it holds is in balances_internal.h.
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

#include <algorithm>
#include <atomic>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/ledger/balances_internal.h"

namespace tessary::ledger {

namespace internal {

namespace {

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

}  // namespace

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

namespace {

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

// Runs `body` with the account's days, from the memo or read afresh (null memo).
template <typename F>
auto with_days(db::LedgerDb& db, const std::string& account_id, SumsMemo* memo, F&& body)
    -> decltype(body(std::declval<const AccountDays&>())) {
  if (memo) {
    if (auto found = memo->through_day.find(account_id); found != memo->through_day.end())
      return body(found->second);
  }
  ASSIGN_OR_RETURN(AccountDays read, read_account_days(db, account_id));
  if (memo) return body(memo->through_day[account_id] = std::move(read));
  return body(read);
}

MemoMark mark_of(const SumsMemo& memo) {
  return MemoMark{memo.serial, memo.key.data_version, memo.key.total_changes, memo.key.schema_version};
}

}  // namespace

Result<bool> moves_will_be_read(db::LedgerDb& db) {
  auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName));
  if (!memo || !memo->moves_tracked) return false;
  ASSIGN_OR_RETURN(MemoKey now, read_memo_key(db));
  return now.data_version == memo->key.data_version && now.schema_version == memo->key.schema_version;
}

Result<SumsMemo*> memo_in_transaction(db::LedgerDb& db) {
  auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName));
  if (!memo) return nullptr;
  ASSIGN_OR_RETURN(MemoKey key, read_memo_key(db));
  return memo->key == key ? memo : nullptr;
}

Result<SumsMemo*> memo_brought_up_to_date(db::LedgerDb& db) {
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
      return nullptr;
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
  return memo;
}

void forget_memo_figures(db::LedgerDb& db) {
  if (auto* memo = static_cast<SumsMemo*>(sqlite3_get_clientdata(db.raw(), kMemoName))) {
    const std::uint64_t serial = memo->serial;
    *memo = SumsMemo{};
    memo->serial = serial;
  }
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

// The cash figures of an investment account, from the memo when it has them (null: no memo).
Result<InvestmentCash> memo_cash_figures(db::LedgerDb& db, const std::string& account_id, SumsMemo* memo) {
  if (memo) {
    if (auto found = memo->investment_cash.find(account_id); found != memo->investment_cash.end())
      return found->second;
  }
  ASSIGN_OR_RETURN(InvestmentCash cash, read_investment_cash(db, account_id));
  if (memo) memo->investment_cash.emplace(account_id, cash);
  return cash;
}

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
    wanted.mark = mark_of(*memo);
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

Result<bool> adopt_investment_cash(db::LedgerDb& db, const MemoMark& mark, const std::string& account_id,
                                   InvestmentCash cash) {
  if (!sqlite3_get_autocommit(db.raw())) return false;
  return with_memo(db, [&](SumsMemo* memo) -> Result<bool> {
    if (!memo || !(mark_of(*memo) == mark)) return false;
    memo->investment_cash.try_emplace(account_id, cash);
    return true;
  });
}

Result<bool> adopt_account_days(db::LedgerDb& db, const MemoMark& mark, const std::string& account_id,
                                AccountDays days) {
  if (!sqlite3_get_autocommit(db.raw())) return false;
  return with_memo(db, [&](SumsMemo* memo) -> Result<bool> {
    if (!memo || !(mark_of(*memo) == mark)) return false;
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

}  // namespace internal

Result<void> warm_sums_memo(db::LedgerDb& db, std::int64_t min_register_lines) {
  TRY(account_balances(db));
  ASSIGN_OR_RETURN(auto wanted, internal::days_wanted(db, min_register_lines, std::nullopt));
  if (!wanted) return Ok();
  for (const std::string& account_id : wanted->accounts) {
    TRY(internal::with_account_days(db, account_id, [](const internal::AccountDays&) -> Result<void> { return Ok(); }));
  }
  return Ok();
}

}  // namespace tessary::ledger
