// The report commands through the real command table: how the filter and the other arguments are
// read and clamped, and the JSON each answers, on the small ledger of the commands fixture (pay
// 3000.00 from Salary on 5 Jan 2024, 80.00 of Food:Groceries on 10 Jan, a transfer on 12 Jan).
#include <gtest/gtest.h>

#include <thread>

#include "apps/desktop/app_state.h"
#include "apps/desktop/payloads/reports.h"
#include "tests/desktop/support/commands_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using ledger::AccountKind;

// A filter object over January 2024 with everything else left to its default.
constexpr const char* kJanuary =
    R"({"from":"2024-01-01","to":"2024-01-31","account_ids":[],"category_ids":[],"include_separate":false})";

std::string with_filter(const std::string& filter, const std::string& rest = "") {
  return R"({"filter":)" + filter + (rest.empty() ? "" : "," + rest) + "}";
}

class ReportQueriesTest : public testing::CommandsTest {};

TEST_F(ReportQueriesTest, FilterReadsAsObjectOrArrayAndRefusesWhatIsMissing) {
  struct Row {
    const char* name;
    const char* filter;
    const char* answer;  // of report_monthly; "error: ..." for a refusal
  };
  const std::string month = R"([{"month":"2024-01","income":300000,"expense":8000}])";
  const Row rows[] = {
      {"object with defaults", kJanuary, month.c_str()},
      {"unknown keys ignored", R"({"account_ids":[],"category_ids":[],"include_separate":false,"colour":1})",
       month.c_str()},
      {"array of eight", R"([null,null,[],[],false,[],null,false])", month.c_str()},
      {"array of fourteen", R"([null,null,[],[],false,[],null,false,[],null,null,null,[],[]])", month.c_str()},
      {"array of seven",
       R"([null,null,[],[],false,[],null])",
       "error: invalid args `filter` for command `report_monthly`: invalid length 7, expected struct ReportFilter "
       "with 14 elements"},
      {"array of fifteen", R"([null,null,[],[],false,[],null,false,[],null,null,null,[],[],1])",
       "error: invalid args `filter` for command `report_monthly`: invalid length 15, expected fewer elements in "
       "array"},
      {"missing account_ids", R"({"category_ids":[],"include_separate":false})",
       "error: invalid args `filter` for command `report_monthly`: missing field `account_ids`"},
      {"missing include_separate", R"({"account_ids":[],"category_ids":[]})",
       "error: invalid args `filter` for command `report_monthly`: missing field `include_separate`"},
      {"null list", R"({"account_ids":null,"category_ids":[],"include_separate":false})",
       "error: invalid args `filter` for command `report_monthly`: invalid type: null, expected a sequence"},
      {"null defaulted list", R"({"account_ids":[],"category_ids":[],"include_separate":false,"payees":null})",
       "error: invalid args `filter` for command `report_monthly`: invalid type: null, expected a sequence"},
      {"bad date", R"({"from":"2024-02-30","account_ids":[],"category_ids":[],"include_separate":false})",
       "error: invalid args `filter` for command `report_monthly`: input is out of range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = call("report_monthly", with_filter(row.filter));
    EXPECT_EQ(reply.ok ? reply.body : "error: " + reply.body, row.answer);
  }
  EXPECT_EQ(fail("report_monthly", "{}"),
            "invalid args `filter` for command `report_monthly`: command report_monthly missing required key filter");
}

TEST(ReportFilterPayload, ArrayAndObjectFormsReadToTheSameFilterAndRoundTrip) {
  const auto& shape = payloads::RecordTraits<reports::ReportFilter>::shape();
  const auto from_array = payloads::read_record(
      shape, payloads::InJson::parse(R"([null,"2024-12-31",["-"],["c1"],true,["c2"],"shop",true,[""],"memo",-5,)"
                                     R"(9223372036854775807,["c"],["s1"]])"));
  ASSERT_TRUE(from_array.ok()) << from_array.error().display();
  const payloads::Json written = payloads::write_record(*from_array);
  EXPECT_EQ(written.dump(),
            R"({"from":null,"to":"2024-12-31","account_ids":["-"],"category_ids":["c1"],"exact_categories":true,)"
            R"("exclude_category_ids":["c2"],"payee":"shop","include_separate":true,"payees":[""],"memo":"memo",)"
            R"("amount_min":-5,"amount_max":9223372036854775807,"statuses":["c"],"security_ids":["s1"]})");
  const auto from_object = payloads::read_record(shape, payloads::InJson::parse(written.dump()));
  ASSERT_TRUE(from_object.ok()) << from_object.error().display();
  EXPECT_EQ(payloads::write_record(*from_object).dump(), written.dump());
}

TEST_F(ReportQueriesTest, NothingPickedAnswersEmptyForEveryReport) {
  const std::string none = R"({"account_ids":["-"],"category_ids":[],"include_separate":false})";
  for (const char* name : {"report_categories", "report_category_tree", "report_monthly", "report_portfolio",
                           "report_flow_sources"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "report_flow_sources") continue;  // needs a file ledger: its own test
    EXPECT_EQ(ok(name, with_filter(none)), "[]");
  }
  EXPECT_EQ(ok("report_payees", with_filter(none, R"("limit":40)")), "[]");
  EXPECT_EQ(ok("report_net_worth", with_filter(none, R"("stepMonths":1)")), "[]");
  EXPECT_EQ(ok("report_portfolio_series", with_filter(none, R"("stepMonths":1)")), "[]");
  EXPECT_EQ(ok("report_rows", with_filter(none, R"("offset":0,"limit":500)")), R"({"total":0,"rows":[]})");
  EXPECT_EQ(ok("report_grid", with_filter(none, R"("rows":"category","columns":"total","subcategories":true)")),
            R"({"columns":[{"key":"","from":null,"to":null}],"rows":[],"column_totals":[0],"total":0})");
}

TEST_F(ReportQueriesTest, PageSizesAreClampedNotRefused) {
  insert(testing::ymd(2024, 1, 20), {{checking_, -1500}, {groceries_, 1500}}, "Bakery");
  struct Row {
    const char* name;
    const char* command;
    const char* rest;
    std::size_t rows;  // rows answered
  };
  const Row rows[] = {
      {"payees limit 0", "report_payees", R"("limit":0)", 1},
      {"payees limit -5", "report_payees", R"("limit":-5)", 1},
      {"payees limit 10000", "report_payees", R"("limit":10000)", 3},
      {"rows offset -1 limit 0", "report_rows", R"("offset":-1,"limit":0)", 1},
      {"rows limit 100000", "report_rows", R"("offset":0,"limit":100000)", 3},
      {"rows past the end", "report_rows", R"("offset":7,"limit":5)", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = ok_json(row.command, with_filter(kJanuary, row.rest));
    if (std::string(row.command) == "report_rows") {
      EXPECT_EQ(answer["total"], 3);
      EXPECT_EQ(answer["rows"].size(), row.rows);
    } else {
      EXPECT_EQ(answer.size(), row.rows);
    }
  }
  EXPECT_EQ(fail("report_rows", with_filter(kJanuary, R"("offset":0,"limit":1.5)")),
            "invalid args `limit` for command `report_rows`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(fail("report_payees", with_filter(kJanuary)),
            "invalid args `limit` for command `report_payees`: command report_payees missing required key limit");
  // The filter is read first: a bad filter is the answer even when "limit" is missing too.
  EXPECT_EQ(fail("report_payees", R"({"filter":{}})"),
            "invalid args `filter` for command `report_payees`: missing field `account_ids`");
}

TEST_F(ReportQueriesTest, RowsCarryTheirAccountPayeeMemoAndPath) {
  auto answer = ok("report_rows", with_filter(R"({"account_ids":[],"category_ids":[")" + groceries_ +
                                                  R"("],"include_separate":false})",
                                              R"("offset":0,"limit":500)"));
  EXPECT_EQ(answer, R"({"total":1,"rows":[{"transaction_id":")" + shop_ + R"(","account_id":")" + checking_ +
                        R"(","account_name":"Checking","date":"2024-01-10","payee":"Corner Shop","memo":"50% off",)"
                        R"("category_id":")" + groceries_ + R"(","category_path":"Food:Groceries","amount":8000}]})");
}

