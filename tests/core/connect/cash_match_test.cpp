// The cash matcher: the window's ends, the sign, postings other rows hold, ties, entries from
// downloads (this account's and another's), phone entries, 3 against 4 days, the note's pieces
// and the cleared flag. Each case is one posting (or two) against one item.
#include "core/connect/cash_match.h"

#include <gtest/gtest.h>

#include "core/connect/queue.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

using testing::QueuedRow;

TEST(ShortDate, DropsLeadingZerosAndKeepsShortTexts) {
  EXPECT_EQ(short_date("2024-03-05"), "3/5");
  EXPECT_EQ(short_date("2024-12-10"), "12/10");
  EXPECT_EQ(short_date("2024-3-5"), "2024-3-5");
}

class CashMatchTest : public testing::QueueTest {
 protected:
  // An entry in Checking of `amount` on `date` (the other leg in Electric).
  std::string typed(const std::string& date, std::int64_t amount = -1000, std::optional<std::string> payee = {},
                    ledger::ClearedStatus status = ledger::ClearedStatus::None) {
    return entry(checking_, date, amount, electric_, payee, status);
  }
  // Marks the entry of a posting as taken from a download of `source`.
  void imported(const std::string& posting, const std::string& source) {
    auto txn = db_.query_one("SELECT transaction_id FROM postings WHERE id = ?1", db::read_text0, posting);
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(record_imported_id(db_, source, *ledger::new_id(), *txn).ok());
  }
  MatchResult match(std::string text = "CORNER BAKERY", std::int64_t amount = -1000) {
    auto m = match_cash_pending(db_, checking_, day(2024, 3, 15), amount, text);
    EXPECT_TRUE(m.ok()) << m.error().display();
    return m.ok() ? *m : MatchResult{};
  }
};

