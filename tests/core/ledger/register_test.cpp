// The account register: running balances, filters, sorts, positions and the other-side label.
#include "core/ledger/register.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "core/ledger/register_memo.h"
#include "core/ledger/transactions.h"
#include "tests/core/support/ledger_txn_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::ledger {
namespace {

using testing::day;

void expect_same_rows(const std::vector<RegisterRow>& got, const std::vector<RegisterRow>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(got[i].transaction_id, want[i].transaction_id);
    EXPECT_EQ(got[i].posting_id, want[i].posting_id);
    EXPECT_EQ(got[i].date, want[i].date);
    EXPECT_EQ(got[i].num, want[i].num);
    EXPECT_EQ(got[i].payee, want[i].payee);
    EXPECT_EQ(got[i].memo, want[i].memo);
    EXPECT_EQ(got[i].amount, want[i].amount);
    EXPECT_EQ(got[i].balance, want[i].balance);
    EXPECT_EQ(got[i].status, want[i].status);
    EXPECT_EQ(got[i].other, want[i].other);
    EXPECT_EQ(got[i].flagged, want[i].flagged);
  }
}

// The index of every `step`th line's transaction under `filter` is the position of its first line
// in `rows`, the filter's whole list.
void expect_first_lines_indexed(db::LedgerDb& db, const std::string& account, const RegisterFilter& filter,
                                const std::vector<RegisterRow>& rows, std::size_t step) {
  for (std::size_t i = 0; i < rows.size(); i += step) {
    std::int64_t first = 0;
    while (rows[first].transaction_id != rows[i].transaction_id) ++first;
    auto index = register_index(db, account, filter, rows[i].transaction_id);
    ASSERT_TRUE(index.ok()) << index.error().display();
    EXPECT_EQ(*index, first);
  }
}

// A deterministic small ledger with same-day ties, splits, transfers within and between
// accounts, statuses, flags and texts that the filters can find.
class GeneratedRegisterTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    fill();
  }

  void fill() {
    checking_ = account("Checking", AccountKind::Checking);
    savings_ = account("Savings", AccountKind::Savings);
    const std::string food = account("Food", AccountKind::Expense);
    const std::string groceries = account("Groceries", AccountKind::Expense, "USD", food);
    const std::string salary = account("Salary", AccountKind::Income);
    const std::string uncategorized = account("Uncategorized", AccountKind::Expense);
    const std::string opening = account("Opening Balances", AccountKind::Equity);
    const char* payees[] = {"Grocer", "grocer", "Employer", "Landlord 50%", "Cafe_Bar"};
    std::uint64_t seed = 12345;
    auto next = [&](std::uint64_t n) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return (seed >> 33) % n;
    };
    insert(record(day(2023, 12, 31), {leg(checking_, 100000), leg(opening, -100000)}));
    for (int i = 0; i < 150; ++i) {
      const Date date = day(2024, 1 + static_cast<unsigned>(next(3)), 1 + static_cast<unsigned>(next(5)));
      const std::int64_t amount = static_cast<std::int64_t>(next(40000)) - 20000;
      TransactionRecord t;
      t.date = date;
      switch (next(6)) {
        case 0: t.postings = {leg(checking_, amount), leg(groceries, -amount)}; break;
        case 1: t.postings = {leg(checking_, amount), leg(savings_, -amount)}; break;
        case 2:
          t.postings = {leg(checking_, amount), leg(food, -amount / 2), leg(salary, amount / 2 - amount)};
          break;
        case 3: t.postings = {leg(savings_, amount), leg(checking_, -amount), leg(uncategorized, 0)}; break;
        case 4: t.postings = {leg(checking_, amount), leg(checking_, -amount)}; break;
        default: t.postings = {leg(checking_, amount), leg(uncategorized, -amount)}; break;
      }
      if (next(4) != 0) t.payee = payees[next(5)];
      if (next(3) == 0) t.memo = next(2) ? "rent 12.50" : "coffee";
      if (next(5) == 0) t.num = std::to_string(100 + next(50));
      if (next(7) == 0) t.postings[0].memo = "own memo";
      t.postings[0].status = static_cast<ClearedStatus>(next(3));
      const std::string id = insert(t);
      if (next(6) == 0) {
        ASSERT_TRUE(set_flagged(db_, {id}, true).ok());
      }
    }
  }

  std::string checking_, savings_;
};

