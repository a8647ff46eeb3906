#include "core/reports/saved.h"

#include <gtest/gtest.h>

#include "tests/core/support/ledger_fixture.h"

namespace tessary::reports {
namespace {

using Names = std::vector<std::string>;
using testing::open_ledger;

Names names_of(db::LedgerDb& db) {
  auto list = saved_reports(db);
  EXPECT_TRUE(list.ok()) << list.error().display();
  Names names;
  for (const auto& report : *list) names.push_back(report.name);
  return names;
}

std::string add(db::LedgerDb& db, const std::string& name, const std::string& definition = "{}") {
  auto saved = save_report(db, std::nullopt, name, definition);
  EXPECT_TRUE(saved.ok()) << saved.error().display();
  return saved.ok() ? saved->id : "";
}

std::string stored_order(db::LedgerDb& db) {
  auto value = db::meta_get(db, kReportOrderKey);
  EXPECT_TRUE(value.ok());
  return value.ok() && *value ? **value : "<none>";
}

std::string stamp_of(db::LedgerDb& db, const std::string& id, const char* column) {
  auto stamp = db.query_one(std::string("SELECT ") + column + " FROM reports WHERE id = ?1",
                            [](const db::Statement& row) { return row.text(0); }, id);
  EXPECT_TRUE(stamp.ok());
  return stamp.ok() ? *stamp : "";
}

TEST(SaveReport, TrimsTheNameAndKeepsTheDefinitionAsGiven) {
  auto db = open_ledger();
  const std::string definition = R"({ "kind": "spending",  "period":"ytd" })";
  auto saved = save_report(db, std::nullopt, " \t Monthly\u00a0 ", definition);
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  EXPECT_EQ(saved->name, "Monthly");
  EXPECT_EQ(saved->definition, definition);
  EXPECT_EQ(saved->id.size(), 36u);
  EXPECT_EQ(stamp_of(db, saved->id, "created_at"), stamp_of(db, saved->id, "modified_at"));
}

TEST(SaveReport, RefusesABlankNameAndAnUnknownId) {
  auto db = open_ledger();
  for (const char* blank : {"", "   ", "\n\u3000"}) {
    SCOPED_TRACE(blank);
    auto saved = save_report(db, std::nullopt, blank, "{}");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().is_invalid());
    EXPECT_EQ(saved.error().display(), "report name is empty");
  }
  auto missing = save_report(db, std::string("no-such-id"), "Name", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_db());
  EXPECT_EQ(missing.error().display(), "database error: Query returned no rows");
  EXPECT_EQ(names_of(db), Names{});
  EXPECT_EQ(stored_order(db), "<none>");
}

TEST(SavedReports, NameOrderIgnoresAsciiCaseWithoutAStoredOrder) {
  auto db = open_ledger();
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    ASSERT_TRUE(db.execute("INSERT INTO reports VALUES (?1, ?1, '{}', 't', 't')", std::string(name)).ok());
  }
  EXPECT_EQ(names_of(db), (Names{"Alpha", "beta", "gamma"}));
}

// The user's arrangement is the stored order, which the page applies; the list stays by name.
TEST(SavedReports, ListByNameWhateverTheStoredOrder) {
  auto db = open_ledger();
  for (const char* name : {"gamma", "Beta", "alpha", "delta"}) {
    ASSERT_TRUE(db.execute("INSERT INTO reports VALUES (?1, ?1, '{}', 't', 't')", std::string(name)).ok());
  }
  ASSERT_TRUE(set_report_order(db, {{}, {"delta", "gamma", "gone", "alpha"}}).ok());
  EXPECT_EQ(names_of(db), (Names{"alpha", "Beta", "delta", "gamma"}));
}

TEST(SaveReport, ANewReportComesFirstAndRebuildsTheSavedOrder) {
  auto db = open_ledger();
  const std::string zulu = add(db, "Zulu");
  const std::string alpha = add(db, "Alpha");
  EXPECT_EQ(names_of(db), (Names{"Alpha", "Zulu"}));

  // The user's arrangement, with a stale id; builtin survives the next new report.
  ASSERT_TRUE(set_report_order(db, {{"payees", "spending"}, {"stale", zulu, alpha}}).ok());
  const std::string mike = add(db, "Mike");
  EXPECT_EQ(names_of(db), (Names{"Alpha", "Mike", "Zulu"}));
  // The new report first, then the user's order of the others.
  EXPECT_EQ(stored_order(db),
            R"({"builtin":["payees","spending"],"saved":[")" + mike + R"(",")" + zulu + R"(",")" + alpha + R"("]})");
}

TEST(SaveReport, ANewReportWhoseOrderCannotBeStoredIsNotKept) {
  auto db = open_ledger();
  add(db, "Kept");
  // The order's write fails; the row written just before it must go with it.
  ASSERT_TRUE(db.exec_batch("CREATE TEMP TRIGGER no_order BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'order refused'); END;"
                            "CREATE TEMP TRIGGER no_order_insert BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'order refused'); END;")
                  .ok());
  auto saved = save_report(db, std::nullopt, "Lost", "{}");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().display().find("order refused"), std::string::npos) << saved.error().display();
  EXPECT_EQ(names_of(db), (Names{"Kept"}));
}

