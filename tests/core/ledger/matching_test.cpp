// Import matching: payee keys, the ranked choice of a register posting, transactions near a date
// and the fingerprint lookups.
#include "core/ledger/matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/support/currency_fixture.h"

namespace tessary::ledger {
namespace {

Date date_of(const char* text) { return *parse_date(text); }

TEST(PayeeMatchKey, KeepsUnicodeLettersAndDigitsLowerCased) {
  struct Row {
    const char* name;
    const char* in;
    const char* want;
  } rows[] = {
      {"punctuation and symbols go", "Joe's Café #12", "joescafé12"},
      {"spaces go, capitals fold", "CORNER SHOP LTD", "cornershopltd"},
      {"nothing but punctuation", "-- !? --", ""},
      {"empty", "", ""},
      {"one character lower-cases to two", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      {"Greek capitals, sigma included", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},
      {"sharp s stays", "Stra\xC3\x9F" "e", "stra\xC3\x9F" "e"},
      {"other numerics count as digits", "\xC2\xBD Price", "\xC2\xBDprice"},
      {"Arabic-Indic digit", "Shop \xD9\xA3", "shop\xD9\xA3"},
      {"broken UTF-8 is dropped", "a\xFF" "b", "ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(payee_match_key(row.in), row.want);
  }
}

class MatchingTest : public testing::CurrencyLedger {
 protected:
  void SetUp() override {
    CurrencyLedger::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    savings_ = account("Savings", AccountKind::Savings);
    food_ = account("Food", AccountKind::Expense);
  }

  // A register posting of `amount` in Checking, its other side Food (or Savings for a transfer).
  std::string entered(const std::string& date, std::int64_t amount, const std::optional<std::string>& payee,
                      bool transfer = false, const std::string& status = "") {
    const std::string t = txn(date, payee);
    testing::PostingExtras x;
    x.status = status;
    const std::string p = post(t, checking_, amount, x);
    post(t, transfer ? savings_ : food_, -amount);
    return p;
  }

  Result<std::optional<MatchedPosting>> match(std::int64_t amount, const std::optional<std::string>& payee,
                                              const std::unordered_set<std::string>& skip_postings = {},
                                              const std::unordered_set<std::string>& skip_transactions = {}) {
    return match_candidates(db_, checking_, date_of("2024-03-10"), amount, payee, 5, skip_postings,
                            skip_transactions);
  }

  std::string checking_, savings_, food_;
};

// Each row is a small register of its own (its own amount), an entry dated 2024-03-10 and the
// posting that should be chosen.
TEST_F(MatchingTest, RanksPayeeAgreementAndDateDistance) {
  struct Posting {
    const char* date;
    std::optional<std::string> payee;
    bool transfer;
  };
  struct Row {
    const char* name;
    std::optional<std::string> entry_payee;
    std::vector<Posting> register_postings;
    int want;  // index into register_postings, or -1 for no match
  } rows[] = {
      {"rank 0: agreeing payee on the date", "Corner Shop", {{"2024-03-10", "Corner Shop", false}}, 0},
      {"rank 1: agreeing payee by prefix, three days later", "Corner Shop",
       {{"2024-03-13", "CORNER SHOP LTD", false}}, 0},
      {"rank 2: short key disagrees, on the date", "AB", {{"2024-03-10", "ABC", false}}, 0},
      {"rank 3: disagreeing, one day off", "AB", {{"2024-03-11", "ABC", false}}, 0},
      {"disagreeing three days off is no candidate", "AB", {{"2024-03-13", "ABC", false}}, -1},
      {"rank 4: transfer leg four days off", "Rent", {{"2024-03-06", "Savings", true}}, 0},
      {"outside the window", "Rent", {{"2024-03-16", "Rent", false}}, -1},
      {"posting without payee agrees", "Corner Shop", {{"2024-03-13", std::nullopt, false}}, 0},
      {"entry without payee agrees", std::nullopt, {{"2024-03-13", "Anyone", false}}, 0},
      {"rank 0 beats rank 1", "Corner Shop",
       {{"2024-03-08", "Corner Shop", false}, {"2024-03-10", "Corner Shop", false}}, 1},
      {"nearer wins within a rank", "Corner Shop",
       {{"2024-03-13", "Corner Shop", false}, {"2024-03-08", "Corner Shop", false}}, 1},
      {"equal rank and distance: the first row stays", "Corner Shop",
       {{"2024-03-08", "Corner Shop", false}, {"2024-03-08", "Corner Shop", false}}, 0},
      {"transfer leg loses to any agreeing posting", "Rent",
       {{"2024-03-06", "Savings", true}, {"2024-03-15", "Rent", false}}, 1},
      {"rank 2 beats a transfer at rank 4", "Rent",
       {{"2024-03-06", "Savings", true}, {"2024-03-10", "Landlord", false}}, 1},
  };
  std::int64_t amount = -1000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    --amount;
    std::vector<std::string> ids;
    for (const Posting& p : row.register_postings) ids.push_back(entered(p.date, amount, p.payee, p.transfer));
    auto got = match(amount, row.entry_payee);
    ASSERT_TRUE(got.ok()) << got.error().display();
    if (row.want < 0) {
      EXPECT_FALSE(got->has_value());
      continue;
    }
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->posting_id, ids[static_cast<std::size_t>(row.want)]);
  }
}

TEST_F(MatchingTest, AmountMustMatchExactlyAndPassOverSetsAreHonoured) {
  const std::string posting = entered("2024-03-10", 1250, "Corner Shop", false, "R");
  for (std::int64_t other : {-1250, 1249}) {
    SCOPED_TRACE(other);
    auto got = match(other, "Corner Shop");
    ASSERT_TRUE(got.ok());
    EXPECT_FALSE(got->has_value());
  }
  auto found = match(1250, "Corner Shop");
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->posting_id, posting);
  EXPECT_EQ((*found)->status, ClearedStatus::Reconciled) << "a reconciled posting can be chosen";