// Every sort key both ways and by default, every status word, queries of texts, amounts and
// other accounts, and date windows alone, with a query and with another order.
std::vector<RegisterFilter> every_filter() {
  std::vector<RegisterFilter> filters;
  filters.push_back({});
  for (const char* key : {"date", "num", "payee", "memo", "category", "amount", "status", "balance",
                          "unknown"}) {
    for (std::optional<bool> desc : {std::optional<bool>(), std::optional(true), std::optional(false)}) {
      RegisterFilter f;
      f.sort = key;
      f.desc = desc;
      filters.push_back(f);
    }
  }
  for (const char* status : {"open", " cleared ", "reconciled", "unreconciled", "flagged",
                             "uncategorized", "bogus"}) {
    RegisterFilter f;
    f.status = status;
    filters.push_back(f);
  }
  for (const char* query : {"grocer", "12.5", "50%", "cafe_", "savings", "  ", "200"}) {
    RegisterFilter f;
    f.query = query;
    filters.push_back(f);
  }
  RegisterFilter window;
  window.from = day(2024, 2, 2);
  window.to = day(2024, 3, 3);
  filters.push_back(window);
  window.desc = false;
  filters.push_back(window);
  window.sort = "payee";
  filters.push_back(window);
  window.desc = true;
  filters.push_back(window);
  window.query = "grocer";
  filters.push_back(window);
  window.sort = "amount";
  filters.push_back(window);
  RegisterFilter mixed;
  mixed.query = "Groceries";
  mixed.status = "cleared";
  mixed.sort = "category";
  mixed.desc = true;
  filters.push_back(mixed);
  return filters;
}

TEST_F(GeneratedRegisterTest, PagesMatchTheReferenceUnderEveryFilterSortAndPage) {
  const std::vector<RegisterFilter> filters = every_filter();

  // Every line's balance is the account's balance after it in date order.
  auto everything = register_page_reference(db_, checking_, {}, -1, 0);
  ASSERT_TRUE(everything.ok()) << everything.error().display();
  std::map<std::string, std::int64_t> balance_of;
  std::int64_t running = 0;
  for (auto it = everything->rows.rbegin(); it != everything->rows.rend(); ++it) {
    running += it->amount;
    EXPECT_EQ(it->balance, running);
    balance_of[it->posting_id] = running;
  }

  for (std::size_t f = 0; f < filters.size(); ++f) {
    SCOPED_TRACE("filter " + std::to_string(f));
    auto all = register_page_reference(db_, checking_, filters[f], 1000, 0);
    ASSERT_TRUE(all.ok()) << all.error().display();
    for (const RegisterRow& row : all->rows) EXPECT_EQ(row.balance, balance_of[row.posting_id]);
    for (std::int64_t offset : {std::int64_t{-3}, std::int64_t{0}, std::int64_t{17}, all->total / 2,
                                all->total - 5, all->total + 9}) {
      for (std::int64_t limit : {std::int64_t{-1}, std::int64_t{11}}) {
        SCOPED_TRACE("offset " + std::to_string(offset) + " limit " + std::to_string(limit));
        auto want = register_page_reference(db_, checking_, filters[f], limit, offset);
        auto got = register_page(db_, checking_, filters[f], limit, offset);
        ASSERT_TRUE(want.ok() && got.ok());
        EXPECT_EQ(got->total, want->total);
        expect_same_rows(got->rows, want->rows);
        // The payee walk is kept for large accounts; it must give the same pages here.
        if (filters[f].sort == "payee" && !filters[f].query && !filters[f].status) {
          auto walked = internal::payee_walk_page(db_, checking_, filters[f], limit, offset);
          ASSERT_TRUE(walked.ok()) << walked.error().display();
          if (*walked) {
            EXPECT_EQ((*walked)->total, want->total);
            expect_same_rows((*walked)->rows, want->rows);
          }
        }
      }
    }
    expect_first_lines_indexed(db_, checking_, filters[f], all->rows, 7);
  }
}

// The kept lines read joined line by line and read by scans of the whole tables are the same
// lines with the same texts, whatever order each read met the texts in.
TEST_F(GeneratedRegisterTest, BothReadsOfTheKeptLinesAgree) {
  using internal::KeptLines;
  auto text = [](const KeptLines& k, std::uint32_t id) {
    return id == internal::kNoText ? std::optional<std::string>() : std::optional(k.texts[id]);
  };
  auto others = [](const KeptLines& k, const internal::KeptLine& l) {
    std::multiset<std::string> names;
    for (std::uint32_t i = 0; i < l.other_count; ++i) names.insert(k.texts[k.other_names[l.others + i]]);
    return names;
  };
  // A line without a payee row, and one whose other posting's account has no row.
  ASSERT_TRUE(db_.exec_batch("PRAGMA foreign_keys = OFF; UPDATE transactions SET payee_id = 'gone' WHERE rowid = 7; "
                             "UPDATE postings SET account_id = 'gone' WHERE rowid = (SELECT MAX(rowid) FROM postings "
                             "WHERE account_id <> '" + checking_ + "'); PRAGMA foreign_keys = ON")
                  .ok());
  for (const std::string& account : {checking_, savings_}) {
    auto joined = internal::read_register_lines(db_, account, internal::LinesRead::Joined);
    auto scanned = internal::read_register_lines(db_, account, internal::LinesRead::ByScans);
    ASSERT_TRUE(joined.ok() && scanned.ok());
    ASSERT_TRUE(*joined && *scanned);
    const KeptLines &a = **joined, &b = **scanned;
    ASSERT_EQ(a.lines.size(), b.lines.size());
    EXPECT_EQ(a.dates, b.dates);
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i));
      const internal::KeptLine &x = a.lines[i], &y = b.lines[i];
      EXPECT_EQ(std::tie(x.posting_rowid, x.ord, x.seq, x.amount, x.balance, x.date, x.flagged),
                std::tie(y.posting_rowid, y.ord, y.seq, y.amount, y.balance, y.date, y.flagged));
      EXPECT_EQ(text(a, x.num), text(b, y.num));
      EXPECT_EQ(text(a, x.payee), text(b, y.payee));
      EXPECT_EQ(text(a, x.memo), text(b, y.memo));
      EXPECT_EQ(text(a, x.status), text(b, y.status));
      EXPECT_EQ(others(a, x), others(b, y));
    }
  }
}

