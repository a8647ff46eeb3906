// The search across accounts.
#include "core/ledger/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "core/ledger/transactions.h"
#include "tests/core/support/ledger_txn_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::ledger {
namespace {

using testing::day;

class SearchTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("checking", AccountKind::Checking);
    yen_ = account("Yen", AccountKind::Savings, "JPY");
    ASSERT_TRUE(db_.execute("INSERT INTO currencies(code, name, minor_units) VALUES ('KWD', 'Dinar', 3)").ok());
    dinar_ = account("Dinar", AccountKind::Savings, "KWD");
    broker_ = account("Broker", AccountKind::Brokerage);
    real_uncategorized_ = account("Uncategorized", AccountKind::Asset);
    food_ = account("Food", AccountKind::Expense);
    uncategorized_ = account("Uncategorized", AccountKind::Income);
    ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) "
                            "VALUES ('s', 'Big Index Fund', 'BIF', 'x', 'x')")
                    .ok());
  }

  std::vector<std::string> payees(const RegisterFilter& f) {
    auto page = search_all(db_, f, 100, 0);
    EXPECT_TRUE(page.ok()) << page.error().display();
    std::vector<std::string> out;
    if (!page.ok()) return out;
    EXPECT_EQ(page->total, static_cast<std::int64_t>(page->hits.size()));
    for (const SearchHit& h : page->hits) {
      EXPECT_EQ(h.row.balance, 0);
      out.push_back(h.row.payee.value_or("-"));
    }
    return out;
  }

  std::string checking_, yen_, dinar_, broker_, real_uncategorized_, food_, uncategorized_;
};

