// Mapping JSON in both forms and its refusals, and where a file's mapping is found: the account's
// own, another account's for the same header, or one carried over to moved columns.
#include "core/connect/csvfile/store.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::connect::csvfile {
namespace {

using ledger::AccountKind;

TEST(MappingJson, WritesEveryKeyAndReadsItBack) {
  const Mapping empty;
  EXPECT_EQ(write_mapping_json(empty),
            R"({"date":null,"amount":null,"amount_alt":null,"debit":null,"credit":null,"payee":null,"memo":null,)"
            R"("check":null,"extras":[],"extra_labels":{},"category_col":null,"categories":{},"account_col":null,)"
            R"("accounts":{},"flip":false,"dates":"auto"})");
  Mapping full;
  full.date = 0;
  full.amount = 3;
  full.payee = 1;
  full.extras = {5, 2};
  full.extra_labels = {{"2", "Ref"}, {"10", "Note \"x\""}};
  full.category_col = 4;
  full.categories = {{"food", "c1"}};
  full.account_col = 6;
  full.accounts = {{"visa", "a1"}};
  full.flip = true;
  full.dates = DateOrder::DayFirst;
  for (const Mapping& m : {empty, full}) {
    auto back = read_mapping_json(write_mapping_json(m));
    ASSERT_TRUE(back.ok()) << back.error().display();
    EXPECT_EQ(write_mapping_json(*back), write_mapping_json(m));
  }
  EXPECT_NE(write_mapping_json(full).find(R"("extra_labels":{"10":"Note \"x\"","2":"Ref"})"), std::string::npos);
}

TEST(MappingJson, ReadsOldFormsAndRefusesBadValues) {
  struct Row {
    const char* text;
    bool reads;
  };
  const std::vector<Row> rows = {
      {R"({"date":0,"amount":2})", true},
      {R"({"date":0,"unknown":[1,{"x":2}]})", true},
      {R"({"dates":{"dayfirst":null}})", true},
      {R"([0,null,null,null,null,1,null,null])", true},
      {R"([0,null,null,null,null,1,null,null,[2],{},null,{},null,{},true,"monthfirst"])", true},
      {R"({"date":0,"date":1})", false},
      {R"({"categories":{"a":"x","a":"y"}})", false},
      {R"({"date":-1})", false},
      {R"({"date":1.0})", false},
      {R"({"date":1e2})", false},
      {R"({"date":"0"})", false},
      {R"({"extras":null})", false},
      {R"({"extras":[1,-2]})", false},
      {R"({"accounts":{"a":1}})", false},
      {R"({"flip":null})", false},
      {R"({"flip":1})", false},
      {R"({"dates":"weekly"})", false},
      {R"({"dates":{"auto":null,"dayfirst":null}})", false},
      {R"({"dates":null})", false},
      {R"([0,null,null,null,null,1,null])", false},
      {R"([0,null,null,null,null,1,null,null,[],{},null,{},null,{},false,"auto",1])", false},
      {R"("date")", false},
      {R"({"date":0)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(read_mapping_json(row.text).ok(), row.reads);
  }
  auto old = read_mapping_json(R"({"date":0,"amount":2})");
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old->date, 0u);
  EXPECT_EQ(old->amount, 2u);
  EXPECT_FALSE(old->flip);
  EXPECT_EQ(old->dates, DateOrder::Auto);
  EXPECT_EQ(read_mapping_json(R"({"dates":{"dayfirst":null}})")->dates, DateOrder::DayFirst);
}

class MappingStoreTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    a_ = account("A", AccountKind::Checking);
    b_ = account("B", AccountKind::Checking);
    c_ = account("C", AccountKind::Checking);
  }
  static Mapping with_date(Column date, Column amount) {
    Mapping m;
    m.date = date;
    m.amount = amount;
    return m;
  }
  void save(const std::string& account, const std::string& signature, const Mapping& m) {
    // Saved mappings are told apart by their time, which has millisecond steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ASSERT_TRUE(save_mapping(db_, account, signature, m).ok());
  }
  std::optional<FoundMapping> load(const std::string& account, const std::string& signature) {
    auto found = load_mapping(db_, account, signature);
    EXPECT_TRUE(found.ok()) << found.error().display();
    return found.ok() ? *found : std::nullopt;
  }
  std::string a_, b_, c_;
};

TEST_F(MappingStoreTest, LoadOrderOwnThenOtherThenCarriedOver) {
  save(a_, "date|amount", with_date(0, 1));
  save(b_, "date|amount", with_date(1, 0));
  // A third account gets the newer of the two, unchanged.
  auto third = load(c_, "date|amount");
  ASSERT_TRUE(third.has_value());
  EXPECT_FALSE(third->own);
  EXPECT_EQ(third->mapping.date, 1u);
  // The account's own wins over a newer one elsewhere.
  auto own = load(a_, "date|amount");
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->own);
  EXPECT_EQ(own->mapping.date, 0u);
  // Reordered columns: the account's own newest mapping, renumbered.
  auto moved = load(a_, "amount|memo|date");
  ASSERT_TRUE(moved.has_value());
  EXPECT_FALSE(moved->own);
  EXPECT_EQ(moved->mapping.date, 2u);
  EXPECT_EQ(moved->mapping.amount, 0u);
  // A header missing a used column finds nothing; a headerless file only its exact shape.
  EXPECT_FALSE(load(a_, "amount|memo").has_value());
  save(b_, "headerless:2:,", with_date(0, 1));
  EXPECT_TRUE(load(a_, "headerless:2:,").has_value());
  EXPECT_FALSE(load(a_, "headerless:2:;").has_value());
  // Saving again replaces; forgetting removes.
  save(a_, "date|amount", with_date(1, 1));
  EXPECT_EQ(load(a_, "date|amount")->mapping.date, 1u);
  ASSERT_TRUE(forget_mapping(db_, a_, "date|amount").ok());
  EXPECT_FALSE(load(a_, "date|amount")->own);
  // An unreadable stored text is passed over.
  ASSERT_TRUE(db_.execute("UPDATE csv_mappings SET mapping = '{' WHERE account_id = ?1", b_).ok());
  EXPECT_FALSE(load(c_, "date|amount").has_value());
}

}  // namespace
}  // namespace tessary::connect::csvfile
