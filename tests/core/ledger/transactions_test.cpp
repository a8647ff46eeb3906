// The zero-sum rule, insert, update, payees, load, delete and the one-column edits.
#include "core/ledger/transactions.h"

#include <gtest/gtest.h>

#include "tests/core/support/ledger_txn_fixture.h"

namespace tessary::ledger {
namespace {

using testing::day;

class TransactionsTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    checking_ = account("Checking", AccountKind::Checking);
    euro_ = account("Euro Bank", AccountKind::Checking, "EUR");
    food_ = account("Food", AccountKind::Expense);
  }

  std::optional<std::string> text_of(const std::string& sql, const std::string& arg) {
    auto v = db_.query_one(sql, db::read_opt_text0, arg);
    EXPECT_TRUE(v.ok()) << v.error().display();
    return v.ok() ? *v : std::nullopt;
  }

  std::string checking_, euro_, food_;
};

TEST_F(TransactionsTest, ZeroSumRuleDecidesHomeValuesOrRefuses) {
  PostingRecord euro_fixed = leg(euro_, -5000);
  euro_fixed.home_amount = -5400;
  struct Row {
    const char* name;
    std::vector<PostingRecord> postings;
    const char* error;  // display text, or null for success
    std::vector<HomeValue> homes;
  } rows[] = {
      {"one posting, even to a missing account", {leg("nowhere", 10)},
       "a transaction needs at least two postings", {}},
      {"no postings", {}, "a transaction needs at least two postings", {}},
      {"off by a positive amount", {leg(checking_, 1000), leg(food_, -995)},
       "postings do not balance (off by 5 minor units)", {}},
      {"off by a negative amount", {leg(checking_, 995), leg(food_, -1000)},
       "postings do not balance (off by -5 minor units)", {}},
      {"two zero postings", {leg(checking_, 0), leg(food_, 0)}, nullptr, {{}, {}}},
      {"foreign with a given home amount", {euro_fixed, leg(food_, 5400)}, nullptr,
       {{-5400, "fixed"}, {}}},
      {"foreign without one counts its own amount", {leg(euro_, -5000), leg(food_, 5000)}, nullptr,
       {{-5000, "lookup"}, {}}},
      {"foreign counted by its home amount, not its own", {euro_fixed, leg(food_, 5000)},
       "postings do not balance (off by -400 minor units)", {}},
      {"unknown account", {leg(checking_, 1), leg("nowhere", -1)}, "not found: account nowhere", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto homes = check_postings(db_, row.postings);
    if (row.error) {
      ASSERT_FALSE(homes.ok());
      EXPECT_EQ(homes.error().display(), row.error);
      continue;
    }
    ASSERT_TRUE(homes.ok()) << homes.error().display();
    ASSERT_EQ(homes->size(), row.homes.size());
    for (std::size_t i = 0; i < row.homes.size(); ++i) {
      EXPECT_EQ((*homes)[i].home_amount, row.homes[i].home_amount);
      EXPECT_EQ((*homes)[i].rate_kind, row.homes[i].rate_kind);
    }
  }
}

TEST_F(TransactionsTest, InsertStoresTrimmedTextsAndForeignRateKinds) {
  TransactionRecord t = record(day(2024, 3, 1), {leg(euro_, -5000), leg(food_, 5000)},
                               "  Grocer  ", " weekly ");
  t.num = "   ";
  const std::string id = insert(t);
  auto loaded = load_transaction(db_, id);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_EQ(loaded->payee, "Grocer");
  EXPECT_EQ(loaded->memo, "weekly");
  EXPECT_EQ(loaded->num, std::nullopt);
  EXPECT_EQ(loaded->date, day(2024, 3, 1));
  ASSERT_EQ(loaded->postings.size(), 2u);
  EXPECT_EQ(loaded->postings[0].home_amount, -5000);
  EXPECT_EQ(text_of("SELECT rate_kind FROM postings WHERE transaction_id = ?1 AND seq = 0", id),
            "lookup");
  EXPECT_EQ(text_of("SELECT rate_kind FROM postings WHERE transaction_id = ?1 AND seq = 1", id),
            std::nullopt);
  auto same = db_.query_one("SELECT created_at = modified_at FROM transactions WHERE id = ?1",
                            db::read_int0, id);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, 1);
}

