// The schedule store, entering, skipping, automatic entering and schedules drawn from
// transactions, on an in-memory ledger.
#include "core/schedule/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"
#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::schedule {
namespace {

using ledger::AccountKind;
using ledger::testing::day;

class ScheduleTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    housing_ = account("Housing", AccountKind::Expense);
    rent_ = account("Rent", AccountKind::Expense, "USD", housing_);
    power_ = account("Power", AccountKind::Expense);
    savings_ = account("Savings", AccountKind::Savings);
  }

  // A monthly bill of 1500.00 from checking to Housing:Rent on `next`.
  ScheduleInput bill(const Date& next, const std::string& name = "Rent") {
    ScheduleInput in;
    in.name = name;
    in.account_id = checking_;
    in.payee = "Landlord";
    in.amount = -150000;
    in.legs = {{rent_, 150000, std::nullopt}};
    in.frequency = Frequency::Monthly;
    in.next_date = next;
    return in;
  }

  ScheduleView save(const ScheduleInput& in) {
    auto saved = save_schedule(db_, in);
    EXPECT_TRUE(saved.ok()) << saved.error().display();
    return saved.ok() ? *saved : ScheduleView{};
  }

  ScheduleView load(const std::string& id) {
    auto loaded = load_schedule(db_, id);
    EXPECT_TRUE(loaded.ok()) << loaded.error().display();
    return loaded.ok() ? *loaded : ScheduleView{};
  }

  void set_column(const std::string& id, const std::string& column, const std::string& value) {
    auto changed = db_.execute("UPDATE schedules SET " + column + " = ?2 WHERE id = ?1", id, value);
    ASSERT_TRUE(changed.ok()) << changed.error().display();
  }

  std::string column(const std::string& table, const std::string& column, const std::string& id) {
    auto v = db_.query_one("SELECT " + column + " FROM " + table + " WHERE id = ?1",
                           db::read_opt_text0, id);
    EXPECT_TRUE(v.ok()) << v.error().display();
    return v.ok() ? v->value_or("NULL") : "ERROR";
  }

  // "account:amount" of each posting of a transaction, in order.
  std::string postings_of(const std::string& transaction_id) {
    auto t = ledger::load_transaction(db_, transaction_id);
    EXPECT_TRUE(t.ok()) << t.error().display();
    if (!t.ok()) return "";
    std::string out;
    for (const auto& p : t->postings) out += p.account_name + ":" + std::to_string(p.amount) + " ";
    return out;
  }

  std::int64_t count(const std::string& table) {
    auto n = db_.query_one("SELECT count(*) FROM " + table, db::read_int0);
    EXPECT_TRUE(n.ok());
    return n.ok() ? *n : -1;
  }

  std::string checking_, housing_, rent_, power_, savings_;
};

// ---------------------------------------------------------------------------------- saving