TEST_F(SearchTest, QueryRulesAcrossAccounts) {
  PostingRecord yen_leg = leg(yen_, -5);
  yen_leg.home_amount = -500;
  PostingRecord dinar_leg = leg(dinar_, 5000);
  dinar_leg.home_amount = 500;
  insert(record(day(2024, 1, 1), {leg(checking_, -500), leg(food_, 500)}, "two decimals"));
  insert(record(day(2024, 1, 2), {yen_leg, leg(food_, 500)}, "no decimals"));
  insert(record(day(2024, 1, 3), {dinar_leg, leg(food_, -500)}, "three decimals"));
  insert(record(day(2024, 1, 4), {leg(checking_, 7), leg(food_, -7)}, "under_score"));
  insert(record(day(2024, 1, 5), {leg(checking_, 8), leg(food_, -8)}, "underXscore"));
  PostingRecord shares = leg(broker_, 1000);
  shares.security_id = "s";
  shares.quantity_e8 = 300000000;
  TransactionRecord buy = record(day(2024, 1, 6), {leg(broker_, -1000), shares}, "buy");
  buy.action = "Buy";
  const std::string trade = insert(buy);

  struct Row {
    const char* name;
    const char* query;
    std::vector<std::string> payees;
  } rows[] = {
      {"amount 5 in two- and zero-decimal accounts, never three", "5", {"no decimals", "two decimals"}},
      {"zero fraction digits read in both scales", "5.00", {"no decimals", "two decimals"}},
      {"a fraction reads only with two decimals", "0.05", {}},
      {"security name without blanks", "bigindex fund", {"buy"}},
      {"security symbol", "bif", {"buy"}},
      {"an underscore is any one character", "under_", {"underXscore", "under_score"}},
      {"category names on the other side", "food", {"underXscore", "under_score", "three decimals", "no decimals", "two decimals"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegisterFilter f;
    f.query = row.query;
    EXPECT_EQ(payees(f), row.payees);
  }

  // The trade is one hit, on its cash leg, with the share count and the security.
  RegisterFilter f;
  f.query = "BIF";
  auto page = search_all(db_, f, 10, 0);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->hits.size(), 1u);
  const SearchHit& hit = page->hits[0];
  EXPECT_EQ(hit.row.posting_id, posting_id(trade, 0));
  EXPECT_EQ(hit.row.security, "Big Index Fund");
  EXPECT_EQ(hit.row.symbol, "BIF");
  EXPECT_EQ(hit.action, "Buy");
  EXPECT_EQ(hit.quantity_e8, 300000000);
  EXPECT_EQ(hit.account_name, "Broker");
  EXPECT_EQ(hit.currency, "USD");
  EXPECT_EQ(hit.minor_units, 2u);
}

TEST_F(SearchTest, StatusAndSortRules) {
  insert(record(day(2024, 1, 1), {leg(checking_, -10), leg(food_, 5), leg(uncategorized_, 5)}, "split"));
  insert(record(day(2024, 1, 2), {leg(checking_, -10), leg(real_uncategorized_, 10)}, "transfer"));
  insert(record(day(2024, 1, 3), {leg(yen_, -10), leg(food_, 10)}, "yen"));

  RegisterFilter uncategorized;
  uncategorized.status = "  uncategorized ";
  EXPECT_EQ(payees(uncategorized), (std::vector<std::string>{"split"}));

  RegisterFilter by_account;
  by_account.sort = "account";
  EXPECT_EQ(payees(by_account),
            (std::vector<std::string>{"transfer", "split", "transfer", "yen"}));  // checking, Uncat., Yen

  for (const char* unknown : {"balance", "category"}) {
    SCOPED_TRACE(unknown);
    RegisterFilter f;
    f.sort = unknown;
    EXPECT_EQ(payees(f), (std::vector<std::string>{"split", "transfer", "transfer", "yen"}));
  }
  EXPECT_EQ(payees({}), (std::vector<std::string>{"yen", "transfer", "transfer", "split"}));
}

// A deterministic ledger of a few hundred entries with every kind of line the search treats
// differently: trades, share transfers, foreign and zero-decimal accounts, splits, flags.
TEST_F(SearchTest, SetBasedSearchMatchesTheReference) {
  ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) "
                          "VALUES ('t', 'Tiny Co', 'TNY', 'x', 'x')")
                  .ok());
  const std::string euro = account("Euro", AccountKind::Savings, "EUR");
  const std::string rent = account("Rent 100%", AccountKind::Expense);
  const std::vector<std::string> sheet = {checking_, yen_, dinar_, broker_, real_uncategorized_, euro};
  const std::vector<std::string> categories = {food_, uncategorized_, rent};
  const char* payees[] = {"Grocer", "grocer", "Big Store", "Rent_Co", "Checking Fees"};
  std::uint64_t seed = 99;
  auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  for (int i = 0; i < 220; ++i) {
    TransactionRecord t;
    t.date = day(2024, 1 + static_cast<unsigned>(next(4)), 1 + static_cast<unsigned>(next(3)));
    const std::int64_t amount = (next(2) ? 500 : static_cast<std::int64_t>(next(3000))) * (next(2) ? 1 : -1);
    const std::string& a = sheet[next(sheet.size())];
    const std::string& b = next(2) ? sheet[next(sheet.size())] : categories[next(categories.size())];
    PostingRecord first = leg(a, amount), second = leg(b, -amount);
    first.home_amount = amount;
    second.home_amount = -amount;
    switch (next(5)) {
      case 0: {  // a trade in one account, or a share transfer
        PostingRecord shares = leg(broker_, amount);
        shares.security_id = next(2) ? "s" : "t";
        shares.quantity_e8 = 100000000;
        t.postings = {next(3) ? leg(broker_, -amount) : leg(checking_, -amount), shares};
        t.action = "Buy";
        break;
      }
      case 1: t.postings = {first, leg(food_, -amount / 2), leg(uncategorized_, amount / 2 - amount)}; break;
      default: t.postings = {first, second}; break;
    }
    if (next(4)) t.payee = payees[next(5)];
    if (next(3) == 0) t.memo = next(2) ? "bigindex fund" : "paid 5.00";
    if (next(6) == 0) t.postings[0].memo = next(2) ? "own grocer memo" : "x";
    if (next(6) == 0) t.num = next(2) ? "500" : "A-5";
    const std::string id = insert(t);
    if (next(5) == 0) {
      ASSERT_TRUE(set_flagged(db_, {id}, true).ok());
    }
  }
  std::vector<RegisterFilter> filters;
  for (const char* q : {"grocer", "5", "5.00", "500", "bigindex fund", "Big Index", "TNY", "tiny",
                        "checking", "euro", "rent_", "100%", "A-5", "zzz"}) {
    RegisterFilter f;
    f.query = q;
    filters.push_back(f);
  }
  for (const char* status : {"uncategorized", "flagged", "open", "unreconciled", "other"}) {
    RegisterFilter f;
    f.status = status;
    f.query = "grocer";
    filters.push_back(f);
    f.query.reset();
    filters.push_back(f);
  }
  // The list without a text chooses its page from narrow rows: every order, both directions.
  for (const char* sort : {"num", "memo", "payee", "status", "amount", "account", "date"}) {
    for (bool desc : {false, true}) {
      for (const char* q : {"5", ""}) {
        RegisterFilter f;
        f.sort = sort;
        f.desc = desc;
        f.query = q;
        filters.push_back(f);
      }
    }
  }
  RegisterFilter window;
  window.from = day(2024, 2, 2);
  window.to = day(2024, 3, 2);
  filters.push_back(window);
  window.desc = false;
  filters.push_back(window);
  window.query = "grocer";
  filters.push_back(window);
  RegisterFilter empty_window;
  empty_window.from = day(2030, 1, 1);
  filters.push_back(empty_window);

  auto compare_all = [&](const std::string& when) {
  SCOPED_TRACE(when);
  for (std::size_t i = 0; i < filters.size(); ++i) {
    SCOPED_TRACE("filter " + std::to_string(i));
    for (std::int64_t offset : {std::int64_t{0}, std::int64_t{9}, std::int64_t{5000}}) {
      auto want = search_all_reference(db_, filters[i], 1000, offset);
      auto got = search_all(db_, filters[i], 1000, offset);
      ASSERT_TRUE(want.ok()) << want.error().display();
      ASSERT_TRUE(got.ok()) << got.error().display();
      EXPECT_EQ(got->total, want->total);
      ASSERT_EQ(got->hits.size(), want->hits.size());
      // Hits equal in the sort key and date have no defined order, so a later page of another
      // key may cut such a run elsewhere: compare whole result sets there.
      const bool date_order = !filters[i].sort || *filters[i].sort == "date";
      if (!date_order && offset != 0) continue;
      std::multiset<std::string> got_ids, want_ids;
      for (const SearchHit& h : got->hits) got_ids.insert(h.row.posting_id + h.account_name +
                                                          h.row.security.value_or("") +
                                                          std::to_string(h.quantity_e8.value_or(0)));
      for (const SearchHit& h : want->hits) want_ids.insert(h.row.posting_id + h.account_name +
                                                            h.row.security.value_or("") +
                                                            std::to_string(h.quantity_e8.value_or(0)));
      std::vector<std::string> missing, extra;
      std::set_difference(want_ids.begin(), want_ids.end(), got_ids.begin(), got_ids.end(),
                          std::back_inserter(missing));
      std::set_difference(got_ids.begin(), got_ids.end(), want_ids.begin(), want_ids.end(),
                          std::back_inserter(extra));
      EXPECT_TRUE(missing.empty() && extra.empty())
          << missing.size() << " missing, first " << (missing.empty() ? "" : missing[0]) << "; "
          << extra.size() << " extra, first " << (extra.empty() ? "" : extra[0]);
      if (date_order) {
        for (std::size_t k = 0; k < got->hits.size(); ++k)
          EXPECT_EQ(got->hits[k].row.posting_id, want->hits[k].row.posting_id);
      }
    }
    // In date order a short page is the slice of the whole list, wherever it starts: near either
    // end, across a day's lines, past the last line.
    const bool date_order = !filters[i].sort || *filters[i].sort == "date";
    if (!date_order) continue;
    auto whole = search_all_reference(db_, filters[i], 1000, 0);
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    const std::int64_t total = whole->total;
    for (std::int64_t offset : {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, total / 2, total - 9,
                                total - 7, total - 1, total, total + 3}) {
      if (offset < 0) continue;
      SCOPED_TRACE("page of 7 from " + std::to_string(offset));
      auto got = search_all(db_, filters[i], 7, offset);
      ASSERT_TRUE(got.ok()) << got.error().display();
      EXPECT_EQ(got->total, total);
      std::vector<std::string> want_ids, got_ids;
      for (std::int64_t k = offset; k < std::min(offset + 7, total); ++k)
        want_ids.push_back(whole->hits[static_cast<std::size_t>(k)].row.posting_id);
      for (const SearchHit& h : got->hits) got_ids.push_back(h.row.posting_id);
      EXPECT_EQ(got_ids, want_ids);
    }
  }
  };
  compare_all("as generated");

  // The memos and numbers are tested in a copy that the connection keeps through its own writes;
  // after each kind of write the pages must still be the reference's.
  const struct {
    const char* name;
    const char* sql;
  } writes[] = {
      {"a transaction memo set", "UPDATE transactions SET memo = 'new grocer memo' WHERE rowid = 7"},
      {"a transaction memo cleared", "UPDATE transactions SET memo = NULL WHERE memo = 'bigindex fund' "
                                     "AND rowid = (SELECT MIN(rowid) FROM transactions WHERE memo = 'bigindex fund')"},
      {"a number set", "UPDATE transactions SET num = 'A-5' WHERE rowid = 11"},
      {"a posting memo set", "UPDATE postings SET memo = 'grocer run' WHERE rowid = 30"},
      {"a posting memo emptied", "UPDATE postings SET memo = '' WHERE memo = 'own grocer memo' "
                                 "AND rowid = (SELECT MIN(rowid) FROM postings WHERE memo = 'own grocer memo')"},
      {"a posting id changed", "UPDATE postings SET id = 'renamed' WHERE rowid = 30"},
      {"a transaction deleted with its postings", "DELETE FROM transactions WHERE rowid = 12"},
      {"a posting deleted", "DELETE FROM postings WHERE rowid = 40"},
  };
  for (const auto& w : writes) {
    auto done = db_.exec_batch(w.sql);
    ASSERT_TRUE(done.ok()) << w.name << ": " << done.error().display();
    compare_all(w.name);
  }
  insert(record(day(2024, 2, 1), {leg(checking_, 500), leg(food_, -500)}, "Grocer", "tiny grocer"));
  compare_all("a transaction inserted");
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  insert(record(day(2024, 2, 1), {leg(checking_, 700), leg(food_, -700)}, std::nullopt, "grocer in a transaction"));
  compare_all("inside a transaction");
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  compare_all("after a rollback");
}

