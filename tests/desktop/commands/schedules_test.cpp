// The schedule commands through the real command table: argument texts, the JSON forms of
// ScheduleView and ScheduleInput, entering, skipping, deleting and automatic entering.
#include "apps/desktop/commands/schedules.h"

#include <gtest/gtest.h>

#include "apps/desktop/payloads/schedules.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "core/schedule/records.h"
#include "tests/desktop/support/fake_responder.h"

namespace tessary::desktop {
namespace {

using testing::FakeResponder;
using testing::RecordingShell;
using testing::Reply;

class ScheduleCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, std::nullopt).ok());
    checking_ = make_account("Checking", ledger::AccountKind::Checking);
    rent_ = make_account("Rent", ledger::AccountKind::Expense);
  }

  std::string make_account(const std::string& name, ledger::AccountKind kind) {
    auto db = state_.ledger_db.lock();
    EXPECT_TRUE(db.ok());
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    auto made = ledger::create_account(**db, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : "";
  }

  Reply call(const std::string& name, const std::string& json) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation inv{name, payloads::InJson::parse(json), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, inv)) << name << " is not wired";
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value()) << name << " gave no reply";
    return reply.value_or(Reply{});
  }

  // A monthly bill of 15.00 on `next` as save_schedule's input object.
  std::string bill_input(const std::string& next, bool auto_enter = false) {
    return R"({"name":"Rent","account_id":")" + checking_ + R"(","amount":-1500,"legs":[{"account_id":")" +
           rent_ + R"(","amount":1500}],"frequency":"monthly","next_date":")" + next +
           R"(","auto_enter":)" + (auto_enter ? "true" : "false") + R"(,"lead_days":7})";
  }

  std::string saved_id(const Reply& r) {
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? payloads::InJson::parse(r.body).at("id").get<std::string>() : "";
  }

  std::int64_t count(const std::string& table) {
    auto db = state_.ledger_db.lock();
    auto n = (*db)->query_one("SELECT count(*) FROM " + table, db::read_int0);
    return n.ok() ? *n : -1;
  }

  AppState state_;
  Runtime runtime_{4, 2};
  RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
  std::string checking_, rent_;
};

TEST_F(ScheduleCommandsTest, SaveAnswersTheScheduleViewInFieldOrder) {
  Reply saved = call("save_schedule", R"({"input":)" + bill_input("2026-01-31") + "}");
  const std::string id = saved_id(saved);
  EXPECT_EQ(saved.body,
            R"({"id":")" + id + R"(","name":"Rent","account_id":")" + checking_ +
                R"(","account_name":"Checking","currency":"USD","payee":null,"memo":null,"num":null,)"
                R"("amount":-1500,"legs":[{"account_id":")" + rent_ +
                R"(","account_name":"Rent","account_kind":"expense","amount":1500,"memo":null}],)"
                R"("frequency":"monthly","next_date":"2026-01-31","anchor_day":31,"end_date":null,)"
                R"("remaining":null,"auto_enter":false,"lead_days":7,"last_entered":null})");
  Reply listed = call("schedules", "{}");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.body, "[" + saved.body + "]");
}

