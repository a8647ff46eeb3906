// The lines that the search lists without a text, as SQL pieces shared by the search and the
// counts it keeps of them (ledger/payee_days.h). Each piece names the posting "po" and its account
// "a", and binds the date window as ?1 (first day kept) and ?2 (last day kept), both optional.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines of the real accounts within the dates.
#define TESSARY_REAL_ACCOUNT_LINE                                                                  \
  "a.kind NOT IN ('income', 'expense', 'equity') "                                                 \
  "AND (?1 IS NULL OR po.date >= ?1) AND (?2 IS NULL OR po.date <= ?2) "

// A listed line: a line of a real account that is not a share leg beside a cash leg of its
// transaction in the same account. The cash leg is looked for through the (account, date,
// transaction) index: every posting carries its transaction's date, so that leg has the share
// leg's date.
#define TESSARY_LISTED_NARROW_LINE                                                                 \
  TESSARY_REAL_ACCOUNT_LINE                                                                        \
  "AND ((po.quantity_e8 IS NULL OR po.quantity_e8 = 0) OR NOT EXISTS (SELECT 1 FROM postings cl "  \
  "INDEXED BY postings_account_date_cash WHERE cl.account_id = po.account_id AND cl.date = po.date " \
  "AND cl.transaction_id = po.transaction_id AND (cl.quantity_e8 IS NULL OR cl.quantity_e8 = 0)))"

namespace tessary::ledger::internal {

// The listed lines in account and date order, read from the accounts' index alone.
inline constexpr const char* kListedLines =
    " FROM accounts a CROSS JOIN postings po INDEXED BY postings_account_date_cash ON po.account_id = a.id "
    "WHERE " TESSARY_LISTED_NARROW_LINE;

// Temporary triggers, for a db::ChangeCounter whose count is in the temporary table `changes`:
// they write into the temporary table `days` (made with them) the day of every posting the
// connection inserts or deletes and the old and the new day of every posting it changes in a way
// that can change its listed lines, and they count every change of the accounts (a new one, a
// kind, a removal). With `payees`, they write the days of every transaction whose payee or day
// the connection changes, or that it deletes, as well.
std::string listed_day_triggers(std::string_view days, std::string_view changes, bool payees);

// Sets the lines of `day` in `days` (ascending by day), dropping the day at 0.
template <typename Day, typename Key>
void set_day_lines(std::vector<Day>& days, const Key& day, std::int64_t lines) {
  auto at = std::lower_bound(days.begin(), days.end(), day, [](const Day& d, const Key& key) { return d.day < key; });
  const bool present = at != days.end() && at->day == day;
  if (lines <= 0) {
    if (present) days.erase(at);
  } else if (present) {
    at->lines = static_cast<decltype(at->lines)>(lines);
  } else {
    days.insert(at, Day{day, static_cast<decltype(at->lines)>(lines)});
  }
}

}  // namespace tessary::ledger::internal