// The whole list in every order, read page by page: the pages together hold each line of the
// reference once, and the lines follow the reference's sort key and dates, through the changes
// that move the list's kept day counts.
TEST_F(SearchTest, ListPagesWalkTheWholeOrder) {
  const std::string upper = account("Savings", AccountKind::Savings);
  // Names equal but for case can only be siblings of different parents.
  const std::string lower = account("savings", AccountKind::Savings, "USD", checking_);
  const std::vector<std::string> sheet = {checking_, yen_, broker_, upper, lower};
  const char* payees[] = {"Grocer", "grocer", "Big Store", "Zed"};
  std::uint64_t seed = 7;
  auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  for (int i = 0; i < 120; ++i) {
    TransactionRecord t;
    t.date = day(2024, 1 + static_cast<unsigned>(next(3)), 1 + static_cast<unsigned>(next(4)));
    const std::int64_t amount = static_cast<std::int64_t>(next(40)) * (next(2) ? 1 : -1);
    const std::string& a = sheet[next(sheet.size())];
    switch (next(4)) {
      case 0: {  // a trade in the brokerage, or shares moved in from the checking account
        PostingRecord shares = leg(broker_, amount);
        shares.security_id = "s";
        shares.quantity_e8 = 100000000;
        t.postings = {next(2) ? leg(broker_, -amount) : leg(checking_, -amount), shares};
        break;
      }
      case 1: t.postings = {leg(a, amount), leg(sheet[next(sheet.size())], -amount)}; break;
      default: t.postings = {leg(a, amount), leg(food_, -amount)}; break;
    }
    if (next(3)) t.payee = payees[next(4)];
    if (next(3) == 0) t.memo = next(2) ? "Rent" : "rent";
    if (next(4) == 0) t.num = next(2) ? "10" : "9";
    if (next(5) == 0) t.postings[0].memo = next(2) ? "own" : "Own";
    insert(t);
  }
  ASSERT_TRUE(db_.exec_batch("UPDATE postings SET status = 'R' WHERE rowid % 3 = 0; "
                             "UPDATE postings SET status = 'c' WHERE rowid % 5 = 1")
                  .ok());
  // What each order compares, as the reference compares it: NOCASE folds ASCII letters only.
  auto folded = [](std::optional<std::string> s) -> std::string {
    if (!s) return "\x7f";  // absent texts come last in both directions
    for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "0" + *s;
  };
  auto key_of = [&](const std::string& sort, const SearchHit& h) -> std::string {
    if (sort == "payee") return folded(h.row.payee);
    if (sort == "account") return folded(h.account_name);
    if (sort == "num") return folded(h.row.num);
    if (sort == "memo") return folded(h.row.memo);
    if (sort == "status") return std::to_string(static_cast<int>(h.row.status));
    if (sort == "amount") return std::to_string(h.row.amount);
    return "";
  };
  auto walk = [&](const std::string& when) {
    SCOPED_TRACE(when);
    for (const char* sort : {"payee", "account", "num", "memo", "status", "amount", "date", "category"}) {
      for (bool desc : {false, true}) {
        for (bool window : {false, true}) {
          SCOPED_TRACE(std::string(sort) + (desc ? " desc" : " asc") + (window ? " in February" : ""));
          RegisterFilter f;
          f.sort = sort;
          f.desc = desc;
          if (window) {
            f.from = day(2024, 2, 1);
            f.to = day(2024, 2, 29);
          }
          auto whole = search_all_reference(db_, f, 1000, 0);
          ASSERT_TRUE(whole.ok()) << whole.error().display();
          std::vector<std::string> want_keys, got_keys;
          std::multiset<std::string> want_ids, got_ids;
          for (const SearchHit& h : whole->hits) {
            want_keys.push_back(key_of(sort, h) + " " + format_date(h.row.date));
            want_ids.insert(h.row.posting_id);
          }
          for (std::int64_t offset = 0; offset < whole->total + 7; offset += 7) {
            auto page = search_all(db_, f, 7, offset);
            ASSERT_TRUE(page.ok()) << page.error().display();
            EXPECT_EQ(page->total, whole->total);
            for (const SearchHit& h : page->hits) {
              got_keys.push_back(key_of(sort, h) + " " + format_date(h.row.date));
              got_ids.insert(h.row.posting_id);
            }
          }
          // Lines equal in the key and the date have no defined order among themselves.
          EXPECT_EQ(got_keys, want_keys);
          EXPECT_EQ(got_ids, want_ids);
        }
      }
    }
  };
  walk("as made");
  const struct {
    const char* name;
    const char* sql;
  } writes[] = {
      {"an entry moved to another day",
       "UPDATE transactions SET date = '2024-02-03' WHERE id = (SELECT transaction_id FROM postings WHERE rowid = 5);"
       "UPDATE postings SET date = '2024-02-03' WHERE transaction_id = (SELECT transaction_id FROM postings "
       "WHERE rowid = 5)"},
      {"a cash leg turned into shares", "UPDATE postings SET quantity_e8 = 5 WHERE rowid = (SELECT MIN(rowid) FROM "
                                        "postings WHERE account_id = (SELECT id FROM accounts WHERE name = 'Broker') "
                                        "AND quantity_e8 IS NULL)"},
      {"a posting moved to another account", "UPDATE postings SET account_id = (SELECT id FROM accounts WHERE "
                                             "name = 'Yen') WHERE rowid = 9"},
      {"an account's lines of one day deleted",
       "DELETE FROM postings WHERE account_id = (SELECT id FROM accounts WHERE name = 'Savings' AND parent_id IS NULL) "
       "AND date = (SELECT MIN(date) FROM postings WHERE account_id = (SELECT id FROM accounts WHERE "
       "name = 'Savings' AND parent_id IS NULL))"},
      // Within a memo the lines follow their days, which the kept copy of the memos must follow too.
      {"entries with memos moved to a later day",
       "UPDATE transactions SET date = '2024-03-09' WHERE id = (SELECT transaction_id FROM postings WHERE memo IS NOT "
       "NULL ORDER BY date, rowid LIMIT 1) OR id = (SELECT id FROM transactions WHERE memo IS NOT NULL ORDER BY date, "
       "rowid LIMIT 1);"
       "UPDATE postings SET date = '2024-03-09' WHERE transaction_id IN (SELECT id FROM transactions "
       "WHERE date = '2024-03-09')"},
      {"a line cleared", "UPDATE postings SET status = 'c' WHERE rowid = 12"},
      {"a payee renamed", "UPDATE payees SET name = 'aardvark' WHERE name = 'Zed'"},
      {"an account renamed", "UPDATE accounts SET name = 'A first' WHERE name = 'Yen'"},
      {"an account made a category", "UPDATE accounts SET kind = 'expense' WHERE name = 'savings'"},
      {"a transaction deleted", "DELETE FROM transactions WHERE rowid = 3"},
  };
  for (const auto& w : writes) {
    auto done = db_.exec_batch(w.sql);
    ASSERT_TRUE(done.ok()) << w.name << ": " << done.error().display();
    walk(w.name);
  }
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  insert(record(day(2024, 2, 2), {leg(checking_, 700), leg(food_, -700)}, "Grocer"));
  walk("an entry inside a transaction");
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  walk("after its rollback");
}