TEST_F(TransactionsTest, FailedInsertWritesNothing) {
  // The second posting names a security that does not exist: the row insert fails after the
  // transaction row and the first posting were written.
  PostingRecord bad = leg(food_, -100);
  bad.security_id = "no-such-security";
  auto id = insert_transaction(db_, record(day(2024, 1, 1), {leg(checking_, 100), bad}, "Someone"));
  ASSERT_FALSE(id.ok());
  EXPECT_TRUE(id.error().is_db());
  auto counted = count_transactions(db_);
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(*counted, 0);
  auto postings = db_.query_one("SELECT COUNT(*) FROM postings", db::read_int0);
  ASSERT_TRUE(postings.ok());
  EXPECT_EQ(*postings, 0);
}

TEST_F(TransactionsTest, PayeesMatchExactlyAndTakeOverAliases) {
  auto first = payee_id_for_name(db_, " Corner Shop ");
  ASSERT_TRUE(first.ok());
  auto again = payee_id_for_name(db_, "Corner Shop");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*first, *again);
  auto other_case = payee_id_for_name(db_, "corner shop");
  ASSERT_TRUE(other_case.ok());
  EXPECT_NE(*first, *other_case);

  ASSERT_TRUE(db_.execute("INSERT INTO payee_aliases(alias, payee_id) VALUES ('The Deli', ?1)", *first).ok());
  auto deli = payee_id_for_name(db_, "the deli");
  ASSERT_TRUE(deli.ok());
  auto aliases = db_.query_one("SELECT COUNT(*) FROM payee_aliases", db::read_int0);
  ASSERT_TRUE(aliases.ok());
  EXPECT_EQ(*aliases, 0);

  const std::string blank = insert(record(day(2024, 1, 1), {leg(checking_, 1), leg(food_, -1)}, "   "));
  EXPECT_EQ(text_of("SELECT payee_id FROM transactions WHERE id = ?1", blank), std::nullopt);
}

TEST_F(TransactionsTest, SaveRemembersForeignFiguresOnHomeCategoryLines) {
  PostingRecord preset = leg(food_, 1000);
  preset.entered_amount = 999;
  preset.entered_currency = "GBP";
  PostingRecord shares = leg(food_, 500);
  shares.quantity_e8 = 1;
  auto id = save_transaction(db_, std::nullopt,
                             record(day(2024, 5, 1), {leg(euro_, -6500), leg(food_, 5000), preset, shares}));
  ASSERT_TRUE(id.ok()) << id.error().display();
  auto postings = load_postings(db_, *id);
  ASSERT_TRUE(postings.ok());
  EXPECT_EQ((*postings)[0].entered_amount, std::nullopt);
  EXPECT_EQ((*postings)[1].entered_amount, 5000);
  EXPECT_EQ((*postings)[1].entered_currency, "EUR");
  EXPECT_EQ((*postings)[2].entered_amount, 999);
  EXPECT_EQ((*postings)[2].entered_currency, "GBP");
  EXPECT_EQ((*postings)[3].entered_amount, std::nullopt);

  // An entry from a home-currency account changes nothing.
  auto home = save_transaction(db_, std::nullopt,
                               record(day(2024, 5, 2), {leg(checking_, -100), leg(food_, 100)}));
  ASSERT_TRUE(home.ok());
  auto home_postings = load_postings(db_, *home);
  ASSERT_TRUE(home_postings.ok());
  EXPECT_EQ((*home_postings)[1].entered_amount, std::nullopt);
}

// A home-currency line of a foreign entry stored without an entered figure (as an import books
// one) holds a home figure: sent back with its amount it stays without one, while a line whose
// figure changed is taken in the entry's currency again.
TEST_F(TransactionsTest, ALineSentBackWithItsAmountKeepsHavingNoEnteredFigure) {
  auto id = save_transaction(db_, std::nullopt,
                             record(day(2024, 5, 1), {leg(euro_, -6500), leg(food_, 5000), leg(food_, 1500)}));
  ASSERT_TRUE(id.ok()) << id.error().display();
  ASSERT_TRUE(db_.execute("UPDATE postings SET entered_amount = NULL, entered_currency = NULL WHERE transaction_id = ?1",
                          *id)
                  .ok());
  auto again = save_transaction(db_, *id, record(day(2024, 5, 1), {leg(euro_, -6600), leg(food_, 5000), leg(food_, 1600)}));
  ASSERT_TRUE(again.ok()) << again.error().display();
  auto postings = load_postings(db_, *id);
  ASSERT_TRUE(postings.ok());
  EXPECT_EQ((*postings)[1].entered_amount, std::nullopt);
  EXPECT_EQ((*postings)[2].entered_amount, 1600);
  EXPECT_EQ((*postings)[2].entered_currency, "EUR");
}

