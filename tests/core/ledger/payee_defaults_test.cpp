// Payee defaults: the model entry, its other side, the memo rule and the steady amount.
#include "core/ledger/payee_defaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/support/currency_fixture.h"

namespace tessary::ledger {
namespace {

class PayeeDefaultsTest : public testing::CurrencyLedger {
 protected:
  void SetUp() override {
    CurrencyLedger::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    savings_ = account("Savings", AccountKind::Savings);
    groceries_ = account("Groceries", AccountKind::Expense);
    household_ = account("Household", AccountKind::Expense);
  }

  // A plain entry: `amount` in `from`, the opposite on `to`.
  std::string plain(const std::string& payee, const std::string& date, std::int64_t amount,
                    const std::string& to, const std::string& from = "",
                    const std::optional<std::string>& memo = std::nullopt,
                    const std::string& created_at = "2024-01-01T00:00:00.000Z") {
    const std::string t = txn(date, payee, memo, created_at);
    post(t, from.empty() ? checking_ : from, amount);
    post(t, to, -amount);
    return t;
  }

  PayeeDefaults defaults(const std::string& payee, const std::string& account_id = "") {
    auto got = payee_defaults(db_, payee, account_id.empty() ? checking_ : account_id);
    EXPECT_TRUE(got.ok()) << got.error().display();
    return got.ok() ? *got : PayeeDefaults{};
  }

  static void expect_empty(const PayeeDefaults& d) {
    EXPECT_FALSE(d.found);
    EXPECT_FALSE(d.is_split);
    EXPECT_TRUE(d.legs.empty());
    EXPECT_FALSE(d.other_account_id || d.other_kind || d.other_name || d.memo || d.amount || d.last_date);
  }

  std::string checking_, savings_, groceries_, household_;
};

TEST_F(PayeeDefaultsTest, BlankOrUnknownPayeesGiveTheEmptyRecord) {
  payee_named("Nobody Yet");
  plain("Acme", "2024-03-01", -4599, groceries_);
  for (const char* name : {"", "   \t ", "Nobody Yet", "Unknown", "\xC3\x81" "cme"}) {
    SCOPED_TRACE(name);
    expect_empty(defaults(name));
  }
}

TEST_F(PayeeDefaultsTest, NameIsTrimmedAndAsciiCaseIgnored) {
  payee_named("\xC3\x81" "cme");
  plain("\xC3\x81" "cme", "2024-03-01", -100, groceries_);
  plain("Acme", "2024-03-02", -4599, groceries_);
  plain("ACME", "2024-03-03", -4700, household_);
  for (const char* name : {"  Acme ", "acme", "ACME"}) {
    SCOPED_TRACE(name);
    const PayeeDefaults d = defaults(name);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.last_date, "2024-03-03") << "payees spelled alike count together";
    EXPECT_EQ(d.other_name, "Household");
  }
  const PayeeDefaults accented = defaults("\xC3\xA1" "cme");
  EXPECT_FALSE(accented.found) << "lower() folds A to Z only";
}

TEST_F(PayeeDefaultsTest, SteadyAmountNeedsTheLastEntriesToAgree) {
  struct Row {
    const char* name;
    std::vector<std::int64_t> amounts;  // oldest first
    std::optional<std::int64_t> want;
  } rows[] = {
      {"three equal", {-4599, -4599, -4599}, -4599},
      {"two equal", {-4599, -4599}, -4599},
      {"the newest differs", {-4599, -4599, -5000}, std::nullopt},
      {"an older one differs", {-5000, -4599, -4599}, std::nullopt},
      {"only the last three count", {-5000, -4599, -4599, -4599}, -4599},
      {"a single entry", {-4599}, std::nullopt},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string payee = "Payee " + std::to_string(++n);
    int day = 1;
    for (std::int64_t amount : row.amounts) {
      plain(payee, "2024-03-0" + std::to_string(day++), amount, groceries_);
    }
    const PayeeDefaults d = defaults(payee);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.other_account_id, groceries_);
    EXPECT_EQ(d.other_kind, "expense");
    EXPECT_EQ(d.amount, row.want);
  }
}