// The search on a ledger file, so that a second connection can commit to it.
class SearchFileTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    auto opened = db::open_file(dir_.file("ledger.db"));
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  tessary::testing::TempDir dir_;
};

// Pages deep in the list in payee order skip whole payees by the counts the connection keeps;
// after every kind of write each page must still hold the slice of the reference's list where it
// starts. Which lines equal in payee and day a page holds follows their transactions' and then
// their postings' rowids, newest first, which makes the slice exact: a count one line off shifts
// it. Within the page such lines come in no defined order.
TEST_F(SearchFileTest, DeepPayeePagesFollowEveryWrite) {
  const std::string checking = account("Checking", AccountKind::Checking);
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string broker = account("Broker", AccountKind::Brokerage);
  const std::string food = account("Food", AccountKind::Expense);
  ASSERT_TRUE(db_.execute("INSERT INTO securities(id, name, symbol, created_at, modified_at) "
                          "VALUES ('s', 'Big Index Fund', 'BIF', 'x', 'x')")
                  .ok());
  // Names equal but for case make one run of the order.
  const char* payees[] = {"Grocer", "grocer", "Big Store", "Zed", "Mid", "Corner Shop"};
  std::uint64_t seed = 11;
  auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  auto make_entry = [&](int month, int day_of_month) {
    TransactionRecord t;
    t.date = day(2024, static_cast<unsigned>(month), static_cast<unsigned>(day_of_month));
    const std::int64_t amount = static_cast<std::int64_t>(next(90) + 1);
    switch (next(5)) {
      case 0: {  // a trade, listed once on its cash leg; or shares moved in from the checking account
        PostingRecord shares = leg(broker, amount);
        shares.security_id = "s";
        shares.quantity_e8 = 100000000;
        t.postings = {next(2) ? leg(broker, -amount) : leg(checking, -amount), shares};
        break;
      }
      case 1: t.postings = {leg(checking, -amount), leg(savings, amount)}; break;  // two lines
      default: t.postings = {leg(next(2) ? checking : savings, -amount), leg(food, amount)}; break;
    }
    if (next(4)) t.payee = payees[next(6)];
    return t;
  };
  for (int i = 0; i < 160; ++i)
    insert(make_entry(1 + static_cast<int>(next(3)), 1 + static_cast<int>(next(5))));

  // What the order compares of a line: its payee as NOCASE folds it (none last) and its day.
  auto key_of = [](const SearchHit& h) {
    std::string key = h.row.payee ? "0" : "\x7f";
    for (char c : h.row.payee.value_or("")) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key + " " + format_date(h.row.date);
  };
  struct Listed {
    std::string key;                            // as key_of
    std::int64_t transaction = 0, posting = 0;  // rowids
    std::string id;                             // the posting
  };
  // The reference's list in the full order of the fast one. The reference sorts by the payee and
  // the day alone; the rest of the order is the rowids'.
  auto expected_list = [&](const RegisterFilter& f) -> std::vector<Listed> {
    auto whole = search_all_reference(db_, f, 1000, 0);
    EXPECT_TRUE(whole.ok()) << whole.error().display();
    if (!whole.ok()) return {};
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> rowids;
    auto read = db_.query_all("SELECT po.id, t.rowid, po.rowid FROM postings po JOIN transactions t "
                              "ON t.id = po.transaction_id",
                              [&](const db::Statement& st) -> Result<bool> {
                                ASSIGN_OR_RETURN(std::string id, st.text(0));
                                ASSIGN_OR_RETURN(rowids[id].first, st.integer(1));
                                ASSIGN_OR_RETURN(rowids[id].second, st.integer(2));
                                return true;
                              });
    EXPECT_TRUE(read.ok());
    std::vector<Listed> lines;
    for (const SearchHit& h : whole->hits) {
      Listed l;
      l.key = key_of(h);
      std::tie(l.transaction, l.posting) = rowids[h.row.posting_id];
      l.id = h.row.posting_id;
      lines.push_back(l);
    }
    // Within one payee the days run newest first in both directions.
    const bool desc = f.desc.value_or(false);
    auto payee_part = [](const std::string& key) { return key.substr(0, key.size() - 11); };
    std::vector<Listed> sorted = lines;
    std::sort(sorted.begin(), sorted.end(), [&](const Listed& a, const Listed& b) {
      const std::string pa = payee_part(a.key), pb = payee_part(b.key);
      if (pa != pb) return (pa[0] == '\x7f' || pb[0] == '\x7f') ? pb[0] == '\x7f' : desc ? pa > pb : pa < pb;
      if (a.key != b.key) return a.key > b.key;
      return std::tie(a.transaction, a.posting) > std::tie(b.transaction, b.posting);
    });
    for (std::size_t k = 0; k < sorted.size(); ++k) EXPECT_EQ(sorted[k].key, lines[k].key) << "the reference at " << k;
    return sorted;
  };
  auto compare_deep = [&](db::LedgerDb& db, const std::string& when) {
    SCOPED_TRACE(when);
    for (bool desc : {false, true}) {
      for (bool window : {false, true}) {
        SCOPED_TRACE(std::string(desc ? "descending" : "ascending") + (window ? " in February" : ""));
        RegisterFilter f;
        f.sort = "payee";
        f.desc = desc;
        if (window) {
          f.from = day(2024, 2, 1);
          f.to = day(2024, 2, 29);
        }
        const std::vector<Listed> list = expected_list(f);
        const auto total = static_cast<std::int64_t>(list.size());
        // Where the lines without a payee start.
        const auto named = std::count_if(list.begin(), list.end(), [](const Listed& l) { return l.key[0] == '0'; });
        // Near the top (walked until the counts are made), either side of the depth from which
        // the counts are made, across the start of the lines without a payee, and past the end.
        for (std::int64_t offset : {std::int64_t{0}, std::int64_t{1}, total / 16 - 1, total / 16, total / 3,
                                    total / 2, named - 4, named, total - 5, total - 1, total, total + 3}) {
          if (offset < 0) continue;
          SCOPED_TRACE("page of 9 from " + std::to_string(offset));
          auto page = search_all(db, f, 9, offset);
          ASSERT_TRUE(page.ok()) << page.error().display();
          EXPECT_EQ(page->total, total);
          std::vector<std::string> got, want;
          for (const SearchHit& h : page->hits) got.push_back(h.row.posting_id);
          for (std::int64_t k = offset; k < std::min(offset + 9, total); ++k)
            want.push_back(list[static_cast<std::size_t>(k)].id);
          std::vector<std::string> got_keys, want_keys;
          for (const SearchHit& h : page->hits) got_keys.push_back(key_of(h));
          for (std::int64_t k = offset; k < std::min(offset + 9, total); ++k)
            want_keys.push_back(list[static_cast<std::size_t>(k)].key);
          EXPECT_EQ(got_keys, want_keys);
          std::sort(got.begin(), got.end());
          std::sort(want.begin(), want.end());
          EXPECT_EQ(got, want);
        }
      }
    }
  };
  compare_deep(db_, "as made");

  auto some_transaction = [&](const char* condition) {
    auto id = db_.query_one(std::string("SELECT id FROM transactions WHERE ") + condition + " ORDER BY rowid LIMIT 1",
                            db::read_text0);
    EXPECT_TRUE(id.ok()) << condition;
    return id.ok() ? *id : std::string();
  };
  struct Write {
    const char* name;
    std::function<void()> run;
  };
  const Write writes[] = {
      {"a new entry of a known payee",
       [&] {
         TransactionRecord t = make_entry(2, 3);
         t.payee = "grocer";
         insert(t);
       }},
      {"a new entry of a new payee",
       [&] {
         TransactionRecord t = make_entry(2, 2);
         t.payee = "Lamp Maker";
         insert(t);
       }},
      {"a new entry without a payee", [&] {
         TransactionRecord t = make_entry(2, 4);
         t.payee.reset();
         insert(t);
       }},
      {"a payee renamed to the front", [&] { ASSERT_TRUE(db_.execute("UPDATE payees SET name = 'aardvark' WHERE name = 'Zed'").ok()); }},
      {"a payee renamed into another's run",
       [&] { ASSERT_TRUE(db_.execute("UPDATE payees SET name = 'GROCER' WHERE name = 'Big Store'").ok()); }},
      {"an entry's payee changed",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE transactions SET payee_id = (SELECT id FROM payees WHERE name = 'Mid') "
                                 "WHERE id = ?1",
                                 some_transaction("payee_id = (SELECT id FROM payees WHERE name = 'Corner Shop') "
                                                  "AND date >= '2024-02-01'"))
                         .ok());
       }},
      {"an entry's payee removed",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE transactions SET payee_id = NULL WHERE id = ?1",
                                 some_transaction("payee_id IS NOT NULL AND date >= '2024-02-01'"))
                         .ok());
       }},
      {"an entry given a payee",
       [&] {
         ASSERT_TRUE(db_.execute("UPDATE transactions SET payee_id = (SELECT id FROM payees WHERE name = 'grocer') "
                                 "WHERE id = ?1",
                                 some_transaction("payee_id IS NULL"))
                         .ok());
       }},
      {"an entry moved to another day",
       [&] {
         const std::string id = some_transaction("payee_id IS NOT NULL AND date < '2024-02-01'");
         ASSERT_TRUE(db_.exec_batch("UPDATE transactions SET date = '2024-02-05' WHERE id = '" + id +
                                    "'; UPDATE postings SET date = '2024-02-05' WHERE transaction_id = '" + id + "'")
                         .ok());
       }},
      {"an entry deleted", [&] { ASSERT_TRUE(delete_transaction(db_, some_transaction("payee_id IS NOT NULL")).ok()); }},
      {"a posting deleted",
       [&] {
         ASSERT_TRUE(db_.execute("DELETE FROM postings WHERE rowid = (SELECT MAX(rowid) FROM postings WHERE "
                                 "account_id = ?1)",
                                 savings)
                         .ok());
       }},
      {"an account made a category",
       [&] { ASSERT_TRUE(db_.execute("UPDATE accounts SET kind = 'expense' WHERE id = ?1", savings).ok()); }},
  };
  for (const Write& w : writes) {
    w.run();
    compare_deep(db_, w.name);
  }

  // Another connection's commit is not seen by this connection's triggers.
  {
    auto other = db::open_file(dir_.file("ledger.db"));
    ASSERT_TRUE(other.ok()) << other.error().display();
    TransactionRecord t = make_entry(2, 1);
    t.payee = "Corner Shop";
    ASSERT_TRUE(insert_transaction(*other, t).ok());
    ASSERT_TRUE(other->execute("UPDATE transactions SET payee_id = NULL WHERE id = ?1",
                               some_transaction("payee_id IS NOT NULL AND date >= '2024-02-01'"))
                    .ok());
  }
  compare_deep(db_, "another connection's commit");

  // Inside a caller's transaction the kept counts serve only until it writes.
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  compare_deep(db_, "a transaction begun");
  TransactionRecord inside = make_entry(2, 2);
  inside.payee = "Big Store";
  insert(inside);
  compare_deep(db_, "an entry inside a transaction");
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  compare_deep(db_, "after its rollback");
}

