// The investment register: rows, derived actions, the running cash balance, the filter and sort
// clauses, and the positions of rows, on small ledgers booked through the investment entry.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>

#include "core/invest/register.h"
#include "core/invest/register_memo.h"
#include "core/ledger/postings.h"
#include "core/ledger/transactions.h"
#include "tests/core/support/invest_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::invest {
namespace {

using ledger::SplitKind;
using testing::kShare;
using testing::ymd;

// Every cell of a row the page shows.
auto cells_of(const InvestRegisterRow& r) {
  return std::make_tuple(r.transaction_id, r.posting_id, r.date, r.action, r.security, r.symbol, r.quantity_e8,
                         r.price_e6, r.cash, r.share_value, r.cash_balance, r.payee, r.memo, r.status, r.other,
                         r.shares_before, r.flagged);
}

class InvestRegisterTest : public testing::InvestTest {
 protected:
  InvestRegisterPage page(const std::string& sort = "date", bool desc = true, const InvestFilter& filter = {},
                          std::int64_t limit = 100, std::int64_t offset = 0) {
    auto p = register_page(db_, broker_, sort, desc, limit, offset, filter);
    EXPECT_TRUE(p.ok()) << p.error().display();
    return p.ok() ? *p : InvestRegisterPage();
  }
  InvestRegisterRow row_of(const std::string& tid) {
    for (const InvestRegisterRow& r : page().rows)
      if (r.transaction_id == tid) return r;
    ADD_FAILURE() << "no row for " << tid;
    return {};
  }
  // Transaction ids of a page, in page order.
  std::vector<std::string> ids(const InvestRegisterPage& p) {
    std::vector<std::string> out;
    for (const auto& r : p.rows) out.push_back(r.transaction_id);
    return out;
  }
  void exec(const std::string& sql, const std::string& tid) { ASSERT_TRUE(db_.execute(sql, tid).ok()) << sql; }
  void forget_action(const std::string& tid) { exec("UPDATE transactions SET action = NULL WHERE id = ?1", tid); }
  InvestFilter query(const std::string& text) {
    InvestFilter f;
    f.query = text;
    return f;
  }
  InvestFilter status(const std::string& word) {
    InvestFilter f;
    f.status = word;
    return f;
  }
  InvestInput cash_in(std::int64_t amount, const Date& date, const std::optional<std::string>& other) {
    InvestInput in = input("XIn", date);
    in.amount = amount;
    in.other_account_id = other;
    return in;
  }
  // Checks that the page and the row indexes equal what the database alone answers.
  void expect_as_database(const std::string& sort, bool desc, const InvestFilter& filter, std::int64_t limit = 100,
                          std::int64_t offset = 0) {
    SCOPED_TRACE(sort + (desc ? " desc" : " asc") + " q=" + filter.query.value_or("") + " s=" +
                 filter.status.value_or("") + " " + std::to_string(limit) + "@" + std::to_string(offset));
    auto got = register_page(db_, broker_, sort, desc, limit, offset, filter);
    auto want = internal::relation_page(db_, broker_, sort, desc, limit, offset, filter);
    ASSERT_TRUE(got.ok()) << got.error().display();
    ASSERT_TRUE(want.ok()) << want.error().display();
    EXPECT_EQ(got->total, want->total);
    ASSERT_EQ(got->rows.size(), want->rows.size());
    for (std::size_t i = 0; i < got->rows.size(); ++i) {
      EXPECT_EQ(cells_of(got->rows[i]), cells_of(want->rows[i])) << "row " << i;
      if (i % 3 != 0) continue;  // a third of the rows place the rest
      const std::string& tid = want->rows[i].transaction_id;
      auto at = register_row_index(db_, broker_, tid, sort, desc, filter);
      auto want_at = internal::relation_row_index(db_, broker_, tid, sort, desc, filter);
      ASSERT_TRUE(at.ok() && want_at.ok());
      EXPECT_EQ(*at, *want_at) << tid;
    }
  }
};

TEST_F(InvestRegisterTest, ABuyShowsCashSharesValueAndPrice) {
  InvestInput in = trade("Buy", "ACME", 10, 100000);
  in.price_e6 = 100 * testing::kUnit;
  const std::string buy = save(in);
  const InvestRegisterRow r = row_of(buy);
  EXPECT_EQ(r.action, "Buy");
  EXPECT_EQ(r.cash, -100000);
  EXPECT_EQ(r.share_value, 100000);
  EXPECT_EQ(r.quantity_e8, 10 * kShare);
  EXPECT_EQ(r.price_e6, 100 * testing::kUnit);
  EXPECT_EQ(r.security, "ACME");
  EXPECT_EQ(r.cash_balance, -100000);
  EXPECT_EQ(r.status, ledger::ClearedStatus::None);
  EXPECT_EQ(r.other, SplitKind::none());
  EXPECT_EQ(r.shares_before, std::nullopt);
  // The row's own posting is its cash posting.
  EXPECT_EQ(text_of("SELECT quantity_e8 FROM postings WHERE id = ?1", r.posting_id), "<null>");
}

TEST_F(InvestRegisterTest, ActionsStoredWithoutAWordAreDerivedFromTheSigns) {
  struct Case {
    const char* name;
    InvestInput in;
    const char* action;
    SplitKind other;
  };
  InvestInput misc = input("IntInc");
  misc.amount = 500;
  misc.category = "Interest";
  InvestInput shares_in = trade("ShrsIn", "ACME", 5, 0);
  InvestInput reinvest = trade("ReinvDiv", "ACME", 1, 2000);
  const Case cases[] = {
      {"buy", trade("Buy", "ACME", 10, 100000), "Buy", SplitKind::none()},
      {"sell", trade("Sell", "ACME", 2, 30000), "Sell", SplitKind::none()},
      {"cash from checking", cash_in(7000, ymd(2024, 3, 1), checking_), "XIn", SplitKind::transfer("Checking")},
      {"income to a category", misc, "MiscInc", SplitKind::category("Interest")},
      {"shares in at no value", shares_in, "ShrsIn", SplitKind::none()},
      {"reinvested shares", reinvest, "ReinvDiv", SplitKind::none()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tid = save(c.in);
    forget_action(tid);
    const InvestRegisterRow r = row_of(tid);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.other, c.other);
  }

  // The sign table on its own, including the rows no single action reads as.
  struct Sign {
    SplitKind other;
    std::int64_t qty, cash, value;
    const char* action;
  };
  const Sign signs[] = {
      {SplitKind::category("Fees"), 0, -5, 0, "MiscExp"}, {SplitKind::category("Fees"), 0, 0, 0, "MiscInc"},
      {SplitKind::none(), 0, -5, 0, "XOut"},               {SplitKind::none(), 0, 0, 0, ""},
      {SplitKind::none(), 1, 5, 5, ""},                    {SplitKind::none(), -1, 0, -5, "ShrsOut"},
      {SplitKind::none(), -1, -5, -5, ""},                 {SplitKind::none(), 1, 0, 0, "ShrsIn"},
  };
  for (const Sign& s : signs) {
    EXPECT_EQ(internal::derived_action(s.other, s.qty, s.cash, s.value), s.action)
        << s.qty << " " << s.cash << " " << s.value;
  }
}

TEST_F(InvestRegisterTest, AStoredActionIsKeptEvenWhenEmpty) {
  const std::string buy = save(trade("Buy", "ACME", 10, 100000));
  exec("UPDATE transactions SET action = '' WHERE id = ?1", buy);
  EXPECT_EQ(row_of(buy).action, "");
}

TEST_F(InvestRegisterTest, TheCashBalanceRunsInDateTimeAndCreationOrderWhateverTheFilterOrSort) {
  InvestInput timed = cash_in(300, ymd(2024, 3, 1), checking_);
  timed.memo = "fill 09:31:05 ET";
  const std::string a = save(timed);                                        // same day, timed
  const std::string b = save(cash_in(100, ymd(2024, 3, 1), checking_));  // same day, untimed: first
  const std::string c = save(cash_in(50, ymd(2024, 2, 1), checking_));
  const std::string d = save(trade("Buy", "ACME", 1, 20, 0, ymd(2024, 4, 1)));

  const InvestRegisterPage asc = page("date", false);
  EXPECT_EQ(ids(asc), (std::vector<std::string>{c, b, a, d}));
  std::map<std::string, std::int64_t> balance;
  for (const auto& r : asc.rows) balance[r.transaction_id] = r.cash_balance;
  EXPECT_EQ(balance[c], 50);
  EXPECT_EQ(balance[b], 150);
  EXPECT_EQ(balance[a], 450);
  EXPECT_EQ(balance[d], 430);

  InvestFilter march;
  march.from = ymd(2024, 3, 1);
  march.to = ymd(2024, 3, 31);
  for (const auto& [sort, filter] : std::vector<std::pair<std::string, InvestFilter>>{
           {"cash", {}}, {"payee", march}, {"memo", query("ET")}, {"status", status("open")}}) {
    SCOPED_TRACE(sort);
    for (bool desc : {false, true})
      for (const auto& r : page(sort, desc, filter).rows) EXPECT_EQ(r.cash_balance, balance[r.transaction_id]);
  }
  EXPECT_EQ(page("date", true, march).total, 2);
}

TEST_F(InvestRegisterTest, SortsPutMissingValuesLastAndBreakTiesNewestFirst) {
  InvestInput with_payee = cash_in(100, ymd(2024, 3, 1), checking_);
  with_payee.payee = "Zed";
  const std::string z = save(with_payee);
  with_payee.payee = "alpha";
  const std::string a1 = save(with_payee);
  with_payee.date = ymd(2024, 3, 2);
  const std::string a2 = save(with_payee);
  const std::string none = save(cash_in(100, ymd(2024, 3, 3), checking_));

  EXPECT_EQ(ids(page("payee", false)), (std::vector<std::string>{a2, a1, z, none}));
  EXPECT_EQ(ids(page("payee", true)), (std::vector<std::string>{z, a2, a1, none}));
  EXPECT_EQ(ids(page("no such key", false)), ids(page("date", false)));
  EXPECT_EQ(register_sort_clause("Payee", false), register_sort_clause("date", false));
}

TEST_F(InvestRegisterTest, SearchMatchesTextLiterallyAndAmountsOfEitherSign) {
  InvestInput pct = cash_in(1250, ymd(2024, 3, 1), checking_);
  pct.memo = "fee 5% off";
  const std::string percent = save(pct);
  InvestInput slash = cash_in(300, ymd(2024, 3, 2), checking_);
  slash.memo = "path a\\b";
  const std::string backslash = save(slash);
  InvestInput other = cash_in(400, ymd(2024, 3, 3), checking_);
  other.memo = "fee 5 off";
  const std::string plain = save(other);
  const std::string sell = save(trade("Sell", "Widget Co", 1, 1250, 0, ymd(2024, 3, 4)));
  const std::string shares_only = save(trade("ShrsIn", "Widget Co", 1, 0, 0, ymd(2024, 3, 5)));
  const std::string buy = save(trade("Buy", "ACME", 1, 999, 0, ymd(2024, 3, 6)));
  exec("UPDATE transactions SET action = NULL WHERE id = ?1", buy);

  struct Case {
    const char* text;
    std::vector<std::string> expected;  // newest first
  };
  const Case cases[] = {
      {"5%", {percent}},
      {"%", {percent}},
      {"a\\b", {backslash}},
      {"\\", {backslash}},
      {"fee 5_off", {plain}},        // "_" stands for any one character
      {"12.50", {sell, percent}},    // cash +12.50 and a sale worth -12.50
      {"  widget ", {shares_only, sell}},
      {"0", {shares_only, plain, backslash, percent}},  // no cash, or no shares, moved
      {"Buy", {}},                   // the derived word is not searchable
      {"Sell", {sell}},
      {"   ", {buy, shares_only, sell, plain, backslash, percent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const InvestRegisterPage p = page("date", true, query(c.text));
    EXPECT_EQ(ids(p), c.expected);
    EXPECT_EQ(p.total, static_cast<std::int64_t>(c.expected.size()));
  }
}

TEST_F(InvestRegisterTest, StatusWordsFilterOnTheCombinedStatus) {
  const std::string open = save(trade("Buy", "ACME", 1, 100, 0, ymd(2024, 3, 1)));
  const std::string cleared = save(trade("Buy", "ACME", 1, 100, 0, ymd(2024, 3, 2)));
  const std::string mixed = save(trade("Buy", "ACME", 1, 100, 0, ymd(2024, 3, 3)));
  const std::string flagged = save(cash_in(100, ymd(2024, 3, 4), std::nullopt));
  exec("UPDATE postings SET status = 'c' WHERE transaction_id = ?1", cleared);
  exec("UPDATE postings SET status = CASE WHEN quantity_e8 IS NULL THEN 'c' ELSE 'R' END WHERE transaction_id = ?1",
       mixed);
  exec("UPDATE transactions SET flagged = 1 WHERE id = ?1", flagged);
  InvestInput fee = input("MiscExp", ymd(2024, 3, 5));
  fee.amount = 10;
  fee.category = "Uncategorized";
  const std::string uncategorized = save(fee);

  struct Case {
    const char* word;
    std::vector<std::string> expected;  // newest first
  };
  const Case cases[] = {
      {"cleared", {cleared}},
      {"reconciled", {mixed}},
      {"open", {uncategorized, flagged, open}},
      {" unreconciled ", {uncategorized, flagged, cleared, open}},
      {"flagged", {flagged}},
      {"uncategorized", {uncategorized}},
      {" uncategorized ", {uncategorized}},  // spaced words read as the word, never as a broken query
      {"no such word", {uncategorized, flagged, mixed, cleared, open}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ids(page("date", true, status(c.word))), c.expected);
  }
  EXPECT_EQ(row_of(mixed).status, ledger::ClearedStatus::Reconciled);
  EXPECT_TRUE(row_of(flagged).flagged);
}

TEST_F(InvestRegisterTest, ASplitKnowsTheSharesHeldBeforeItsDay) {
  save(trade("Buy", "ACME", 100, 100000, 0, ymd(2024, 3, 1)));
  save(trade("Buy", "ACME", 7, 7000, 0, ymd(2024, 3, 10)));  // the split's own day: not counted
  InvestInput split = input("StkSplit", ymd(2024, 3, 10));
  split.security = "ACME";
  split.quantity_e8 = 100 * kShare;
  const std::string tid = save(split);
  const InvestRegisterRow r = row_of(tid);
  EXPECT_EQ(r.action, "StkSplit");
  EXPECT_EQ(r.shares_before, 100 * kShare);
  EXPECT_EQ(r.quantity_e8, 100 * kShare);
}

TEST_F(InvestRegisterTest, AFuturesRoundTripShowsItsContracts) {
  const std::string tid = save(trade("Buy", "ESZ4", 2, 1000));
  // Its share postings cancel: an entry and an exit fill of two contracts.
  exec("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status, security_id, quantity_e8) "
       "SELECT id || 'x', transaction_id, account_id, seq + 10, date, -amount, status, security_id, -quantity_e8 "
       "FROM postings WHERE transaction_id = ?1 AND quantity_e8 IS NOT NULL",
       tid);
  exec("UPDATE transactions SET action = 'FutTrade' WHERE id = ?1", tid);
  EXPECT_EQ(row_of(tid).quantity_e8, 2 * kShare);
  forget_action(tid);
  EXPECT_EQ(row_of(tid).quantity_e8, std::nullopt);
}

TEST_F(InvestRegisterTest, PagesCountEveryRowTheFilterKeeps) {
  for (int d = 1; d <= 5; ++d) save(cash_in(100 * d, ymd(2024, 3, d), checking_));
  const InvestRegisterPage p = page("date", true, {}, 2, 4);
  EXPECT_EQ(p.total, 5);
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].cash, 100);
  EXPECT_TRUE(page("date", true, {}, 2, 5).rows.empty());
  EXPECT_EQ(page("date", true, {}, 2, 5).total, 5);

  // An account without postings has no rows; search text on an unknown account is an error.
  auto empty = register_page(db_, "no-such-account", "date", true, 10, 0, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->total, 0);
  auto missing = register_page(db_, "no-such-account", "date", true, 10, 0, query("x"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_not_found());
}

// Small pages in date order cut through days holding several rows; each must be the matching slice
// of the whole list, balances included, whichever direction and date filter.
TEST_F(InvestRegisterTest, DatePagesAreSlicesOfTheWholeList) {
  for (int i = 0; i < 9; ++i) {
    InvestInput in = cash_in(100 * (i + 1), ymd(2024, 3, 1 + i % 3), checking_);
    if (i % 4 == 1) in.memo = "fill 1" + std::to_string(i % 3) + ":00:00 ET";
    save(in);
  }
  save(trade("Buy", "ACME", 1, 20, 0, ymd(2024, 3, 2)));
  InvestFilter days;
  days.from = ymd(2024, 3, 2);
  days.to = ymd(2024, 3, 3);
  std::map<std::string, std::int64_t> balance;
  for (const auto& r : page("cash").rows) balance[r.transaction_id] = r.cash_balance;
  for (const InvestFilter& filter : {InvestFilter{}, days}) {
    for (bool desc : {true, false}) {
      const InvestRegisterPage whole = page("date", desc, filter);
      for (const auto& r : whole.rows) EXPECT_EQ(r.cash_balance, balance[r.transaction_id]);
      for (std::int64_t limit : {1, 2, 3}) {
        for (std::int64_t offset = 0; offset <= whole.total; ++offset) {
          SCOPED_TRACE(std::to_string(limit) + " from " + std::to_string(offset) + (desc ? " desc" : " asc"));
          const InvestRegisterPage p = page("date", desc, filter, limit, offset);
          EXPECT_EQ(p.total, whole.total);
          const auto from = whole.rows.begin() + offset;
          const std::vector<InvestRegisterRow> slice(from, from + std::min<std::int64_t>(limit, whole.total - offset));
          ASSERT_EQ(ids(p), ids(InvestRegisterPage{slice, whole.total}));
          for (std::size_t k = 0; k < slice.size(); ++k) EXPECT_EQ(p.rows[k].cash_balance, slice[k].cash_balance);
        }
      }
    }
  }
}

// Sorts and filters that do not look at the status read it, and the row's own posting, for the
// page's rows alone; every row must come out as the status sort, which reads them in the relation,
// gives it.
TEST_F(InvestRegisterTest, EverySortGivesARowTheSameCells) {
  const std::string bought = save(trade("Buy", "ACME", 10, 1000, 0, ymd(2024, 3, 1)));
  const std::string sold = save(trade("Sell", "Beta Fund", 2, 300, 0, ymd(2024, 3, 2)));
  const std::string in = save(cash_in(5000, ymd(2024, 3, 3), checking_));
  const std::string split = save(cash_in(700, ymd(2024, 3, 4), std::nullopt));
  save(trade("Buy", "Beta Fund", 3, 400, 0, ymd(2024, 3, 4)));
  exec("UPDATE postings SET status = CASE WHEN quantity_e8 IS NULL THEN 'c' ELSE 'R' END WHERE transaction_id = ?1",
       bought);
  exec("UPDATE postings SET status = 'R' WHERE transaction_id = ?1", sold);
  exec("UPDATE postings SET status = 'c' WHERE transaction_id = ?1", in);
  exec("UPDATE transactions SET flagged = 1 WHERE id = ?1", split);
  auto cells = [](const InvestRegisterRow& r) { return cells_of(r); };
  std::map<std::string, decltype(cells(InvestRegisterRow{}))> expected;
  for (const auto& r : page("status", false).rows) expected.emplace(r.transaction_id, cells(r));
  ASSERT_EQ(expected.size(), 5u);
  const char* sorts[] = {"date", "action", "security", "symbol", "payee", "memo", "price", "quantity", "cash",
                         "cash_balance"};
  for (const char* sort : sorts) {
    for (const InvestFilter& filter : {InvestFilter{}, query("a"), status("flagged"), status("uncategorized")}) {
      SCOPED_TRACE(std::string(sort) + " " + filter.query.value_or("") + filter.status.value_or(""));
      for (const auto& r : page(sort, false, filter).rows) EXPECT_EQ(cells(r), expected.at(r.transaction_id));
    }
  }
}

TEST_F(InvestRegisterTest, ARowIndexIsTheOffsetItsPageReturnsItAt) {
  const std::vector<std::string> payees = {"Alpha", "beta", "Gamma", ""};
  std::mt19937 rnd(7);
  for (int i = 0; i < 40; ++i) {
    const Date day = ymd(2024, 1 + i % 4, 1 + (i * 7) % 28);
    std::string tid;
    if (i % 3 == 0) {
      tid = save(trade(i % 2 ? "Sell" : "Buy", i % 5 ? "ACME" : "Widget", 1 + i % 4, 1000 + 250 * (i % 6), 0, day));
    } else {
      InvestInput in = cash_in(100 * (1 + i % 7), day, i % 2 ? std::optional<std::string>(checking_) : std::nullopt);
      if (!payees[i % 4].empty()) in.payee = payees[i % 4];
      if (i % 4 == 1) in.memo = "lot 1" + std::to_string(i % 3) + ":00:00 ET";
      tid = save(in);
    }
    if (i % 5 == 0) exec("UPDATE postings SET status = 'c' WHERE transaction_id = ?1", tid);
    if (i % 6 == 0) exec("UPDATE transactions SET flagged = 1 WHERE id = ?1", tid);
  }
  const std::vector<std::string> sorts = {"date", "action", "security", "symbol", "payee", "memo",
                                          "price", "quantity", "cash", "cash_balance", "status"};
  std::vector<InvestFilter> filters(5);
  filters[1].status = "cleared";
  filters[2].query = "a";
  filters[3].from = ymd(2024, 2, 1);
  filters[3].to = ymd(2024, 3, 15);
  filters[4].status = "flagged";
  for (int trial = 0; trial < 30; ++trial) {
    const std::string& sort = sorts[rnd() % sorts.size()];
    const bool desc = rnd() % 2;
    const InvestFilter& filter = filters[rnd() % filters.size()];
    const std::int64_t offset = rnd() % 5;
    SCOPED_TRACE(sort + (desc ? " desc" : " asc") + " at " + std::to_string(offset));
    const InvestRegisterPage p = page(sort, desc, filter, 7, offset);
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
      auto at = register_row_index(db_, broker_, p.rows[i].transaction_id, sort, desc, filter);
      ASSERT_TRUE(at.ok()) << at.error().display();
      EXPECT_EQ(*at, offset + static_cast<std::int64_t>(i));
    }
  }
}

// The connection sorts and searches the rows it keeps itself; every page, total and row index must
// come out as the database orders and matches them: NOCASE ties broken newest first, non-ASCII
// letters unfolded, LIKE's "_" and escaped "%" and "\\", amounts of either sign, missing values last.
TEST_F(InvestRegisterTest, KeptRowsSortAndMatchAsTheDatabaseDoes) {
  const std::vector<std::string> payees = {"Alpha", "alpha", "beta", "\xc3\x89lan", "Zed", ""};
  const std::vector<std::string> memos = {"", "50% off", "a_b", "back\\slash", "fill 10:00:00 ET", "ab"};
  for (int i = 0; i < 36; ++i) {
    const Date day = ymd(2024, 1 + i % 3, 1 + (i * 5) % 9);
    std::string tid;
    if (i % 3 == 0) {
      InvestInput in =
          trade(i % 2 ? "Sell" : "Buy", i % 5 ? "ACME" : "widget", 1 + i % 4, 1000 + 250 * (i % 6), 0, day);
      if (!memos[i % 6].empty()) in.memo = memos[i % 6];
      tid = save(in);
    } else {
      InvestInput in = cash_in(100 * (1 + i % 7), day, i % 2 ? std::optional<std::string>(checking_) : std::nullopt);
      if (!payees[i % 6].empty()) in.payee = payees[i % 6];
      if (!memos[(i + 1) % 6].empty()) in.memo = memos[(i + 1) % 6];
      tid = save(in);
      if (i % 7 == 0) forget_action(tid);
    }
    if (i % 5 == 0) exec("UPDATE postings SET status = 'c' WHERE transaction_id = ?1", tid);
    if (i % 7 == 3) exec("UPDATE postings SET status = 'R' WHERE transaction_id = ?1 AND quantity_e8 IS NULL", tid);
    if (i % 4 == 0) exec("UPDATE transactions SET flagged = 1 WHERE id = ?1", tid);
  }
  InvestInput fee = input("MiscExp", ymd(2024, 2, 3));
  fee.amount = 300;
  fee.category = "Uncategorized";
  save(fee);
  std::vector<InvestFilter> filters = {InvestFilter{}, query("a"), query("A_B"), query("%"), query("\\"),
                                       query("\xc3\xa9"), query("3"), query("-300"), query("1,250")};
  for (const char* word : {"flagged", "open", "cleared", "reconciled", "unreconciled", "uncategorized"})
    filters.push_back(status(word));
  InvestFilter days;
  days.from = ymd(2024, 2, 1);
  days.to = ymd(2024, 2, 28);
  filters.push_back(days);
  days.query = "al";
  filters.push_back(days);
  const char* sorts[] = {"date", "action", "security", "symbol", "payee", "memo", "price", "quantity", "cash",
                         "cash_balance", "status", "unknown"};
  for (const char* sort : sorts) {
    for (bool desc : {false, true}) {
      for (const InvestFilter& filter : filters) expect_as_database(sort, desc, filter);
    }
  }
  // Pages cut anywhere, past the end, and without an end.
  for (const auto& [limit, offset] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {7, 0}, {7, 5}, {7, 33}, {10, 37}, {0, 0}, {-1, 0}, {5, -3}}) {
    expect_as_database("payee", false, {}, limit, offset);
    expect_as_database("date", true, query("a"), limit, offset);
  }
}