TEST_F(CashMatchTest, WindowSignDistanceAndStatus) {
  struct Row {
    const char* name;
    std::string date;
    std::int64_t amount;
    ledger::ClearedStatus status;
    std::string state;
    std::optional<std::string> note;
    bool cleared;
  };
  using S = ledger::ClearedStatus;
  const std::vector<Row> rows = {
      {"same day", "2024-03-15", -1000, S::None, "matched", "your entry 3/15", false},
      {"10 days before", "2024-03-05", -1000, S::None, "unsure", "your entry 3/5", false},
      {"10 days after", "2024-03-25", -1000, S::None, "unsure", "your entry 3/25", false},
      {"11 days before", "2024-03-04", -1000, S::None, "new", std::nullopt, false},
      {"11 days after", "2024-03-26", -1000, S::None, "new", std::nullopt, false},
      {"other sign", "2024-03-15", 1000, S::None, "new", std::nullopt, false},
      {"3 days", "2024-03-12", -1000, S::None, "matched", "your entry 3/12", false},
      {"4 days", "2024-03-11", -1000, S::None, "unsure", "your entry 3/11", false},
      {"cleared", "2024-03-14", -1000, S::Cleared, "matched", "your entry 3/14 (already cleared)", true},
      {"reconciled 1 day", "2024-03-14", -1000, S::Reconciled, "matched", "your entry 3/14 (reconciled)", true},
      {"reconciled 5 days", "2024-03-10", -1000, S::Reconciled, "unsure", "your entry 3/10 (reconciled)", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions;").ok());
    const std::string p = typed(r.date, r.amount, std::nullopt, r.status);
    const MatchResult m = match();
    EXPECT_EQ(m.state, r.state);
    EXPECT_EQ(m.note, r.note);
    EXPECT_EQ(m.cleared, r.cleared);
    EXPECT_EQ(m.posting_id, r.state == "new" ? std::nullopt : std::optional<std::string>(p));
  }
}

TEST_F(CashMatchTest, PostingsHeldByQueuedRowsAreLeftOutEvenSkippedOnes) {
  const std::string held = typed("2024-03-15");
  queue({.account_id = checking_, .state = "skipped", .match_posting_id = held});
  EXPECT_EQ(match().state, "new");
  const std::string free = typed("2024-03-17");
  EXPECT_EQ(match().posting_id, free);
}

TEST_F(CashMatchTest, TiesGoToTheEarlierPosting) {
  const std::string before = typed("2024-03-13");
  typed("2024-03-17");
  EXPECT_EQ(match().posting_id, before);
}

TEST_F(CashMatchTest, EntriesFromDownloadsAreWeakSignals) {
  // Our own earlier download, 0 days away, loses to a typed entry 9 days away...
  const std::string own = typed("2024-03-15");
  imported(own, "plaid");
  const std::string hand = typed("2024-03-06");
  MatchResult m = match();
  EXPECT_EQ(m.posting_id, hand);
  EXPECT_EQ(m.state, "unsure");
  // ...and alone it is "unsure" however close, with its own ending.
  ASSERT_TRUE(db_.execute("DELETE FROM transactions WHERE id = (SELECT transaction_id FROM postings WHERE id = ?1)",
                          hand)
                  .ok());
  m = match();
  EXPECT_EQ(m.posting_id, own);
  EXPECT_EQ(m.state, "unsure");
  EXPECT_EQ(m.note, "your entry 3/15, entered from a download under another id: the bank may have sent it again");
}

TEST_F(CashMatchTest, AnotherAccountsDownloadIsProbablyTheOtherSideOfATransfer) {
  // Entered from Savings' download: its first posting is in Savings.
  ledger::TransactionRecord t = record(day(2024, 3, 14), {leg(savings_, 1000), leg(checking_, -1000)});
  const std::string txn = insert(t);
  ASSERT_TRUE(record_imported_id(db_, "ofx", "s1", txn).ok());
  const MatchResult m = match();
  EXPECT_EQ(m.state, "unsure");
  EXPECT_EQ(m.note, "your entry 3/14, entered from Savings's download: probably the other side of that transfer");
  EXPECT_FALSE(m.cleared);
}

TEST_F(CashMatchTest, PhoneEntriesCountAsTypedByHand) {
  const std::string phone = typed("2024-03-15");
  imported(phone, "phone");
  const MatchResult m = match();
  EXPECT_EQ(m.state, "matched");
  EXPECT_EQ(m.note, "your entry 3/15");
}

TEST_F(CashMatchTest, PayeeIsNamedOnlyWhenItDiffersFromTheText) {
  struct Row {
    const char* name;
    std::optional<std::string> payee;
    std::string text;
    std::string note;
  };
  const std::vector<Row> rows = {
      {"differs", "Corner Bakery", "SQ *CORNER BAKERY 12", "your entry 3/15 Corner Bakery"},
      {"case only", "Corner Bakery", "CORNER BAKERY", "your entry 3/15"},
      {"blanks around", "Corner Bakery", "  corner bakery ", "your entry 3/15"},
      {"no payee", std::nullopt, "anything", "your entry 3/15"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions;").ok());
    typed("2024-03-15", -1000, r.payee);
    EXPECT_EQ(match(r.text).note, r.note);
  }
}


TEST(CoveringRanges, JoinTouchingWindowsAndKeepGapsApart) {
  struct Row {
    const char* name;
    std::vector<Date> days;
    std::vector<std::pair<Date, Date>> ranges;
  };
  const std::vector<Row> rows = {
      {"none", {}, {}},
      {"one day", {day(2024, 3, 15)}, {{day(2024, 3, 5), day(2024, 3, 25)}}},
      {"overlapping, out of order", {day(2024, 3, 20), day(2024, 3, 15)}, {{day(2024, 3, 5), day(2024, 3, 30)}}},
      {"touching", {day(2024, 3, 1), day(2024, 3, 22)}, {{day(2024, 2, 20), day(2024, 4, 1)}}},
      {"a day apart", {day(2024, 3, 1), day(2024, 3, 23)}, {{day(2024, 2, 20), day(2024, 3, 11)}, {day(2024, 3, 13), day(2024, 4, 2)}}},
      {"years apart", {day(2021, 1, 1), day(2024, 1, 1)}, {{day(2020, 12, 22), day(2021, 1, 11)}, {day(2023, 12, 22), day(2024, 1, 11)}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(covering_ranges(r.days, 10), r.ranges);
  }
}

// The read-once matcher of an import against the one-item form, on a generated register: every
// item of a spread of dates and amounts gets the same answer from both.
TEST_F(CashMatchTest, ReadOnceCandidatesAnswerAsTheOneItemMatcher) {
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) -> std::int64_t {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  using S = ledger::ClearedStatus;
  for (int i = 0; i < 120; ++i) {
    const Date d{std::chrono::sys_days{day(2024, 3, 1)} + std::chrono::days{next(40)}};
    const S status = next(4) == 0 ? S::Cleared : next(6) == 0 ? S::Reconciled : S::None;
    const std::optional<std::string> payee = next(2) ? std::optional<std::string>("Corner Bakery") : std::nullopt;
    const std::string p = entry(next(5) ? checking_ : savings_, ledger::format_date(d), -100 * (1 + next(6)),
                                electric_, payee, status);
    if (next(5) == 0) imported(p, next(3) == 0 ? "phone" : "plaid");
  }
  // A transfer entered from Savings' download, and postings queued rows already claim.
  const std::string from_savings = insert(record(day(2024, 3, 20), {leg(savings_, 300), leg(checking_, -300)}));
  ASSERT_TRUE(record_imported_id(db_, "plaid", "s-1", from_savings).ok());
  auto claimed = db_.query_all("SELECT id FROM postings WHERE account_id = ?1 ORDER BY id LIMIT 6", db::read_text0,
                               checking_);
  ASSERT_TRUE(claimed.ok());
  for (const std::string& p : *claimed) queue({.account_id = checking_, .state = "unsure", .match_posting_id = p});

  std::vector<Date> days;
  std::vector<std::int64_t> amounts;
  for (int d = 0; d < 60; d += 3) days.push_back(Date{std::chrono::sys_days{day(2024, 2, 20)} + std::chrono::days{d}});
  for (int a = 1; a <= 7; ++a) amounts.push_back(-100 * a);
  auto candidates = load_cash_candidates(db_, checking_, days, amounts);
  ASSERT_TRUE(candidates.ok()) << candidates.error().display();
  int matched = 0;
  for (const Date& d : days) {
    for (std::int64_t a : amounts) {
      SCOPED_TRACE(ledger::format_date(d) + " " + std::to_string(a));
      auto one = match_cash_pending(db_, checking_, d, a, "CORNER BAKERY");
      ASSERT_TRUE(one.ok());
      EXPECT_EQ(choose_cash_match(*candidates, BatchClaims{}, d, a, "CORNER BAKERY"), *one);
      matched += one->posting_id.has_value();
    }
  }
  EXPECT_GT(matched, 20) << "the register should give the matcher something to find: "
                         << count("SELECT COUNT(*) FROM postings WHERE account_id = '" + checking_ + "'");

  // Items as (date, amount) pairs, the early days asking for 1.00 and the late ones for 2.00: the
  // postings near no item of their own amount are left out, and every item still gets the
  // one-item matcher's answer.
  std::vector<std::pair<Date, std::int64_t>> items;
  for (std::size_t i = 0; i < days.size(); ++i) items.emplace_back(days[i], i < days.size() / 2 ? -100 : -200);
  auto near = load_cash_candidates_near(db_, checking_, items);
  ASSERT_TRUE(near.ok()) << near.error().display();
  auto both = load_cash_candidates(db_, checking_, days, {-200, -100});
  ASSERT_TRUE(both.ok());
  std::size_t kept = 0, all = 0;
  for (const auto& [a, list] : near->by_amount) kept += list.size();
  for (const auto& [a, list] : both->by_amount) all += list.size();
  EXPECT_LT(kept, all);
  int near_matched = 0;
  for (const auto& [d, a] : items) {
    SCOPED_TRACE("pair " + ledger::format_date(d) + " " + std::to_string(a));
    auto one = match_cash_pending(db_, checking_, d, a, "CORNER BAKERY");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(choose_cash_match(*near, BatchClaims{}, d, a, "CORNER BAKERY"), *one);
    near_matched += one->posting_id.has_value();
  }
  EXPECT_GT(near_matched, 5);
}

TEST_F(CashMatchTest, ReadOnceCandidatesLeaveOutWhatTheImportClaimedAndSeeWhatItCleared) {
  const std::string near = typed("2024-03-14");
  const std::string far = typed("2024-03-19");
  auto candidates = load_cash_candidates(db_, checking_, {day(2024, 3, 15)}, {-1000});
  ASSERT_TRUE(candidates.ok());
  BatchClaims claims;
  MatchResult first = choose_cash_match(*candidates, claims, day(2024, 3, 15), -1000, "CORNER BAKERY");
  EXPECT_EQ(first.posting_id, near);
  claims.matched.insert(near);
  MatchResult second = choose_cash_match(*candidates, claims, day(2024, 3, 15), -1000, "CORNER BAKERY");
  EXPECT_EQ(second.posting_id, far);
  EXPECT_EQ(second.state, "unsure");
  // Claimed as a counterpart only: still the cash matcher's to propose.
  claims = BatchClaims{};
  claims.counterparts.insert(near);
  EXPECT_EQ(choose_cash_match(*candidates, claims, day(2024, 3, 15), -1000, "CORNER BAKERY").posting_id, near);
  // Once an item cleared the entry and recorded its id, the entry reads as this account's download.
  auto txn = db_.query_one("SELECT transaction_id FROM postings WHERE id = ?1", db::read_text0, near);
  ASSERT_TRUE(txn.ok());
  ASSERT_TRUE(ledger::set_posting_status(db_, near, ledger::ClearedStatus::Cleared).ok());
  ASSERT_TRUE(record_imported_id(db_, "ofx", "x1", *txn).ok());
  note_recorded_download(*candidates, *txn, near);
  EXPECT_EQ(choose_cash_match(*candidates, BatchClaims{}, day(2024, 3, 15), -1000, "CORNER BAKERY"),
            *match_cash_pending(db_, checking_, day(2024, 3, 15), -1000, "CORNER BAKERY"));
}

}  // namespace
}  // namespace tessary::connect
