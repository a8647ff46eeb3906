// The amortisation schedule: one table of terms and adjustments with the rows and totals they
// must give, the arithmetic at the edges of the 64-bit range, and projections from the ledger.
#include "core/loan/schedule.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::loan {
namespace {

using ledger::testing::day;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// A figure a case does not check.
constexpr std::int64_t kAny = std::numeric_limits<std::int64_t>::min();

LoanTerms terms(std::int64_t amount, std::int64_t months, std::int64_t rate_e6, const Date& first,
                std::optional<std::int64_t> payment = std::nullopt) {
  LoanTerms t;
  t.account_id = "loan";
  t.original_amount = amount;
  t.term_months = months;
  t.rate_e6 = rate_e6;
  t.first_payment_date = first;
  t.payment = payment;
  return t;
}

// What a case checks of a schedule; kAny leaves a figure unchecked.
struct Expect {
  std::size_t rows;
  std::int64_t total_interest = kAny;
  std::int64_t total_paid = kAny;
  std::optional<Date> payoff;
  // Selected rows: index, principal, interest, extra, balance, scheduled.
  struct Row {
    std::size_t index;
    std::int64_t principal, interest, extra, balance;
    std::int64_t scheduled = kAny;
  };
  std::vector<Row> some = {};
};

struct Case {
  const char* name;
  LoanTerms terms;
  WhatIf adjust;
  Expect expect;
};

void check(const LoanSchedule& s, const Expect& e) {
  ASSERT_EQ(s.rows.size(), e.rows);
  if (e.total_interest != kAny) EXPECT_EQ(s.total_interest, e.total_interest);
  if (e.total_paid != kAny) EXPECT_EQ(s.total_paid, e.total_paid);
  EXPECT_EQ(s.payoff_date, e.payoff);
  for (const auto& r : e.some) {
    ASSERT_LT(r.index, s.rows.size());
    const LoanScheduleRow& got = s.rows[r.index];
    SCOPED_TRACE("row " + std::to_string(r.index));
    if (r.principal != kAny) EXPECT_EQ(got.principal, r.principal);
    if (r.interest != kAny) EXPECT_EQ(got.interest, r.interest);
    if (r.extra != kAny) EXPECT_EQ(got.extra, r.extra);
    if (r.balance != kAny) EXPECT_EQ(got.balance, r.balance);
    if (r.scheduled != kAny) EXPECT_EQ(got.scheduled, r.scheduled);
  }
}

RateChange change(const Date& d, std::int64_t rate, std::optional<std::int64_t> payment = std::nullopt,
                  std::optional<std::int64_t> term = std::nullopt) {
  return RateChange{d, rate, payment, term};
}

LoanTerms with_changes(LoanTerms t, std::vector<RateChange> changes) {
  t.rate_changes = std::move(changes);
  return t;
}

TEST(AmortizeTest, ScheduleTable) {
  const Date jan31 = day(2024, 1, 31);
  const Date jan15 = day(2024, 1, 15);
  WhatIf none;
  WhatIf lump_between;  // paid with the payment after it
  lump_between.lump_sums = {{day(2024, 2, 20), 50000}};
  WhatIf lump_too_big;
  lump_too_big.lump_sums = {{day(2024, 1, 10), 5000000}};
  WhatIf recast = lump_between;
  recast.recast = true;
  WhatIf payoff_next_day;
  payoff_next_day.payoff_on = day(2024, 2, 16);  // the day after payment 2
  WhatIf extra;
  extra.extra_monthly = 10000;
  extra.extra_from = day(2024, 3, 1);
  WhatIf two_changes;  // both applied in given order: the second one is in force
  two_changes.rate_changes = {change(day(2024, 3, 1), 12000000), change(day(2024, 3, 1), 0)};

  const std::vector<Case> cases = {
      {"rate 0 rounds the payment up and the last row takes the rest", terms(100000, 3, 0, jan31), none,
       {3, 0, 100000, day(2024, 3, 31),
        {{0, 33334, 0, 0, 66666, 33334}, {1, 33334, 0, 0, 33332}, {2, 33332, 0, 0, 0}}}},
      {"6 % over 12 months rounds each month's interest", terms(1000000, 12, 6000000, jan15), none,
       {12, 32796, 1032796, day(2024, 12, 15), {{0, 81066, 5000, 0, 918934, 86066}, {1, 81471, 4595, 0, 837463}}}},
      {"a payment larger than needed ends early", terms(100000, 12, 0, jan15, 30000), none,
       {4, 0, 100000, day(2024, 4, 15), {{3, 10000, 0, 0, 0}}}},
      {"a payment smaller than needed leaves a balloon", terms(1000000, 3, 6000000, jan15, 100000), none,
       {3, kAny, kAny, day(2024, 3, 15), {{2, 809525, kAny, 0, 0}}}},
      {"a payment below the interest stops after one row", terms(1000000, 12, 6000000, jan15, 4000), none,
       {1, 5000, 4000, std::nullopt, {{0, -1000, 5000, 0, 1001000}}}},
      {"a rate change between due dates applies from the next one",
       with_changes(terms(120000, 12, 0, jan15), {change(day(2024, 2, 20), 12000000)}), none,
       {12, kAny, kAny, day(2024, 12, 15), {{1, 10000, 0, 0, 100000}, {2, kAny, 1000, 0, kAny}}}},
      {"a rate change on a due date applies to that payment",
       with_changes(terms(120000, 12, 0, jan15), {change(day(2024, 2, 15), 12000000)}), none,
       {12, kAny, kAny, day(2024, 12, 15), {{1, kAny, 1100, 0, kAny}}}},
      {"a new term of 120 at payment 13 makes payment 132 the last",
       with_changes(terms(1200000, 24, 6000000, jan15), {change(day(2025, 1, 15), 6000000, std::nullopt, 120)}),
       none, {132, kAny, kAny, day(2034, 12, 15)}},
      {"two adjustment changes on one date apply in order", terms(120000, 12, 0, jan15), two_changes,
       {12, 0, 120000, day(2024, 12, 15)}},
      {"a lump sum between due dates goes with the next payment", terms(120000, 12, 0, jan15), lump_between,
       {7, 0, 120000, day(2024, 7, 15), {{1, 10000, 0, 0, 100000}, {2, 10000, 0, 50000, 40000}}}},
      {"a lump sum larger than the balance is capped", terms(120000, 12, 0, jan15), lump_too_big,
       {1, 0, 120000, day(2024, 1, 15), {{0, 10000, 0, 110000, 0}}}},
      {"recast keeps the end and lowers the payment", terms(120000, 12, 0, jan15), recast,
       {12, 0, 120000, day(2024, 12, 15), {{3, 4445, 0, 0, 35555, 4445}, {11, 4440, 0, 0, 0}}}},
      {"payoff the day after a due date charges one day", terms(3650000, 12, 10000000, jan15), payoff_next_day,
       {3, kAny, kAny, day(2024, 2, 16), {{2, kAny, kAny, 0, 0, 0}}}},
      {"extra every month from a date ends sooner", terms(120000, 12, 0, jan15), extra,
       {7, 0, 120000, day(2024, 7, 15), {{1, 10000, 0, 0, 100000}, {2, 10000, 0, 10000, 80000}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(amortize(c.terms, schedule_start(c.terms), c.adjust), c.expect);
  }
}

TEST(AmortizeTest, PayoffRowChargesInterestForTheDays) {
  LoanTerms t = terms(3650000, 12, 10000000, day(2024, 1, 15));
  WhatIf w;
  w.payoff_on = day(2024, 2, 16);  // the day after payment 2
  LoanSchedule s = amortize(t, schedule_start(t), w);
  ASSERT_EQ(s.rows.size(), 3u);
  const std::int64_t owed = s.rows[1].balance;
  EXPECT_EQ(s.rows[2].interest, static_cast<std::int64_t>(daily_interest(owed, 10000000, 1)));
  EXPECT_EQ(s.rows[2].principal, owed);
  EXPECT_EQ(s.rows[2].scheduled, 0);
  EXPECT_EQ(s.total_paid, 3650000 + s.total_interest);
}

TEST(AmortizeTest, InterestRoundsHalvesAwayFromZero) {
  EXPECT_EQ(monthly_interest(100, 6000000), 1);
  EXPECT_EQ(monthly_interest(-100, 6000000), -1);
  EXPECT_EQ(monthly_interest(99, 6000000), 0);
  EXPECT_EQ(daily_interest(3650000, 10000000, 1), 1000);  // 10 % of 36500.00 for a day is 10.00
}

TEST(AmortizeTest, DueDatesStayOnTheFirstPaymentsDay) {
  LoanTerms t = terms(1, 1, 0, day(2024, 1, 31));
  EXPECT_EQ(due_date(t, 0), day(2023, 12, 31));
  EXPECT_EQ(due_date(t, 2), day(2024, 2, 29));
  EXPECT_EQ(due_date(t, 3), day(2024, 3, 31));
  EXPECT_EQ(due_date(t, 4), day(2024, 4, 30));
  EXPECT_EQ(first_payment_after(t, day(2024, 2, 29)), 3);
  EXPECT_EQ(first_payment_after(t, day(2024, 2, 29), true), 2);
  EXPECT_EQ(first_payment_after(t, day(2020, 1, 1)), 1);
  EXPECT_EQ(first_payment_after(t, day(2400, 1, 1)), kMaxPaymentSearch);
}

// Amounts at the 64-bit edge must neither wrap nor trip the sanitizer: such a schedule either
// ends in range or stops before the row that would leave it.
TEST(AmortizeTest, NearLimitAmountsDoNotWrap) {
  struct Edge {
    const char* name;
    LoanTerms terms;
    WhatIf adjust;
  };
  WhatIf lumps;
  lumps.extra_monthly = kMax;
  lumps.lump_sums = {{day(2024, 1, 1), kMax}, {day(2024, 1, 2), kMax}};
  lumps.recast = true;
  WhatIf wild_rate;
  wild_rate.rate_changes = {change(day(2024, 3, 1), kMax, std::nullopt, kMax)};
  WhatIf negative_rate;
  negative_rate.rate_changes = {change(day(2024, 3, 1), std::numeric_limits<std::int64_t>::min())};
  WhatIf payoff;
  payoff.payoff_on = day(2024, 2, 10);
  const std::vector<Edge> edges = {
      {"rate 0 on the largest amount", terms(kMax, 600, 0, day(2024, 1, 15)), {}},
      {"100 % on the largest amount", terms(kMax, 600, 100000000, day(2024, 1, 15)), {}},
      {"extras and lumps at the limit", terms(kMax, 600, 5000000, day(2024, 1, 15)), lumps},
      {"a rate and term beyond any range", terms(kMax, 600, 5000000, day(2024, 1, 15)), wild_rate},
      {"the most negative rate", terms(kMax, 600, 5000000, day(2024, 1, 15)), negative_rate},
      {"payoff interest on the largest amount", terms(kMax, 600, 100000000, day(2024, 1, 15)), payoff},
      {"a fixed payment at the limit", terms(kMax, 2, 100000000, day(2024, 1, 15), kMax), {}},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.name);
    LoanSchedule s = amortize(e.terms, schedule_start(e.terms), e.adjust);
    ASSERT_LE(s.rows.size(), kMaxRows);
    __int128 interest = 0;
    for (const LoanScheduleRow& r : s.rows) interest += r.interest;
    EXPECT_EQ(interest, s.total_interest);
    if (s.payoff_date) {
      ASSERT_FALSE(s.rows.empty());
      EXPECT_EQ(s.rows.back().balance, 0);
    }
  }
  EXPECT_EQ(level_payment(kMax, 1, 0), kMax);
  EXPECT_EQ(level_payment(kMax, 1, 100000000), kMax);  // saturates
}

TEST(TermsInForceTest, RateChangesCountUpToThePaymentsDueDate) {
  LoanTerms t = with_changes(terms(120000, 12, 0, day(2024, 1, 15)),
                             {change(day(2024, 3, 10), 12000000), change(day(2024, 6, 1), 0, 5000, 120)});
  EXPECT_EQ(terms_in_force(t, 2).rate_e6, 0);
  EXPECT_EQ(terms_in_force(t, 3).rate_e6, 12000000);
  // Worked out again over the 10 payments from 3 on the plan's balance after payment 2.
  EXPECT_EQ(terms_in_force(t, 3).payment, level_payment(100000, 10, 12000000));
  const TermsInForce later = terms_in_force(t, 6);
  EXPECT_EQ(later.payment, 5000);
  EXPECT_EQ(later.last, 125);
}

class ProjectionTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    loan_ = account("Mortgage", ledger::AccountKind::Loan);
    bank_ = account("Bank", ledger::AccountKind::Checking);
    t_ = terms(120000, 12, 0, day(2024, 1, 15));
    t_.account_id = loan_;
  }
  void owe(const Date& d, std::int64_t amount) { insert(record(d, {leg(loan_, -amount), leg(bank_, amount)})); }
  std::string loan_, bank_;
  LoanTerms t_;
};

TEST_F(ProjectionTest, StartsFromTheLedgersBalanceWithThePlansPayment) {
  owe(day(2023, 12, 15), 120000);
  owe(day(2024, 1, 15), -10000);
  owe(day(2024, 2, 15), -20000);  // paid more than the plan: ends sooner
  auto p = project_from(db_, t_, day(2024, 2, 20), WhatIf{});
  ASSERT_TRUE(p.ok()) << p.error().display();
  ASSERT_TRUE(p->has_value());
  ASSERT_EQ((*p)->rows.size(), 9u);
  EXPECT_EQ((*p)->rows.front().n, 3);
  EXPECT_EQ((*p)->rows.front().date, day(2024, 3, 15));
  EXPECT_EQ((*p)->payoff_date, day(2024, 11, 15));
}

TEST_F(ProjectionTest, AfterTheLastPaymentOneRowPaysEverything) {
  owe(day(2023, 12, 15), 120000);
  auto p = project_from(db_, t_, day(2026, 1, 1), WhatIf{});
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p->has_value());
  ASSERT_EQ((*p)->rows.size(), 1u);
  EXPECT_EQ((*p)->rows[0].principal, 120000);
}

TEST_F(ProjectionTest, NothingOwedGivesNoProjection) {
  owe(day(2023, 12, 15), 120000);
  owe(day(2024, 1, 15), -120000);
  auto p = project_from(db_, t_, day(2024, 2, 1), WhatIf{});
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->has_value());
}

}  // namespace
}  // namespace tessary::loan
