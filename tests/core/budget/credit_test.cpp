// Credit-score readings: the checks in their order, what is stored after trimming and
// lower-casing, changing a reading, the listing order and a stored date that does not read.
#include "core/budget/credit.h"

#include <gtest/gtest.h>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::budget {
namespace {

using ledger::testing::day;

class CreditTest : public ledger::testing::LedgerTest {
 protected:
  static CreditScoreReading reading(std::string source, std::int64_t score, std::string bureau = "") {
    CreditScoreReading r;
    r.as_of = day(2025, 3, 4);
    r.source = std::move(source);
    r.score = score;
    r.bureau = std::move(bureau);
    return r;
  }
  CreditScoreReading save(const CreditScoreReading& r) {
    auto saved = save_reading(db_, r);
    EXPECT_TRUE(saved.ok()) << saved.error().display();
    return saved.ok() ? *saved : CreditScoreReading{};
  }
  std::int64_t rows() {
    auto n = db_.query_one("SELECT COUNT(*) FROM credit_scores", db::read_int0);
    return n.ok() ? *n : -1;
  }
};

TEST_F(CreditTest, ChecksComeInOrderAndWriteNothing) {
  struct Row {
    const char* name;
    CreditScoreReading input;
    const char* message;
  };
  CreditScoreReading missing = reading("Citi", 700);
  missing.id = "4b1c0c57-0000-4000-8000-000000000000";
  const std::vector<Row> cases = {
      {"blank source before a bad score", reading("   ", 100), "say where the score was read"},
      {"299", reading("Citi", 299), "a credit score is between 300 and 900"},
      {"901", reading("Citi", 901), "a credit score is between 300 and 900"},
      {"Innovis", reading("Citi", 700, "Innovis"), "the bureau is Experian, Equifax or TransUnion"},
      {"unknown id", missing, "not found: reading 4b1c0c57-0000-4000-8000-000000000000"},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    Result<CreditScoreReading> r = save_reading(db_, row.input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), row.message);
    EXPECT_EQ(rows(), 0);
  }
}

TEST_F(CreditTest, StoresTrimmedTextsAndLowerCaseBureaus) {
  struct Row {
    std::string source, bureau, model;
    std::optional<std::string> note;
    std::int64_t score;
    std::string stored_source, stored_bureau, stored_model;
    std::optional<std::string> stored_note;
  };
  const std::vector<Row> rows = {
      {" Citi ", "TransUnion", "FICO 8", "  from the app ", 300, "Citi", "transunion", "FICO 8", "from the app"},
      {"Credit Karma", "  EQUIFAX ", "   ", "   ", 900, "Credit Karma", "equifax", "", std::nullopt},
      {"myFICO", "", "", std::nullopt, 780, "myFICO", "", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    CreditScoreReading in = reading(row.source, row.score, row.bureau);
    in.model = row.model;
    in.note = row.note;
    CreditScoreReading out = save(in);
    ASSERT_TRUE(out.id.has_value());
    EXPECT_EQ(out.id->size(), 36u);
    EXPECT_EQ(out.source, row.stored_source);
    EXPECT_EQ(out.bureau, row.stored_bureau);
    EXPECT_EQ(out.model, row.stored_model);
    EXPECT_EQ(out.note, row.stored_note);
    EXPECT_EQ(out.score, row.score);
    EXPECT_EQ(out.as_of, day(2025, 3, 4));
  }
}

TEST_F(CreditTest, AChangeKeepsCreatedAtAndADeletedReadingIsNotFound) {
  CreditScoreReading first = save(reading("Citi", 700));
  ASSERT_TRUE(db_.execute("UPDATE credit_scores SET created_at = '2020-01-01T00:00:00.000Z', "
                          "modified_at = '2020-01-01T00:00:00.000Z'")
                  .ok());
  CreditScoreReading changed = first;
  changed.score = 710;
  EXPECT_EQ(save(changed).score, 710);
  auto stamps = db_.query_one(
      "SELECT created_at || ' ' || modified_at FROM credit_scores WHERE id = ?1", db::read_text0, *first.id);
  ASSERT_TRUE(stamps.ok());
  EXPECT_EQ(stamps->substr(0, 24), "2020-01-01T00:00:00.000Z");
  EXPECT_NE(stamps->substr(25), "2020-01-01T00:00:00.000Z");

  ASSERT_TRUE(delete_reading(db_, *first.id).ok());
  ASSERT_TRUE(delete_reading(db_, *first.id).ok());  // gone already: no error
  Result<CreditScoreReading> again = save_reading(db_, changed);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), "not found: reading " + *first.id);
  EXPECT_EQ(rows(), 0);
}

TEST_F(CreditTest, ListsNewestDayFirstThenSourceInByteOrder) {
  for (const char* source : {"myFICO", "Citi", "Bank of America"}) save(reading(source, 700));
  CreditScoreReading older = reading("Amex", 650);
  older.as_of = day(2025, 1, 2);
  save(older);
  ASSERT_TRUE(db_.execute("UPDATE credit_scores SET as_of = '3/4/25' WHERE source = 'Amex'").ok());
  auto list = list_readings(db_);
  ASSERT_TRUE(list.ok()) << list.error().display();
  std::vector<std::string> sources;
  for (const CreditScoreReading& r : *list) sources.push_back(r.source);
  // "3/4/25" sorts after every "2025-..." text; it reads as 1970-01-01 instead of failing the list.
  EXPECT_EQ(sources, (std::vector<std::string>{"Amex", "Bank of America", "Citi", "myFICO"}));
  EXPECT_EQ((*list)[0].as_of, day(1970, 1, 1));
}

}  // namespace
}  // namespace tessary::budget