TEST_F(ScheduleCommandsTest, ArgumentFailuresComeBeforeTheLedger) {
  struct Row {
    const char* name;
    const char* command;
    std::string args;
    std::string want;
  } rows[] = {
      {"no input", "save_schedule", "{}", "invalid args `input` for command `save_schedule`: command save_schedule missing required key input"},
      {"input without lead days", "save_schedule",
       R"({"input":{"name":"x","account_id":"a","amount":1,"legs":[],"frequency":"monthly",)"
       R"("next_date":"2026-01-01","auto_enter":false}})",
       "invalid args `input` for command `save_schedule`: missing field `lead_days`"},
      {"unknown frequency", "save_schedule",
       R"({"input":{"name":"x","account_id":"a","amount":1,"legs":[],"frequency":"daily",)"
       R"("next_date":"2026-01-01","auto_enter":false,"lead_days":1}})",
       "invalid args `input` for command `save_schedule`: unknown variant `daily`, expected one of "
       "`once`, `weekly`, `biweekly`, `fourweekly`, `monthly`, `bimonthly`, `quarterly`, "
       "`halfyearly`, `yearly`"},
      {"leg without amount", "save_schedule",
       R"({"input":{"name":"x","account_id":"a","amount":1,"legs":[{"account_id":"b"}],)"
       R"("frequency":"monthly","next_date":"2026-01-01","auto_enter":false,"lead_days":1}})",
       "invalid args `input` for command `save_schedule`: missing field `amount`"},
      {"date too short", "enter_schedule", R"({"id":"x","date":"2026-01"})", "premature end of input"},
      {"date with trailing text", "enter_schedule", R"({"id":"x","date":"2026-01-05x"})", "trailing input"},
      {"month 13", "enter_schedule", R"({"id":"x","date":"2026-13-01"})", "input is out of range"},
      {"fractional amount", "enter_schedule", R"({"id":"x","amount":1.5})",
       "invalid args `amount` for command `enter_schedule`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"no id", "skip_schedule", "{}",
       "invalid args `id` for command `skip_schedule`: command skip_schedule missing required key id"},
      {"no account", "schedule_from_transaction", R"({"transactionId":"t"})",
       "invalid args `accountId` for command `schedule_from_transaction`: command "
       "schedule_from_transaction missing required key accountId"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = call(row.command, row.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, row.want);
  }
  EXPECT_EQ(count("schedules"), 0);
}

TEST_F(ScheduleCommandsTest, EnterSkipAndDeleteBySchedule) {
  const std::string id = saved_id(call("save_schedule", R"({"input":)" + bill_input("2026-01-31") + "}"));
  Reply entered = call("enter_schedule", R"({"id":")" + id + R"(","date":null})");
  ASSERT_TRUE(entered.ok) << entered.body;
  EXPECT_EQ(entered.body.size(), 38u);  // a quoted transaction id
  EXPECT_EQ(count("transactions"), 1);

  Reply skipped = call("skip_schedule", R"({"id":")" + id + R"("})");
  ASSERT_TRUE(skipped.ok) << skipped.body;
  EXPECT_EQ(skipped.body, "true");
  Reply listed = call("schedules", "{}");
  EXPECT_NE(listed.body.find(R"("next_date":"2026-03-31")"), std::string::npos) << listed.body;
  EXPECT_NE(listed.body.find(R"("last_entered":"2026-01-31")"), std::string::npos) << listed.body;

  EXPECT_EQ(call("delete_schedule", R"({"id":")" + id + R"("})").body, "null");
  for (const char* command : {"delete_schedule", "enter_schedule", "skip_schedule"}) {
    SCOPED_TRACE(command);
    Reply again = call(command, R"({"id":")" + id + R"("})");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.body, "not found: schedule " + id);
  }
  EXPECT_EQ(count("transactions"), 1);  // deleting a schedule keeps what it entered
}

TEST_F(ScheduleCommandsTest, AutoEnterNamesEachOccurrence) {
  EXPECT_EQ(call("auto_enter_schedules", "{}").body, "[]");
  EXPECT_EQ(call("undo_peek", "{}").body, "null");  // nothing entered, no step
  // Anchored on the 1st three months ago: one entry for each of those months and one for this
  // month's 1st, which is never after today.
  const Date today = ledger::today_local();
  const Date start = std::chrono::year_month_day{today.year() / today.month() / std::chrono::day{1}} -
                     std::chrono::months{3};
  call("save_schedule", R"({"input":)" + bill_input(ledger::format_date(start), true) + "}");
  Reply run = call("auto_enter_schedules", "{}");
  ASSERT_TRUE(run.ok) << run.body;
  const std::string four = R"(["Rent","Rent","Rent","Rent"])";
  EXPECT_EQ(run.body, four);
  EXPECT_EQ(count("transactions"), 4);
  EXPECT_EQ(call("due_schedules", "{}").body, "[]");
}

