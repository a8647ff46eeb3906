// The first pages of the register in payee order, walked payee by payee instead of sorting the
// account (design note 5 of ledger/register.cpp).
#include <algorithm>
#include <cassert>

#include "core/ledger/balances.h"
#include "core/ledger/register.h"
#include "core/ledger/register_paths.h"
#include "core/ledger/rows.h"

namespace tessary::ledger {

using namespace internal::register_paths;

namespace {

// ---- the payee order's first pages (design note 5) ----

// Lines further down than this are left to the general path: the walk below reads every line
// above the page, and those of the payees' other accounts too.
constexpr std::int64_t kPayeeWalkLines = 5000;
// Accounts with fewer lines than this sort them all faster than a walk could save.
constexpr std::int64_t kPayeeWalkMinAccountLines = 10000;

}  // namespace

namespace internal::register_paths {

// Whether walking the payees is likely cheaper than sorting the account: the account is large,
// and holds at least one eighth as many lines as the ledger has transactions (the highest rowid
// stands in for their number), so that the walk passes few lines of other accounts. Only speed
// depends on this guess.
Result<bool> payee_walk_pays(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(std::int64_t lines, internal::count_postings(db, account_id));
  if (lines < kPayeeWalkMinAccountLines) return false;
  ASSIGN_OR_RETURN(std::int64_t transactions,
                   query_int(db, "SELECT COALESCE(MAX(rowid), 0) FROM transactions"));
  return lines >= transactions / 8;
}

}  // namespace internal::register_paths

namespace {

// Whether the payee order can be walked through the lower(name) index: ordering by lower(name)
// equals ordering by name COLLATE NOCASE (both fold ASCII letters only) for text without NUL
// characters, and every payee name must be such text.
Result<bool> payee_names_walkable(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::int64_t odd,
                   query_int(db, "SELECT EXISTS (SELECT 1 FROM payees WHERE typeof(name) <> 'text' "
                                 "OR instr(CAST(name AS BLOB), x'00') > 0)"));
  return odd == 0;
}

// One posting of the account on a given day, with its place in that day.
struct DayLine {
  std::int64_t ord = 0;                // its transaction's rowid
  std::optional<std::int64_t> seq;     // its seq; none until read (see day_line_seq)
  std::int64_t rowid = 0;              // the posting's rowid
  std::int64_t amount = 0;             // its amount
};

// The account's postings of one day with their transactions' rowids. The postings come from the
// (account, date, transaction) index, which holds their amounts, so no posting row is read; the
// rowids from the transactions of that day, read through the date index (a posting's date copies
// its transaction's) rather than one look-up by a randomly spread id per posting. The seq, which
// only orders postings of one transaction, is read when a line needs it. When some posting's
// transaction is not among the day's (it is dated otherwise), the day is read posting by posting
// instead (read_day_lines_by_posting).
Result<std::vector<DayLine>> read_day_lines_by_posting(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& date);

Result<std::vector<DayLine>> read_day_lines(db::LedgerDb& db, const std::string& account_id,
                                            const std::string& date) {
  // The ids read are kept side by side in `ids` and placed by offsets until the reading is done.
  std::string ids;
  struct Placed {
    std::uint32_t at = 0, size = 0;  // its id in `ids`
    std::int64_t rowid = 0;          // the posting's or the transaction's
    std::int64_t amount = 0;         // a posting's amount
  };
  // Reads rows of an id, a rowid and an amount into `out`.
  auto read_placed = [&](db::Statement& st, std::vector<Placed>& out) -> Result<void> {
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) return Ok();
      ASSIGN_OR_RETURN(const std::string id, st.text(0));
      Placed& placed = out.emplace_back();
      placed.at = static_cast<std::uint32_t>(ids.size());
      placed.size = static_cast<std::uint32_t>(id.size());
      ids += id;
      ASSIGN_OR_RETURN(placed.rowid, st.integer(1));
      ASSIGN_OR_RETURN(placed.amount, st.integer(2));
    }
  };
  std::vector<Placed> postings, transactions;
  {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT transaction_id, rowid, amount FROM postings INDEXED BY postings_account_date_cash "
                               "WHERE account_id = ?1 AND date = ?2"));
    st.bind_all(account_id, date);
    TRY(read_placed(st, postings));
  }
  {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT id, rowid, 0 FROM transactions INDEXED BY transactions_date WHERE date = ?1"));
    st.bind(1, date);
    TRY(read_placed(st, transactions));
  }
  if (ids.size() >= UINT32_MAX) return read_day_lines_by_posting(db, account_id, date);
  auto id_of = [&](const Placed& p) { return std::string_view(ids).substr(p.at, p.size); };
  std::unordered_map<std::string_view, std::int64_t, internal::TextHash, std::equal_to<>> rowid_of;
  rowid_of.reserve(transactions.size());
  for (const Placed& t : transactions) rowid_of.emplace(id_of(t), t.rowid);
  std::vector<DayLine> lines;
  lines.reserve(postings.size());
  for (const Placed& p : postings) {
    const auto found = rowid_of.find(id_of(p));
    if (found == rowid_of.end()) return read_day_lines_by_posting(db, account_id, date);
    lines.push_back(DayLine{found->second, std::nullopt, p.rowid, p.amount});
  }
  return lines;
}