TEST_F(PayeeDefaultsTest, LaterCreatedEntryOfTheSameDateIsTheModel) {
  plain("Cafe", "2024-03-01", -300, household_, "", "late", "2024-03-01T12:00:00.000Z");
  plain("Cafe", "2024-03-01", -300, groceries_, "", "early", "2024-03-01T08:00:00.000Z");
  const PayeeDefaults d = defaults("Cafe");
  EXPECT_EQ(d.memo, "late");
  EXPECT_EQ(d.other_name, "Household");
  EXPECT_EQ(d.amount, -300);
}

// The account test is the entry's own posting there, not any posting of the account that day.
TEST_F(PayeeDefaultsTest, AnotherEntryOfTheSameDayInTheAccountDoesNotCount) {
  plain("Gym", "2024-03-01", -200, groceries_);
  plain("Gym", "2024-03-05", -100, household_, savings_);
  plain("Other", "2024-03-05", -50, groceries_);
  const PayeeDefaults d = defaults("Gym");
  EXPECT_EQ(d.last_date, "2024-03-01");
  EXPECT_EQ(d.other_name, "Groceries");
  EXPECT_EQ(defaults("Gym", savings_).last_date, "2024-03-05");
}

// Entries of one day with one creation stamp: the first stored is the model, for a payee of one
// spelling and of two alike.
TEST_F(PayeeDefaultsTest, TheFirstStoredOfEntriesAlikeInDayAndStampIsTheModel) {
  plain("Deli", "2024-04-01", -10, groceries_, "", "first");
  plain("Deli", "2024-04-01", -10, household_, "", "second");
  plain("Shop", "2024-04-01", -10, groceries_, "", "first");
  plain("SHOP", "2024-04-01", -10, household_, "", "second");
  for (const char* payee : {"Deli", "Shop"}) {
    SCOPED_TRACE(payee);
    const PayeeDefaults d = defaults(payee);
    EXPECT_EQ(d.memo, "first");
    EXPECT_EQ(d.other_name, "Groceries");
    EXPECT_EQ(d.amount, -10);
  }
}

TEST_F(PayeeDefaultsTest, SplitProposesItsLegsAndItsOwnAmount) {
  const std::string t = txn("2024-03-05", "Market");
  post(t, checking_, -8000);
  testing::PostingExtras food_memo;
  food_memo.memo = "food";
  post(t, groceries_, 6000, food_memo);
  post(t, household_, 2000);
  const PayeeDefaults d = defaults("Market");
  EXPECT_TRUE(d.is_split);
  EXPECT_FALSE(d.other_account_id);
  ASSERT_EQ(d.legs.size(), 2u);
  EXPECT_EQ(d.legs[0].account_id, groceries_);
  EXPECT_EQ(d.legs[0].kind, "expense");
  EXPECT_EQ(d.legs[0].name, "Groceries");
  EXPECT_EQ(d.legs[0].amount, 6000);
  EXPECT_EQ(d.legs[0].memo, "food");
  EXPECT_EQ(d.legs[1].account_id, household_);
  EXPECT_EQ(d.legs[1].memo, std::nullopt);
  EXPECT_EQ(d.amount, -8000);

  // Two older plain entries of -7000 do not agree with the split's -8000: the split's amount stays.
  plain("Market", "2024-03-01", -7000, groceries_);
  plain("Market", "2024-03-02", -7000, groceries_);
  EXPECT_EQ(defaults("Market").amount, -8000);
}

