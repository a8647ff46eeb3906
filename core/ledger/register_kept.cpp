// Register pages and places answered from the account's lines kept on the connection (design
// note 7 of ledger/register.cpp; the lines themselves: ledger/register_memo.h).
#include <algorithm>
#include <span>
#include <unordered_map>

#include "core/ledger/register.h"
#include "core/ledger/register_memo.h"
#include "core/ledger/register_paths.h"

namespace tessary::ledger {

using namespace internal::register_paths;

namespace {

// ---- pages from the kept lines (design note 7) ----

// The kept-lines request for `filter`; none when the memo cannot answer it as the statement
// would (a pattern longer than the engine's LIKE accepts fails there).
std::optional<internal::KeptQuery> kept_query(const RegisterFilter& filter, const RegParams& p) {
  constexpr std::size_t kLongestPattern = 50000;  // the engine's default LIKE pattern limit
  if (p.pattern && p.pattern->size() > kLongestPattern) return std::nullopt;
  internal::KeptQuery q;
  q.sort = filter.sort.value_or("date");
  q.desc = filter.desc.value_or(q.sort == "date");
  q.from = p.from;
  q.to = p.to;
  q.pattern = p.pattern;
  q.amount = p.amount;
  if (!status_filter_clause(filter.status).empty()) q.status = std::string(trim_text(*filter.status));
  return q;
}

// Lines per read of a page's lines by rowid: one cached statement with this many slots.
constexpr std::size_t kRowidSlots = 200;

// The lines at `places` of `kept`, in that order, read by their postings' rowids with their kept
// balances; nullopt when one of them is no longer there. Date for a stored date that does not
// read; Db.
Result<std::optional<std::vector<RegisterRow>>> read_kept_rows(db::LedgerDb& db, const internal::KeptLines& kept,
                                                               std::span<const std::uint32_t> places) {
  static const std::string sql = [] {
    std::string slots;
    for (std::size_t i = 1; i <= kRowidSlots; ++i) slots += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, po.status, 0, "
           "t.flagged, po.rowid FROM postings po JOIN transactions t ON t.id = po.transaction_id "
           "LEFT JOIN payees py ON py.id = t.payee_id WHERE po.rowid IN (" + slots + ")";
  }();
  std::vector<RegisterRow> rows(places.size());
  std::unordered_map<std::int64_t, std::size_t> at;  // posting rowid -> place in `rows`
  at.reserve(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) at.emplace(kept.lines[places[i]].posting_rowid, i);
  std::size_t found = 0;
  for (std::size_t from = 0; from < places.size(); from += kRowidSlots) {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    for (std::size_t k = 0; k < kRowidSlots; ++k) {
      if (from + k < places.size()) {
        st.bind(static_cast<int>(k + 1), kept.lines[places[from + k]].posting_rowid);
      } else {
        st.bind(static_cast<int>(k + 1), std::nullopt);
      }
    }
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::int64_t rowid, st.integer(10));
      const auto place = at.find(rowid);
      if (place == at.end()) continue;
      ASSIGN_OR_RETURN(RegisterRow row, read_line(st));
      row.balance = kept.lines[places[place->second]].balance;
      rows[place->second] = std::move(row);
      ++found;
    }
  }
  if (found != places.size()) return std::optional<std::vector<RegisterRow>>();  // out of step
  return std::optional<std::vector<RegisterRow>>(std::move(rows));
}

}  // namespace