TEST_F(ScheduleTest, SaveRefusesBadInputInCheckOrder) {
  const std::string euro = account("Euro Bank", AccountKind::Checking, "EUR");
  const std::string loan = account("Mortgage", AccountKind::Loan);
  const std::string equity = account("Opening", AccountKind::Equity);
  struct Row {
    const char* name;
    std::function<void(ScheduleInput&)> change;
    const char* error;  // display text; null: saved
  } rows[] = {
      {"blank name", [](ScheduleInput& in) { in.name = "   "; }, "a schedule needs a name"},
      {"blank name comes before no legs", [](ScheduleInput& in) { in.name = ""; in.legs.clear(); },
       "a schedule needs a name"},
      {"no legs", [](ScheduleInput& in) { in.legs.clear(); },
       "a schedule needs a category or transfer account"},
      {"account missing", [](ScheduleInput& in) { in.account_id = "nowhere"; },
       "not found: account nowhere"},
      {"on a category", [&](ScheduleInput& in) { in.account_id = power_; },
       "schedules belong to real accounts"},
      {"on equity", [&](ScheduleInput& in) { in.account_id = equity; },
       "schedules belong to real accounts"},
      {"on a loan account", [&](ScheduleInput& in) { in.account_id = loan; }, nullptr},
      {"leg account missing", [](ScheduleInput& in) { in.legs[0].account_id = "gone"; },
       "not found: account gone"},
      {"legs short of the amount",
       [&](ScheduleInput& in) {
         in.amount = -120000;
         in.legs = {{rent_, 100000, {}}, {power_, 15000, {}}};
       },
       "legs do not balance the amount (off by -5000)"},
      {"legs over the amount", [](ScheduleInput& in) { in.legs[0].amount = 150001; },
       "legs do not balance the amount (off by 1)"},
      {"a sum past 64 bits is still reported",
       [&](ScheduleInput& in) {
         in.amount = INT64_MAX;
         in.legs = {{rent_, INT64_MAX, {}}};
       },
       "legs do not balance the amount (off by 18446744073709551614)"},
      {"an amount beyond the ledger's range",
       [&](ScheduleInput& in) {
         in.amount = -(ledger::kMaxBalance + 1);
         in.legs = {{rent_, ledger::kMaxBalance + 1, {}}};
       },
       "the amount is too large: the balance of Checking would leave the range the ledger can hold"},
      {"a leg beyond the range in another currency",
       [&](ScheduleInput& in) {
         in.amount = -120000;
         in.legs = {{rent_, 100000, {}}, {euro, ledger::kMaxBalance + 1, {}}};
       },
       "the amount is too large: the balance of Euro Bank would leave the range the ledger can hold"},
      {"an amount at the range's end", [&](ScheduleInput& in) {
         in.amount = -ledger::kMaxBalance;
         in.legs = {{rent_, ledger::kMaxBalance, {}}};
       },
       nullptr},
      {"a leg in another currency is not summed",
       [&](ScheduleInput& in) {
         in.amount = -120000;
         in.legs = {{rent_, 100000, {}}, {euro, 15000, {}}};
       },
       nullptr},
      {"lead days -1", [](ScheduleInput& in) { in.lead_days = -1; }, "lead days must be 0 to 365"},
      {"lead days 366", [](ScheduleInput& in) { in.lead_days = 366; }, "lead days must be 0 to 365"},
      {"lead days 0", [](ScheduleInput& in) { in.lead_days = 0; }, nullptr},
      {"lead days 365", [](ScheduleInput& in) { in.lead_days = 365; }, nullptr},
      {"remaining 0", [](ScheduleInput& in) { in.remaining = 0; },
       "remaining occurrences must be at least 1"},
      {"remaining 1", [](ScheduleInput& in) { in.remaining = 1; }, nullptr},
      {"end date the day before", [](ScheduleInput& in) { in.end_date = day(2024, 3, 14); },
       "end date is before the next date"},
      {"end date the same day", [](ScheduleInput& in) { in.end_date = day(2024, 3, 15); }, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int64_t before = count("schedules");
    ScheduleInput in = bill(day(2024, 3, 15));
    row.change(in);
    auto saved = save_schedule(db_, in);
    if (!row.error) {
      EXPECT_TRUE(saved.ok()) << saved.error().display();
      continue;
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().display(), row.error);
    EXPECT_EQ(count("schedules"), before);
  }
}

TEST_F(ScheduleTest, SaveStoresTheRecordAndReadsItBackNamed) {
  ScheduleInput in = bill(day(2024, 1, 31), "  Rent  ");
  in.legs = {{rent_, 100000, "flat"}, {savings_, 50000, std::nullopt}};
  in.memo = "monthly";
  in.remaining = 12;
  in.auto_enter = true;
  in.lead_days = 3;
  const ScheduleView v = save(in);

  EXPECT_EQ(v.id.size(), 36u);
  EXPECT_EQ(v.name, "Rent");
  EXPECT_EQ(v.account_name, "Checking");
  EXPECT_EQ(v.currency, "USD");
  EXPECT_EQ(v.payee, "Landlord");
  EXPECT_EQ(v.memo, "monthly");
  EXPECT_EQ(v.amount, -150000);
  EXPECT_EQ(v.next_date, day(2024, 1, 31));
  EXPECT_EQ(v.anchor_day, 31u);
  EXPECT_EQ(v.remaining, 12);
  EXPECT_TRUE(v.auto_enter);
  EXPECT_EQ(v.lead_days, 3);
  EXPECT_FALSE(v.last_entered);
  ASSERT_EQ(v.legs.size(), 2u);
  EXPECT_EQ(v.legs[0].account_name, "Housing:Rent");  // a category by its path
  EXPECT_EQ(v.legs[0].account_kind, AccountKind::Expense);
  EXPECT_EQ(v.legs[0].memo, "flat");
  EXPECT_EQ(v.legs[1].account_name, "Savings");  // another account by its name
  EXPECT_EQ(v.legs[1].account_kind, AccountKind::Savings);
  EXPECT_EQ(column("schedules", "legs", v.id),
            "[{\"account_id\":\"" + rent_ + "\",\"amount\":100000,\"memo\":\"flat\"},"
            "{\"account_id\":\"" + savings_ + "\",\"amount\":50000,\"memo\":null}]");
}

TEST_F(ScheduleTest, AnchorDayFollowsTheNextDateOnlyWhenASaveChangesIt) {
  ScheduleInput in = bill(day(2024, 3, 31));
  in.id = save(in).id;
  const std::string created = column("schedules", "created_at", *in.id);
  // Entering moves the next date to the 30th; the anchor stays the 31st.
  ASSERT_TRUE(enter_schedule(db_, *in.id, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(load(*in.id).next_date, day(2024, 4, 30));

  in.next_date = day(2024, 4, 30);  // what the editor sends back unchanged
  in.name = "Rent, renamed";
  ScheduleView v = save(in);
  EXPECT_EQ(v.anchor_day, 31u);
  EXPECT_EQ(v.name, "Rent, renamed");
  EXPECT_EQ(v.last_entered, day(2024, 3, 31));  // a save keeps the entry history
  EXPECT_EQ(column("schedules", "created_at", *in.id), created);

  in.next_date = day(2024, 5, 15);
  EXPECT_EQ(save(in).anchor_day, 15u);
}

TEST_F(ScheduleTest, SaveWithAnUnknownIdIsNotFoundAndAnEmptyIdIsNew) {
  ScheduleInput in = bill(day(2024, 3, 15));
  in.id = "no-such-schedule";
  auto saved = save_schedule(db_, in);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "not found: schedule no-such-schedule");
  EXPECT_EQ(count("schedules"), 0);

  in.id = "";
  EXPECT_FALSE(save(in).id.empty());
  EXPECT_EQ(count("schedules"), 1);
}

TEST_F(ScheduleTest, DeletingTwiceIsNotFoundTheSecondTime) {
  const std::string id = save(bill(day(2024, 3, 15))).id;
  ASSERT_TRUE(delete_schedule(db_, id).ok());
  auto again = delete_schedule(db_, id);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().is_not_found());
  EXPECT_EQ(again.error().display(), "not found: schedule " + id);
}

// ---------------------------------------------------------------------------------- reading

TEST_F(ScheduleTest, ReaderToleratesBadTextsThatDriveNothing) {
  const std::string gone = account("Old category", AccountKind::Expense);
  struct Row {
    const char* name;
    const char* column;
    std::string value;
    std::function<void(const ScheduleView&)> check;
  } rows[] = {
      {"legs not JSON", "legs", "not json", [](const ScheduleView& v) { EXPECT_TRUE(v.legs.empty()); }},
      {"legs not a list of legs", "legs", R"([{"account_id":1,"amount":5}])",
       [](const ScheduleView& v) { EXPECT_TRUE(v.legs.empty()); }},
      {"unknown keys are ignored", "legs", R"([{"account_id":")" + rent_ + R"(","amount":5,"x":1}])",
       [](const ScheduleView& v) {
         ASSERT_EQ(v.legs.size(), 1u);
         EXPECT_EQ(v.legs[0].amount, 5);
         EXPECT_FALSE(v.legs[0].memo);
       }},
      {"leg account deleted", "legs", R"([{"account_id":")" + gone + R"(","amount":5,"memo":null}])",
       [](const ScheduleView& v) {
         ASSERT_EQ(v.legs.size(), 1u);
         EXPECT_EQ(v.legs[0].account_name, "(missing)");
         EXPECT_EQ(v.legs[0].account_kind, AccountKind::Expense);
       }},
      {"last entered not a date", "last_entered", "3/4/24",
       [](const ScheduleView& v) { EXPECT_FALSE(v.last_entered); }},
  };
  ASSERT_TRUE(db_.execute("DELETE FROM accounts WHERE id = ?1", gone).ok());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = save(bill(day(2024, 3, 15))).id;
    set_column(id, row.column, row.value);
    row.check(load(id));
    ASSERT_TRUE(delete_schedule(db_, id).ok());
  }
}