TEST_F(PayeeDefaultsTest, OtherSideLeavesOutCurrencyExchangeAndNamesTransfers) {
  const std::string exchange = account("Currency Exchange", AccountKind::Equity);
  const std::string foreign = txn("2024-03-01", "Hotel");
  post(foreign, checking_, -11000);
  post(foreign, groceries_, 10870);
  post(foreign, exchange, 130);
  const PayeeDefaults hotel = defaults("Hotel");
  EXPECT_FALSE(hotel.is_split);
  EXPECT_EQ(hotel.other_account_id, groceries_);

  plain("Saver", "2024-03-01", -50000, savings_);
  const PayeeDefaults saver = defaults("Saver");
  EXPECT_FALSE(saver.is_split);
  EXPECT_EQ(saver.other_kind, "savings");
  EXPECT_EQ(saver.other_name, "Savings");
}

TEST_F(PayeeDefaultsTest, EntryFoundOnlyElsewhereIsASplitWithoutAmount) {
  plain("Transfer Co", "2024-03-01", -2500, groceries_, savings_);
  const PayeeDefaults d = defaults("Transfer Co");
  EXPECT_TRUE(d.found);
  EXPECT_TRUE(d.is_split);
  ASSERT_EQ(d.legs.size(), 2u);
  EXPECT_EQ(d.legs[0].account_id, savings_);
  EXPECT_EQ(d.legs[1].account_id, groceries_);
  EXPECT_EQ(d.amount, std::nullopt);
  EXPECT_EQ(d.last_date, "2024-03-01");
  EXPECT_TRUE(defaults("Transfer Co", "no such account").is_split) << "an unknown account is no error";
}

