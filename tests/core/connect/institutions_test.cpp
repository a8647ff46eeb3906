// What an institution answer leaves in the ledger: its name only when it has one, so that a
// badge's tooltip can fall back to the link's label.
#include "core/connect/institutions.h"

#include <gtest/gtest.h>

#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

class InstitutionTest : public testing::QueueTest {};

TEST_F(InstitutionTest, ANamelessAnswerStoresNoName) {
  struct Row {
    const char* label;
    std::optional<plaid::PlaidInstitution> answer;
    const char* stored;  // the name column, "NULL" when empty
  } rows[] = {
      {"named", plaid::PlaidInstitution{"ins_1", "First Bank", {}, std::nullopt, std::nullopt}, "First Bank"},
      {"nameless", plaid::PlaidInstitution{"ins_2", "", {}, std::nullopt, std::nullopt}, "NULL"},
      {"no answer", std::nullopt, "NULL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(upsert_institution(db_, row.label, row.answer).ok());
    auto name = db_.query_one("SELECT IFNULL(name, 'NULL') FROM institutions WHERE item_label = ?1", db::read_text0,
                              std::string(row.label));
    ASSERT_TRUE(name.ok()) << name.error().display();
    EXPECT_EQ(*name, row.stored);
  }
}

}  // namespace
}  // namespace tessary::connect