TEST_F(TransactionsTest, UpdateCarriesStatusesAndRenewsPostings) {
  const std::string id = insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(food_, 100)}));
  const std::string old_checking = posting_id(id, 0);
  ASSERT_TRUE(set_posting_status(db_, old_checking, ClearedStatus::Reconciled).ok());
  ASSERT_TRUE(set_posting_fingerprint(db_, old_checking, "qif|x").ok());
  ASSERT_TRUE(set_flagged(db_, {id}, true).ok());

  PostingRecord cleared = leg(food_, 120);
  cleared.status = ClearedStatus::Cleared;
  TransactionRecord edit = record(day(2024, 1, 2), {leg(checking_, -120), cleared}, "New Payee");
  ASSERT_TRUE(update_transaction(db_, id, edit).ok());

  auto loaded = load_transaction(db_, id);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->date, day(2024, 1, 2));
  EXPECT_EQ(loaded->payee, "New Payee");
  ASSERT_EQ(loaded->postings.size(), 2u);
  EXPECT_NE(loaded->postings[0].id, old_checking);
  EXPECT_EQ(loaded->postings[0].seq, 0);
  EXPECT_EQ(loaded->postings[0].status, ClearedStatus::Reconciled);  // carried over
  EXPECT_EQ(loaded->postings[1].status, ClearedStatus::Cleared);     // its own
  auto fingerprints = db_.query_one("SELECT COUNT(fingerprint) FROM postings", db::read_int0);
  ASSERT_TRUE(fingerprints.ok());
  EXPECT_EQ(*fingerprints, 0);
  auto flag = db_.query_one("SELECT flagged FROM transactions WHERE id = ?1", db::read_int0, id);
  ASSERT_TRUE(flag.ok());
  EXPECT_EQ(*flag, 1);
}

// Postings of one account may carry different marks (a share posting left open beside its
// reconciled cash); a save that sends them back takes each one's mark from its partner, and a
// posting beyond the old ones that of its account's first.
TEST_F(TransactionsTest, UpdateGivesEachOpenPostingItsPartnersStatus) {
  const std::string id =
      insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(checking_, -50), leg(food_, 150)}));
  ASSERT_TRUE(set_posting_status(db_, posting_id(id, 1), ClearedStatus::Reconciled).ok());
  ASSERT_TRUE(set_posting_status(db_, posting_id(id, 2), ClearedStatus::Cleared).ok());

  ASSERT_TRUE(update_transaction(db_, id,
                                 record(day(2024, 1, 1), {leg(checking_, -100), leg(checking_, -40),
                                                          leg(food_, 150), leg(checking_, -10)}))
                  .ok());
  auto loaded = load_transaction(db_, id);
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->postings.size(), 4u);
  EXPECT_EQ(loaded->postings[0].status, ClearedStatus::None);        // first Checking posting's
  EXPECT_EQ(loaded->postings[1].status, ClearedStatus::Reconciled);  // second Checking posting's
  EXPECT_EQ(loaded->postings[2].status, ClearedStatus::Cleared);     // Food's
  EXPECT_EQ(loaded->postings[3].status, ClearedStatus::None);        // no partner: the first's
}