TEST_F(ScheduleCommandsTest, EachEntryLeavesOneUndoStepThatTakesBackOnlyItsTransaction) {
  const Date today = ledger::today_local();
  const Date start = Date{std::chrono::sys_days(today) - std::chrono::days(14)};
  std::string input = bill_input(ledger::format_date(start), true);
  input.replace(input.find("monthly"), 7, "weekly");
  const std::string id = saved_id(call("save_schedule", R"({"input":)" + input + "}"));

  Reply run = call("auto_enter_schedules", "{}");
  ASSERT_TRUE(run.ok) << run.body;
  EXPECT_EQ(run.body, R"(["Rent","Rent","Rent"])");  // 14 and 7 days ago, and today
  EXPECT_EQ(call("undo_peek", "{}").body, R"("entry of Rent")");
  EXPECT_EQ(call("undo", "{}").body, R"("entry of Rent")");
  EXPECT_EQ(count("transactions"), 2);  // only today's entry is taken back
  // The schedule stays where entering moved it: a week from today.
  Reply listed = call("schedules", "{}");
  EXPECT_NE(listed.body.find(ledger::format_date(Date{std::chrono::sys_days(today) + std::chrono::days(7)})),
            std::string::npos) << listed.body;

  Reply entered = call("enter_schedule", R"({"id":")" + id + R"("})");
  ASSERT_TRUE(entered.ok) << entered.body;
  EXPECT_EQ(count("transactions"), 3);
  EXPECT_EQ(call("undo", "{}").body, R"("entry of Rent")");
  EXPECT_EQ(count("transactions"), 2);
  EXPECT_EQ(call("redo", "{}").body, R"("entry of Rent")");
  EXPECT_EQ(count("transactions"), 3);
}

// A run that stops part-way keeps what it entered, and each of those entries can be taken back.
TEST_F(ScheduleCommandsTest, AFailedRunKeepsAnUndoStepForEveryEntryItMade) {
  const Date today = ledger::today_local();
  const Date two_weeks_ago = Date{std::chrono::sys_days(today) - std::chrono::days(14)};
  std::string good = bill_input(ledger::format_date(two_weeks_ago), true);
  good.replace(good.find("monthly"), 7, "weekly");
  call("save_schedule", R"({"input":)" + good + "}");
  const std::string bad = saved_id(call("save_schedule", R"({"input":)" + bill_input(ledger::format_date(today), true) + "}"));
  {
    auto db = state_.ledger_db.lock();
    ASSERT_TRUE((*db)->execute("UPDATE schedules SET legs = '[]' WHERE id = ?1", bad).ok());
  }
  Reply run = call("auto_enter_schedules", "{}");
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.body, "a transaction needs at least two postings");
  // The weekly one comes first (two weeks ago) and was entered for 14 and 7 days ago and today.
  EXPECT_EQ(count("transactions"), 3);
  for (int left = 2; left >= 0; --left) {
    EXPECT_EQ(call("undo", "{}").body, R"("entry of Rent")");
    EXPECT_EQ(count("transactions"), left);
  }
  EXPECT_EQ(call("undo_peek", "{}").body, "null");
}

// A schedule whose stored next date does not read is passed over, never guessed, and is no
// failure of the run: the run answers what it entered, with an undo step each. The listing shows
// it marked, so that it can be deleted.
TEST_F(ScheduleCommandsTest, AnUnreadableScheduleIsListedMarkedNeverEnteredAndCanBeDeleted) {
  const Date yesterday = Date{std::chrono::sys_days(ledger::today_local()) - std::chrono::days(1)};
  call("save_schedule", R"({"input":)" + bill_input(ledger::format_date(yesterday), true) + "}");
  const std::string broken = saved_id(call("save_schedule", R"({"input":)" + bill_input(ledger::format_date(yesterday)) + "}"));
  {
    auto db = state_.ledger_db.lock();
    ASSERT_TRUE((*db)->execute("UPDATE schedules SET name = 'Old reminder', next_date = '2024-02-30' WHERE id = ?1",
                               broken).ok());
  }
  Reply run = call("auto_enter_schedules", "{}");
  ASSERT_TRUE(run.ok) << run.body;
  EXPECT_EQ(run.body, R"(["Rent"])");
  EXPECT_EQ(count("transactions"), 1);
  EXPECT_EQ(call("undo_peek", "{}").body, R"("entry of Rent")");
  // Listed after the usable ones, its stored text and the reason marked; never due.
  Reply listed = call("schedules", "{}");
  ASSERT_TRUE(listed.ok) << listed.body;
  payloads::InJson rows = payloads::InJson::parse(listed.body);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].contains("unreadable"));
  EXPECT_EQ(rows[1].at("id"), broken);
  EXPECT_EQ(rows[1].at("name"), "Old reminder");
  EXPECT_EQ(rows[1].at("amount"), -1500);
  EXPECT_EQ(rows[1].at("next_date"), "2024-02-30");
  EXPECT_EQ(rows[1].at("end_date"), nullptr);
  EXPECT_EQ(rows[1].at("unreadable"), R"(schedule "Old reminder" has an unreadable next date "2024-02-30")");
  EXPECT_EQ(call("due_schedules", "{}").body.find("Old reminder"), std::string::npos);
  Reply entered = call("enter_schedule", R"({"id":")" + broken + R"("})");
  EXPECT_EQ(entered.body, R"(schedule "Old reminder" has an unreadable next date "2024-02-30")");
  EXPECT_EQ(call("delete_schedule", R"({"id":")" + broken + R"("})").body, "null");
  EXPECT_EQ(payloads::InJson::parse(call("schedules", "{}").body).size(), 1u);
}