// read_day_lines for a day with a posting whose transaction is dated otherwise: the postings
// with their transactions' ids, then the day's transactions; a posting whose transaction is not
// among them is looked up by id, and one without a transaction row is left out, as the
// register's join leaves it out.
Result<std::vector<DayLine>> read_day_lines_by_posting(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& date) {
  struct DayPosting {
    std::string transaction_id;  // its transaction
    std::int64_t seq = 0, rowid = 0, amount = 0;
  };
  ASSIGN_OR_RETURN(std::vector<DayPosting> postings,
                   db.query_all("SELECT transaction_id, seq, rowid, amount FROM postings "
                                "INDEXED BY postings_account_date WHERE account_id = ?1 AND date = ?2",
                                [](const db::Statement& st) -> Result<DayPosting> {
                                  DayPosting p;
                                  ASSIGN_OR_RETURN(p.transaction_id, st.text(0));
                                  ASSIGN_OR_RETURN(p.seq, st.integer(1));
                                  ASSIGN_OR_RETURN(p.rowid, st.integer(2));
                                  ASSIGN_OR_RETURN(p.amount, st.integer(3));
                                  return p;
                                },
                                account_id, date));
  struct IdRowid {
    std::string id;
    std::int64_t rowid = 0;
  };
  ASSIGN_OR_RETURN(std::vector<IdRowid> transactions,
                   db.query_all("SELECT id, rowid FROM transactions INDEXED BY transactions_date WHERE date = ?1",
                                [](const db::Statement& st) -> Result<IdRowid> {
                                  IdRowid t;
                                  ASSIGN_OR_RETURN(t.id, st.text(0));
                                  ASSIGN_OR_RETURN(t.rowid, st.integer(1));
                                  return t;
                                },
                                date));
  std::unordered_map<std::string, std::int64_t> rowid_of;
  for (IdRowid& t : transactions) rowid_of.emplace(std::move(t.id), t.rowid);
  std::vector<DayLine> lines;
  lines.reserve(postings.size());
  for (const DayPosting& p : postings) {
    auto found = rowid_of.find(p.transaction_id);
    if (found == rowid_of.end()) {
      ASSIGN_OR_RETURN(std::optional<std::int64_t> rowid,
                       db.query_opt("SELECT rowid FROM transactions WHERE id = ?1", db::read_int0,
                                    p.transaction_id));
      if (!rowid) continue;
      found = rowid_of.emplace(p.transaction_id, *rowid).first;
    }
    lines.push_back(DayLine{found->second, p.seq, p.rowid, p.amount});
  }
  return lines;
}

// The seq of day line `l`, read the first time it is asked for; none when the posting is gone
// since its day was read (another connection's commit between the two reads).
Result<std::optional<std::int64_t>> day_line_seq(db::LedgerDb& db, DayLine& l) {
  if (!l.seq) {
    ASSIGN_OR_RETURN(l.seq, db.query_opt("SELECT seq FROM postings WHERE rowid = ?1", db::read_int0, l.rowid));
  }
  return l.seq;
}

// Sets each line's balance: the account's postings before the line's day, from the memo of day
// sums, plus those of its day up to it in (transaction rowid, seq) order.
Result<void> fill_balances(db::LedgerDb& db, const std::string& account_id,
                           std::vector<RegisterRow>& rows, const std::vector<LineKey>& keys) {
  std::vector<std::string> dates;
  for (const LineKey& k : keys) dates.push_back(k.date);
  ASSIGN_OR_RETURN(std::vector<std::int64_t> before, internal::sums_before_days(db, account_id, dates));
  std::unordered_map<std::string, std::vector<DayLine>> days;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto found = days.find(keys[i].date);
    if (found == days.end()) {
      ASSIGN_OR_RETURN(std::vector<DayLine> lines, read_day_lines(db, account_id, keys[i].date));
      found = days.emplace(keys[i].date, std::move(lines)).first;
    }
    std::int64_t balance = before[i];
    for (DayLine& l : found->second) {
      if (l.ord > keys[i].ord) continue;
      if (l.ord == keys[i].ord) {
        ASSIGN_OR_RETURN(const std::optional<std::int64_t> seq, day_line_seq(db, l));
        if (!seq || *seq > keys[i].seq) continue;
      }
      if (__builtin_add_overflow(balance, l.amount, &balance)) return CoreError::db("integer overflow");
    }
    rows[i].balance = balance;
  }
  return Ok();
}