TEST_F(PayeeDefaultsTest, MissingMemoTakesTheOtherPostingsButAnEmptyOneStays) {
  struct Row {
    const char* name;
    std::optional<std::string> entry_memo;
    std::optional<std::string> want;
  } rows[] = {
      {"no entry memo", std::nullopt, "weekly shop"},
      {"empty entry memo", "", ""},
      {"entry memo", "March", "March"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string payee = "Shop " + std::to_string(++n);
    const std::string t = txn("2024-03-01", payee, row.entry_memo);
    post(t, checking_, -2000);
    testing::PostingExtras memo;
    memo.memo = "weekly shop";
    post(t, groceries_, 2000, memo);
    EXPECT_EQ(defaults(payee).memo, row.want);
  }
}

// The defaults as one line of text, every field, so that two records compare whole and a
// difference shows in the failure message.
std::string describe(const PayeeDefaults& d) {
  auto opt = [](const auto& v) {
    std::ostringstream s;
    if (v) {
      s << *v;
    } else {
      s << "-";
    }
    return s.str();
  };
  std::ostringstream s;
  s << "found=" << d.found << " other=" << opt(d.other_account_id) << "/" << opt(d.other_kind) << "/"
    << opt(d.other_name) << " split=" << d.is_split << " memo=" << opt(d.memo) << " amount=" << opt(d.amount)
    << " date=" << opt(d.last_date) << " legs=";
  for (const PayeeDefaultLeg& leg : d.legs) {
    s << "[" << leg.account_id << " " << leg.kind << " " << leg.name << " " << leg.amount << " " << opt(leg.memo)
      << "]";
  }
  return s.str();
}

// A small generated ledger with the cases where a faster reading could part from the rules: two
// payee rows of one spelling, names differing in ASCII case and surrounding blanks (and one in a
// non-ASCII letter), entries alike in day and creation stamp, entries without a posting in the
// account, splits, two postings in one account, foreign entries with an exchange posting, a
// steady amount, varying ones, and amounts common and rare in an account, posted by this payee
// or another. Every pair of spelling and account must get from the many-pairs form exactly what
// the one-pair form gives.
TEST_F(PayeeDefaultsTest, ManyPairsGiveWhatEachPairGives) {
  const std::string card = account("Card", AccountKind::Credit);
  const std::string exchange = account("Currency Exchange", AccountKind::Equity);
  const std::string salary = account("Salary", AccountKind::Income);
  const std::vector<std::string> banks = {checking_, savings_, card};
  const std::vector<std::string> categories = {groceries_, household_, salary};
  const char* payees[] = {"Acme", "ACME", " Acme ", "\xC3\x81" "cme", "Rent", "Deli", "Other", "Lone"};
  const char* stamps[] = {"2024-01-01T00:00:00.000Z", "2024-01-01T00:00:00.000Z", "2024-02-01T00:00:00.000Z"};
  const std::int64_t amounts[] = {-500, -700, -500};

  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 400; ++i) {
    const std::string payee = payees[next(7)];  // "Lone" gets one entry below
    const std::string date = "2024-03-" + std::string(next(2) ? "1" : "2") + std::to_string(next(10));
    const std::string bank = banks[next(3)];
    const std::string category = categories[next(3)];
    // Rare amounts are met a few times in an account, by this payee or another.
    const std::int64_t amount = payee == "Rent" ? -150000 : next(5) < 2 ? -1000 - next(30) : amounts[next(3)];
    std::optional<std::string> memo;
    if (next(3) == 0) memo = next(2) ? std::string() : "memo " + std::to_string(i);
    const std::string t = txn(date, payee, memo, stamps[next(3)]);
    testing::PostingExtras leg_memo;
    if (next(2)) leg_memo.memo = "leg " + std::to_string(i);
    switch (next(6)) {
      case 0:  // a split of two categories
        post(t, bank, amount);
        post(t, groceries_, -amount / 5 * 2, leg_memo);
        post(t, household_, -amount + amount / 5 * 2);
        break;
      case 1:  // between two categories: no posting in any bank
        post(t, groceries_, amount);
        post(t, household_, -amount, leg_memo);
        break;
      case 2:  // foreign: the category and the exchange posting
        post(t, bank, amount);
        post(t, category, -amount - 30, leg_memo);
        post(t, exchange, 30);
        break;
      case 3:  // two postings in one account
        post(t, bank, amount);
        post(t, bank, -100);
        post(t, category, -amount + 100);
        break;
      case 4:  // a transfer between banks
        post(t, bank, amount);
        post(t, bank == checking_ ? savings_ : checking_, -amount, leg_memo);
        break;
      default:
        post(t, bank, amount);
        post(t, category, -amount, leg_memo);
        break;
    }
  }
  plain("Lone", "2024-02-01", -900, groceries_);
  plain("Twice", "2024-02-01", -4321, groceries_);  // the only two postings of their amount
  plain("Twice", "2024-02-02", -4321, household_);

  std::vector<PayeeAccount> pairs;
  const char* asked[] = {"Acme", " acme\t", "ACME",  "\xC3\xA1" "cme", "\xC3\x81" "cme", "Rent", "rent ",
                         "Deli", "Other",   "Lone",  "Twice",          "Nobody",          "   ",  ""};
  const std::vector<std::string> accounts = {checking_, savings_, card, groceries_, household_, salary, exchange,
                                             "no such account"};
  for (const char* payee : asked) {
    for (const std::string& account_id : accounts) pairs.push_back(PayeeAccount{payee, account_id});
  }
  pairs.push_back(pairs.front());  // a pair asked twice

  auto many = payee_defaults_of_pairs(db_, pairs);
  ASSERT_TRUE(many.ok()) << many.error().display();
  ASSERT_EQ(many->size(), pairs.size());
  int steady = 0, splits = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE("payee '" + pairs[i].payee + "' account " + pairs[i].account_id);
    const PayeeDefaults one = defaults(pairs[i].payee, pairs[i].account_id);
    EXPECT_EQ(describe((*many)[i]), describe(one));
    if (one.amount && !one.is_split) ++steady;
    if (one.is_split) ++splits;
  }
  EXPECT_GT(steady, 0) << "the ledger should give some steady amounts";
  EXPECT_GT(splits, 0) << "and some splits";
}

}  // namespace
}  // namespace tessary::ledger