// An end date that does not read alone reads as absent: the schedule is listed with the reason
// marked and is entered and skipped by hand; automatic entering leaves it alone.
TEST_F(ScheduleCommandsTest, AScheduleWithAnUnreadableEndDateIsMarkedButEnteredAndSkippedByHand) {
  const std::string today = ledger::format_date(ledger::today_local());
  const std::string id = saved_id(call("save_schedule", R"({"input":)" + bill_input(today, true) + "}"));
  {
    auto db = state_.ledger_db.lock();
    ASSERT_TRUE((*db)->execute("UPDATE schedules SET end_date = '2024-02-30' WHERE id = ?1", id).ok());
  }
  const std::string reason = R"(schedule "Rent" has an unreadable end date "2024-02-30")";
  Reply run = call("auto_enter_schedules", "{}");
  ASSERT_TRUE(run.ok) << run.body;
  EXPECT_EQ(run.body, "[]");
  EXPECT_EQ(count("transactions"), 0);
  payloads::InJson rows = payloads::InJson::parse(call("schedules", "{}").body);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("next_date"), today);
  EXPECT_EQ(rows[0].at("end_date"), nullptr);
  EXPECT_EQ(rows[0].at("unreadable_end_date"), reason);
  EXPECT_FALSE(rows[0].contains("unreadable"));
  Reply entered = call("enter_schedule", R"({"id":")" + id + R"("})");
  ASSERT_TRUE(entered.ok) << entered.body;
  EXPECT_EQ(count("transactions"), 1);
  EXPECT_EQ(call("skip_schedule", R"({"id":")" + id + R"("})").body, "true");
  EXPECT_EQ(payloads::InJson::parse(call("schedules", "{}").body)[0].at("unreadable_end_date"), reason);
}

TEST_F(ScheduleCommandsTest, FromTransactionWritesAllFourteenFields) {
  std::string txn;
  {
    auto db = state_.ledger_db.lock();
    ledger::TransactionData t;
    t.date = *ledger::parse_date("2024-01-31");
    t.postings = {{}, {}};
    t.postings[0].account_id = checking_;
    t.postings[0].amount = -500;
    t.postings[1].account_id = rent_;
    t.postings[1].amount = 500;
    auto id = ledger::save_transaction(**db, std::nullopt, t);
    ASSERT_TRUE(id.ok()) << id.error().display();
    txn = *id;
  }
  Reply r = call("schedule_from_transaction",
                 R"({"transactionId":")" + txn + R"(","accountId":")" + checking_ + R"("})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, R"({"id":null,"name":"Scheduled","account_id":")" + checking_ +
                        R"(","payee":null,"memo":null,"num":null,"amount":-500,"legs":[{"account_id":")" +
                        rent_ + R"(","amount":500,"memo":null}],"frequency":"monthly",)"
                        R"("next_date":"2024-02-29","end_date":null,"remaining":null,)"
                        R"("auto_enter":false,"lead_days":7})");
}

}  // namespace
}  // namespace tessary::desktop