// A page of the payee order without text or status filter, near its top: the lines with a payee
// come walking the payees in name order through the lower(name) index and each payee's
// transactions through the payee index, so only the lines above the page's end are read; the
// lines without a payee follow them in date order. nullopt when the page lies too deep.
Result<std::optional<RegisterPage>> payee_order_page(db::LedgerDb& db, const std::string& account_id,
                                                     const RegisterFilter& filter, bool desc,
                                                     std::int64_t limit, std::int64_t offset) {
  const std::int64_t skip = std::max<std::int64_t>(offset, 0);
  if (limit < 0 || skip > kPayeeWalkLines || limit > kPayeeWalkLines - skip) return std::optional<RegisterPage>();
  ASSIGN_OR_RETURN(bool walkable, payee_names_walkable(db));
  if (!walkable) return std::optional<RegisterPage>();
  const std::optional<std::string> from =
      filter.from ? std::optional(format_date(*filter.from)) : std::nullopt;
  const std::optional<std::string> to =
      filter.to ? std::optional(format_date(*filter.to)) : std::nullopt;
  const std::string window = window_clause(filter);

  RegisterPage page;
  if (!from && !to) {
    ASSIGN_OR_RETURN(page.total, internal::count_postings(db, account_id));
  } else {
    ASSIGN_OR_RETURN(page.total, query_int(db, "SELECT COUNT(*) FROM postings po WHERE po.account_id = ?1" + window,
                                           account_id, from, to));
  }
  const std::int64_t want = skip + limit;
  std::vector<RegisterRow> rows;
  std::vector<LineKey> keys;
  {
    const std::string sql =
        "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
        "po.status, 0, t.flagged, t.rowid, po.seq "
        "FROM payees py INDEXED BY payees_lower_name "
        "JOIN transactions t INDEXED BY transactions_payee ON t.payee_id = py.id "
        "JOIN postings po INDEXED BY postings_transaction ON po.transaction_id = t.id "
        "WHERE po.account_id = ?1" + window + " ORDER BY lower(py.name) " + (desc ? "DESC" : "ASC") +
        ", po.date DESC, t.rowid DESC, po.seq DESC LIMIT ?4";
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind_all(account_id, from, to, want);
    TRY(read_keyed_lines(st, rows, keys));
  }
  if (static_cast<std::int64_t>(rows.size()) < want) {
    // Every line with a payee is in hand; the rest of the page has none.
    const std::string sql =
        "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
        "po.status, 0, t.flagged, t.rowid, po.seq "
        "FROM postings po INDEXED BY postings_account_date "
        "JOIN transactions t ON t.id = po.transaction_id LEFT JOIN payees py ON py.id = t.payee_id "
        "WHERE po.account_id = ?1" + window +
        " AND py.name IS NULL ORDER BY po.date DESC, t.rowid DESC, po.seq DESC LIMIT ?4";
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind_all(account_id, from, to, want - static_cast<std::int64_t>(rows.size()));
    TRY(read_keyed_lines(st, rows, keys));
  }
  const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(skip), rows.size());
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
  keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(first));
  TRY(fill_balances(db, account_id, rows, keys));
  TRY(label_rows(db, rows));
  page.rows = std::move(rows);
  return std::optional<RegisterPage>(std::move(page));
}
}  // namespace

namespace internal {

Result<std::optional<RegisterPage>> payee_walk_page(db::LedgerDb& db, const std::string& account_id,
                                                    const RegisterFilter& filter, std::int64_t limit,
                                                    std::int64_t offset) {
  assert(filter.sort && *filter.sort == "payee" && !trimmed_query(filter) &&
         status_filter_clause(filter.status).empty());
  return payee_order_page(db, account_id, filter, filter.desc.value_or(false), limit, offset);
}
}  // namespace internal

}  // namespace tessary::ledger
