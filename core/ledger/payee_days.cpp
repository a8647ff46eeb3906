// The counts of the listed lines by payee and day; see ledger/payee_days.h.
//
// Design notes.
//  1. A payee's lines are the lines of its transactions, so counting them joins every listed line
//     to its transaction: on a long-kept ledger a million look-ups by transaction id, seconds. A
//     full count therefore reads each side straight through once, every transaction's id and
//     payee, then every listed line's transaction and day from the accounts' index, and joins
//     the two in memory on a hash of the transaction id. Should two ids share a hash, the count is
//     made by the join in SQL instead.
//  2. Temporary triggers of the connection (never stored in the file) write the day of every
//     posting it inserts, deletes or changes, and of every transaction whose payee or day it
//     changes, into a temporary table: the old day and the new. Only those days' counts can
//     change with it, since a line counts on its own day under its transaction's payee. The next
//     read through the kept counts recounts just those days in SQL and empties the table.
//  3. A change of the accounts (a new one, a kind, a removal), another connection's commit or a
//     change of the schema empties the counts (db/counted_memo.h); the next read that asks for
//     them counts in full.
//  4. Inside a caller's transaction the kept counts serve only while that table is empty: its rows
//     roll back with the changes they name, and the kept counts stay those of committed rows.
//     Otherwise such a read counts for itself, when it may.
//  5. Renaming a payee changes no count: the list reads the payees' names for every page.
#include "core/ledger/payee_days.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "core/db/counted_memo.h"
#include "core/ledger/listed_lines.h"
#include "core/ledger/register.h"

namespace tessary::ledger::internal {

namespace {

// The counts' memo, with the triggers of notes 2 and 3.
const db::ChangeCounter& payee_counter() {
  static const std::string triggers = listed_day_triggers("search_payee_days", "search_payee_changes", true);
  static const db::ChangeCounter counter{"tessary.ledger.search_payee_days", "search_payee_changes", triggers};
  return counter;
}

// The listed lines' payees and days, counted in SQL; with `changed`, only the days the triggers
// wrote down (note 2).
std::string counted_in_sql(bool changed) {
  std::string lines = kListedLines;
  if (changed) {
    const std::string on = " ON po.account_id = a.id ";
    lines.replace(lines.find(on), on.size(),
                  " ON po.account_id = a.id AND po.date IN (SELECT day FROM temp.search_payee_days) ");
  }
  return "SELECT t.payee_id, po.date, COUNT(*)" + lines.insert(lines.find(" WHERE "),
                                                               " CROSS JOIN transactions t ON t.id = po.transaction_id") +
         " GROUP BY t.payee_id, po.date";
}

std::vector<PayeeDay>& days_of(PayeeDays& counts, const std::optional<std::string>& payee) {
  return payee ? counts.by_payee[*payee] : counts.payeeless;
}

// Reads rows of counted_in_sql into `counts` (whose days must not hold those rows' days yet).
Result<void> add_counted(db::LedgerDb& db, const std::string& sql, PayeeDays& counts) {
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  st.bind_all(std::nullopt, std::nullopt);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::optional<std::string> payee, st.opt_text(0));
    ASSIGN_OR_RETURN(std::string day, st.text(1));
    ASSIGN_OR_RETURN(std::int64_t lines, st.integer(2));
    const std::optional<std::int32_t> number = day_number(day);
    if (!number) {
      counts.readable = false;
      continue;
    }
    set_day_lines(days_of(counts, payee), *number, lines);
  }
  return Ok();
}

std::string_view column_view(const db::Statement& st, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), col));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st.raw(), col)))
              : std::string_view();
}

// The full count of note 1. Returns false, with `counts` left partial, when two transaction ids
// share a hash. Db.
Result<bool> count_by_hash(db::LedgerDb& db, PayeeDays& counts) {
  const std::hash<std::string_view> hash;
  // Each transaction as the hash of its id and the slot of its payee: 0 for none, else 1 + the
  // payee's place in `payees`.
  struct Transaction {
    std::size_t hash;
    std::uint32_t payee;
  };
  std::vector<std::string> payees;
  internal::TextMap<std::uint32_t> slots;
  std::vector<Transaction> transactions;
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, payee_id FROM transactions"));
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      // Read in place: a million rows each copying its texts would cost more than the join.
      const std::string_view id = column_view(st, 0);
      std::uint32_t slot = 0;
      if (!st.is_null(1)) {
        const std::string_view payee = column_view(st, 1);
        auto at = slots.find(payee);
        if (at == slots.end()) {
          payees.emplace_back(payee);
          at = slots.emplace(payees.back(), static_cast<std::uint32_t>(payees.size())).first;
        }
        slot = at->second;
      }
      transactions.push_back(Transaction{hash(id), slot});
    }
  }
  std::sort(transactions.begin(), transactions.end(),
            [](const Transaction& a, const Transaction& b) { return a.hash < b.hash; });
  if (std::adjacent_find(transactions.begin(), transactions.end(), [](const Transaction& a, const Transaction& b) {
        return a.hash == b.hash;
      }) != transactions.end()) {
    return false;
  }
  // Each listed line as the hash of its transaction's id and its day; then, joined to the
  // transactions by walking both in hash order, as its payee's slot above its day, so that sorting
  // groups them.
  struct Line {
    std::size_t hash;
    std::int32_t day;
  };
  std::vector<Line> listed;
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(std::string("SELECT po.transaction_id, po.date") + kListedLines));
    st.bind_all(std::nullopt, std::nullopt);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      const std::optional<std::int32_t> day = day_number(column_view(st, 1));
      if (!day) {
        counts.readable = false;
        continue;
      }
      listed.push_back(Line{hash(column_view(st, 0)), *day});
    }
  }
  std::sort(listed.begin(), listed.end(), [](const Line& a, const Line& b) { return a.hash < b.hash; });
  std::vector<std::uint64_t> lines;
  lines.reserve(listed.size());
  auto t = transactions.begin();
  for (const Line& line : listed) {
    while (t != transactions.end() && t->hash < line.hash) ++t;
    // A posting's transaction is there (a foreign key); a line without one counts under none.
    const std::uint32_t slot = t != transactions.end() && t->hash == line.hash ? t->payee : 0;
    lines.push_back(static_cast<std::uint64_t>(slot) << 32 | static_cast<std::uint32_t>(line.day));
  }
  listed = {};
  transactions = {};
  std::sort(lines.begin(), lines.end());
  std::vector<PayeeDay>* days = nullptr;
  std::uint32_t current = UINT32_MAX;
  for (const std::uint64_t line : lines) {
    const auto slot = static_cast<std::uint32_t>(line >> 32);
    const auto day = static_cast<std::int32_t>(line & 0xffffffffu);
    if (slot != current) {
      current = slot;
      days = slot == 0 ? &counts.payeeless : &counts.by_payee[payees[slot - 1]];
    }
    if (days->empty() || days->back().day != day) days->push_back(PayeeDay{day, 0});
    days->back().lines += 1;
  }
  return true;
}