  auto skipped = match(1250, "Corner Shop", {posting});
  ASSERT_TRUE(skipped.ok());
  EXPECT_FALSE(skipped->has_value());
  auto transaction = db_.query_one("SELECT transaction_id FROM postings WHERE id = ?1", db::read_text0, posting);
  ASSERT_TRUE(transaction.ok());
  auto skipped_txn = match(1250, "Corner Shop", {}, {*transaction});
  ASSERT_TRUE(skipped_txn.ok());
  EXPECT_FALSE(skipped_txn->has_value());
}

TEST_F(MatchingTest, StoredDateThatDoesNotReadFailsTheWholeMatch) {
  const std::string posting = entered("2024-03-10", 700, "Corner Shop");
  entered("2024-03-10", 700, "Corner Shop");
  run("UPDATE postings SET date = '2024-03-10T' WHERE id = ?1", posting);
  auto got = match(700, "Corner Shop");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().display(), "invalid date '2024-03-10T'");
}

TEST_F(MatchingTest, FindDuplicatesListsNearestFirstWithTheAccountsPostings) {
  // Stored farthest first, so that the order comes from the distance, not from storage.
  const std::string two_days = txn("2024-03-12");
  const std::string two_days_leg = post(two_days, checking_, -500);
  post(two_days, savings_, 500);
  const std::string one_day = txn("2024-03-09");
  const std::string first_leg = post(one_day, checking_, -300);
  const std::string second_leg = post(one_day, checking_, -200);
  post(one_day, savings_, 500);
  const std::string same_day = txn("2024-03-10");
  post(same_day, checking_, -40);
  post(same_day, savings_, 40);
  const std::string to_food = txn("2024-03-10");
  post(to_food, checking_, -60);
  post(to_food, food_, 60);

  auto got = find_duplicates(db_, checking_, savings_, date_of("2024-03-10"), 3);
  ASSERT_TRUE(got.ok()) << got.error().display();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].transaction_id, same_day);
  EXPECT_EQ((*got)[0].days, 0);
  EXPECT_EQ((*got)[1].transaction_id, one_day);
  EXPECT_EQ((*got)[1].days, 1);
  EXPECT_EQ(format_date((*got)[1].date), "2024-03-09");
  auto pairs = (*got)[1].postings;
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::pair<std::string, std::int64_t>> want{{first_leg, -300}, {second_leg, -200}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(pairs, want);
  EXPECT_EQ((*got)[2].transaction_id, two_days);
  EXPECT_EQ((*got)[2].postings, (std::vector<std::pair<std::string, std::int64_t>>{{two_days_leg, -500}}));

  auto same_date = find_duplicates(db_, checking_, checking_, date_of("2024-03-10"), 0);
  ASSERT_TRUE(same_date.ok());
  ASSERT_EQ(same_date->size(), 2u) << "the account itself as the other account takes every transaction";
  EXPECT_EQ((*same_date)[0].days, 0);
  EXPECT_EQ((*same_date)[1].days, 0);
}

TEST_F(MatchingTest, FingerprintLookupsAreExact) {
  const std::string t = txn("2024-03-10");
  const std::string marked = post(t, checking_, -10);
  post(t, food_, 10);
  run("UPDATE postings SET fingerprint = 'qif:ABC' WHERE id = ?1", marked);
  struct Row {
    const char* fingerprint;
    bool exists;
  } rows[] = {{"qif:ABC", true}, {"qif:abc", false}, {"qif:AB", false}, {"", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fingerprint);
    auto exists = fingerprint_exists(db_, row.fingerprint);
    ASSERT_TRUE(exists.ok());
    EXPECT_EQ(*exists, row.exists);
    auto pairs = postings_by_fingerprint(db_, row.fingerprint);
    ASSERT_TRUE(pairs.ok());
    if (row.exists) {
      EXPECT_EQ(*pairs, (std::vector<std::pair<std::string, std::string>>{{marked, t}}));
    } else {
      EXPECT_TRUE(pairs->empty());
    }
  }
}

}  // namespace
}  // namespace tessary::ledger