// Another connection's commit is not seen by this connection's copy of the texts: the next
// search must find what it wrote all the same.
TEST(SearchTexts, AnotherConnectionsWritesAreFound) {
  tessary::testing::TempDir dir;
  const std::string path = dir.file("ledger.db");
  auto mine = db::open_file(path);
  ASSERT_TRUE(mine.ok()) << mine.error().display();
  NewAccount in;
  in.name = "Bank";
  in.kind = AccountKind::Checking;
  in.currency = "USD";
  auto bank = create_account(*mine, in);
  ASSERT_TRUE(bank.ok()) << bank.error().display();
  in.name = "Food";
  in.kind = AccountKind::Expense;
  auto food = create_account(*mine, in);
  ASSERT_TRUE(food.ok()) << food.error().display();
  auto memo_hits = [&](db::LedgerDb& db) {
    RegisterFilter f;
    f.query = "lunch";
    auto page = search_all(db, f, 100, 0);
    EXPECT_TRUE(page.ok()) << page.error().display();
    return page.ok() ? page->total : -1;
  };
  auto add = [&](db::LedgerDb& db, const char* memo) {
    TransactionRecord t;
    t.date = day(2024, 5, 1);
    t.memo = memo;
    PostingRecord a, b;
    a.account_id = bank->id;
    a.amount = -100;
    b.account_id = food->id;
    b.amount = 100;
    t.postings = {a, b};
    ASSERT_TRUE(insert_transaction(db, t).ok());
  };
  add(*mine, "lunch");
  ASSERT_TRUE(fill_search_texts(*mine).ok());
  EXPECT_EQ(memo_hits(*mine), 1);
  {
    auto other = db::open_file(path);
    ASSERT_TRUE(other.ok()) << other.error().display();
    add(*other, "lunch again");
    ASSERT_TRUE(other->execute("UPDATE transactions SET memo = 'dinner' WHERE memo = 'lunch'").ok());
  }
  EXPECT_EQ(memo_hits(*mine), 1);  // "lunch again" only
  // Inside a transaction the copy is not filled again; the search reads the tables themselves.
  {
    auto other = db::open_file(path);
    ASSERT_TRUE(other.ok()) << other.error().display();
    add(*other, "late lunch");
  }
  ASSERT_TRUE(mine->exec_batch("BEGIN").ok());
  EXPECT_EQ(memo_hits(*mine), 2);
  ASSERT_TRUE(mine->exec_batch("ROLLBACK").ok());
  EXPECT_EQ(memo_hits(*mine), 2);

  // The whole list keeps its count on the connection: another connection's entry counts too.
  auto listed = [&](db::LedgerDb& db) {
    auto page = search_all(db, RegisterFilter{}, 100, 0);
    EXPECT_TRUE(page.ok()) << page.error().display();
    return page.ok() ? std::make_pair(page->total, page->hits.size()) : std::make_pair(std::int64_t{-1}, std::size_t{0});
  };
  EXPECT_EQ(listed(*mine), std::make_pair(std::int64_t{3}, std::size_t{3}));
  {
    auto other = db::open_file(path);
    ASSERT_TRUE(other.ok()) << other.error().display();
    add(*other, "supper");
  }
  EXPECT_EQ(listed(*mine), std::make_pair(std::int64_t{4}, std::size_t{4}));
  add(*mine, "snack");
  EXPECT_EQ(listed(*mine), std::make_pair(std::int64_t{5}, std::size_t{5}));
}

}  // namespace
}  // namespace tessary::ledger