// The rows a connection keeps must answer as a fresh read, in every order and under every filter,
// after every kind of write: its own entry and edit, edits of a transaction's memo, flag or payee,
// a posting's status or price, a renamed payee, security or account, a deletion, another
// connection's commit, and a change inside a transaction before and after its rollback. Writes to
// the account's transactions are merged into the kept rows; a reconcile of or an entry in another
// account leaves them as they are.
class InvestRegisterOnAFileTest : public InvestRegisterTest {
 protected:
  void SetUp() override { use_file(dir_.file("ledger.db")); }
  void expect_fresh() {
    InvestFilter spring;
    spring.from = ymd(2024, 3, 2);
    spring.to = ymd(2024, 3, 6);
    InvestFilter spring_query = spring;
    spring_query.query = "a";
    std::vector<InvestFilter> filters = {InvestFilter{}, query("a"), query("5"), spring, spring_query};
    for (const char* word : {"flagged", "open", "cleared", "reconciled", "unreconciled", "uncategorized"})
      filters.push_back(status(word));
    // The orders asked for last are kept and merged into at a write: the cash balance's, whose
    // values move, is asked for first.
    expect_as_database("cash_balance", true, {}, 2, 3);
    for (const char* sort : {"date", "action", "security", "symbol", "payee", "memo", "price", "quantity", "cash",
                             "status", "cash_balance"}) {
      for (bool desc : {false, true}) {
        for (const InvestFilter& filter : filters) expect_as_database(sort, desc, filter);
      }
    }
  }
  // The rows kept for the brokerage, brought up to date, without reading any.
  std::shared_ptr<const internal::RegisterKeys> kept() {
    auto keys = internal::kept_register_rows(db_, broker_);
    EXPECT_TRUE(keys.ok()) << keys.error().display();
    return keys.ok() ? *keys : nullptr;
  }
  tessary::testing::TempDir dir_;
};