// A date that does not read must never become some other date: a next date read as 1970-01-01
// would make automatic entering book every month since then, and an end read as absent would let
// it run on past the series' end. A bad next date leaves the schedule listed with its texts, to be
// deleted; a bad end date alone reads as absent, so that the user can still enter, skip and repair
// the schedule, but automatic entering passes it over.
TEST_F(ScheduleTest, UnreadableDatesAreListedAsStoredButNeverEnteredOrGuessed) {
  struct Row {
    const char* name;
    const char* column;
    bool usable;  // listed, loaded, entered and skipped by hand
    const char* reason;
  } rows[] = {
      {"next date", "next_date", false, "schedule \"Broken\" has an unreadable next date \"2024-02-30\""},
      {"end date", "end_date", true, "schedule \"Broken\" has an unreadable end date \"2024-02-30\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::int64_t transactions_before = count("transactions");
    ScheduleInput broken_input = bill(day(2024, 1, 10), "Broken");
    broken_input.auto_enter = true;
    const std::string broken = save(broken_input).id;
    const std::string fine = save(bill(day(2024, 5, 1), "Fine")).id;
    set_column(broken, row.column, "2024-02-30");

    auto list = list_schedules(db_);
    ASSERT_TRUE(list.ok()) << list.error().display();
    if (row.usable) {
      ASSERT_EQ(list->schedules.size(), 2u);
      EXPECT_TRUE(list->unreadable.empty());
      const ScheduleView& listed = list->schedules[0];
      EXPECT_EQ(listed.id, broken);
      EXPECT_EQ(listed.next_date, day(2024, 1, 10));
      EXPECT_EQ(listed.end_date, std::nullopt);
      EXPECT_EQ(listed.unreadable_end_date, row.reason);
      EXPECT_EQ(list->schedules[1].unreadable_end_date, std::nullopt);
      EXPECT_EQ(load(broken).unreadable_end_date, row.reason);
    } else {
      ASSERT_EQ(list->schedules.size(), 1u);
      EXPECT_EQ(list->schedules[0].id, fine);
      ASSERT_EQ(list->unreadable.size(), 1u);
      EXPECT_EQ(list->unreadable[0].id, broken);
      EXPECT_EQ(list->unreadable[0].reason, row.reason);
      // Listed with the rest of the row as stored, so that it can be seen and deleted.
      EXPECT_EQ(list->unreadable[0].shown.name, "Broken");
      EXPECT_EQ(list->unreadable[0].shown.amount, broken_input.amount);
      EXPECT_EQ(list->unreadable[0].shown.legs.size(), 1u);
      EXPECT_EQ(list->unreadable[0].next_date_text, "2024-02-30");
      EXPECT_EQ(list->unreadable[0].end_date_text, std::nullopt);
      auto loaded = load_schedule(db_, broken);
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().display(), row.reason);
    }

    auto run = auto_enter_schedules(db_, day(2024, 6, 1));
    ASSERT_TRUE(run.ok()) << run.error().display();
    EXPECT_TRUE(run->entries.empty());
    EXPECT_FALSE(run->failure);
    EXPECT_EQ(run->passed_over, std::vector<std::string>{row.reason});
    EXPECT_EQ(count("transactions"), transactions_before);

    if (row.usable) {
      // By hand it is entered and skipped; the stored text stays until a save replaces it.
      auto entered = enter_schedule(db_, broken, std::nullopt, std::nullopt);
      ASSERT_TRUE(entered.ok()) << entered.error().display();
      EXPECT_EQ(count("transactions"), transactions_before + 1);
      EXPECT_EQ(column("schedules", "next_date", broken), "2024-02-10");
      auto skipped = advance_schedule(db_, load(broken), std::nullopt);
      ASSERT_TRUE(skipped.ok()) << skipped.error().display();
      EXPECT_TRUE(*skipped);
      EXPECT_EQ(column("schedules", "next_date", broken), "2024-03-10");
      EXPECT_EQ(column("schedules", "end_date", broken), "2024-02-30");
    }

    // Saving the schedule with good dates repairs it.
    broken_input.id = broken;
    broken_input.end_date = day(2024, 12, 31);
    save(broken_input);
    auto repaired = list_schedules(db_);
    ASSERT_TRUE(repaired.ok()) << repaired.error().display();
    EXPECT_TRUE(repaired->unreadable.empty());
    for (const ScheduleView& s : repaired->schedules) EXPECT_EQ(s.unreadable_end_date, std::nullopt) << s.name;
    ASSERT_TRUE(delete_schedule(db_, broken).ok());
    ASSERT_TRUE(delete_schedule(db_, fine).ok());
  }
}

