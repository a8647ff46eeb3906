// Every account's posting sums and an investment account's cash figures, read afresh from the
// ledger (in one statement, in parts side by side, or account by account when a sum leaves the
// integers), and an account's days with their running sums. The memo keeps what these read
// (balances_memo.cpp).
#include <algorithm>
#include <cassert>
#include <limits>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "core/ledger/balances_internal.h"

namespace tessary::ledger::internal {

namespace {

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

Result<InvestmentCash> read_cash_pair(const db::Statement& row) {
  InvestmentCash f;
  ASSIGN_OR_RETURN(f.cash, row.integer(0));
  ASSIGN_OR_RETURN(f.cleared, row.integer(1));
  return f;
}

// The reference form of cash_figures: both figures in one pass over the account's rows. No index
// holds the quantity beside the status, so every posting's row is looked up (a quarter of a
// second for a brokerage of decades).
Result<InvestmentCash> cash_figures_reference(db::LedgerDb& db, std::string_view account_id) {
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


// Both cash figures of an investment account from indexes: the cash from the (account, date, ...,
// amount, ..., quantity) index alone, and the cash not yet cleared from the status index, which
// looks up the rows of the account's uncleared postings only (a few among its many); the cleared
// cash is their difference. That equals the reference's single pass when no partial sum of the
// account's amounts, in any order, can leave the integers: its postings number n and none is
// larger than m in magnitude, with n * m within them (one more pass over the status index).
// Otherwise, or when an amount is not an integer, the reference gives the figures or the error.
Result<InvestmentCash> cash_figures(db::LedgerDb& db, std::string_view account_id) {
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
  if (bound.count == 0) return InvestmentCash{};
  if (!bound.low || !bound.high ||
      !adds_within_integers(bound.count, std::max(magnitude(*bound.low), magnitude(*bound.high)))) {
    return cash_figures_reference(db, account_id);
  }
  ASSIGN_OR_RETURN(InvestmentCash open,
                   db.query_one("SELECT (SELECT COALESCE(SUM(amount), 0) FROM postings INDEXED BY postings_account_date_cash "
                                "WHERE account_id = ?1 AND quantity_e8 IS NULL), "
                                "(SELECT COALESCE(SUM(amount), 0) FROM postings INDEXED BY postings_account_status_amount "
                                "WHERE account_id = ?1 AND status = '' AND quantity_e8 IS NULL)",
                                read_cash_pair, account_id));
  // Within the bound the difference cannot overflow either.
  return InvestmentCash{open.cash, open.cash - open.cleared};
}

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

}  // namespace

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

Result<InvestmentCash> read_investment_cash(db::LedgerDb& db, const std::string& account_id) {
  return cash_figures(db, account_id);
}

Result<InvestmentCash> read_investment_cash_reference(db::LedgerDb& db, const std::string& account_id) {
  return cash_figures_reference(db, account_id);
}

Result<AccountDays> read_account_days(db::LedgerDb& db, const std::string& account_id) {
  return read_through_day(db, account_id);
}

}  // namespace tessary::ledger::internal