TEST_F(InvestRegisterOnAFileTest, KeptRowsFollowEveryWrite) {
  const std::string other_account = account("Savings", ledger::AccountKind::Checking);
  const std::string bought = save(trade("Buy", "ACME", 10, 1000, 0, ymd(2024, 3, 1)));
  InvestInput in = cash_in(500, ymd(2024, 3, 2), other_account);
  in.payee = "Alpha";
  const std::string paid = save(in);
  save(trade("Buy", "Beta Fund", 3, 400, 0, ymd(2024, 3, 3)));
  InvestInput split = input("StkSplit", ymd(2024, 3, 8));
  split.security = "ACME";
  split.quantity_e8 = 10 * kShare;
  save(split);
  expect_fresh();
  const std::shared_ptr<const internal::RegisterKeys> first = kept();
  ASSERT_NE(first, nullptr);

  // Neither a reconcile nor an entry in another account touches what is kept.
  InvestInput elsewhere = cash_in(100, ymd(2024, 3, 4), std::nullopt);
  elsewhere.account_id = other_account;
  const std::string there = save(elsewhere);
  exec("UPDATE postings SET status = 'R' WHERE transaction_id = ?1", there);
  EXPECT_EQ(kept(), first);
  expect_fresh();

  // Writes to the account's own transactions are merged into the rows kept.
  struct Write {
    const char* what;
    std::function<void()> write;
  };
  const Write patched[] = {
      {"an entry", [&] { save(trade("Sell", "ACME", 2, 300, 0, ymd(2024, 3, 5))); }},
      {"an earlier entry before a split", [&] { save(trade("Buy", "ACME", 5, 500, 0, ymd(2024, 2, 1))); }},
      {"an edit",
       [&] {
         InvestInput edit = trade("Buy", "ACME", 12, 1250, 5, ymd(2024, 3, 6));
         edit.id = bought;
         save(edit);
       }},
      {"a memo", [&] { exec("UPDATE transactions SET memo = 'a note' WHERE id = ?1", bought); }},
      {"a flag", [&] { exec("UPDATE transactions SET flagged = 1 WHERE id = ?1", paid); }},
      {"a reconcile", [&] { exec("UPDATE postings SET status = 'R' WHERE transaction_id = ?1", paid); }},
      {"a cleared share posting",
       [&] { exec("UPDATE postings SET status = 'c' WHERE transaction_id = ?1 AND quantity_e8 IS NOT NULL", bought); }},
      {"a posting's price", [&] { exec("UPDATE postings SET price_e6 = 99000000 WHERE transaction_id = ?1", bought); }},
      {"a price of the security", [&] { price("ACME", ymd(2024, 3, 7), 42 * testing::kUnit); }},
      {"an uncategorized fee",
       [&] {
         InvestInput fee = input("MiscExp", ymd(2024, 3, 4));
         fee.amount = 25;
         fee.category = "Uncategorized";
         save(fee);
       }},
      {"a deletion", [&] { ASSERT_TRUE(ledger::delete_transaction(db_, paid).ok()); }},
  };
  for (const Write& w : patched) {
    SCOPED_TRACE(w.what);
    w.write();
    EXPECT_EQ(kept(), first);
    expect_fresh();
  }

  // A name reaches any row: the rows are read afresh.
  const Write renames[] = {
      {"a payee", [&] { exec("UPDATE payees SET name = 'Zulu' WHERE name = ?1", "Alpha"); }},
      {"a security", [&] { exec("UPDATE securities SET name = 'Acme Corp', symbol = 'ACM' WHERE name = ?1", "ACME"); }},
      {"a category",
       [&] { exec("UPDATE accounts SET name = 'Sorted' WHERE name = ?1 AND kind = 'expense'", "Uncategorized"); }},
  };
  for (const Write& w : renames) {
    SCOPED_TRACE(w.what);
    w.write();
    expect_fresh();
  }

  auto other = db::open_file(dir_.file("ledger.db"));
  ASSERT_TRUE(other.ok()) << other.error().display();
  ASSERT_TRUE(save_invest_transaction(*other, trade("Buy", "Gamma", 1, 50, 0, ymd(2024, 3, 6))).ok());
  expect_fresh();

  const std::shared_ptr<const internal::RegisterKeys> before = kept();
  ASSERT_TRUE(db_.execute("BEGIN").ok());
  exec("UPDATE transactions SET memo = 'inside' WHERE id = ?1", bought);
  save(trade("Buy", "Delta", 1, 70, 0, ymd(2024, 3, 7)));
  expect_fresh();
  ASSERT_TRUE(db_.execute("ROLLBACK").ok());
  expect_fresh();
  EXPECT_EQ(kept(), before);
}