TEST_F(ReportQueriesTest, TreeHasOwnPostingsEntriesAndNullShares) {
  const std::string food = text("SELECT parent_id FROM accounts WHERE id = ?1", groceries_);
  const std::string travel = account("Travel", AccountKind::Expense);
  const std::string air = account("Air", AccountKind::Expense, "USD", travel);
  insert(testing::ymd(2024, 1, 15), {{checking_, -2000}, {food, 2000}});
  insert(testing::ymd(2024, 1, 16), {{checking_, -500}, {air, 500}});
  insert(testing::ymd(2024, 1, 17), {{checking_, 500}, {travel, -500}});
  auto tree = ok_json("report_category_tree", with_filter(kJanuary));
  ASSERT_TRUE(tree.is_array());
  struct Want {
    std::string id;
    std::string name;
    std::int64_t total;
    bool children;
    payloads::InJson share;
  };
  const std::vector<Want> wants = {
      {food, "Food", 10000, true, nullptr},
      {groceries_, "Groceries", 8000, false, 0.8},
      {food + ":self", "Food (itself)", 2000, false, 0.2},
      {salary_, "Salary", -300000, false, nullptr},
      {travel, "Travel", 0, true, nullptr},
      {air, "Air", 500, false, nullptr},
      {travel + ":self", "Travel (itself)", -500, false, nullptr},
  };
  ASSERT_EQ(tree.size(), wants.size()) << tree.dump();
  for (std::size_t i = 0; i < wants.size(); ++i) {
    SCOPED_TRACE(wants[i].name);
    EXPECT_EQ(tree[i]["id"], wants[i].id);
    EXPECT_EQ(tree[i]["name"], wants[i].name);
    EXPECT_EQ(tree[i]["total"], wants[i].total);
    EXPECT_EQ(tree[i]["hasChildren"], wants[i].children);
    EXPECT_EQ(tree[i]["share"], wants[i].share);
  }
  // The head's own record when it has postings of its own, in CategoryTotal's key order.
  EXPECT_EQ(tree[0]["node"].dump(),
            R"({"amount":2000,"count":1,"id":")" + food + R"(","kind":"expense","name":"Food","parent_id":null,"path":"Food"})");
  EXPECT_EQ(ok("report_categories", with_filter(R"({"account_ids":[],"category_ids":[")" + groceries_ +
                                                R"("],"include_separate":false})")),
            R"([{"id":")" + groceries_ + R"(","name":"Groceries","path":"Food:Groceries","parent_id":")" + food +
                R"(","kind":"expense","amount":8000,"count":1}])");
}