TEST(SaveReport, OverwritingKeepsPlaceAndCreationTime) {
  auto db = open_ledger();
  const std::string first = add(db, "First");
  add(db, "Second");
  ASSERT_TRUE(db.execute("UPDATE reports SET created_at = 'then', modified_at = 'then'").ok());
  const std::string order_before = stored_order(db);

  auto updated = save_report(db, first, "  Renamed ", R"({"kind":"payees"})");
  ASSERT_TRUE(updated.ok()) << updated.error().display();
  EXPECT_EQ(updated->id, first);
  EXPECT_EQ(updated->name, "Renamed");
  EXPECT_EQ(updated->definition, R"({"kind":"payees"})");
  EXPECT_EQ(stamp_of(db, first, "created_at"), "then");
  EXPECT_NE(stamp_of(db, first, "modified_at"), "then");
  EXPECT_EQ(stored_order(db), order_before);
  EXPECT_EQ(names_of(db), (Names{"Renamed", "Second"}));
}

TEST(DeleteReport, RemovesEveryOccurrenceAndWritesOnlyWhenListed) {
  auto db = open_ledger();
  const std::string keep = add(db, "Keep");
  const std::string drop = add(db, "Drop");
  ASSERT_TRUE(set_report_order(db, {{"b"}, {drop, keep, drop}}).ok());

  ASSERT_TRUE(delete_report(db, drop).ok());
  EXPECT_EQ(names_of(db), Names{"Keep"});
  EXPECT_EQ(stored_order(db), R"({"builtin":["b"],"saved":[")" + keep + R"("]})");

  // Twice, and an id that was never stored: no error and no write.
  ASSERT_TRUE(db::meta_set(db, kReportOrderKey, R"({"saved": [], "builtin": ["b"]})").ok());
  ASSERT_TRUE(delete_report(db, drop).ok());
  ASSERT_TRUE(delete_report(db, "never").ok());
  EXPECT_EQ(stored_order(db), R"({"saved": [], "builtin": ["b"]})");

  // Deleted already but still listed: the list loses it.
  ASSERT_TRUE(set_report_order(db, {{}, {"ghost", keep}}).ok());
  ASSERT_TRUE(delete_report(db, "ghost").ok());
  EXPECT_EQ(stored_order(db), R"({"builtin":[],"saved":[")" + keep + R"("]})");
}

TEST(ReportOrder, ReadsTheAcceptedFormsAndTreatsDamageAsEmpty) {
  struct Row {
    const char* name;
    const char* stored;
    Names builtin;
    Names saved;
  };
  const Row rows[] = {
      {"object", R"({"builtin":["a"],"saved":["x","y"]})", {"a"}, {"x", "y"}},
      {"keys in other order, other keys ignored", R"( {"saved":["x"],"more":1,"builtin":["a"]} )", {"a"}, {"x"}},
      {"missing saved", R"({"builtin":["a"]})", {"a"}, {}},
      {"missing both", R"({})", {}, {}},
      {"an array is no object", R"([["a"],["x"]])", {}, {}},
      {"array of one", R"([["a"]])", {}, {}},
      {"not JSON", "spending,payees", {}, {}},
      {"text after the object", R"({"builtin":["a"]} x)", {}, {}},
      {"list of a number", R"({"builtin":[1]})", {}, {}},
      {"text instead of list", R"({"builtin":"a"})", {}, {}},
      {"array of three", R"([[],[],[]])", {}, {}},
      {"a bare string", R"("a")", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto db = open_ledger();
    ASSERT_TRUE(db::meta_set(db, kReportOrderKey, row.stored).ok());
    auto order = report_order(db);
    ASSERT_TRUE(order.ok()) << order.error().display();
    EXPECT_EQ(order->builtin, row.builtin);
    EXPECT_EQ(order->saved, row.saved);
  }
}

TEST(ReportOrder, NewLedgerIsEmptyAndWritesRoundTripExactly) {
  auto db = open_ledger();
  auto empty = report_order(db);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->builtin.empty());
  EXPECT_TRUE(empty->saved.empty());

  const ReportOrder order{{"spending", "payees", "spending"}, {"a\"b", "ünï"}};
  ASSERT_TRUE(set_report_order(db, order).ok());
  EXPECT_EQ(stored_order(db), R"({"builtin":["spending","payees","spending"],"saved":["a\"b","ünï"]})");
  auto back = report_order(db);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->builtin, order.builtin);
  EXPECT_EQ(back->saved, order.saved);

  ASSERT_TRUE(set_report_order(db, {{}, {"a"}}).ok());
  EXPECT_EQ(stored_order(db), R"({"builtin":[],"saved":["a"]})");
}

}  // namespace
}  // namespace tessary::reports