// Past the notes' limit (a large import) the rows are read afresh instead of merged.
TEST_F(InvestRegisterOnAFileTest, ManyWritesReadTheRowsAfresh) {
  const std::string other_account = account("Savings", ledger::AccountKind::Checking);
  save(trade("Buy", "ACME", 10, 1000, 0, ymd(2024, 3, 1)));
  expect_as_database("cash", true, {});
  const std::shared_ptr<const internal::RegisterKeys> first = kept();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(db_.execute("BEGIN").ok());
  for (int i = 0; i < 1001; ++i) save(cash_in(1 + i, ymd(2024, 4, 1 + i % 28), other_account));
  ASSERT_TRUE(db_.execute("COMMIT").ok());
  EXPECT_EQ(kept(), nullptr);
  for (const char* sort : {"date", "cash", "cash_balance", "payee"}) {
    expect_as_database(sort, false, {}, 50, 0);
    expect_as_database(sort, true, query("1"), 50, 900);
  }
  EXPECT_NE(kept(), nullptr);
}

// The date order under dates alone places its pages by the account's days, kept on the connection
// without the rows; they too must follow every write.
TEST_F(InvestRegisterOnAFileTest, KeptDaysFollowEveryWrite) {
  InvestFilter march;
  march.from = ymd(2024, 3, 2);
  march.to = ymd(2024, 3, 31);
  auto expect_fresh_days = [&] {
    for (bool desc : {true, false}) {
      for (const InvestFilter& filter : {InvestFilter{}, march}) {
        for (std::int64_t offset : {0, 1, 3}) expect_as_database("date", desc, filter, 2, offset);
      }
    }
    EXPECT_EQ(kept(), nullptr);  // the rows themselves are never read for it
  };
  std::vector<std::string> ids;
  for (int d = 1; d <= 4; ++d) ids.push_back(save(cash_in(100 * d, ymd(2024, 3, d), std::nullopt)));
  expect_fresh_days();
  save(trade("Buy", "ACME", 1, 50, 0, ymd(2024, 3, 3)));
  expect_fresh_days();
  InvestInput moved = cash_in(700, ymd(2024, 3, 5), std::nullopt);
  exec("UPDATE postings SET date = '2024-03-09' WHERE transaction_id = ?1", ids[0]);
  expect_fresh_days();
  exec("UPDATE postings SET amount = amount + 1 WHERE transaction_id = ?1", ids[3]);
  expect_fresh_days();
  ASSERT_TRUE(ledger::delete_transaction(db_, ids[1]).ok());
  expect_fresh_days();
  auto other = db::open_file(dir_.file("ledger.db"));
  ASSERT_TRUE(other.ok()) << other.error().display();
  moved.account_id = broker_;
  ASSERT_TRUE(save_invest_transaction(*other, moved).ok());
  expect_fresh_days();
  ASSERT_TRUE(db_.execute("BEGIN").ok());
  exec("UPDATE postings SET amount = amount + 1 WHERE transaction_id = ?1", ids[2]);
  save(cash_in(900, ymd(2024, 3, 2), std::nullopt));
  expect_fresh_days();
  ASSERT_TRUE(db_.execute("ROLLBACK").ok());
  expect_fresh_days();
}