TEST_F(ReportQueriesTest, GridReadsKindsByLowerCaseNameAndClipsQuarters) {
  insert(testing::ymd(2024, 4, 20), {{checking_, -1500}, {groceries_, 1500}}, "Bakery");
  const std::string filter =
      R"({"from":"2024-02-15","to":"2024-05-10","account_ids":[],"category_ids":[],"include_separate":false})";
  auto grid = ok_json("report_grid", with_filter(filter, R"("rows":"payee","columns":"quarter","subcategories":false)"));
  EXPECT_EQ(grid["columns"].dump(),
            R"([{"from":"2024-02-15","key":"2024-Q1","to":"2024-03-31"},{"from":"2024-04-01","key":"2024-Q2","to":"2024-05-10"}])");
  EXPECT_EQ(grid["rows"].dump(),
            R"([{"cells":[0,-1500],"count":1,"key":"Bakery","kind":null,"label":"Bakery","total":-1500}])");

  struct Row {
    const char* name;
    const char* rest;
    const char* error;
  };
  const Row rows[] = {
      {"capitalised row kind", R"("rows":"Category","columns":"total","subcategories":true)",
       "invalid args `rows` for command `report_grid`: unknown variant `Category`, expected one of `category`, "
       "`payee`, `account`, `security`"},
      {"unknown column kind", R"("rows":"category","columns":"week","subcategories":true)",
       "invalid args `columns` for command `report_grid`: unknown variant `week`, expected one of `total`, "
       "`month`, `quarter`, `year`"},
      {"subcategories as text", R"("rows":"category","columns":"total","subcategories":"yes")",
       "invalid args `subcategories` for command `report_grid`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("report_grid", with_filter(kJanuary, row.rest)), row.error);
  }
}

TEST_F(ReportQueriesTest, StepMonthsReadsAsUnsigned32AndZeroMeansOneForNetWorth) {
  const std::string filter = R"({"to":"2024-03-31","account_ids":[],"category_ids":[],"include_separate":false})";
  const std::string one = ok("report_net_worth", with_filter(filter, R"("stepMonths":1)"));
  EXPECT_EQ(ok("report_net_worth", with_filter(filter, R"("stepMonths":0)")), one);
  auto points = payloads::InJson::parse(one);
  ASSERT_EQ(points.size(), 3u) << one;
  EXPECT_EQ(points[2]["date"], "2024-03-31");
  EXPECT_EQ(points[2]["net"], 292000);
  // Net-worth entries have no "gain" key at all.
  std::string checking_entry;
  for (const auto& entry : points[2]["by_account"]) {
    if (entry["account_id"] == checking_) checking_entry = entry.dump();
  }
  EXPECT_EQ(checking_entry, R"({"account_id":")" + checking_ + R"(","name":"Checking","value":242000})");
  // The largest step is taken as it is: one point at the end.
  auto widest = ok_json("report_net_worth", with_filter(filter, R"("stepMonths":4294967295)"));
  ASSERT_FALSE(widest.empty());
  EXPECT_EQ(widest.back()["date"], "2024-03-31");

  struct Row {
    const char* name;
    const char* step;
    const char* error;
  };
  const Row rows[] = {
      {"negative", "-1", "invalid args `stepMonths` for command `report_net_worth`: invalid value: integer `-1`, "
                         "expected u32"},
      {"too large", "4294967296", "invalid args `stepMonths` for command `report_net_worth`: invalid value: "
                                  "integer `4294967296`, expected u32"},
      {"fraction", "1.5", "invalid args `stepMonths` for command `report_net_worth`: invalid type: floating point "
                          "`1.5`, expected u32"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fail("report_net_worth", with_filter(filter, std::string(R"("stepMonths":)") + row.step)), row.error);
  }
}

TEST_F(ReportQueriesTest, PortfolioSeriesStepZeroIsOnePeriodWithGainsPerAccount) {
  const std::string broker = account("Broker", AccountKind::Brokerage);
  insert(testing::ymd(2024, 1, 20), {{checking_, -100000}, {broker, 100000}});
  const std::string filter =
      R"({"from":"2024-01-01","to":"2024-03-31","account_ids":[],"category_ids":[],"include_separate":false})";
  auto periods = ok_json("report_portfolio_series", with_filter(filter, R"("stepMonths":0)"));
  ASSERT_EQ(periods.size(), 1u) << periods.dump();
  EXPECT_EQ(periods[0]["from"], "2024-01-01");
  EXPECT_EQ(periods[0]["date"], "2024-03-31");
  EXPECT_EQ(periods[0]["flows"], 100000);
  EXPECT_EQ(periods[0]["by_account"][0]["gain"], 0);
}

// report_flow_sources reads on a connection of its own, so it answers while another command holds
// the ledger.
class FlowSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("ledger.db");
    auto db = db::open_file(path);
    ASSERT_TRUE(db.ok()) << db.error().display();
    checking_ = make_account(*db, "Checking", AccountKind::Checking);
    broker_ = make_account(*db, "Broker", AccountKind::Brokerage);
    ledger::TransactionRecord t;
    t.date = testing::ymd(2024, 1, 20);
    t.postings.push_back(ledger::PostingRecord{});
    t.postings.back().account_id = checking_;
    t.postings.back().amount = -100000;
    t.postings.push_back(ledger::PostingRecord{});
    t.postings.back().account_id = broker_;
    t.postings.back().amount = 100000;
    ASSERT_TRUE(ledger::insert_transaction(*db, t).ok());
    auto slot = state_.ledger_db.lock();
    ASSERT_TRUE(slot.ok());
    **slot = std::move(*db);
    auto working = state_.working_path.lock();
    ASSERT_TRUE(working.ok());
    **working = path;
  }

  static std::string make_account(db::LedgerDb& db, const std::string& name, AccountKind kind) {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = "USD";
    auto made = ledger::create_account(db, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  }

  ::tessary::testing::TempDir dir_;
  AppState state_;
  Runtime runtime_{2, 1};
  ::tessary::testing::RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
  std::string checking_, broker_;
};

