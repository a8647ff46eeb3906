// The list's day counts: how many lines of the list without a text each account holds on each
// day, kept on the connection and recounted for just the days a write touched.
#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

#include "core/db/counted_memo.h"
#include "core/ledger/listed_lines.h"
#include "core/ledger/search_paths.h"

namespace tessary::ledger::internal::search_paths {

// ---- the day counts of the list ----
//
// The list's total, where a date-ordered page starts and how many lines an account holds all
// come from the number of listed lines of each account on each day. Counting them reads every
// line's index entry, so the connection keeps the counts (db/counted_memo.h):
//  1. Temporary triggers of the connection write the day of every posting it inserts, deletes or
//     changes (the old and the new day) into a temporary table. Only that day's lines can change
//     with it: a share leg is tested against the cash legs of its own day. The next list recounts
//     just those days through the index of each account and empties the table.
//  2. A change of the accounts (a new one, a kind, a removal), another connection's commit or a
//     change of the schema empties the counts (the memo's own rules); they are counted afresh.
//  3. Inside a caller's transaction the kept counts serve only while that table is empty: its
//     rows roll back with the changes they name, and the kept counts stay those of committed rows.
//     Otherwise that list counts for itself.

// The day counts' memo, with the triggers of notes 1 and 2.
const db::ChangeCounter& listed_counter() {
  static const std::string triggers = internal::listed_day_triggers("search_list_days", "search_list_changes", false);
  static const db::ChangeCounter counter{"tessary.ledger.search_list", "search_list_changes", triggers};
  return counter;
}

std::int64_t lines_in(const std::vector<DayCount>& days, const SearchParams& p) {
  std::int64_t total = 0;
  for (const DayCount& d : days) {
    if (in_window(p, d.day)) total += d.lines;
  }
  return total;
}

namespace {

// Sums the accounts' day counts into the counts of each day, for `only` days or all of them.
void sum_days(ListedDays& days, const std::vector<std::string>* only) {
  if (!only) {
    std::map<std::string, std::int64_t> summed;
    for (const auto& [account, list] : days.by_account)
      for (const DayCount& d : list) summed[d.day] += d.lines;
    days.by_day.clear();
    days.by_day.reserve(summed.size());
    for (auto& [day, lines] : summed) days.by_day.push_back(DayCount{day, lines});
    return;
  }
  for (const std::string& day : *only) {
    std::int64_t lines = 0;
    for (const auto& [account, list] : days.by_account) {
      auto at = std::lower_bound(list.begin(), list.end(), day,
                                 [](const DayCount& d, const std::string& key) { return d.day < key; });
      if (at != list.end() && at->day == day) lines += at->lines;
    }
    internal::set_day_lines(days.by_day, day, lines);
  }
}

// Every account's lines, one index entry each; the rows come account by account, in date order.
Result<void> count_all_days(db::LedgerDb& db, ListedDays& days) {
  days = ListedDays{};
  ASSIGN_OR_RETURN(db::Statement st, db.cached(std::string("SELECT a.id, po.date") + kListedLines));
  std::vector<DayCount>* list = nullptr;
  std::string account;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    // Read in place: a million rows each copying its account id would cost more than the count.
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), 0));
    const int id_size = sqlite3_column_bytes(st.raw(), 0);
    const auto* day = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), 1));
    const int day_size = sqlite3_column_bytes(st.raw(), 1);
    if (!id || !day) return CoreError::db("a listed line without its account or day");
    if (!list || std::string_view(id, id_size) != account) {
      account.assign(id, id_size);
      list = &days.by_account[account];
    }
    if (list->empty() || std::string_view(day, day_size) != list->back().day) {
      list->push_back(DayCount{std::string(day, day_size), 0});
    }
    list->back().lines += 1;
  }
  for (auto& [id, list] : days.by_account) {
    // An account's dates come from its index in order; anything else would break the searches.
    if (!std::is_sorted(list.begin(), list.end(), [](const DayCount& a, const DayCount& b) { return a.day < b.day; }))
      std::sort(list.begin(), list.end(), [](const DayCount& a, const DayCount& b) { return a.day < b.day; });
  }
  sum_days(days, nullptr);
  days.filled = true;
  return Ok();
}

// Recounts the days the triggers wrote down. Db.
Result<bool> recount_changed_days(db::LedgerDb& db, ListedDays& days) {
  ASSIGN_OR_RETURN(std::vector<std::string> changed,
                   db.query_all("SELECT CAST(day AS TEXT) FROM temp.search_list_days WHERE day IS NOT NULL",
                                db::read_text0));
  ASSIGN_OR_RETURN(std::int64_t written, db.query_one("SELECT COUNT(*) FROM temp.search_list_days", db::read_int0));
  if (written == 0) return false;
  struct Recount {
    std::string account, day;
    std::int64_t lines = 0;
  };
  ASSIGN_OR_RETURN(std::vector<Recount> found,
                   db.query_all(std::string("SELECT a.id, po.date, COUNT(*)") +
                                    replace_all(kListedLines, " ON po.account_id = a.id ",
                                                " ON po.account_id = a.id AND po.date IN "
                                                "(SELECT day FROM temp.search_list_days) ") +
                                    " GROUP BY a.id, po.date",
                                [](const db::Statement& st) -> Result<Recount> {
                                  Recount r;
                                  ASSIGN_OR_RETURN(r.account, st.text(0));
                                  ASSIGN_OR_RETURN(r.day, st.text(1));
                                  ASSIGN_OR_RETURN(r.lines, st.integer(2));
                                  return r;
                                }));
  for (auto& [account, list] : days.by_account)
    for (const std::string& day : changed) internal::set_day_lines(list, day, 0);
  for (const Recount& r : found) internal::set_day_lines(days.by_account[r.account], r.day, r.lines);
  for (auto it = days.by_account.begin(); it != days.by_account.end();) {
    it = it->second.empty() ? days.by_account.erase(it) : std::next(it);
  }
  sum_days(days, &changed);
  return true;
}

}  // namespace

// The day counts for the read the connection is in now (note 3): the kept ones, brought up to
// date when `keep` (the list's own read, outside a caller's transaction), or `scratch` counted
// for this read only. Db.
Result<const ListedDays*> listed_days(db::LedgerDb& db, bool keep, ListedDays& scratch) {
  ASSIGN_OR_RETURN(ListedDays * memo, db::counted_memo<ListedDays>(db, listed_counter()));
  if (memo && keep) {
    if (!memo->filled) {
      TRY(count_all_days(db, *memo));
      TRY(db.execute("DELETE FROM temp.search_list_days"));
    } else {
      ASSIGN_OR_RETURN(bool recounted, recount_changed_days(db, *memo));
      if (recounted) TRY(db.execute("DELETE FROM temp.search_list_days"));
    }
    return static_cast<const ListedDays*>(memo);
  }
  if (memo && memo->filled) {
    ASSIGN_OR_RETURN(std::int64_t written,
                     db.query_one("SELECT EXISTS (SELECT 1 FROM temp.search_list_days)", db::read_int0));
    if (written == 0) return static_cast<const ListedDays*>(memo);
  }
  TRY(count_all_days(db, scratch));
  return static_cast<const ListedDays*>(&scratch);
}

}  // namespace tessary::ledger::internal::search_paths
