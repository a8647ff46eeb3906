#include "core/textfix/fixes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/base/safety_copy.h"
#include "tests/core/support/tree_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::textfix {
namespace {

using tree_testing::outcome;
using tree_testing::TreeTest;

// ---------------------------------------------------------------- the reader

TEST(TextFixReader, ReadsBothRecordFormsAfterByteOrderMarks) {
  const std::string text =
      "\xEF\xBB\xBF\xEF\xBB\xBF [\n"
      " {\"new\": \"B\\u00e9\", \"txn\": \"t1\", \"extra\": {\"deep\": [1, {\"x\": null}]}, \"field\": \"memo\","
      " \"old\": \"A\", \"posting\": null},\n"
      " [\"t2\", \"p2\", \"split memo\", \"\", \"\\ud83d\\ude00\"]\n"
      "]\n";
  auto fixes = parse_text_fixes_text(text);
  ASSERT_TRUE(fixes.ok()) << fixes.error().display();
  ASSERT_EQ(fixes->size(), 2u);
  EXPECT_EQ((*fixes)[0].txn, "t1");
  EXPECT_EQ((*fixes)[0].field, "memo");
  EXPECT_EQ((*fixes)[0].old_text, "A");
  EXPECT_EQ((*fixes)[0].new_text, "B\xC3\xA9");
  EXPECT_FALSE((*fixes)[0].posting.has_value());
  EXPECT_EQ((*fixes)[1].posting, "p2");
  EXPECT_EQ((*fixes)[1].field, "split memo");
  EXPECT_EQ((*fixes)[1].new_text, "\xF0\x9F\x98\x80");

  auto empty = parse_text_fixes_text("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(TextFixReader, RefusesWrongShapesWithTheirPlace) {
  const std::string rec = R"({"txn":"t","field":"memo","old":"a","new":"b"})";
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Row rows[] = {
      {"marks and blanks only", "\xEF\xBB\xBF \n", "text fix file: EOF while parsing a value at line 2 column 0"},
      {"no array", R"({"a":1})", "text fix file: invalid type: map, expected a sequence at line 1 column 1"},
      {"a number element", "[5]", "text fix file: invalid type: integer `5`, expected struct TextFix at line 1 column 2"},
      {"missing txn first", R"([{"new":"b","field":"memo"}])",
       "text fix file: missing field `txn` at line 1 column 27"},
      {"missing old", R"([{"txn":"t","field":"memo","new":"b"}])",
       "text fix file: missing field `old` at line 1 column 37"},
      {"duplicate posting", R"([{"posting":null,"posting":"p"}])",
       "text fix file: duplicate field `posting` at line 1 column 27"},
      {"number for old", R"([{"txn":"t","field":"memo","old":1,"new":"b"}])",
       "text fix file: invalid type: integer `1`, expected a string at line 1 column 34"},
      {"null for txn", R"([{"txn":null}])", "text fix file: invalid type: null, expected a string at line 1 column 12"},
      {"short array", R"([["t",null,"memo"]])",
       "text fix file: invalid length 3, expected struct TextFix with 5 elements at line 1 column 18"},
      {"sixth value", R"([["t",null,"memo","a","b","c"]])", "text fix file: trailing characters at line 1 column 26"},
      {"after the array", "[]\n x", "text fix file: trailing characters at line 2 column 2"},
      {"trailing comma", "[" + rec + ",]", "text fix file: trailing comma at line 1 column 49"},
      {"missing comma", "[" + rec + " " + rec + "]", "text fix file: expected `,` or `]` at line 1 column 49"},
      {"cut off", "[" + rec, "text fix file: EOF while parsing a list at line 1 column 47"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto fixes = parse_text_fixes_text(row.text);
    ASSERT_FALSE(fixes.ok());
    EXPECT_TRUE(fixes.error().is_invalid());
    EXPECT_EQ(fixes.error().display(), row.expected);
  }
}

TEST(TextFixReader, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  auto nested = [](int levels) {  // the top-level array, one record, then `levels - 2` arrays under "x"
    std::string inner = std::string(levels - 2, '[') + std::string(levels - 2, ']');
    return R"([{"txn":"t","field":"memo","old":"a","new":"b","x":)" + inner + "}]";
  };
  EXPECT_TRUE(parse_text_fixes_text(nested(127)).ok());
  auto deep = parse_text_fixes_text(nested(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().display().find("recursion limit exceeded"), std::string::npos) << deep.error().display();
}

TEST(TextFixReader, FileErrorsAreIo) {
  testing::TempDir dir;
  auto missing = parse_text_fixes(dir.file("none.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is_io());
  auto folder = parse_text_fixes(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(folder.error().is_io());

  const std::string bad = dir.file("bad.json");
  std::ofstream(bad, std::ios::binary) << "[\"\xC3\x28\"]";
  EXPECT_EQ(outcome(parse_text_fixes(bad)), "io error: stream did not contain valid UTF-8");

  const std::string good = dir.file("good.json");
  std::ofstream(good, std::ios::binary) << R"([{"txn":"t","field":"memo","old":"a","new":"b"}])";
  auto read = parse_text_fixes(good);
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->size(), 1u);
}

// ---------------------------------------------------------------- the pass

class TextFixPass : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    bank_ = account("Checking");
    food_ = category("Food");
  }

  static TextFix fix(std::string txn, std::string field, std::string old_text, std::string new_text,
                     std::optional<std::string> posting = std::nullopt) {
    return TextFix{std::move(txn), std::move(posting), std::move(field), std::move(old_text), std::move(new_text)};
  }

  std::string memo_of(const std::string& txn_id) {
    return text("SELECT memo FROM transactions WHERE id = ?1", txn_id).value_or("<null>");
  }
  std::string payee_name_of(const std::string& txn_id) {
    return text("SELECT p.name FROM transactions t JOIN payees p ON p.id = t.payee_id WHERE t.id = ?1", txn_id)
        .value_or("<none>");
  }

  std::string bank_, food_;
};

TEST_F(TextFixPass, CountsEachRecordOnceAndAppliesOnlyExpectedTexts) {
  const std::string t_memo = txn("2024-01-01", {{bank_, -1, "R"}, {food_, 1, ""}}, std::nullopt, std::string("Caf"));
  const std::string t_null = txn("2024-01-02", {{bank_, -1, ""}, {food_, 1, ""}});
  const std::string t_done = txn("2024-01-03", {{bank_, -1, ""}, {food_, 1, ""}}, std::nullopt, std::string("Done"));
  const std::string t_case = txn("2024-01-04", {{bank_, -1, ""}, {food_, 1, ""}}, std::nullopt, std::string("abc"));
  const std::string split = *db_.query_one("SELECT id FROM postings WHERE transaction_id = ?1 AND seq = 1",
                                           db::read_text0, t_null);
  const std::vector<TextFix> fixes = {
      fix(t_memo, "memo", "Caf", "Café"),           // to apply, reconciled
      fix(t_null, "memo", "", "Filled"),            // NULL reads as empty
      fix(t_done, "memo", "Old", "Done"),           // already
      fix(t_case, "memo", "ABC", "Abc"),            // case differs: changed
      fix("nope", "memo", "a", "b"),                // missing
      fix(t_null, "split memo", "", "Lunch", split),  // to apply
      fix(t_memo, "split memo", "", "x", split),    // posting of another transaction: missing
  };

  auto check = apply_text_fixes(db_, fixes, false);
  ASSERT_TRUE(check.ok()) << check.error().display();
  EXPECT_EQ(check->total, 7u);
  EXPECT_EQ(check->to_apply, 3u);
  EXPECT_EQ(check->reconciled, 1u);
  EXPECT_EQ(check->already, 1u);
  EXPECT_EQ(check->changed, 1u);
  EXPECT_EQ(check->missing, 2u);
  EXPECT_EQ(memo_of(t_memo), "Caf");  // the check writes nothing

  auto applied = apply_text_fixes(db_, fixes, true);
  ASSERT_TRUE(applied.ok()) << applied.error().display();
  EXPECT_EQ(applied->to_apply, 3u);
  EXPECT_EQ(memo_of(t_memo), "Café");
  EXPECT_EQ(memo_of(t_null), "Filled");
  EXPECT_EQ(memo_of(t_case), "abc");
  EXPECT_EQ(text("SELECT memo FROM postings WHERE id = ?1", split), "Lunch");
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE status = 'R'"), 1);
  EXPECT_NE(text("SELECT modified_at FROM transactions WHERE id = ?1", t_null), "x");
  EXPECT_EQ(text("SELECT modified_at FROM transactions WHERE id = ?1", t_done), "x");
}

TEST_F(TextFixPass, ChainedRecordsSeeEachOtherOnlyWhenApplying) {
  const std::string t = txn("2024-01-01", {{bank_, -1, ""}}, std::nullopt, std::string("A"));
  const std::vector<TextFix> fixes = {fix(t, "memo", "A", "B"), fix(t, "memo", "B", "C")};
  auto check = apply_text_fixes(db_, fixes, false);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check->to_apply, 1u);
  EXPECT_EQ(check->changed, 1u);
  auto applied = apply_text_fixes(db_, fixes, true);
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(applied->to_apply, 2u);
  EXPECT_EQ(memo_of(t), "C");
}

TEST_F(TextFixPass, PayeeFixesRenameByExactNameAndRemoveOrphans) {
  const std::string old_payee = payee("Shop ABC");
  const std::string shared = payee("Shared");
  payee("Harbor");
  const std::string t1 = txn("2024-01-01", {{bank_, -1, ""}}, old_payee);
  const std::string t2 = txn("2024-01-02", {{bank_, -1, ""}}, shared);
  txn("2024-01-03", {{bank_, -1, ""}}, shared);
  const std::string t4 = txn("2024-01-04", {{bank_, -1, ""}});
  const std::string t5 = txn("2024-01-05", {{bank_, -1, ""}});
  run("INSERT INTO payee_aliases(alias, payee_id) VALUES ('shop אבג', ?1)", shared);

  auto applied = apply_text_fixes(db_,
                                  {fix(t1, "payee", "Shop ABC", "  Shop אבג "), fix(t2, "payee", "Shared", "Harbor"),
                                   fix(t4, "payee", "", "New One"), fix(t5, "payee", "", "harbor")},
                                  true);
  ASSERT_TRUE(applied.ok()) << applied.error().display();
  EXPECT_EQ(applied->to_apply, 4u);
  EXPECT_EQ(applied->payees_removed, 1u);  // Shop ABC; Shared still has a transaction
  EXPECT_EQ(payee_name_of(t1), "Shop אבג");
  EXPECT_EQ(payee_name_of(t2), "Harbor");
  EXPECT_EQ(payee_name_of(t4), "New One");
  EXPECT_EQ(payee_name_of(t5), "harbor");  // letter case counts: a payee of its own
  EXPECT_EQ(count("SELECT COUNT(*) FROM payees WHERE name = 'Shop ABC'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_aliases"), 0);  // the new payee took its name back
}

TEST_F(TextFixPass, BadRecordStopsThePassAndApplyRollsBack) {
  const std::string t = txn("2024-01-01", {{bank_, -1, ""}}, std::nullopt, std::string("A"));
  struct Row {
    const char* name;
    TextFix bad;
    std::string expected;
  };
  const Row rows[] = {
      {"capital M", fix(t, "Memo", "A", "B"), "text fix field 'Memo'"},
      {"underscore", fix(t, "split_memo", "A", "B"), "text fix field 'split_memo'"},
      {"split memo without posting", fix(t, "split memo", "A", "B"), "a split memo fix needs its posting"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<TextFix> fixes = {fix(t, "memo", "A", "B"), row.bad};
    EXPECT_EQ(outcome(apply_text_fixes(db_, fixes, false)), row.expected);
    EXPECT_EQ(outcome(apply_text_fixes(db_, fixes, true)), row.expected);
    EXPECT_EQ(memo_of(t), "A");
  }
}

// ---------------------------------------------------------------- safety copies

TEST_F(TextFixPass, SafetyCopiesInOneMinuteKeepEachOther) {
  testing::TempDir dir;
  const auto when = std::chrono::system_clock::now();
  const std::filesystem::path ledger = dir.path() / "home.db";
  auto first = safety_copy::write(db_, dir.path() / "backups", ledger, safety_copy::Before::TextFixes, when);
  ASSERT_TRUE(first.ok()) << first.error().display();
  run("UPDATE accounts SET name = 'Changed' WHERE id = ?1", food_);
  auto second = safety_copy::write(db_, dir.path() / "backups", ledger, safety_copy::Before::TextFixes, when);
  ASSERT_TRUE(second.ok()) << second.error().display();

  const std::string name = first->filename().string();
  EXPECT_EQ(name.rfind("home-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - std::string("-before-text-fixes.db").size()), "-before-text-fixes.db");
  EXPECT_EQ(second->filename().string(), name.substr(0, name.size() - 3) + "-2.db");

  // Each copy holds the ledger as it was when it was taken.
  auto older = db::open_file(first->string());
  ASSERT_TRUE(older.ok());
  EXPECT_EQ(older->query_one("SELECT COUNT(*) FROM accounts WHERE name = 'Food'", db::read_int0).value(), 1);
  auto newer = db::open_file(second->string());
  ASSERT_TRUE(newer.ok());
  EXPECT_EQ(newer->query_one("SELECT COUNT(*) FROM accounts WHERE name = 'Changed'", db::read_int0).value(), 1);
}

}  // namespace
}  // namespace tessary::textfix