// A ledger written by another program may hold a value the memo cannot compare as the statement
// does: both reads refuse to keep such an account (the plain statement answers for it), and a
// clean one is kept again once the value is gone.
TEST_F(GeneratedRegisterTest, BothReadsRefuseValuesTheyCannotCompare) {
  const std::string first = "(SELECT MIN(rowid) FROM postings WHERE account_id = '" + checking_ + "')";
  const std::string other = "(SELECT MIN(rowid) FROM postings WHERE account_id <> '" + checking_ +
                            "' AND transaction_id IN (SELECT transaction_id FROM postings WHERE account_id = '" +
                            checking_ + "'))";
  const std::pair<const char*, std::string> cases[] = {
      // Text columns turn numbers into text as they store them; a blob stays what it is.
      {"a memo stored as a blob", "UPDATE postings SET memo = X'3432' WHERE rowid = " + first},
      {"a day stored as a blob", "UPDATE postings SET date = X'32303234' WHERE rowid = " + first},
      {"an amount stored as a real", "UPDATE postings SET amount = 12.5 WHERE rowid = " + first},
      {"a number stored as a blob",
       "UPDATE transactions SET num = X'3432' WHERE id = (SELECT transaction_id FROM postings WHERE rowid = " +
           first + ")"},
      {"the other side's account name as a blob",
       "UPDATE accounts SET name = X'41' WHERE id = (SELECT account_id FROM postings WHERE rowid = " + other + ")"},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(db_.exec_batch("SAVEPOINT odd; " + change).ok()) << change;
    for (const internal::LinesRead how : {internal::LinesRead::Joined, internal::LinesRead::ByScans}) {
      auto read = internal::read_register_lines(db_, checking_, how);
      ASSERT_TRUE(read.ok()) << read.error().display();
      EXPECT_EQ(*read, nullptr) << (how == internal::LinesRead::Joined ? "joined" : "by scans");
    }
    ASSERT_TRUE(db_.exec_batch("ROLLBACK TO odd; RELEASE odd").ok());
  }
  for (const internal::LinesRead how : {internal::LinesRead::Joined, internal::LinesRead::ByScans}) {
    auto read = internal::read_register_lines(db_, checking_, how);
    ASSERT_TRUE(read.ok() && *read != nullptr);
  }
}

