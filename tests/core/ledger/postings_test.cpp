#include "core/ledger/postings.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessary::ledger {
namespace {

// The least a posting row needs around it: accounts in two currencies, a category, securities
// (one with an empty id, to show that an empty security_id is stored as it is) and a transaction.
constexpr const char* kFixture = R"sql(
INSERT INTO accounts (id, name, kind, currency, created_at, modified_at) VALUES
  ('chk', 'Checking', 'checking', 'USD', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'),
  ('eur', 'Euro account', 'checking', 'EUR', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'),
  ('food', 'Food', 'expense', 'USD', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z');
INSERT INTO securities (id, name, created_at, modified_at) VALUES
  ('s1', 'Index Fund', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'),
  ('', 'Unnamed', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z');
INSERT INTO transactions (id, date, created_at, modified_at) VALUES
  ('t1', '2024-03-01', '2024-03-01T09:00:00.000Z', '2024-03-01T09:00:00.000Z');
)sql";

// Every column of a stored posting, as read back.
struct StoredPosting {
  std::string id, transaction_id, account_id;
  std::int64_t seq = 0;
  std::string date;
  std::int64_t amount = 0;
  std::optional<std::int64_t> home_amount;
  std::optional<std::string> rate_kind, memo;
  std::string status;
  std::optional<std::string> class_, fingerprint, security_id;
  std::optional<std::int64_t> quantity_e8, price_e6, entered_amount;
  std::optional<std::string> entered_currency;
};

Result<StoredPosting> read_stored(const db::Statement& r) {
  StoredPosting p;
  ASSIGN_OR_RETURN(p.id, r.text(0));
  ASSIGN_OR_RETURN(p.transaction_id, r.text(1));
  ASSIGN_OR_RETURN(p.account_id, r.text(2));
  ASSIGN_OR_RETURN(p.seq, r.integer(3));
  ASSIGN_OR_RETURN(p.date, r.text(4));
  ASSIGN_OR_RETURN(p.amount, r.integer(5));
  ASSIGN_OR_RETURN(p.home_amount, r.opt_integer(6));
  ASSIGN_OR_RETURN(p.rate_kind, r.opt_text(7));
  ASSIGN_OR_RETURN(p.memo, r.opt_text(8));
  ASSIGN_OR_RETURN(p.status, r.text(9));
  ASSIGN_OR_RETURN(p.class_, r.opt_text(10));
  ASSIGN_OR_RETURN(p.fingerprint, r.opt_text(11));
  ASSIGN_OR_RETURN(p.security_id, r.opt_text(12));
  ASSIGN_OR_RETURN(p.quantity_e8, r.opt_integer(13));
  ASSIGN_OR_RETURN(p.price_e6, r.opt_integer(14));
  ASSIGN_OR_RETURN(p.entered_amount, r.opt_integer(15));
  ASSIGN_OR_RETURN(p.entered_currency, r.opt_text(16));
  return p;
}

class LedgerPostings : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    auto made = db_.exec_batch(kFixture);
    ASSERT_TRUE(made.ok()) << made.error().display();
  }

  // Inserts `posting` as posting `seq` of t1 and reads the stored row back.
  StoredPosting insert_and_read(const PostingRecord& posting, std::optional<std::int64_t> home_amount = {},
                                std::optional<std::string_view> rate_kind = {}, std::int64_t seq = 0) {
    auto id = insert_postings(db_, "t1", seq, "2024-03-01", posting, home_amount, rate_kind);
    EXPECT_TRUE(id.ok()) << id.error().display();
    if (!id.ok()) return {};
    auto stored = db_.query_one(
        "SELECT id, transaction_id, account_id, seq, date, amount, home_amount, rate_kind, memo, status, "
        "class, fingerprint, security_id, quantity_e8, price_e6, entered_amount, entered_currency "
        "FROM postings WHERE id = ?1",
        read_stored, *id);
    EXPECT_TRUE(stored.ok()) << stored.error().display();
    return stored.ok() ? *stored : StoredPosting{};
  }

  std::int64_t posting_count() { return *db_.query_one("SELECT COUNT(*) FROM postings", db::read_int0); }

  db::LedgerDb db_;
};

PostingRecord food(std::int64_t amount) {
  PostingRecord p;
  p.account_id = "food";
  p.amount = amount;
  return p;
}

// ---------------------------------------------------------------- insert_postings

TEST_F(LedgerPostings, StoresEveryColumnInItsPlace) {
  PostingRecord share;
  share.account_id = "eur";
  share.amount = -5000;
  share.home_amount = 999;  // the posting's own figure is never written; the caller's save rule is
  share.memo = "bought";
  share.status = ClearedStatus::Cleared;
  share.class_ = "family";
  share.security_id = "s1";
  share.quantity_e8 = 250000000;
  share.price_e6 = 20000000;
  share.entered_amount = -4600;
  share.entered_currency = "GBP";

  const StoredPosting row = insert_and_read(share, -5400, "fixed", 3);
  EXPECT_EQ(row.id.size(), 36u);
  EXPECT_EQ(row.transaction_id, "t1");
  EXPECT_EQ(row.account_id, "eur");
  EXPECT_EQ(row.seq, 3);
  EXPECT_EQ(row.date, "2024-03-01");
  EXPECT_EQ(row.amount, -5000);
  EXPECT_EQ(row.home_amount, -5400);
  EXPECT_EQ(row.rate_kind, "fixed");
  EXPECT_EQ(row.memo, "bought");
  EXPECT_EQ(row.status, "c");
  EXPECT_EQ(row.class_, "family");
  EXPECT_EQ(row.fingerprint, std::nullopt);
  EXPECT_EQ(row.security_id, "s1");
  EXPECT_EQ(row.quantity_e8, 250000000);
  EXPECT_EQ(row.price_e6, 20000000);
  EXPECT_EQ(row.entered_amount, -4600);
  EXPECT_EQ(row.entered_currency, "GBP");
}

TEST_F(LedgerPostings, HomeAmountAndRateKindComeFromTheCaller) {
  struct Row {
    const char* name;
    std::optional<std::int64_t> home_amount;
    std::optional<std::string_view> rate_kind;
  };
  const Row rows[] = {
      {"home currency", std::nullopt, std::nullopt},
      {"home value given", -5400, "fixed"},
      {"placeholder until revaluation", -5000, "lookup"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PostingRecord p = food(-5000);
    p.home_amount = 1;
    const StoredPosting stored = insert_and_read(p, row.home_amount, row.rate_kind);
    EXPECT_EQ(stored.home_amount, row.home_amount);
    EXPECT_EQ(stored.rate_kind, row.rate_kind ? std::optional<std::string>(*row.rate_kind) : std::nullopt);
  }
}

TEST_F(LedgerPostings, MemoAndClassAreTrimmedAndEmptyBecomesNull) {
  struct Row {
    const char* name;
    std::optional<std::string> given;
    std::optional<std::string> stored;
  };
  const Row rows[] = {
      {"blanks around words", "  weekly shop  ", "weekly shop"},
      {"unicode white space", "\u00A0\tweekly shop\u3000\n", "weekly shop"},
      {"inner blanks kept", "a  b", "a  b"},
      {"only blanks", "   ", std::nullopt},
      {"empty", "", std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PostingRecord p = food(100);
    p.memo = row.given;
    p.class_ = row.given;
    const StoredPosting stored = insert_and_read(p);
    EXPECT_EQ(stored.memo, row.stored);
    EXPECT_EQ(stored.class_, row.stored);
  }
}

TEST_F(LedgerPostings, OtherTextsAreStoredUnchanged) {
  // Identifiers and codes are not user prose: an empty one stays an empty text, not NULL.
  PostingRecord p = food(100);
  p.security_id = "";
  p.entered_currency = "";
  const StoredPosting empty = insert_and_read(p);
  EXPECT_EQ(empty.security_id, "");
  EXPECT_EQ(empty.entered_currency, "");

  p.entered_currency = " eur ";
  EXPECT_EQ(insert_and_read(p).entered_currency, " eur ");
}

TEST_F(LedgerPostings, StatusesAreStoredAsTheirTexts) {
  struct Row {
    ClearedStatus status;
    const char* stored;
  };
  const Row rows[] = {
      {ClearedStatus::None, ""}, {ClearedStatus::Cleared, "c"}, {ClearedStatus::Reconciled, "R"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    PostingRecord p = food(100);
    p.status = row.status;
    EXPECT_EQ(insert_and_read(p).status, row.stored);
  }
}

TEST_F(LedgerPostings, EveryCallMakesAFreshId) {
  const PostingRecord p = food(100);
  auto first = insert_postings(db_, "t1", 0, "2024-03-01", p, std::nullopt, std::nullopt);
  auto second = insert_postings(db_, "t1", 0, "2024-03-01", p, std::nullopt, std::nullopt);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  EXPECT_EQ(posting_count(), 2);
  EXPECT_EQ((*first)[14], '4');  // version 4
}

TEST_F(LedgerPostings, ARefusedRowWritesNothing) {
  struct Row {
    const char* name;
    std::string transaction_id;
    PostingRecord posting;
    std::optional<std::string_view> rate_kind;
    const char* display;
  };
  PostingRecord unknown_account = food(100);
  unknown_account.account_id = "gone";
  PostingRecord unknown_security = food(100);
  unknown_security.security_id = "s404";
  const Row rows[] = {
      {"unknown account", "t1", unknown_account, std::nullopt,
       "database error: FOREIGN KEY constraint failed"},
      {"unknown security", "t1", unknown_security, std::nullopt,
       "database error: FOREIGN KEY constraint failed"},
      {"unknown transaction", "t404", food(100), std::nullopt, "database error: FOREIGN KEY constraint failed"},
      {"rate kind outside the two", "t1", food(100), "guess",
       "database error: CHECK constraint failed: rate_kind IN ('fixed', 'lookup')"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = insert_postings(db_, row.transaction_id, 0, "2024-03-01", row.posting, 100, row.rate_kind);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().display(), row.display);
    EXPECT_EQ(posting_count(), 0);
  }
  // The cached statement is reusable after a refusal.
  EXPECT_TRUE(insert_postings(db_, "t1", 0, "2024-03-01", food(1), std::nullopt, std::nullopt).ok());
}

// ---------------------------------------------------------------- the other side of a payee's entry

DefaultSplitRow leg(std::string account_id, std::string kind, std::string name, std::int64_t amount) {
  return DefaultSplitRow{std::move(account_id), std::move(kind), std::move(name), amount, std::nullopt};
}

std::vector<std::string> account_ids(const std::vector<DefaultSplitRow>& rows) {
  std::vector<std::string> ids;
  for (const DefaultSplitRow& r : rows) ids.push_back(r.account_id);
  return ids;
}

TEST(LedgerOtherPostings, LeaveOutTheAccountAndTheCurrencyExchangeLeg) {
  // A foreign-currency purchase: the account, a category and the exchange leg.
  const std::vector<DefaultSplitRow> entry = {
      leg("chk", "checking", "Checking", -5400),
      leg("food", "expense", "Groceries", 5000),
      leg("fx", "equity", "Currency Exchange", 400),
  };
  struct Row {
    const char* name;
    std::vector<DefaultSplitRow> rows;
    const char* account_id;
    std::vector<std::string> kept;
  };
  const Row rows[] = {
      {"offered in the account it touches", entry, "chk", {"food"}},
      {"offered in an account it does not touch", entry, "elsewhere", {"chk", "food"}},
      {"account ids compare exactly", entry, "CHK", {"chk", "food"}},
      {"a category named Currency Exchange stays",
       {leg("a", "expense", "Currency Exchange", 1), leg("b", "equity", "Opening Balances", 2)},
       "x", {"a", "b"}},
      {"the name compares exactly",
       {leg("a", "equity", "currency exchange", 1), leg("b", "equity", "Currency Exchange ", 2)},
       "x", {"a", "b"}},
      {"a split keeps its order",
       {leg("chk", "checking", "Checking", -8000), leg("g", "expense", "Groceries", 5000),
        leg("h", "expense", "Household", 3000)},
       "chk", {"g", "h"}},
      {"nothing offered", {}, "chk", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(account_ids(other_postings(row.rows, row.account_id)), row.kept);
  }
}

TEST(LedgerOtherPostings, CopyKeepsEveryFieldInOrder) {
  std::vector<DefaultSplitRow> kept = {leg("g", "expense", "Groceries", 5000),
                                       leg("h", "expense", "Household", 3000)};
  kept[1].memo = "soap";
  const std::vector<DefaultSplitRow> copy = copy_default_splits(kept);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0].account_id, "g");
  EXPECT_EQ(copy[0].kind, "expense");
  EXPECT_EQ(copy[0].name, "Groceries");
  EXPECT_EQ(copy[0].amount, 5000);
  EXPECT_EQ(copy[0].memo, std::nullopt);
  EXPECT_EQ(copy[1].account_id, "h");
  EXPECT_EQ(copy[1].memo, "soap");
}

// ---------------------------------------------------------------- grouped posting amounts

TEST(LedgerParsePostingAmounts, ReadsIdAmountPairsAndSkipsWhatDoesNotRead) {
  using Pairs = std::vector<std::pair<std::string, std::int64_t>>;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Row {
    const char* name;
    const char* grouped;
    Pairs want;
  };
  const Row rows[] = {
      {"two postings in order", "p1:1500,p2:-1500", {{"p1", 1500}, {"p2", -1500}}},
      {"leading plus", "p1:+1500", {{"p1", 1500}}},
      {"no colon", "p1,p2:5", {{"p2", 5}}},
      {"nothing after the colon", "p1:,p2:5", {{"p2", 5}}},
      {"only a sign", "p1:-,p2:+", {}},
      {"a second colon", "p1:5:6,p2:7", {{"p2", 7}}},
      {"empty pieces", ",p1:5,,", {{"p1", 5}}},
      {"empty text", "", {}},
      {"beyond the 64-bit range", "p1:9223372036854775808,p2:-9223372036854775809", {}},
      {"the range's ends", "p1:9223372036854775807,p2:-9223372036854775808",
       {{"p1", 9223372036854775807}, {"p2", kMin}}},
      {"blanks are not digits", "p1: 5,p2:5 ", {}},
      {"two signs", "p1:+-5,p2:--5", {}},
      {"decimal point", "p1:1.5", {}},
      {"empty id kept as is", ":5", {{"", 5}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_posting_amounts(row.grouped), row.want);
  }
}

}  // namespace
}  // namespace tessary::ledger