TEST_F(InvestRegisterTest, RowIndexesAnswerNoneOutsideTheList) {
  const std::string old = save(cash_in(100, ymd(2024, 1, 1), checking_));
  const std::string newest = save(cash_in(100, ymd(2024, 3, 1), checking_));
  InvestFilter march;
  march.from = ymd(2024, 3, 1);
  EXPECT_EQ(*register_row_index(db_, broker_, newest, "date", true, {}), 0);
  EXPECT_EQ(*register_row_index(db_, broker_, newest, "date", false, {}), 1);
  EXPECT_EQ(*register_row_index(db_, broker_, old, "date", true, march), std::nullopt);
  EXPECT_EQ(*register_row_index(db_, broker_, old, "date", true, status("flagged")), std::nullopt);
  EXPECT_EQ(*register_row_index(db_, "no-such-account", old, "date", true, {}), std::nullopt);
  EXPECT_EQ(*transaction_row_index(db_, "no-such-account", old), std::nullopt);
  EXPECT_EQ(*transaction_row_index(db_, broker_, "no-such-transaction"), std::nullopt);
}

TEST_F(InvestRegisterTest, TransactionIndexCountsNewestFirstByCreationNotTimeOfDay) {
  InvestInput early = cash_in(100, ymd(2024, 3, 1), checking_);
  early.memo = "fill 15:00:00 ET";
  const std::string first = save(early);
  early.memo = "fill 09:00:00 ET";
  const std::string second = save(early);
  save(cash_in(100, ymd(2024, 2, 1), checking_));
  EXPECT_EQ(*transaction_row_index(db_, broker_, second), 0);
  EXPECT_EQ(*transaction_row_index(db_, broker_, first), 1);
  // The register's own date order goes by the time of day.
  EXPECT_EQ(*register_row_index(db_, broker_, first, "date", true, {}), 0);
}

