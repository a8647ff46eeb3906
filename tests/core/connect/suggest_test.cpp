// Bank texts as keys, the payee vocabulary, and the payee and category proposals: strong and
// weak matches, use counts, dates, the name chosen, title case, and the renewal of the queue
// keeping what the user chose.
#include "core/connect/suggest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "tests/core/connect/queue_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::connect {
namespace {

TEST(CleanPayeeText, KeysAndWordEnds) {
  struct Row {
    const char* text;
    std::string key;
    std::vector<std::size_t> ends;
  };
  const std::vector<Row> rows = {
      {"SQ *Blue Bottle Coffee #12", "bluebottlecoffee12", {4, 10, 16, 18}},
      {"AMAZON.COM*AB12CD ID:12345", "amazoncomab12cd", {6, 9, 15}},
      {"TST* JOE'S PIZZA", "joespizza", {4, 9}},
      {"TST JOE'S PIZZA", "joespizza", {4, 9}},
      {"X*SHOP", "xshop", {1, 5}},
      {"ABCDEFGH*SHOP", "abcdefghshop", {8, 12}},
      {"7ELEVEN*STORE", "7elevenstore", {7, 12}},
      {"AT&T", "att", {2, 3}},
      {"7-ELEVEN", "7eleven", {1, 7}},
      {"MCDONALD'S", "mcdonalds", {9}},
      {"McDonald\xE2\x80\x99s", "mcdonalds", {9}},
      {"CAF\xC3\x89", "caf\xC3\xA9", {5}},
      {"id:12345", "id12345", {2, 7}},
      {"ID: ID", "id", {2}},
      {"   ", "", {}},
      {"--- ###", "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const CleanedPayeeText c = clean_payee_text(r.text);
    EXPECT_EQ(c.text, r.key);
    EXPECT_EQ(c.word_ends, r.ends);
  }
}

TEST(PayeeFromDescription, SourceNameThenTitleCaseOfCapitals) {
  EXPECT_EQ(payee_from_description("X", std::string("Blue Bottle")), "Blue Bottle");
  EXPECT_EQ(payee_from_description("BLUE  BOTTLE COFFEE 0423", std::nullopt), "Blue Bottle Coffee 0423");
  EXPECT_EQ(payee_from_description("*BLUE", std::nullopt), "*blue");
  EXPECT_EQ(payee_from_description("Blue BOTTLE", std::nullopt), "Blue BOTTLE");
  EXPECT_EQ(payee_from_description(" 1234 5678 ", std::nullopt), "1234 5678");
}

class SuggestTest : public testing::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    food_ = account("Food", AccountKind::Expense);
    shopping_ = account("Shopping", AccountKind::Expense);
  }
  // An entry in Checking under `payee`, booked to `category`.
  void booked(const std::string& payee, const std::string& category, const std::string& date = "2024-03-01",
              std::int64_t amount = -1000, std::optional<std::string> memo = std::nullopt,
              std::optional<std::string> source = std::nullopt) {
    ledger::TransactionRecord t = record(*ledger::parse_date(date), {leg(checking_, amount), leg(category, -amount)},
                                         payee, memo);
    t.source = source;
    insert(t);
  }
  std::optional<std::pair<std::string, std::string>> guess(const std::string& text) {
    auto vocab = load_payee_vocabulary(db_);
    EXPECT_TRUE(vocab.ok());
    auto g = guess_category_from_payee(db_, *vocab, text, SuggestContext{checking_, -1000});
    EXPECT_TRUE(g.ok()) << g.error().display();
    return g.ok() ? *g : std::nullopt;
  }
  std::string food_, shopping_;
};

TEST_F(SuggestTest, VocabularyEntriesNeedKeysLongerThanThreeBytes) {
  booked("ATM", food_, "2024-03-01", -1000, std::string("ATM WITHDRAWAL 1234"), std::string("plaid"));
  ASSERT_TRUE(db_.execute("INSERT INTO payees (id, name, created_at, modified_at) VALUES ('p0', 'Unused Shop', "
                          "'x', 'x')")
                  .ok());
  ASSERT_TRUE(db_.execute("INSERT INTO payee_aliases (alias, payee_id) VALUES ('unused shop', 'p0')").ok());
  auto vocab = load_payee_vocabulary(db_);
  ASSERT_TRUE(vocab.ok());
  std::vector<std::string> texts;
  for (const PayeeVocabularyEntry& e : *vocab) texts.push_back(e.text + ":" + std::to_string(e.use_count));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"ATM WITHDRAWAL 1234:1", "Unused Shop:0"}));
}