TEST_F(FlowSourcesTest, AnswersWhileTheLedgerIsHeldElsewhere) {
  auto held = lock_ledger(state_);
  ASSERT_TRUE(held.ok());
  auto responder = std::make_shared<::tessary::testing::FakeResponder>();
  Invocation inv{"report_flow_sources",
                 payloads::InJson::parse(with_filter(R"({"account_ids":[],"category_ids":[],"include_separate":false})")),
                 ReplyHandle(responder)};
  ASSERT_TRUE(dispatch_command(context_, inv));
  auto reply = responder->wait();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok) << reply->body;
  EXPECT_EQ(reply->body, R"([{"name":"Checking","amount":100000,"transactions":1}])");
}

TEST_F(FlowSourcesTest, AnInMemoryLedgerIsRefusedBeforeAnyWork) {
  AppState memory;
  ASSERT_TRUE(open_initial_ledger(memory, std::nullopt).ok());
  CommandContext context{memory, runtime_, shell_};
  auto responder = std::make_shared<::tessary::testing::FakeResponder>();
  Invocation inv{"report_flow_sources",
                 payloads::InJson::parse(with_filter(R"({"account_ids":[],"category_ids":[],"include_separate":false})")),
                 ReplyHandle(responder)};
  ASSERT_TRUE(dispatch_command(context, inv));
  auto reply = responder->wait();
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->body, "no ledger file is open");
}

}  // namespace
}  // namespace tessary::desktop
