// A batch of new postings (an import's) counted into the memo's moves at once: the insert
// trigger of balances_memo.cpp is off while the rows go in, and their moves are added once per
// account and per account day, as the trigger's two upserts per row would have left them (or not
// at all when the memo will start afresh anyway).
#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/base/hash.h"
#include "core/ledger/balances_internal.h"

namespace tessary::ledger::internal {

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
  // Moves the memo will never read (it starts afresh at its next use) are not worth counting: a
  // large import that dropped the indexes would otherwise pay a growing statement journal for
  // them in every part. The trigger is still kept off while the rows go in.
  // In a savepoint of its own, so that a failure takes back the rows written before it together
  // with the trigger's removal: no row stays uncounted.
  auto with_trigger_off = [&](const std::function<Result<void>()>& count) {
    return db::with_savepoint(db, "posting_moves", [&]() -> Result<void> {
      TRY(db.exec_batch("DROP TRIGGER temp.posting_sum_moves_insert"));
      TRY(insert());
      TRY(db.exec_batch(moves_setup()));
      return count();
    });
  };
  ASSIGN_OR_RETURN(bool read_later, moves_will_be_read(db));
  if (!read_later) return with_trigger_off([]() -> Result<void> { return Ok(); });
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
  return with_trigger_off([&] { return add_batch_moves(db, accounts, days); });
}

}  // namespace tessary::ledger::internal