// A ledger with few downloads among many entries reads their memos through the source index, one
// with many by a scan of the table; both read the same memos.
TEST_F(SuggestTest, DownloadedMemosAreReadWhetherDownloadsAreFewOrMany) {
  booked("Blue Bottle", food_);
  ASSERT_TRUE(db_.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 63) "
                          "INSERT INTO transactions (id, date, payee_id, memo, source, created_at, modified_at) "
                          "SELECT 'm' || i, '2024-01-01', (SELECT id FROM payees), 'manual note', 'manual', 'x', 'x' "
                          "FROM n")
                  .ok());
  auto download = [&](const std::string& id, const std::string& source, const std::string& memo) {
    ASSERT_TRUE(db_.execute("INSERT INTO transactions (id, date, payee_id, memo, source, created_at, modified_at) "
                            "VALUES (?1, '2024-02-01', (SELECT id FROM payees), ?3, ?2, 'x', 'x')",
                            id, source, memo)
                    .ok());
  };
  auto texts = [&] {
    auto vocab = load_payee_vocabulary(db_);
    EXPECT_TRUE(vocab.ok()) << vocab.error().display();
    std::vector<std::string> out;
    if (vocab.ok()) {
      for (const PayeeVocabularyEntry& e : *vocab) out.push_back(e.text + ":" + std::to_string(e.use_count));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  download("d1", "ofx", "BLUE BOTTLE 0423");  // 1 download in 65 entries: few
  EXPECT_EQ(texts(), (std::vector<std::string>{"BLUE BOTTLE 0423:65", "Blue Bottle:65"}));
  download("d2", "csv", "BLUE BOTTLE KIOSK");
  download("d3", "simplefin", "BLUE BOTTLE CART");
  download("d4", "plaid", "BLUE BOTTLE 0423");
  download("d5", "qif", "BLUE BOTTLE QIF");  // not a download
  download("d6", "ofx", "BLUE BOTTLE CART");  // 5 downloads in 70 entries: many
  EXPECT_EQ(texts(), (std::vector<std::string>{"BLUE BOTTLE 0423:70", "BLUE BOTTLE CART:70", "BLUE BOTTLE KIOSK:70",
                                               "Blue Bottle:70"}));
}

// The vocabulary is kept on the connection between readings; every change it reads, made here
// or committed by another connection, must show in the next reading. A fresh connection, which
// keeps nothing yet, reads the reference.
class VocabularyOnAFileTest : public SuggestTest {
 protected:
  void SetUp() override {
    SuggestTest::SetUp();
    path_ = dir_.file("ledger.db");
    auto opened = db::open_file(path_);
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    checking_ = account("Checking", AccountKind::Checking);
    food_ = account("Food", AccountKind::Expense);
    booked("Blue Bottle", food_, "2024-03-01", -1000, std::string("SQ *BLUE BOTTLE 12"), std::string("plaid"));
    ASSERT_TRUE(db_.execute("INSERT INTO payees (id, name, created_at, modified_at) VALUES ('p0', 'Unused Shop', "
                            "'x', 'x')")
                    .ok());
  }
  // The vocabulary `db` reads, as "payee|text|uses" lines in order.
  static std::vector<std::string> lines(db::LedgerDb& db) {
    auto vocab = load_payee_vocabulary(db);
    EXPECT_TRUE(vocab.ok()) << vocab.error().display();
    std::vector<std::string> out;
    if (!vocab.ok()) return out;
    for (const PayeeVocabularyEntry& e : *vocab) {
      out.push_back(e.payee_id + "|" + e.text + "|" + std::to_string(e.use_count));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Read through a plain read-only connection: opening the ledger afresh would write to the file
  // and so empty every memo, hiding one that fails to follow a change.
  std::vector<std::string> reference() {
    auto fresh = db::open_raw(path_, SQLITE_OPEN_READONLY);
    EXPECT_TRUE(fresh.ok()) << fresh.error().display();
    return fresh.ok() ? lines(*fresh) : std::vector<std::string>{};
  }
  tessary::testing::TempDir dir_;
  std::string path_;
};

TEST_F(VocabularyOnAFileTest, EveryChangeItReadsIsSeenByTheNextReading) {
  const std::string blue = "(SELECT id FROM payees WHERE name = 'Blue Bottle')";
  struct Row {
    const char* name;
    bool other_connection;
    std::string sql;
  };
  const std::vector<Row> rows = {
      {"a new download", false,
       "INSERT INTO transactions (id, date, payee_id, memo, source, created_at, modified_at) VALUES ('t1', "
       "'2024-03-02', " + blue + ", 'BLUE BOTTLE MARKET', 'ofx', 'x', 'x')"},
      {"a download's memo edited", false, "UPDATE transactions SET memo = 'BLUE BOTTLE KIOSK' WHERE id = 't1'"},
      {"a download's source changed", false, "UPDATE transactions SET source = 'manual' WHERE id = 't1'"},
      {"a source changed back", false, "UPDATE transactions SET source = 'csv' WHERE id = 't1'"},
      {"an entry moved to another payee", false, "UPDATE transactions SET payee_id = 'p0' WHERE id = 't1'"},
      {"an entry deleted", false, "DELETE FROM transactions WHERE id = 't1'"},
      {"a payee renamed", false, "UPDATE payees SET name = 'Unused Store' WHERE id = 'p0'"},
      {"an alias added", false, "INSERT INTO payee_aliases (alias, payee_id) VALUES ('Bottle Shop', 'p0')"},
      {"an alias edited", false, "UPDATE payee_aliases SET alias = 'Bottle Store' WHERE payee_id = 'p0'"},
      {"an alias deleted", false, "DELETE FROM payee_aliases WHERE payee_id = 'p0'"},
      {"a payee added", false,
       "INSERT INTO payees (id, name, created_at, modified_at) VALUES ('p9', 'Green Grocer', 'x', 'x')"},
      {"a payee deleted", false, "DELETE FROM payees WHERE id = 'p9'"},
      {"another connection's download", true,
       "INSERT INTO transactions (id, date, payee_id, memo, source, created_at, modified_at) VALUES ('t2', "
       "'2024-03-03', 'p0', 'UNUSED STORE 77', 'simplefin', 'x', 'x')"},
      {"another connection's rename", true, "UPDATE payees SET name = 'Corner Store' WHERE id = 'p0'"},
  };
  auto other = db::open_file(path_);
  ASSERT_TRUE(other.ok()) << other.error().display();
  (void)lines(db_);
  // Every counting trigger was made; a connection without them keeps nothing, and the rows below
  // would pass whatever the triggers miss.
  auto triggers = db_.query_one(
      "SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'trigger' AND name LIKE 'vocabulary_changes_%'",
      db::read_int0);
  ASSERT_TRUE(triggers.ok()) << triggers.error().display();
  ASSERT_EQ(*triggers, 9);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<std::string> before = lines(db_);
    ASSERT_EQ(before, lines(db_));  // the second reading is the kept one
    db::LedgerDb& writer = r.other_connection ? *other : db_;
    ASSERT_TRUE(writer.execute(r.sql).ok());
    const std::vector<std::string> after = reference();
    EXPECT_NE(after, before);  // the row changes what the vocabulary holds
    EXPECT_EQ(lines(db_), after);
  }
}

TEST_F(VocabularyOnAFileTest, AReadingInsideATransactionFollowsItsWritesAndItsRollback) {
  const std::vector<std::string> committed = lines(db_);
  const std::string add =
      "INSERT INTO transactions (id, date, payee_id, memo, source, created_at, modified_at) VALUES ('t1', "
      "'2024-03-02', 'p0', 'UNUSED SHOP 9', 'ofx', 'x', 'x')";
  ASSERT_TRUE(db_.exec_batch("BEGIN").ok());
  EXPECT_EQ(lines(db_), committed);  // read and kept while nothing has changed
  ASSERT_TRUE(db_.execute(add).ok());
  const std::vector<std::string> written = lines(db_);
  EXPECT_NE(written, committed);
  EXPECT_EQ(written.size(), committed.size() + 1);
  ASSERT_TRUE(db_.exec_batch("ROLLBACK").ok());
  EXPECT_EQ(lines(db_), committed);

  ASSERT_TRUE(db_.exec_batch("SAVEPOINT s").ok());
  ASSERT_TRUE(db_.execute(add).ok());
  EXPECT_EQ(lines(db_), written);
  ASSERT_TRUE(db_.exec_batch("RELEASE s").ok());
  EXPECT_EQ(lines(db_), written);
  EXPECT_EQ(reference(), written);
}

TEST_F(SuggestTest, StrongAndWeakMatches) {
  booked("Amazon", shopping_);
  struct Row {
    const char* text;
    bool found;
  };
  const std::vector<Row> once = {
      {"AMAZON 123-456", true},           // one word followed by digits only: strong
      {"AMAZON MKTPLACE PMTS", false},    // followed by a word with letters: weak, used once
      {"AMAZ", false},                    // fewer than 4 bytes shared... and no whole word
      {"AMZN MKTP", false},
  };
  for (const Row& r : once) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(guess(r.text).has_value(), r.found);
  }
  booked("Amazon", shopping_, "2024-03-02");
  EXPECT_EQ(guess("AMAZON MKTPLACE PMTS"), std::make_optional(std::make_pair(std::string("Amazon"), shopping_)));
}

TEST_F(SuggestTest, LatestBookingWinsAmongEqualStrongMatchesAndThePayeesOwnNameIsProposed) {
  booked("Blue Bottle", food_, "2024-03-01");
  booked("Blue Bottle Cafe", shopping_, "2024-03-05");
  auto g = guess("BLUE BOTTLE 0423");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->second, food_);  // only "Blue Bottle" covers whole words of the text
  // A memo in capitals and the payee's own name with the same category: the name is proposed.
  booked("Corner Bakery", food_, "2024-03-02", -1000, std::string("CORNER BAKERY 55"), std::string("plaid"));
  g = guess("CORNER BAKERY 55");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->first, "Corner Bakery");
}