// One damaged schedule, due or not, automatic or not, stops nothing: the run enters the others.
TEST_F(ScheduleTest, AutomaticEnteringGoesOnPastSchedulesWithDatesThatDoNotRead) {
  ScheduleInput rent = bill(day(2024, 5, 31), "Rent");
  rent.auto_enter = true;
  save(rent);
  const std::string reminder = save(bill(day(2024, 4, 1), "Old reminder")).id;
  set_column(reminder, "next_date", "2024-02-30");
  ScheduleInput old_auto = bill(day(2024, 5, 1), "Old auto");
  old_auto.auto_enter = true;
  const std::string no_end = save(old_auto).id;
  set_column(no_end, "end_date", "2024-13-01");

  auto run = auto_enter_schedules(db_, day(2024, 6, 1));
  ASSERT_TRUE(run.ok()) << run.error().display();
  EXPECT_FALSE(run->failure);
  ASSERT_EQ(run->entries.size(), 1u);
  EXPECT_EQ(run->entries[0].name, "Rent");
  EXPECT_EQ(postings_of(run->entries[0].transaction_id), "Checking:-150000 Housing:Rent:150000 ");
  EXPECT_EQ(run->passed_over, std::vector<std::string>{"schedule \"Old auto\" has an unreadable end date \"2024-13-01\""});
  EXPECT_EQ(count("transactions"), 1);
}