// A reader of the whole ledger hands in the transactions it holds; their rows must come out as the
// database's date order gives them: order by date, time of day and creation, stored and derived
// actions, the security of the greatest id, and the price of the last priced share posting of any
// account. The entries are booked in no date order and handed in shuffled.
TEST_F(InvestRegisterTest, HeldTransactionsGiveTheDatabasesRows) {
  const std::string ira = account("IRA", ledger::AccountKind::Retirement);
  const std::string opening = *ledger::ensure_account(db_, "Opening Balances", ledger::AccountKind::Equity);
  const std::vector<std::string> memos = {"fill 10:00:00 ET", "fill 09:30:00 ET", "x10:00:00 ET", "a11:00:00 ET",
                                          "fill 9:30:00 ET", "10:00:00 EST", "", "note"};
  std::mt19937 rnd(11);
  std::vector<std::string> tids;
  for (int i = 0; i < 60; ++i) {
    const Date day = ymd(2024, 3, 1 + rnd() % 4);
    InvestInput in;
    switch (i % 6) {
      case 0:
        in = trade(i % 4 ? "Buy" : "Sell", i % 5 ? "ACME" : "Widget", 1 + i % 3, 1000 + 10 * i, i % 2 * 5, day);
        in.price_e6 = (10 + i) * testing::kUnit;
        break;
      case 1: in = cash_in(100 + i, day, i % 4 ? std::optional<std::string>(checking_) : std::nullopt); break;
      case 2:
        in = input("IntInc", day);
        in.amount = 50 + i;
        in.category = "Interest";
        break;
      case 3: in = trade("ReinvDiv", "ACME", 1, 200 + i, 0, day); break;
      case 4: in = trade("ShrsIn", "Widget", 2, 0, 0, day); break;
      default:
        in = input("StkSplit", day);
        in.security = "ACME";
        in.quantity_e8 = kShare;
        break;
    }
    const std::string& memo = memos[rnd() % memos.size()];
    if (!memo.empty()) in.memo = memo;
    tids.push_back(save(in));
  }
  // Shares moved to the IRA, an opening balance and a three-way split: priced postings outside the
  // account, and other sides of every kind.
  auto leg = [](const std::string& account_id, std::int64_t amount) {
    ledger::PostingData p;
    p.account_id = account_id;
    p.amount = amount;
    return p;
  };
  ledger::TransactionData moved;
  moved.date = ymd(2024, 3, 2);
  ledger::PostingData out = leg(broker_, -500);
  out.security_id = security_id("ACME");
  out.quantity_e8 = -kShare;
  ledger::PostingData in = out;
  in.account_id = ira;
  in.amount = 500;
  in.quantity_e8 = kShare;
  in.price_e6 = 5 * testing::kUnit;
  moved.postings = {out, in};
  ledger::TransactionData opened;
  opened.date = ymd(2024, 3, 1);
  opened.postings = {leg(broker_, 900), leg(opening, -900)};
  ledger::TransactionData split;
  split.date = ymd(2024, 3, 3);
  split.postings = {leg(checking_, -300), leg(broker_, 200), leg(ira, 100)};
  for (const ledger::TransactionData& t : {moved, opened, split}) tids.push_back(*ledger::insert_transaction(db_, t));
  // A second security in one purchase, a futures round trip, and actions forgotten or stored empty.
  ASSERT_TRUE(db_.execute("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status, "
                          "security_id, quantity_e8, price_e6) SELECT id || 'w', transaction_id, account_id, seq + 10, "
                          "date, 0, status, ?2, quantity_e8, 7000000 FROM postings WHERE transaction_id = ?1 "
                          "AND quantity_e8 IS NOT NULL",
                          tids[0], security_id("Zeta"))
                  .ok());
  exec("INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, status, security_id, quantity_e8) "
       "SELECT id || 'x', transaction_id, account_id, seq + 10, date, -amount, status, security_id, -quantity_e8 "
       "FROM postings WHERE transaction_id = ?1 AND quantity_e8 IS NOT NULL",
       tids[6]);
  for (std::size_t i = 0; i < tids.size(); i += 3) forget_action(tids[i]);
  exec("UPDATE transactions SET action = '' WHERE id = ?1", tids[4]);

  auto want = register_page(db_, broker_, "date", false, -1, 0, {});
  ASSERT_TRUE(want.ok()) << want.error().display();
  std::vector<ledger::TransactionDetail> loaded;
  for (const InvestRegisterRow& r : want->rows) loaded.push_back(*ledger::load_transaction(db_, r.transaction_id));
  std::vector<HeldTransaction> held;
  for (const ledger::TransactionDetail& t : loaded) {
    held.push_back({&t, *db_.query_one("SELECT rowid FROM transactions WHERE id = ?1", db::read_int0, t.id)});
  }
  std::shuffle(held.begin(), held.end(), rnd);
  auto got = register_lines_of(db_, broker_, held);
  ASSERT_TRUE(got.ok()) << got.error().display();
  ASSERT_EQ(got->size(), want->rows.size());
  for (std::size_t i = 0; i < got->size(); ++i) {
    const RegisterLine& g = (*got)[i];
    const InvestRegisterRow& w = want->rows[i];
    EXPECT_EQ(std::tie(g.transaction->id, g.action, g.security, g.price_e6),
              std::tie(w.transaction_id, w.action, w.security, w.price_e6))
        << "row " << i;
  }
}