TEST_F(SuggestTest, LastCategoryPrefersDirectionThenAccountThenDate) {
  booked("Shop", food_, "2024-03-01", -1000);
  booked("Shop", shopping_, "2024-02-01", 1000);  // a refund: money in
  auto out = last_category_for_name(db_, "shop", SuggestContext{checking_, -500});
  EXPECT_EQ(*out, food_);
  auto in = last_category_for_name(db_, "SHOP", SuggestContext{checking_, 500});
  EXPECT_EQ(*in, shopping_);
  auto any = last_category_for_name(db_, "Shop", SuggestContext{std::nullopt, 0});
  EXPECT_EQ(*any, food_);
  EXPECT_EQ(*last_category_for_name(db_, "Nobody", SuggestContext{}), std::nullopt);
}

TEST_F(SuggestTest, RenewalFillsProposalsAndKeepsUserChoices) {
  booked("Blue Bottle", food_);
  const std::string plain = queue({.account_id = checking_, .description = "BLUE BOTTLE 0423"});
  const std::string chosen = queue({.account_id = checking_, .description = "BLUE BOTTLE 0999", .payee = "Mine"});
  const std::string transfer = queue({.account_id = checking_, .description = "BLUE BOTTLE 0888",
                                      .category_id = savings_});
  const std::string nothing = queue({.account_id = checking_, .description = "UNKNOWN PLACE"});
  auto n = refresh_pending_suggestions(db_);
  ASSERT_TRUE(n.ok()) << n.error().display();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(load(plain).payee, "Blue Bottle");
  EXPECT_EQ(load(plain).category_id, food_);
  EXPECT_EQ(load(chosen).payee, "Mine");
  EXPECT_EQ(load(chosen).category_id, std::nullopt);
  EXPECT_EQ(load(transfer).category_id, savings_);
  EXPECT_EQ(load(nothing).payee, std::nullopt);
  EXPECT_EQ(*refresh_pending_suggestions(db_), 0);
}

TEST_F(SuggestTest, CategoryForATypedPayee) {
  booked("Blue Bottle", food_);
  auto found = category_for_payee(db_, "  blue bottle ", SuggestContext{});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, std::make_optional(std::make_pair(food_, std::string("Food"))));
  EXPECT_EQ(*category_for_payee(db_, "   ", SuggestContext{}), std::nullopt);
  EXPECT_EQ(*category_for_payee(db_, "Nobody Here", SuggestContext{}), std::nullopt);
}

}  // namespace
}  // namespace tessary::connect