TEST_F(TransactionsTest, UpdateMovesReviewQueueReferencesToPartners) {
  const std::string id =
      insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(checking_, -50), leg(food_, 150)}));
  const std::string old0 = posting_id(id, 0), old1 = posting_id(id, 1);
  const char* insert_pending =
      "INSERT INTO pending_txns(id, source, native_id, source_account_id, account_id, date, amount, "
      "description, state, match_posting_id, fetched_at) "
      "VALUES (?1, 'bank', ?1, 'x', ?2, '2024-01-01', 0, 'd', 'matched', ?3, 'now')";
  ASSERT_TRUE(db_.execute(insert_pending, "p0", checking_, old0).ok());
  ASSERT_TRUE(db_.execute(insert_pending, "p1", checking_, old1).ok());

  ASSERT_TRUE(update_transaction(db_, id,
                                 record(day(2024, 1, 1), {leg(checking_, -100), leg(checking_, -40),
                                                          leg(checking_, -10), leg(food_, 150)}))
                  .ok());
  auto match_of = [&](const char* pending) {
    return text_of("SELECT match_posting_id FROM pending_txns WHERE id = ?1", pending);
  };
  EXPECT_EQ(match_of("p0"), posting_id(id, 0));
  EXPECT_EQ(match_of("p1"), posting_id(id, 1));
}

TEST_F(TransactionsTest, FailedUpdateLeavesTheTransaction) {
  const std::string id = insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(food_, 100)}, "A"));
  auto missing = update_transaction(db_, "nope", record(day(2024, 1, 1), {leg(checking_, 1), leg(food_, -1)}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: transaction nope");

  auto unbalanced = update_transaction(db_, id, record(day(2024, 2, 1), {leg(checking_, 1), leg(food_, 0)}, "B"));
  ASSERT_FALSE(unbalanced.ok());
  EXPECT_EQ(unbalanced.error().display(), "postings do not balance (off by 1 minor units)");
  auto loaded = load_transaction(db_, id);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->payee, "A");
  EXPECT_EQ(loaded->date, day(2024, 1, 1));
  EXPECT_EQ(loaded->postings[0].amount, -100);
}

TEST_F(TransactionsTest, LoadNamesCategoriesByPath) {
  const std::string groceries = account("Groceries", AccountKind::Expense, "USD", food_);
  const std::string id = insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(groceries, 100)}));
  auto postings = load_postings(db_, id);
  ASSERT_TRUE(postings.ok());
  EXPECT_EQ((*postings)[0].account_name, "Checking");
  EXPECT_EQ((*postings)[1].account_name, "Food:Groceries");

  ASSERT_TRUE(db_.execute("UPDATE transactions SET date = '2024-02-30' WHERE id = ?1", id).ok());
  auto bad = load_transaction(db_, id);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "invalid date '2024-02-30'");
  EXPECT_EQ(load_transaction(db_, "nope").error().display(), "not found: transaction nope");
}

TEST_F(TransactionsTest, DeleteAndOneColumnEdits) {
  const std::string a = insert(record(day(2024, 1, 1), {leg(checking_, -100), leg(food_, 100)}));
  const std::string b = insert(record(day(2024, 1, 2), {leg(checking_, -100), leg(food_, 100)}));

  auto flagged = set_flagged(db_, {a, "missing", b}, true);
  ASSERT_TRUE(flagged.ok());
  EXPECT_EQ(*flagged, 2);
  auto none = set_flagged(db_, {}, true);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0);

  EXPECT_EQ(set_posting_status(db_, "missing", ClearedStatus::Cleared).error().display(),
            "not found: posting missing");
  EXPECT_TRUE(set_posting_amount(db_, "missing", 5).ok());

  ASSERT_TRUE(db_.execute("UPDATE transactions SET num = '101' WHERE id = ?1", a).ok());
  ASSERT_TRUE(fill_transaction_blanks(db_, a, std::string("202"), std::string("  filled ")).ok());
  EXPECT_EQ(text_of("SELECT num FROM transactions WHERE id = ?1", a), "101");
  EXPECT_EQ(text_of("SELECT memo FROM transactions WHERE id = ?1", a), "filled");

  ASSERT_TRUE(delete_transaction(db_, a).ok());
  EXPECT_EQ(delete_transaction(db_, a).error().display(), "not found: transaction " + a);
  auto left = db_.query_one("SELECT COUNT(*) FROM postings", db::read_int0);
  ASSERT_TRUE(left.ok());
  EXPECT_EQ(*left, 2);
  auto count = count_transactions(db_);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 1);
}

}  // namespace
}  // namespace tessary::ledger