// Counts every listed line afresh into `counts`. Db.
Result<void> count_all(db::LedgerDb& db, PayeeDays& counts) {
  counts = PayeeDays{};
  ASSIGN_OR_RETURN(bool joined, count_by_hash(db, counts));
  if (!joined) {
    counts = PayeeDays{};
    TRY(add_counted(db, counted_in_sql(false), counts));
  }
  counts.filled = true;
  return Ok();
}

// Recounts the days the triggers wrote down (note 2) and empties their table. Db.
Result<void> recount_changed_days(db::LedgerDb& db, PayeeDays& counts) {
  ASSIGN_OR_RETURN(std::vector<std::string> changed,
                   db.query_all("SELECT CAST(day AS TEXT) FROM temp.search_payee_days", db::read_text0));
  if (changed.empty()) return Ok();
  for (const std::string& day : changed) {
    const std::optional<std::int32_t> number = day_number(day);
    if (!number) continue;  // no count was kept for it
    for (auto& [payee, days] : counts.by_payee) set_day_lines(days, *number, 0);
    set_day_lines(counts.payeeless, *number, 0);
  }
  TRY(add_counted(db, counted_in_sql(true), counts));
  std::erase_if(counts.by_payee, [](const auto& entry) { return entry.second.empty(); });
  TRY(db.execute("DELETE FROM temp.search_payee_days"));
  return Ok();
}

}  // namespace

std::optional<std::int32_t> day_number(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
  std::int32_t number = 0;
  for (std::size_t i = 0; i < day.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (day[i] < '0' || day[i] > '9') return std::nullopt;
    number = number * 10 + (day[i] - '0');
  }
  return number;
}

std::string day_text(std::int32_t day) {
  std::string text = "0000-00-00";
  for (std::size_t i = text.size(); i-- > 0;) {
    if (i == 4 || i == 7) continue;
    text[i] = static_cast<char>('0' + day % 10);
    day /= 10;
  }
  return text;
}

std::int64_t lines_within(const std::vector<PayeeDay>& days, std::int32_t first, std::int32_t last) {
  auto begin = std::lower_bound(days.begin(), days.end(), first,
                                [](const PayeeDay& d, std::int32_t key) { return d.day < key; });
  std::int64_t lines = 0;
  for (auto d = begin; d != days.end() && d->day <= last; ++d) lines += d->lines;
  return lines;
}

Result<void> settle_payee_days(db::LedgerDb& db) {
  ASSIGN_OR_RETURN([[maybe_unused]] PayeeDays * memo, db::counted_memo<PayeeDays>(db, payee_counter()));
  return Ok();
}

Result<const PayeeDays*> payee_days(db::LedgerDb& db, bool keep, bool count, PayeeDays& scratch) {
  ASSIGN_OR_RETURN(PayeeDays * memo, db::counted_memo<PayeeDays>(db, payee_counter()));
  const PayeeDays* counts = nullptr;
  if (memo && keep) {
    if (memo->filled) {
      TRY(recount_changed_days(db, *memo));
      counts = memo;
    } else if (count) {
      TRY(count_all(db, *memo));
      TRY(db.execute("DELETE FROM temp.search_payee_days"));
      counts = memo;
    }
  } else {
    if (memo && memo->filled) {
      ASSIGN_OR_RETURN(std::int64_t written,
                       db.query_one("SELECT EXISTS (SELECT 1 FROM temp.search_payee_days)", db::read_int0));
      if (written == 0) counts = memo;
    }
    if (!counts && count) {
      TRY(count_all(db, scratch));
      counts = &scratch;
    }
  }
  if (counts && !counts->readable) return static_cast<const PayeeDays*>(nullptr);
  return counts;
}

}  // namespace tessary::ledger::internal