TEST_F(ScheduleTest, ListingIsByNextDateThenNameInByteOrder) {
  save(bill(day(2024, 3, 2), "b"));
  save(bill(day(2024, 3, 1), "z"));
  save(bill(day(2024, 3, 2), "B"));
  save(bill(day(2024, 3, 2), "a"));
  auto list = list_schedules(db_);
  ASSERT_TRUE(list.ok()) << list.error().display();
  std::string names;
  for (const auto& s : list->schedules) names += s.name;
  EXPECT_EQ(names, "zBab");
}

TEST_F(ScheduleTest, DueSchedulesKeepListingOrder) {
  ScheduleInput later = bill(day(2024, 3, 18), "eight days out");
  ScheduleInput auto_today = bill(day(2024, 3, 10), "auto today");
  auto_today.auto_enter = true;
  ScheduleInput auto_behind = bill(day(2024, 3, 9), "auto behind");
  auto_behind.auto_enter = true;
  for (const auto& in : {later, auto_today, auto_behind, bill(day(2024, 3, 17), "a week out"),
                         bill(day(2023, 1, 1), "long past")}) {
    save(in);
  }
  auto due = due_schedules(db_, day(2024, 3, 10));
  ASSERT_TRUE(due.ok()) << due.error().display();
  std::string names;
  for (const auto& s : due->schedules) names += s.name + ";";
  EXPECT_EQ(names, "long past;auto behind;a week out;");
}

