// Account treatments: the default by kind and flags, the stored row, the pension reading that a
// save records, and the list of liquid accounts.
#include "core/retire/treatments.h"

#include <gtest/gtest.h>

#include "core/retire/points.h"
#include "tests/core/retire/fixture.h"

namespace tessary::retire {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class TreatmentsTest : public testing::RetireTest {
 protected:
  void SetUp() override {
    RetireTest::SetUp();
    fund_ = account("Fund", AccountKind::Retirement);
  }
  AccountTreatment pension(std::int64_t monthly, std::optional<double> start_age = 65.0) {
    AccountTreatment t;
    t.account_id = fund_;
    t.treatment = Treatment::Pension;
    t.monthly = monthly;
    t.start_age = start_age;
    return t;
  }
  // Today's empty-part readings of the fund as "date=monthly".
  std::vector<std::string> readings() {
    auto points = list_income_points(db_, std::string("account"), fund_);
    EXPECT_TRUE(points.ok());
    std::vector<std::string> out;
    if (points.ok()) {
      for (const IncomePoint& p : *points) {
        out.push_back(ledger::format_date(p.as_of) + "=" + std::to_string(p.monthly) +
                      (p.start_age ? "@" + std::to_string(*p.start_age) : ""));
      }
    }
    return out;
  }
  std::string fund_;
};

TEST_F(TreatmentsTest, DefaultByKindAndFlags) {
  struct Row {
    AccountKind kind;
    bool separate, closed, include_closed;
    std::optional<Treatment> expected;
  };
  const std::vector<Row> rows = {
      {AccountKind::Checking, false, false, false, Treatment::Liquid},
      {AccountKind::Credit, false, false, false, Treatment::Liquid},
      {AccountKind::Retirement, false, false, false, Treatment::Liquid},
      {AccountKind::Savings, true, false, false, Treatment::Excluded},
      {AccountKind::Checking, false, true, false, Treatment::Excluded},
      {AccountKind::Checking, false, true, true, Treatment::Liquid},
      {AccountKind::Asset, false, false, false, Treatment::Excluded},
      {AccountKind::Loan, false, false, true, Treatment::Excluded},
      {AccountKind::Expense, false, false, false, std::nullopt},
      {AccountKind::Equity, false, false, false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(ledger::account_kind_name(row.kind)) + (row.separate ? " separate" : "") +
                 (row.closed ? " closed" : "") + (row.include_closed ? " (closed counted)" : ""));
    ledger::LedgerAccount a;
    a.kind = row.kind;
    a.separate = row.separate;
    a.closed = row.closed;
    EXPECT_EQ(default_treatment(a, row.include_closed), row.expected);
  }
}

TEST_F(TreatmentsTest, RowStoresAgesAsRealsOrIntegers) {
  auto t = pension(150000, 62.5);
  t.end_age = 90;
  t.access_age = 0;
  ASSERT_TRUE(set_treatment(db_, t).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM retirement_accounts WHERE typeof(start_age) = 'real' AND start_age = 62.5 "
                  "AND typeof(end_age) = 'integer' AND access_age = 0 AND treatment = 'pension'"),
            1);
  // Saving without figures clears them.
  AccountTreatment liquid;
  liquid.account_id = fund_;
  ASSERT_TRUE(set_treatment(db_, liquid).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM retirement_accounts WHERE monthly IS NULL AND start_age IS NULL AND "
                  "access_age IS NULL AND treatment = 'liquid'"),
            1);
  liquid.account_id = "nope";
  auto r = set_treatment(db_, liquid);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "not found: account nope");
}

TEST_F(TreatmentsTest, SaveRecordsAChangedPensionFigureOncePerDay) {
  const Date today = day(2025, 6, 1);
  ASSERT_TRUE(save_treatment(db_, pension(150000, 62.5), today).ok());
  ASSERT_TRUE(save_treatment(db_, pension(150000, 62.5), today).ok());
  EXPECT_EQ(readings(), (std::vector<std::string>{"2025-06-01=150000@63"}));
  ASSERT_TRUE(save_treatment(db_, pension(160000, 62.4), today).ok());  // same day: replaced
  EXPECT_EQ(readings(), (std::vector<std::string>{"2025-06-01=160000@62"}));
  ASSERT_TRUE(save_treatment(db_, pension(170000, std::nullopt), day(2025, 7, 1)).ok());
  EXPECT_EQ(readings(), (std::vector<std::string>{"2025-06-01=160000@62", "2025-07-01=170000"}));
}

TEST_F(TreatmentsTest, SaveRecordsNothingWithoutANewPensionFigure) {
  const Date today = day(2025, 6, 1);
  ASSERT_TRUE(save_treatment(db_, pension(0), today).ok());
  auto none = pension(0);
  none.monthly.reset();
  ASSERT_TRUE(save_treatment(db_, none, today).ok());
  auto liquid = pension(150000);
  liquid.treatment = Treatment::Liquid;
  ASSERT_TRUE(save_treatment(db_, liquid, today).ok());
  EXPECT_TRUE(readings().empty());
  // A statement dated ahead blocks a typed change; readings of another part are not compared.
  NewIncomePoint ahead;
  ahead.source_kind = "account";
  ahead.source_id = fund_;
  ahead.as_of = day(2025, 9, 30);
  ahead.monthly = 100;
  ASSERT_TRUE(set_income_point(db_, ahead).ok());
  ahead.part = "own";
  ahead.as_of = day(2025, 1, 1);
  ASSERT_TRUE(set_income_point(db_, ahead).ok());
  ASSERT_TRUE(save_treatment(db_, pension(150000), today).ok());
  EXPECT_EQ(readings(), (std::vector<std::string>{"2025-09-30=100", "2025-01-01=100"}));
}

TEST_F(TreatmentsTest, AFailedTreatmentWriteTakesItsReadingBack) {
  fail_inserts("retirement_accounts");
  auto r = save_treatment(db_, pension(150000), day(2025, 6, 1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "database error: injected failure");
  EXPECT_EQ(count("SELECT COUNT(*) FROM income_points"), 0);
  auto unknown = pension(150000);
  unknown.account_id = "nope";
  EXPECT_EQ(save_treatment(db_, unknown, day(2025, 6, 1)).error().display(), "not found: account nope");
}

TEST_F(TreatmentsTest, LiquidListFollowsRowsThenDefaults) {
  const std::string closed = account("Old Checking", AccountKind::Checking);
  const std::string house = account("House", AccountKind::Asset);
  const std::string food = account("Food", AccountKind::Expense);
  ASSERT_TRUE(db_.execute("UPDATE accounts SET closed = 1 WHERE id = ?1", closed).ok());
  AccountTreatment t;
  t.account_id = house;
  ASSERT_TRUE(set_treatment(db_, t).ok());  // an asset made liquid
  t.account_id = food;
  ASSERT_TRUE(set_treatment(db_, t).ok());  // a category never counts
  t.account_id = fund_;
  t.treatment = Treatment::Pension;
  ASSERT_TRUE(set_treatment(db_, t).ok());
  auto open_only = load_treatments(db_, false);
  ASSERT_TRUE(open_only.ok());
  EXPECT_EQ(*open_only, (std::vector<std::string>{house}));
  auto with_closed = load_treatments(db_, true);
  ASSERT_TRUE(with_closed.ok());
  EXPECT_EQ(*with_closed, (std::vector<std::string>{house, closed}));  // name order at one sort order
  // The row goes with its account.
  ASSERT_TRUE(db_.execute("DELETE FROM accounts WHERE id = ?1", house).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM retirement_accounts"), 2);
}

}  // namespace
}  // namespace tessary::retire