// The same ledger in a file, so that another connection can commit to it.
class KeptRegisterTest : public GeneratedRegisterTest {
 protected:
  void SetUp() override {
    auto opened = db::open_file(dir_.file("ledger.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    fill();
  }

  // Pages at a few depths and the places of some transactions under every filter, against the
  // reference read.
  void compare_all(const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<RegisterFilter> filters = every_filter();
    for (std::size_t f = 0; f < filters.size(); ++f) {
      SCOPED_TRACE("filter " + std::to_string(f));
      compare(filters[f]);
    }
  }

  void compare(const RegisterFilter& filter) {
    auto all = register_page_reference(db_, checking_, filter, -1, 0);
    ASSERT_TRUE(all.ok()) << all.error().display();
    for (std::int64_t offset : {std::int64_t{0}, all->total / 2, all->total - 4}) {
      SCOPED_TRACE("offset " + std::to_string(offset));
      auto want = register_page_reference(db_, checking_, filter, 9, offset);
      auto got = register_page(db_, checking_, filter, 9, offset);
      ASSERT_TRUE(want.ok() && got.ok());
      EXPECT_EQ(got->total, want->total);
      expect_same_rows(got->rows, want->rows);
    }
    expect_first_lines_indexed(db_, checking_, filter, all->rows, 23);
  }

  std::int64_t temp_count(const std::string& sql_text) {
    auto n = db_.query_one(sql_text, db::read_int0);
    EXPECT_TRUE(n.ok()) << sql_text;
    return n.ok() ? *n : -1;
  }

  // A transaction of the checking account chosen by `where` (an SQL condition on t).
  std::string some_transaction(const std::string& where) {
    auto id = db_.query_one("SELECT t.id FROM transactions t JOIN postings po ON po.transaction_id = t.id "
                            "WHERE po.account_id = ?1 AND " + where + " ORDER BY t.rowid LIMIT 1",
                            db::read_text0, checking_);
    EXPECT_TRUE(id.ok()) << where;
    return id.ok() ? *id : std::string();
  }

  void sql(const std::string& text) { ASSERT_TRUE(db_.exec_batch(text).ok()) << text; }

  tessary::testing::TempDir dir_;
};

// The kept lines are patched after each write of the connection and read afresh after a rename
// or another connection's commit; every page and place must stay the reference's. The writes
// touch each thing a line shows or is sorted and filtered by.
TEST_F(KeptRegisterTest, PagesFollowEveryWrite) {
  compare_all("as read");
  struct Write {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Write> writes = {
      {"a new entry on an old day", [&] { insert(record(day(2024, 1, 3), {leg(checking_, 4242), leg(savings_, -4242)}, "Cafe_Bar", "new memo")); }},
      {"a new entry on a new day", [&] { insert(record(day(2025, 6, 1), {leg(checking_, -12), leg(savings_, 12)}, "Zebra")); }},
      {"an amount changed", [&] { sql("UPDATE postings SET amount = amount + 1250 WHERE rowid = (SELECT MIN(rowid) FROM postings WHERE account_id = '" + checking_ + "' AND date > '2024-02-01')"); }},
      {"a status changed", [&] { sql("UPDATE postings SET status = 'R' WHERE account_id = '" + checking_ + "' AND status = '' AND date < '2024-02-01'"); }},
      {"a memo changed", [&] { sql("UPDATE transactions SET memo = 'grocer run' WHERE id = '" + some_transaction("t.memo IS NULL") + "'"); }},
      {"a number given", [&] { sql("UPDATE transactions SET num = '007' WHERE id = '" + some_transaction("t.num IS NULL") + "'"); }},
      {"a flag set", [&] { ASSERT_TRUE(set_flagged(db_, {some_transaction("t.flagged = 0")}, true).ok()); }},
      {"a payee renamed", [&] { sql("UPDATE payees SET name = 'Aardvark' WHERE name = 'Employer'"); }},
      {"an account renamed", [&] { sql("UPDATE accounts SET name = 'Rainy Day' WHERE id = '" + savings_ + "'"); }},
      {"the other side moved to another account",
       [&] {
         const std::string t = some_transaction("(SELECT COUNT(*) FROM postings o WHERE o.transaction_id = t.id) = 2");
         sql("UPDATE postings SET account_id = (SELECT id FROM accounts WHERE name = 'Uncategorized') "
             "WHERE transaction_id = '" + t + "' AND account_id <> '" + checking_ + "'");
       }},
      {"a leg added to make a split",
       [&] {
         const std::string t = some_transaction("(SELECT COUNT(*) FROM postings o WHERE o.transaction_id = t.id) = 2");
         sql("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status) SELECT 'extra-leg', id, "
             "(SELECT id FROM accounts WHERE name = 'Salary'), 9, date, 0, '' FROM transactions WHERE id = '" + t + "'");
       }},
      {"a line moved to another day",
       [&] {
         const std::string t = some_transaction("t.date < '2024-02-01'");
         sql("UPDATE transactions SET date = '2024-03-04' WHERE id = '" + t + "'; UPDATE postings SET date = '2024-03-04' "
             "WHERE transaction_id = '" + t + "'");
       }},
      {"an entry deleted", [&] { ASSERT_TRUE(delete_transaction(db_, some_transaction("t.payee_id IS NOT NULL")).ok()); }},
      // The newest transaction's rowid is given again to the next one.
      {"the newest entry deleted", [&] { ASSERT_TRUE(delete_transaction(db_, some_transaction("t.rowid = (SELECT MAX(rowid) FROM transactions)")).ok()); }},
      {"a new entry in its rowid", [&] { insert(record(day(2024, 1, 20), {leg(checking_, -777), leg(savings_, 777)}, "grocer")); }},
      {"the newest entry's amount changed",
       [&] {
         sql("UPDATE postings SET amount = amount - 5000 WHERE account_id = '" + checking_ + "' AND transaction_id = '" +
             some_transaction("t.rowid = (SELECT MAX(rowid) FROM transactions)") + "'");
       }},
      {"a posting deleted", [&] { sql("DELETE FROM postings WHERE rowid = (SELECT MAX(rowid) FROM postings WHERE account_id = '" + checking_ + "')"); }},
  };
  for (const Write& w : writes) {
    w.run();
    compare_all(w.name);
  }

  // Another connection's commit is not seen by this connection's triggers.
  {
    auto other = db::open_file(dir_.file("ledger.db"));
    ASSERT_TRUE(other.ok()) << other.error().display();
    ASSERT_TRUE(insert_transaction(*other, record(day(2024, 2, 2), {leg(checking_, 99), leg(savings_, -99)}, "Grocer")).ok());
    ASSERT_TRUE(other->execute("UPDATE postings SET memo = 'from elsewhere' WHERE account_id = ?1 AND memo IS NULL "
                               "AND rowid = (SELECT MIN(rowid) FROM postings WHERE account_id = ?1 AND memo IS NULL)",
                               checking_)
                    .ok());
  }
  compare_all("another connection's commit");

  // Inside a transaction the kept lines serve until it writes, and again after its rollback.
  sql("BEGIN");
  compare_all("a transaction begun");
  insert(record(day(2024, 1, 2), {leg(checking_, 31), leg(savings_, -31)}, "grocer"));
  sql("UPDATE postings SET status = 'c' WHERE account_id = '" + checking_ + "' AND status = 'R'");
  compare_all("writes inside a transaction");
  sql("ROLLBACK");
  compare_all("after its rollback");
}

// The list and order a page was just read from are patched by the next write rather than made
// again: each filter is read, the account written in one of several ways, and the same filter
// read again. The writes move lines, shift balances (the balance order is merged anew), add texts
// that rank among the old ones and drop lines.
TEST_F(KeptRegisterTest, PatchedListsAndOrdersFollowTheNextWrite) {
  const std::vector<std::function<void(int)>> writes = {
      [&](int k) { insert(record(day(2024, 1 + k % 3, 2), {leg(checking_, 100 * k - 3000), leg(savings_, 3000 - 100 * k)}, "grocer", "Mm " + std::to_string(k))); },
      [&](int k) { sql("UPDATE postings SET amount = amount + " + std::to_string(97 * k) + " WHERE rowid = (SELECT MIN(rowid) + " + std::to_string(k) + " FROM postings WHERE account_id = '" + checking_ + "')"); },
      [&](int k) { sql("UPDATE transactions SET memo = 'b" + std::to_string(k) + "', num = '" + std::to_string(k % 4) + "' WHERE id = '" + some_transaction("t.rowid % 7 = " + std::to_string(k % 7)) + "'"); },
      [&](int) { ASSERT_TRUE(delete_transaction(db_, some_transaction("t.rowid % 3 = 0")).ok()); },
      [&](int k) {
        const std::string t = some_transaction("t.rowid % 4 = " + std::to_string(k % 4));
        sql("UPDATE postings SET status = CASE status WHEN 'R' THEN '' ELSE 'R' END WHERE transaction_id = '" + t + "'");
      },
      [&](int k) { insert(record(day(2023, 12, 30), {leg(checking_, -7 * k), leg(savings_, 7 * k)})); },
      // Two entries apart: the lines between them and those after shift by different amounts.
      [&](int k) {
        sql("BEGIN");
        insert(record(day(2024, 1, 5), {leg(checking_, 11 * k + 1), leg(savings_, -11 * k - 1)}));
        insert(record(day(2024, 2, 20), {leg(checking_, -13 * k - 2), leg(savings_, 13 * k + 2)}, "grocer"));
        sql("COMMIT");
      },
      // More new lines than are put in one by one, after every other.
      [&](int k) {
        sql("BEGIN");
        for (int i = 0; i < 20; ++i) insert(record(day(2024, 4, 1 + i % 3), {leg(checking_, 50 * i - 400 - k), leg(savings_, 400 + k - 50 * i)}));
        sql("COMMIT");
      },
  };
  const std::vector<RegisterFilter> filters = every_filter();
  for (std::size_t f = 0; f < filters.size(); ++f) {
    SCOPED_TRACE("filter " + std::to_string(f));
    for (std::size_t w = 0; w < writes.size(); ++w) {
      if ((f + w) % 2 != 0) continue;  // every write on every other filter
      SCOPED_TRACE("write " + std::to_string(w));
      auto before = register_page(db_, checking_, filters[f], 9, 0);
      ASSERT_TRUE(before.ok()) << before.error().display();
      writes[w](static_cast<int>(f));
      compare(filters[f]);
    }
  }
}

// Writes of many transactions are patched in a few reads; more than are noted for a patch drop
// the kept lines, and the next page reads them afresh. Past the limit the triggers stop noting:
// the whole write counts one change, and noting starts again once the lines are read.
TEST_F(KeptRegisterTest, ManyWritesArePatchedOrReadAfresh) {
  compare_all("as read");
  sql("BEGIN");
  for (int i = 0; i < 250; ++i) insert(record(day(2024, 1 + i % 3, 1 + i % 7), {leg(checking_, 7 * i), leg(savings_, -7 * i)}));
  sql("UPDATE transactions SET memo = 'grocer ' || rowid WHERE rowid % 5 = 0");
  sql("COMMIT");
  compare_all("after some hundred entries");
  const std::int64_t changes = temp_count("SELECT n FROM temp.register_lines_changes");
  sql("BEGIN");
  for (int i = 0; i < 2100; ++i) insert(record(day(2024, 2, 1 + i % 20), {leg(checking_, i), leg(savings_, -i)}));
  EXPECT_EQ(temp_count("SELECT n FROM temp.register_lines_changes"), changes + 1);
  EXPECT_EQ(temp_count("SELECT COUNT(*) FROM temp.register_lines_noted"), 2001);
  sql("COMMIT");
  compare_all("after many entries");
  EXPECT_EQ(temp_count("SELECT COUNT(*) FROM temp.register_lines_noted"), 0);
  insert(record(day(2024, 3, 9), {leg(checking_, 5), leg(savings_, -5)}, "grocer"));
  EXPECT_EQ(temp_count("SELECT COUNT(*) FROM temp.register_lines_noted"), 1);
  compare_all("after one more entry");
}

// The date order read from the page's own day must give the reference's page at every depth,
// in both directions, under date windows (one of them empty), past the end and with negative
// limits and offsets; also inside a caller's transaction, where the day figures are read afresh,
// and after changes that add lines to a day and move a posting to a day other than its
// transaction's.
TEST_F(GeneratedRegisterTest, DayPagesMatchTheReferenceAtEveryDepth) {
  std::vector<RegisterFilter> filters;
  for (std::optional<bool> desc : {std::optional<bool>(), std::optional(true), std::optional(false)}) {
    RegisterFilter f;
    f.desc = desc;
    filters.push_back(f);
  }
  struct Window {
    std::optional<Date> from, to;
  };
  const Window windows[] = {
      {day(2024, 2, 2), day(2024, 3, 3)},
      {day(2024, 1, 3), std::nullopt},
      {std::nullopt, day(2024, 2, 4)},
      {day(2024, 2, 6), day(2024, 2, 28)},  // between the generated days: no lines
      {day(2024, 3, 5), day(2024, 1, 1)},   // from after to
  };
  for (const Window& w : windows) {
    for (bool desc : {true, false}) {
      RegisterFilter f;
      f.from = w.from;
      f.to = w.to;
      f.desc = desc;
      filters.push_back(f);
    }
  }
  RegisterFilter unknown_key;
  unknown_key.sort = "unknown";  // orders like the date, ascending by default
  filters.push_back(unknown_key);

  auto compare_all = [&](const std::string& when) {
    SCOPED_TRACE(when);
    for (std::size_t f = 0; f < filters.size(); ++f) {
      SCOPED_TRACE("filter " + std::to_string(f));
      auto all = register_page_reference(db_, checking_, filters[f], -1, 0);
      ASSERT_TRUE(all.ok()) << all.error().display();
      std::vector<std::int64_t> offsets = {-3, all->total - 1, all->total, all->total + 9};
      for (std::int64_t offset = 0; offset < all->total; offset += 4) offsets.push_back(offset);
      for (std::int64_t offset : offsets) {
        for (std::int64_t limit : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{11}}) {
          SCOPED_TRACE("offset " + std::to_string(offset) + " limit " + std::to_string(limit));
          auto want = register_page_reference(db_, checking_, filters[f], limit, offset);
          auto got = internal::date_order_day_page(db_, checking_, filters[f], limit, offset);
          ASSERT_TRUE(want.ok()) << want.error().display();
          ASSERT_TRUE(got.ok()) << got.error().display();
          EXPECT_EQ(got->total, want->total);
          expect_same_rows(got->rows, want->rows);
        }
      }
    }
  };
  compare_all("as generated");
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  insert(record(day(2024, 2, 3), {leg(checking_, 555), leg(savings_, -555)}, "Grocer"));
  compare_all("inside a transaction");
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  compare_all("after a rollback");
  for (int i = 0; i < 4; ++i) insert(record(day(2024, 2, 3), {leg(checking_, 100 + i), leg(savings_, -100 - i)}));
  ASSERT_TRUE(db_.execute("UPDATE postings SET date = '2024-01-02' WHERE rowid = (SELECT MAX(rowid) "
                          "FROM postings WHERE account_id = ?1 AND date > '2024-01-02')",
                          checking_)
                  .ok());
  compare_all("after changes");
}

// The batched labels must equal the one-line-at-a-time label for every posting of the ledger,
// across more transactions than one batch query takes and with lines sharing a transaction.
TEST_F(GeneratedRegisterTest, BatchedOtherSidesEqualTheSingleLineLabel) {
  for (int i = 0; i < 80; ++i) insert(record(day(2024, 4, 1), {leg(checking_, -i), leg(savings_, i)}));
  auto postings = db_.query_all("SELECT transaction_id, id FROM postings ORDER BY date DESC, rowid",
                                [](const db::Statement& st) -> Result<RegisterRow> {
                                  RegisterRow row;
                                  ASSIGN_OR_RETURN(row.transaction_id, st.text(0));
                                  ASSIGN_OR_RETURN(row.posting_id, st.text(1));
                                  return row;
                                });
  ASSERT_TRUE(postings.ok()) << postings.error().display();
  ASSERT_GT(*db_.query_one("SELECT COUNT(*) FROM transactions", db::read_int0), 200);
  std::vector<RegisterRow*> lines;
  for (RegisterRow& row : *postings) lines.push_back(&row);
  ASSERT_TRUE(fill_other_sides(db_, lines).ok());
  OtherSideContext ctx;
  for (const RegisterRow& row : *postings) {
    SCOPED_TRACE("posting " + row.posting_id);
    auto want = other_side_label(ctx, db_, row.transaction_id, row.posting_id);
    ASSERT_TRUE(want.ok()) << want.error().display();
    EXPECT_EQ(row.other, *want);
  }
}

// The payee order's balances come from day sums that the connection keeps; a change made after
// they were read must show in the next page. The second change gives a posting a date other than
// its transaction's, which the day's own lines must still place.
TEST_F(GeneratedRegisterTest, PayeePageBalancesFollowAChange) {
  RegisterFilter f;
  f.sort = "payee";
  ASSERT_TRUE(internal::payee_walk_page(db_, checking_, f, 20, 0).ok());
  insert(record(day(2024, 1, 1), {leg(checking_, 777), leg(savings_, -777)}, "Grocer"));
  ASSERT_TRUE(db_.execute("UPDATE postings SET date = '2024-01-01' WHERE rowid = (SELECT MAX(rowid) "
                          "FROM postings WHERE account_id = ?1 AND date > '2024-01-01')",
                          checking_)
                  .ok());
  auto want = register_page_reference(db_, checking_, f, 1000, 0);
  auto got = internal::payee_walk_page(db_, checking_, f, 1000, 0);
  ASSERT_TRUE(want.ok() && got.ok() && got->has_value());
  EXPECT_EQ((*got)->total, want->total);
  expect_same_rows((*got)->rows, want->rows);
}

TEST_F(GeneratedRegisterTest, TransactionIndexIsTheLowestSeqLineInTheDefaultOrder) {
  auto all = register_page_reference(db_, checking_, {}, -1, 0);
  ASSERT_TRUE(all.ok());
  for (std::size_t i = 0; i < all->rows.size(); i += 5) {
    // The lowest-seq line of a transaction is the last of its lines.
    std::size_t last = i;
    while (last + 1 < all->rows.size() && all->rows[last + 1].transaction_id == all->rows[i].transaction_id)
      ++last;
    auto index = transaction_index(db_, checking_, all->rows[i].transaction_id);
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(*index, static_cast<std::int64_t>(last));
  }
  auto newest = transaction_index(db_, checking_, all->rows.front().transaction_id);
  ASSERT_TRUE(newest.ok());
  auto absent = transaction_index(db_, savings_, "no-such-transaction");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(*absent, std::nullopt);
}

class RegisterTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    savings_ = account("Savings", AccountKind::Savings);
    food_ = account("Food", AccountKind::Expense);
    groceries_ = account("Groceries", AccountKind::Expense, "USD", food_);
    opening_ = account("Opening Balances", AccountKind::Equity);
  }