// ---------------------------------------------------------------------------------- entering

TEST_F(ScheduleTest, EnteringBooksTheOccurrenceAndCountsDownToTheEnd) {
  ScheduleInput in = bill(day(2024, 1, 31));
  in.remaining = 3;
  in.num = "101";
  in.memo = "January";
  const std::string id = save(in).id;

  auto first = enter_schedule(db_, id, std::nullopt, std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(postings_of(*first), "Checking:-150000 Housing:Rent:150000 ");
  EXPECT_EQ(column("transactions", "date", *first), "2024-01-31");
  EXPECT_EQ(column("transactions", "source", *first), "scheduled");
  EXPECT_EQ(column("transactions", "num", *first), "101");
  EXPECT_EQ(column("transactions", "memo", *first), "January");
  ScheduleView v = load(id);
  EXPECT_EQ(v.next_date, day(2024, 2, 29));
  EXPECT_EQ(v.remaining, 2);
  EXPECT_EQ(v.last_entered, day(2024, 1, 31));

  ASSERT_TRUE(enter_schedule(db_, id, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(load(id).next_date, day(2024, 3, 31));
  ASSERT_TRUE(enter_schedule(db_, id, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(count("schedules"), 0);
  EXPECT_EQ(count("transactions"), 3);
}

TEST_F(ScheduleTest, EnteringOnAnotherDateKeepsTheSeriesOnItsOwnDates) {
  const std::string id = save(bill(day(2024, 1, 31))).id;
  auto entered = enter_schedule(db_, id, day(2024, 2, 5), std::nullopt);
  ASSERT_TRUE(entered.ok()) << entered.error().display();
  EXPECT_EQ(column("transactions", "date", *entered), "2024-02-05");
  ScheduleView v = load(id);
  EXPECT_EQ(v.last_entered, day(2024, 2, 5));
  EXPECT_EQ(v.next_date, day(2024, 2, 29));
}

TEST_F(ScheduleTest, AChangedAmountGoesToTheDifferenceLeg) {
  const std::string loan = account("Mortgage", AccountKind::Loan);
  const std::string interest = account("Interest", AccountKind::Expense);
  ASSERT_TRUE(db_.execute("INSERT INTO loans (account_id, original_amount, first_payment_date, "
                          "term_months, rate_e6, interest_category_id, modified_at) "
                          "VALUES (?1, 20000000, '2020-01-01', 360, 5000000, ?2, 'x')",
                          loan, interest)
                  .ok());
  struct Row {
    const char* name;
    std::int64_t amount;
    std::vector<Leg> legs;
    std::int64_t entered;
    const char* postings;
  } rows[] = {
      {"one leg takes it all", -150000, {{rent_, 150000, {}}}, -160000,
       "Checking:-160000 Housing:Rent:160000 "},
      {"equal legs: the last one", -1000, {{rent_, 500, {}}, {power_, 500, {}}}, -1200,
       "Checking:-1200 Housing:Rent:500 Power:700 "},
      {"the largest leg", -1000, {{rent_, 800, {}}, {power_, 200, {}}}, -900,
       "Checking:-900 Housing:Rent:700 Power:200 "},
      {"a loan leg before a larger one", -1500, {{interest, 1000, {}}, {loan, 500, {}}}, -1600,
       "Checking:-1600 Interest:1000 Mortgage:600 "},
      {"the same amount changes nothing", -1000, {{rent_, 800, {}}, {power_, 200, {}}}, -1000,
       "Checking:-1000 Housing:Rent:800 Power:200 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScheduleInput in = bill(day(2024, 3, 1));
    in.amount = row.amount;
    in.legs = row.legs;
    const std::string id = save(in).id;
    auto entered = enter_schedule(db_, id, std::nullopt, row.entered);
    ASSERT_TRUE(entered.ok()) << entered.error().display();
    EXPECT_EQ(postings_of(*entered), row.postings);
    ASSERT_TRUE(delete_schedule(db_, id).ok());
  }
}

TEST_F(ScheduleTest, ARefusedEntryLeavesNeitherTransactionNorStep) {
  const std::string id = save(bill(day(2024, 3, 1))).id;
  set_column(id, "legs", "[]");  // the ledger refuses a transaction of one posting
  auto entered = enter_schedule(db_, id, std::nullopt, std::nullopt);
  ASSERT_FALSE(entered.ok());
  EXPECT_EQ(entered.error().display(), "a transaction needs at least two postings");
  EXPECT_EQ(count("transactions"), 0);
  EXPECT_EQ(load(id).next_date, day(2024, 3, 1));

  auto missing = enter_schedule(db_, "nope", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: schedule nope");
}

// ---------------------------------------------------------------------------------- skipping

TEST_F(ScheduleTest, SkippingMovesOnOrEndsTheSeries) {
  struct Row {
    const char* name;
    std::function<void(ScheduleInput&)> change;
    bool moved_on;
  } rows[] = {
      {"an open series moves on", [](ScheduleInput&) {}, true},
      {"once ends", [](ScheduleInput& in) { in.frequency = Frequency::Once; }, false},
      {"the last remaining ends", [](ScheduleInput& in) { in.remaining = 1; }, false},
      {"next step on the end date moves on",
       [](ScheduleInput& in) { in.end_date = day(2024, 3, 31); }, true},
      {"next step after the end date ends",
       [](ScheduleInput& in) { in.end_date = day(2024, 3, 30); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScheduleInput in = bill(day(2024, 2, 29));
    row.change(in);
    const std::string id = save(in).id;
    // A series on the 31st, now in February, with one real entry behind it.
    ASSERT_TRUE(db_.execute("UPDATE schedules SET anchor_day = 31, last_entered = '2024-01-31' "
                            "WHERE id = ?1", id).ok());
    auto moved = advance_schedule(db_, load(id), std::nullopt);
    ASSERT_TRUE(moved.ok()) << moved.error().display();
    EXPECT_EQ(*moved, row.moved_on);
    if (row.moved_on) {
      ScheduleView v = load(id);
      EXPECT_EQ(v.next_date, day(2024, 3, 31));
      EXPECT_EQ(v.last_entered, day(2024, 1, 31));  // a skip is no entry
      ASSERT_TRUE(delete_schedule(db_, id).ok());
    } else {
      EXPECT_EQ(count("schedules"), 0);
    }
  }
  EXPECT_EQ(count("transactions"), 0);
}

// ---------------------------------------------------------------------------------- automatic

TEST_F(ScheduleTest, AutoEnteringCatchesUpEachMissedOccurrenceOnItsOwnDate) {
  ScheduleInput in = bill(day(2024, 1, 20), "Rent");
  in.auto_enter = true;
  const std::string id = save(in).id;
  ScheduleInput once = bill(day(2024, 4, 15), "Deposit");
  once.frequency = Frequency::Once;
  once.auto_enter = true;
  save(once);
  save(bill(day(2024, 1, 1), "Manual"));  // not marked: left for the user

  auto run = auto_enter_schedules(db_, day(2024, 4, 15));
  ASSERT_TRUE(run.ok()) << run.error().display();
  EXPECT_FALSE(run->failure);
  std::string entered;
  for (const AutoEntry& e : run->entries) {
    entered += e.name + "@" + column("transactions", "date", e.transaction_id) + " ";
  }
  EXPECT_EQ(entered, "Rent@2024-01-20 Rent@2024-02-20 Rent@2024-03-20 Deposit@2024-04-15 ");
  EXPECT_EQ(load(id).next_date, day(2024, 4, 20));
  EXPECT_EQ(count("schedules"), 2);  // the Once schedule is gone, Manual stays

  // Each entry is its own transaction, so taking back the last leaves the others.
  ASSERT_TRUE(ledger::delete_transaction(db_, run->entries[2].transaction_id).ok());
  EXPECT_EQ(count("transactions"), 3);

  auto again = auto_enter_schedules(db_, day(2024, 4, 15));
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->entries.empty());
}

TEST_F(ScheduleTest, AutoEnteringThatFailsPartWayReportsEveryEntryItMade) {
  ScheduleInput good = bill(day(2024, 1, 5), "Good");
  good.auto_enter = true;
  save(good);
  ScheduleInput bad = bill(day(2024, 2, 1), "Bad");
  bad.auto_enter = true;
  set_column(save(bad).id, "legs", "[]");

  auto run = auto_enter_schedules(db_, day(2024, 2, 10));
  ASSERT_TRUE(run.ok()) << run.error().display();
  ASSERT_TRUE(run->failure);
  EXPECT_EQ(run->failure->display(), "a transaction needs at least two postings");
  // Good was listed first (2024-01-05) and entered twice before Bad failed.
  ASSERT_EQ(run->entries.size(), 2u);
  EXPECT_EQ(run->entries[0].name, "Good");
  EXPECT_EQ(count("transactions"), 2);
}

TEST_F(ScheduleTest, AutoEnteringStopsAtTheCatchUpLimitAndGoesOnNextRun) {
  ScheduleInput in = bill(day(2000, 1, 1));
  in.frequency = Frequency::Weekly;
  in.auto_enter = true;
  const std::string id = save(in).id;
  auto run = auto_enter_schedules(db_, day(2024, 1, 1));
  ASSERT_TRUE(run.ok()) << run.error().display();
  EXPECT_EQ(run->entries.size(), static_cast<std::size_t>(kMaxCatchUp));
  EXPECT_EQ(load(id).next_date, Date{std::chrono::sys_days(day(2000, 1, 1)) +
                                     std::chrono::days(7 * kMaxCatchUp)});
}

// ---------------------------------------------------------------------------------- from a transaction

TEST_F(ScheduleTest, ScheduleFromATransactionProposesAMonthlyRepeat) {
  const std::string split = insert(record(day(2024, 1, 31),
                                          {leg(checking_, -1000), leg(rent_, 500), leg(power_, 300),
                                           leg(savings_, 200)},
                                          "Landlord", "January"));
  auto proposal = schedule_from_transaction(db_, split, checking_);
  ASSERT_TRUE(proposal.ok()) << proposal.error().display();
  EXPECT_FALSE(proposal->id);
  EXPECT_EQ(proposal->name, "Landlord");
  EXPECT_EQ(proposal->payee, "Landlord");
  EXPECT_EQ(proposal->memo, "January");
  EXPECT_EQ(proposal->amount, -1000);
  ASSERT_EQ(proposal->legs.size(), 3u);
  EXPECT_EQ(proposal->legs[2].account_id, savings_);
  EXPECT_EQ(proposal->legs[2].amount, 200);
  EXPECT_EQ(proposal->frequency, Frequency::Monthly);
  EXPECT_EQ(proposal->next_date, day(2024, 2, 29));
  EXPECT_EQ(proposal->lead_days, 7);
  EXPECT_FALSE(proposal->auto_enter);
  EXPECT_TRUE(save_schedule(db_, *proposal).ok());  // the proposal saves as it stands

  // Seen from the other side, and without a payee.
  const std::string plain = insert(record(day(2023, 1, 31), {leg(checking_, -50), leg(power_, 50)}));
  auto other = schedule_from_transaction(db_, plain, power_);
  ASSERT_TRUE(other.ok()) << other.error().display();
  EXPECT_EQ(other->name, "Scheduled");
  EXPECT_EQ(other->amount, 50);
  EXPECT_EQ(other->next_date, day(2023, 2, 28));

  auto elsewhere = schedule_from_transaction(db_, plain, savings_);
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error().display(), "the transaction has no posting in this account");
  auto missing = schedule_from_transaction(db_, "nope", checking_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: transaction nope");
}

}  // namespace
}  // namespace tessary::schedule