// The database reads a memo only up to a NUL byte, so the held rows find a fill time there too:
// taken from the memo's full length, the later time would sort first.
TEST_F(InvestRegisterTest, HeldTransactionsFindAFillTimeBeforeANulAsTheDatabaseDoes) {
  const std::string later = save(cash_in(100, ymd(2024, 3, 1), checking_));
  const std::string earlier = save(cash_in(200, ymd(2024, 3, 1), checking_));
  exec("UPDATE transactions SET memo = 'x 10:00:00 ET' || char(0) || 'zz' WHERE id = ?1", later);
  exec("UPDATE transactions SET memo = 'y 00:00:01 ET' WHERE id = ?1", earlier);
  auto want = register_page(db_, broker_, "date", false, -1, 0, {});
  ASSERT_TRUE(want.ok()) << want.error().display();
  EXPECT_EQ(ids(*want), (std::vector<std::string>{earlier, later}));
  std::vector<ledger::TransactionDetail> loaded;
  for (const std::string& tid : {later, earlier}) loaded.push_back(*ledger::load_transaction(db_, tid));
  std::vector<HeldTransaction> held;
  for (const ledger::TransactionDetail& t : loaded) {
    held.push_back({&t, *db_.query_one("SELECT rowid FROM transactions WHERE id = ?1", db::read_int0, t.id)});
  }
  auto got = register_lines_of(db_, broker_, held);
  ASSERT_TRUE(got.ok()) << got.error().display();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].transaction->id, earlier);
  EXPECT_EQ((*got)[1].transaction->id, later);
}

// The other side of a row without shares is worked out even when its action is stored, so a
// category whose path cannot be built fails the held rows as it fails the page.
TEST_F(InvestRegisterTest, HeldTransactionsFailAsThePageDoesOnAnUnreadableCategory) {
  InvestInput interest = input("IntInc");
  interest.amount = 500;
  interest.category = "Interest";
  const std::string tid = save(interest);
  const ledger::TransactionDetail txn = *ledger::load_transaction(db_, tid);
  exec("UPDATE accounts SET parent_id = id WHERE id = (SELECT account_id FROM postings WHERE transaction_id = ?1 "
       "AND account_id IN (SELECT id FROM accounts WHERE kind = 'income'))",
       tid);
  EXPECT_FALSE(register_page(db_, broker_, "date", false, -1, 0, {}).ok());
  EXPECT_FALSE(register_lines_of(db_, broker_, {{&txn, 1}}).ok());
}

}  // namespace
}  // namespace tessary::invest