  std::vector<std::string> payees_in_order(const RegisterFilter& f) {
    std::vector<std::string> out;
    auto page = register_page(db_, checking_, f, 100, 0);
    EXPECT_TRUE(page.ok()) << page.error().display();
    if (page.ok())
      for (const RegisterRow& r : page->rows) out.push_back(r.payee.value_or("-"));
    return out;
  }

  std::string checking_, savings_, food_, groceries_, opening_;
};

TEST_F(RegisterTest, SortKeysOrderAsTheyShould) {
  insert(record(day(2024, 1, 1), {leg(checking_, 500), leg(opening_, -500)}, "b"));
  insert(record(day(2024, 1, 2), {leg(checking_, -1250), leg(groceries_, 1250)}, "A"));
  insert(record(day(2024, 1, 3), {leg(checking_, 300), leg(food_, -100), leg(savings_, -200)}));
  insert(record(day(2024, 1, 4), {leg(checking_, -20), leg(savings_, 20)}, "a"));
  const std::string cleared = insert(record(day(2024, 1, 5), {leg(checking_, 7), leg(food_, -7)}, "c"));
  const std::string reconciled = insert(record(day(2024, 1, 6), {leg(checking_, 8), leg(food_, -8)}, "d"));
  ASSERT_TRUE(set_posting_status(db_, posting_id(cleared, 0), ClearedStatus::Cleared).ok());
  ASSERT_TRUE(set_posting_status(db_, posting_id(reconciled, 0), ClearedStatus::Reconciled).ok());

  struct Row {
    const char* name;
    std::optional<std::string> sort;
    std::optional<bool> desc;
    std::vector<std::string> payees;
  } rows[] = {
      {"default is newest first", std::nullopt, std::nullopt, {"d", "c", "a", "-", "A", "b"}},
      {"date ascending", "date", false, {"b", "A", "-", "a", "c", "d"}},
      // Equal payees (A, a) run newest first; no payee comes last in both directions.
      {"payee ascending", "payee", std::nullopt, {"a", "A", "b", "c", "d", "-"}},
      {"payee descending", "payee", true, {"d", "c", "b", "a", "A", "-"}},
      {"amount defaults to ascending", "amount", std::nullopt, {"A", "a", "c", "d", "-", "b"}},
      // '' < 'R' < 'c' in byte order.
      {"status ascending", "status", false, {"a", "-", "A", "b", "d", "c"}},
      // "~split" sorts after letters; a category by its own name, not its path; equal names
      // newest first.
      {"category ascending", "category", false, {"d", "c", "A", "b", "a", "-"}},
      {"an unknown key sorts by date, ascending by default", "nonsense", std::nullopt,
       {"b", "A", "-", "a", "c", "d"}},
      {"balance descending", "balance", true, {"b", "-", "d", "c", "a", "A"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegisterFilter f;
    f.sort = row.sort;
    f.desc = row.desc;
    EXPECT_EQ(payees_in_order(f), row.payees);
  }
}

TEST_F(RegisterTest, QueryMatchesTextsAmountsAndOtherAccounts) {
  insert(record(day(2024, 1, 1), {leg(checking_, -1250), leg(food_, 1250)}, "Shop"));
  insert(record(day(2024, 1, 2), {leg(checking_, 1250), leg(food_, -1250)}, "Refund"));
  insert(record(day(2024, 1, 3), {leg(checking_, -99), leg(savings_, 99)}, "100% pure", "12.5 note"));
  insert(record(day(2024, 1, 4), {leg(checking_, -98), leg(food_, 98)}, "100x pure"));
  struct Row {
    const char* name;
    const char* query;
    std::vector<std::string> payees;
  } rows[] = {
      {"an amount finds both signs and texts", "12.5", {"100% pure", "Refund", "Shop"}},
      {"not an amount", "abc", {}},
      {"percent stands for itself", "100%", {"100% pure"}},
      {"an underscore is any one character", "100_", {"100x pure", "100% pure"}},
      {"a backslash is a plain character", "100\\", {}},
      {"other account names", "savings", {"100% pure"}},
      {"letter case is ignored", "SHOP", {"Shop"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegisterFilter f;
    f.query = row.query;
    EXPECT_EQ(payees_in_order(f), row.payees);
  }
}

TEST_F(RegisterTest, UnknownAccountFailsOnlyWithAQuery) {
  RegisterFilter blank;
  blank.query = "   ";
  auto page = register_page(db_, "missing", blank, 10, 0);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->total, 0);
  RegisterFilter text;
  text.query = "x";
  auto failed = register_page(db_, "missing", text, 10, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "not found: account missing");
}

TEST_F(RegisterTest, OtherSideLabels) {
  const std::string within = insert(record(day(2024, 1, 1), {leg(checking_, 10), leg(checking_, -10)}));
  const std::string split = insert(record(day(2024, 1, 2), {leg(checking_, -300), leg(savings_, 100), leg(groceries_, 200)}));
  const std::string category = insert(record(day(2024, 1, 3), {leg(checking_, -5), leg(groceries_, 5)}));
  const std::string opening = insert(record(day(2024, 1, 4), {leg(checking_, 5), leg(opening_, -5)}));
  struct Row {
    const char* name;
    std::string txn;
    std::int64_t seq;
    SplitKind want;
  } rows[] = {
      {"a transfer within one account", within, 0, SplitKind::transfer("Checking")},
      {"its other line", within, 1, SplitKind::transfer("Checking")},
      {"a split from its first account", split, 0, SplitKind::split(2)},
      {"a split from a later account shows the first", split, 1, SplitKind::transfer("Checking")},
      {"a category by its path", category, 0, SplitKind::category("Food:Groceries")},
      {"an equity account by its name", opening, 0, SplitKind::category("Opening Balances")},
  };
  OtherSideContext ctx;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto label = other_side_label(ctx, db_, row.txn, posting_id(row.txn, row.seq));
    ASSERT_TRUE(label.ok()) << label.error().display();
    EXPECT_EQ(*label, row.want);
  }
}

TEST_F(RegisterTest, IndexesOfMissingOrFilteredTransactionsAreAbsent) {
  const std::string a = insert(record(day(2024, 1, 1), {leg(checking_, 10), leg(food_, -10)}));
  const std::string b = insert(record(day(2024, 1, 2), {leg(checking_, 10), leg(food_, -10)}));
  auto newest = transaction_index(db_, checking_, b);
  ASSERT_TRUE(newest.ok());
  EXPECT_EQ(*newest, 0);
  RegisterFilter cleared;
  cleared.status = "cleared";
  auto dropped = register_index(db_, checking_, cleared, a);
  ASSERT_TRUE(dropped.ok());
  EXPECT_EQ(*dropped, std::nullopt);
  RegisterFilter later;
  later.from = day(2024, 1, 2);
  auto outside = register_index(db_, checking_, later, a);
  ASSERT_TRUE(outside.ok());
  EXPECT_EQ(*outside, std::nullopt);
  auto none = transaction_index(db_, savings_, a);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(RegisterTest, StoredDateThatDoesNotReadFailsThePage) {
  const std::string a = insert(record(day(2024, 1, 1), {leg(checking_, 10), leg(food_, -10)}));
  ASSERT_TRUE(db_.execute("UPDATE postings SET date = '2024-13-01' WHERE transaction_id = ?1", a).ok());
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference" : "fast");
    auto page = reference ? register_page_reference(db_, checking_, {}, 10, 0)
                          : register_page(db_, checking_, {}, 10, 0);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().display(), "invalid date '2024-13-01'");
  }
}

}  // namespace
}  // namespace tessary::ledger