namespace internal::register_paths {

// The page from the account's kept lines; nullopt when the memo cannot serve. Errors as
// register_page.
Result<std::optional<RegisterPage>> kept_lines_page(db::LedgerDb& db, const std::string& account_id,
                                                    const RegisterFilter& filter, const RegParams& p,
                                                    std::int64_t limit, std::int64_t offset) {
  const std::optional<internal::KeptQuery> q = kept_query(filter, p);
  if (!q) return std::optional<RegisterPage>();
  ASSIGN_OR_RETURN(std::shared_ptr<const internal::KeptLines> kept, internal::kept_register_lines(db, account_id));
  if (!kept) return std::optional<RegisterPage>();
  const std::span<const std::uint32_t> list = internal::kept_list(*kept, *q);
  RegisterPage page;
  page.total = static_cast<std::int64_t>(list.size());
  // SQLite reads a negative OFFSET as 0 and a negative LIMIT as no limit.
  const std::int64_t skip = std::min(std::max<std::int64_t>(offset, 0), page.total);
  const std::int64_t n = limit < 0 ? page.total - skip : std::min(limit, page.total - skip);
  ASSIGN_OR_RETURN(std::optional<std::vector<RegisterRow>> rows,
                   read_kept_rows(db, *kept, list.subspan(static_cast<std::size_t>(skip), static_cast<std::size_t>(n))));
  if (!rows) return std::optional<RegisterPage>();
  page.rows = std::move(*rows);
  TRY(label_rows(db, page.rows));
  return std::optional<RegisterPage>(std::move(page));
}

// A date-order page of a date window from the account's kept lines, when the connection holds
// them already (they are not read for this: the window's own lines are few beside the account's);
// nullopt otherwise. The window is a run of places in the kept date order. Errors as register_page.
Result<std::optional<RegisterPage>> held_window_page(db::LedgerDb& db, const std::string& account_id,
                                                     const RegisterFilter& filter, bool desc, std::int64_t limit,
                                                     std::int64_t offset) {
  ASSIGN_OR_RETURN(std::shared_ptr<const internal::KeptLines> kept, internal::held_register_lines(db, account_id));
  if (!kept) return std::optional<RegisterPage>();
  const auto [lo, hi] = internal::kept_window(*kept, filter.from ? std::optional(format_date(*filter.from)) : std::nullopt,
                                              filter.to ? std::optional(format_date(*filter.to)) : std::nullopt);
  RegisterPage page;
  page.total = hi - lo;
  const std::int64_t skip = std::min(std::max<std::int64_t>(offset, 0), page.total);
  const std::int64_t n = limit < 0 ? page.total - skip : std::min(limit, page.total - skip);
  std::vector<std::uint32_t> places(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    places[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(desc ? hi - 1 - skip - i : lo + skip + i);
  ASSIGN_OR_RETURN(std::optional<std::vector<RegisterRow>> rows, read_kept_rows(db, *kept, places));
  if (!rows) return std::optional<RegisterPage>();
  page.rows = std::move(*rows);
  TRY(label_rows(db, page.rows));
  return std::optional<RegisterPage>(std::move(page));
}

// register_index from the account's kept lines; none inside the outer optional when the memo
// cannot serve. Db.
Result<std::optional<std::optional<std::int64_t>>> kept_lines_index(db::LedgerDb& db, const std::string& account_id,
                                                                    const RegisterFilter& filter, const RegParams& p,
                                                                    const std::string& transaction_id) {
  using Answer = std::optional<std::optional<std::int64_t>>;
  const std::optional<internal::KeptQuery> q = kept_query(filter, p);
  if (!q) return Answer();
  ASSIGN_OR_RETURN(std::shared_ptr<const internal::KeptLines> kept, internal::kept_register_lines(db, account_id));
  if (!kept) return Answer();
  ASSIGN_OR_RETURN(std::optional<std::int64_t> ord,
                   db.query_opt("SELECT rowid FROM transactions WHERE id = ?1", db::read_int0, transaction_id));
  if (!ord) return Answer(std::optional<std::int64_t>());
  const std::span<const std::uint32_t> list = internal::kept_list(*kept, *q);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (kept->lines[list[i]].ord == *ord) return Answer(static_cast<std::int64_t>(i));
  return Answer(std::optional<std::int64_t>());
}

}  // namespace internal::register_paths

}  // namespace tessary::ledger
