#include "core/ledger/rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tessary::ledger {
namespace {

// Readers see only result rows, so literal SELECTs on an empty in-memory ledger are enough.
class LedgerRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  template <typename Reader>
  auto one(const std::string& sql, Reader reader) {
    return db_.query_one(sql, reader);
  }

  db::LedgerDb db_;
};

// ---------------------------------------------------------------- column rules of every family

enum class Rule { Text, OptText, Int, OptInt, Flag, OptFlag };

bool is_optional(Rule r) { return r == Rule::OptText || r == Rule::OptInt || r == Rule::OptFlag; }
bool is_text(Rule r) { return r == Rule::Text || r == Rule::OptText; }

struct Family {
  const char* name;
  std::vector<Rule> rules;  // one per column, in column order
  std::function<Result<bool>(const db::Statement&)> read;  // true when the row was read
};

// The reader with its record dropped, so that families of different records share one table.
template <typename Reader>
std::function<Result<bool>(const db::Statement&)> discard(Reader reader) {
  return [reader](const db::Statement& row) -> Result<bool> {
    TRY(reader(row));
    return true;
  };
}

std::vector<Family> families() {
  using R = Rule;
  return {
      {"PostingDetail",
       {R::Text, R::Text, R::Text, R::Text, R::Int, R::OptText, R::Text, R::OptText, R::OptText, R::OptText,
        R::OptInt, R::OptInt, R::OptInt, R::Text, R::Int, R::OptInt, R::OptText},
       discard(read_posting_detail_row)},
      {"SnapshotPosting",
       {R::Text, R::Int, R::OptInt, R::OptText, R::OptText, R::Text, R::OptText, R::OptText, R::OptText,
        R::OptInt, R::OptInt, R::OptInt, R::OptText},
       discard(read_posting_snapshot_row)},
      {"OtherSideRow", {R::Text, R::Text, R::Text, R::Flag}, discard(next_posting_side)},
      {"RevaluePostingRow",
       {R::Text, R::Int, R::OptInt, R::OptText, R::Text, R::Text, R::Text, R::Text, R::OptInt, R::OptText},
       discard(rates::read_revalue_row)},
      {"ExchangePostingRow", {R::Text, R::Int, R::OptInt, R::OptText, R::Text, R::Text, R::Text},
       discard(read_exchange_row)},
      {"SplitPostingRow", {R::Text, R::Int, R::Text, R::Text, R::OptInt, R::OptText},
       discard(foreign_split::read_split_row)},
      {"MatchCandidate", {R::Text, R::Text, R::OptText, R::Text, R::Text, R::Flag}, discard(read_match_row)},
      {"id pair", {R::Text, R::Text}, discard(read_id_pair_row)},
      {"PayeeHistoryRow", {R::Text, R::Text, R::OptText}, discard(read_payee_entry_row)},
      {"DefaultSplitRow", {R::Text, R::Text, R::Text, R::Int, R::OptText}, discard(read_payee_leg_row)},
      {"PayeeIcon", {R::Text, R::Text, R::OptText, R::OptText, R::OptText, R::OptText},
       discard(read_payee_icon_row)},
      {"Security", {R::Text, R::Text, R::OptText, R::OptText, R::OptText, R::OptText},
       discard(read_security_row)},
      {"DatedValue", {R::Text, R::Int}, discard(read_dated_value_row)},
      {"AccountCount", {R::Text, R::Int}, discard(read_account_count_row)},
      {"HoldingPostingRow", {R::Text, R::Text, R::Int, R::OptText, R::OptInt, R::OptInt, R::OptFlag},
       discard(read_holding_posting_row)},
      {"SeriesPostingRow", {R::Text, R::Text, R::Int, R::Int}, discard(read_series_posting_row)},
      {"SeriesTransactionRow", {R::Text, R::OptText, R::Text, R::Int, R::Int, R::Int, R::Int},
       discard(read_series_transaction_row)},
      {"KeyPairValue", {R::Text, R::Text, R::Int}, discard(read_key_pair_row)},
  };
}

// "SELECT v0 AS c0, v1 AS c1, ...", with column `at` replaced by `replacement` and the columns
// from `count` on left out.
std::string select_row(const std::vector<Rule>& rules, int at = -1, const std::string& replacement = "",
                       std::size_t count = SIZE_MAX) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < rules.size() && i < count; ++i) {
    if (i > 0) sql += ", ";
    const std::string valid = is_text(rules[i]) ? "'t'" : "1";
    sql += (static_cast<int>(i) == at ? replacement : valid) + " AS c" + std::to_string(i);
  }
  return sql;
}

TEST_F(LedgerRows, EveryFamilyAppliesItsColumnRules) {
  for (const Family& family : families()) {
    SCOPED_TRACE(family.name);
    auto valid = one(select_row(family.rules), family.read);
    EXPECT_TRUE(valid.ok()) << valid.error().display();

    for (std::size_t i = 0; i < family.rules.size(); ++i) {
      const Rule rule = family.rules[i];
      const std::string where = " at index: " + std::to_string(i) + ", name: c" + std::to_string(i);
      SCOPED_TRACE("column " + std::to_string(i));

      // NULL: absent for an optional rule, the exact type error for a required one.
      auto null = one(select_row(family.rules, static_cast<int>(i), "NULL"), family.read);
      if (is_optional(rule)) {
        EXPECT_TRUE(null.ok()) << null.error().display();
      } else {
        ASSERT_FALSE(null.ok());
        EXPECT_EQ(null.error().display(), "database error: Invalid column type Null" + where);
      }

      // No conversion between storage types: a REAL never becomes an integer, a number stored as
      // text is no integer, an integer is no text, and a blob satisfies no rule.
      struct Wrong {
        const char* literal;
        const char* stored_type;
      };
      const std::vector<Wrong> wrongs =
          is_text(rule) ? std::vector<Wrong>{{"7", "Integer"}, {"7.5", "Real"}, {"x'74'", "Blob"}}
                        : std::vector<Wrong>{{"1.0", "Real"}, {"'1'", "Text"}, {"x'01'", "Blob"}};
      for (const Wrong& wrong : wrongs) {
        SCOPED_TRACE(wrong.literal);
        auto got = one(select_row(family.rules, static_cast<int>(i), wrong.literal), family.read);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().display(),
                  std::string("database error: Invalid column type ") + wrong.stored_type + where);
      }
    }

    // A result with a column short fails on that column's position.
    const std::size_t last = family.rules.size() - 1;
    auto short_row = one(select_row(family.rules, -1, "", last), family.read);
    ASSERT_FALSE(short_row.ok());
    EXPECT_EQ(short_row.error().display(), "database error: Invalid column index: " + std::to_string(last));
  }
}

TEST_F(LedgerRows, TextThatIsNotUtf8Fails) {
  auto got = one("SELECT CAST(x'41C328' AS TEXT), 'x'", read_id_pair_row);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().display(), "database error: invalid utf-8 sequence of 1 bytes from index 1");
}

// ---------------------------------------------------------------- PostingDetail

// The load_postings column order, with every value told apart.
const std::string kPostingDetailRow =
    "SELECT 'p1' AS id, 'a1' AS id, 'Groceries' AS name, 'expense' AS kind, -4599 AS amount, "
    "'weekly shop' AS memo, 'c' AS status, 'family' AS class, 's1' AS security_id, 'Index Fund' AS name, "
    "250000000 AS quantity_e8, 18396000 AS price_e6, -4200 AS home_amount, 'EUR' AS currency, "
    "2 AS seq, -4599 AS entered_amount, 'EUR' AS entered_currency";

TEST_F(LedgerRows, PostingDetailTakesEachFieldFromItsColumn) {
  auto got = one(kPostingDetailRow, read_posting_detail_row);
  ASSERT_TRUE(got.ok()) << got.error().display();
  const PostingDetail& p = *got;
  EXPECT_EQ(p.id, "p1");
  EXPECT_EQ(p.account_id, "a1");
  EXPECT_EQ(p.account_name, "Groceries");
  EXPECT_EQ(p.account_kind, AccountKind::Expense);
  EXPECT_EQ(p.amount, -4599);
  EXPECT_EQ(p.home_amount, -4200);
  EXPECT_EQ(p.currency, "EUR");
  EXPECT_EQ(p.memo, "weekly shop");
  EXPECT_EQ(p.status, ClearedStatus::Cleared);
  EXPECT_EQ(p.class_, "family");
  EXPECT_EQ(p.security_id, "s1");
  EXPECT_EQ(p.security_name, "Index Fund");
  EXPECT_EQ(p.quantity_e8, 250000000);
  EXPECT_EQ(p.price_e6, 18396000);
  EXPECT_EQ(p.seq, 2);
  EXPECT_EQ(p.entered_amount, -4599);
  EXPECT_EQ(p.entered_currency, "EUR");
}

TEST_F(LedgerRows, PostingDetailNullOptionalsReadAsAbsent) {
  auto got = one(
      "SELECT 'p1', 'a1', 'Checking', 'checking', 100, NULL, '', NULL, NULL, NULL, NULL, NULL, NULL, "
      "'USD', 0, NULL, NULL",
      read_posting_detail_row);
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_FALSE(got->memo || got->class_ || got->security_id || got->security_name || got->quantity_e8 ||
               got->price_e6 || got->home_amount || got->entered_amount || got->entered_currency);
  EXPECT_EQ(got->status, ClearedStatus::None);
}

TEST_F(LedgerRows, UnknownKindTextsReadAsAsset) {
  struct Row {
    const char* kind;
    AccountKind want;
  };
  const Row rows[] = {
      {"checking", AccountKind::Checking}, {"savings", AccountKind::Savings},
      {"credit", AccountKind::Credit},     {"cash", AccountKind::Cash},
      {"brokerage", AccountKind::Brokerage}, {"retirement", AccountKind::Retirement},
      {"asset", AccountKind::Asset},       {"liability", AccountKind::Liability},
      {"loan", AccountKind::Loan},         {"income", AccountKind::Income},
      {"expense", AccountKind::Expense},   {"equity", AccountKind::Equity},
      {"Checking", AccountKind::Asset},    {"bank", AccountKind::Asset},
      {"", AccountKind::Asset},            {" loan", AccountKind::Asset},
      {"EQUITY", AccountKind::Asset},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    auto got = db_.query_one(
        "SELECT 'p', 'a', 'n', ?1, 0, NULL, '', NULL, NULL, NULL, NULL, NULL, NULL, 'USD', 0, NULL, NULL",
        read_posting_detail_row, row.kind);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->account_kind, row.want);
  }
}

TEST_F(LedgerRows, OnlyExactlyLowerCOrCapitalRMarkAPostingCleared) {
  struct Row {
    const char* status;
    ClearedStatus want;
  };
  const Row rows[] = {
      {"c", ClearedStatus::Cleared}, {"R", ClearedStatus::Reconciled}, {"", ClearedStatus::None},
      {"C", ClearedStatus::None},    {"r", ClearedStatus::None},        {"cc", ClearedStatus::None},
      {" c", ClearedStatus::None},   {"x", ClearedStatus::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    auto got = db_.query_one(
        "SELECT 'p', 'a', 'n', 'cash', 0, NULL, ?1, NULL, NULL, NULL, NULL, NULL, NULL, 'USD', 0, NULL, NULL",
        read_posting_detail_row, row.status);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->status, row.want);
  }
}

TEST_F(LedgerRows, OneBadRowFailsTheWholeListAndNoRowsIsAnEmptyList) {
  // Three postings of one transaction; the second has lost its account's currency.
  const std::string sql =
      "WITH po(id, currency, seq) AS (VALUES ('p1', 'USD', 0), ('p2', NULL, 1), ('p3', 'USD', 2)) "
      "SELECT po.id, 'a', 'n', 'cash', 0, NULL, '', NULL, NULL, NULL, NULL, NULL, NULL, po.currency, po.seq, "
      "NULL, NULL FROM po WHERE po.seq >= ?1 ORDER BY po.seq";
  auto all = db_.query_all(sql, read_posting_detail_row, 0);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().display(), "database error: Invalid column type Null at index: 13, name: currency");

  auto after_bad = db_.query_all(sql, read_posting_detail_row, 2);
  ASSERT_TRUE(after_bad.ok());
  EXPECT_EQ(after_bad->size(), 1u);

  auto none = db_.query_all(sql, read_posting_detail_row, 3);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// ---------------------------------------------------------------- the other ledger families

TEST_F(LedgerRows, SnapshotPostingKeepsEveryColumnUnconverted) {
  auto got = one(
      "SELECT 'a1', -5000, -5400, 'fixed', 'memo', 'C', 'class', 'fp|1', 's1', 100000000, 5000000, "
      "-5000, 'EUR'",
      read_posting_snapshot_row);
  ASSERT_TRUE(got.ok()) << got.error().display();
  const SnapshotPosting& p = *got;
  EXPECT_EQ(p.account_id, "a1");
  EXPECT_EQ(p.amount, -5000);
  EXPECT_EQ(p.home_amount, -5400);
  EXPECT_EQ(p.rate_kind, "fixed");
  EXPECT_EQ(p.memo, "memo");
  EXPECT_EQ(p.status, "C");  // written back exactly as read
  EXPECT_EQ(p.class_, "class");
  EXPECT_EQ(p.fingerprint, "fp|1");
  EXPECT_EQ(p.security_id, "s1");
  EXPECT_EQ(p.quantity_e8, 100000000);
  EXPECT_EQ(p.price_e6, 5000000);
  EXPECT_EQ(p.entered_amount, -5000);
  EXPECT_EQ(p.entered_currency, "EUR");
}

TEST_F(LedgerRows, OtherSideMarksOnlyTheLinesOwnPosting) {
  const std::string sql =
      "WITH po(id, account_id, seq) AS (VALUES ('p1', 'a1', 0), ('p2', 'a2', 1), ('p3', 'a3', 2)), "
      "a(id, name, kind) AS (VALUES ('a1', 'Checking', 'checking'), ('a2', 'Food', 'expense'), "
      "('a3', 'Fees', 'expense')) "
      "SELECT a.id, a.name, a.kind, po.id = ?1 FROM po JOIN a ON a.id = po.account_id ORDER BY po.seq";
  auto rows = db_.query_all(sql, next_posting_side, "p2");
  ASSERT_TRUE(rows.ok()) << rows.error().display();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_FALSE((*rows)[0].is_this_posting);
  EXPECT_TRUE((*rows)[1].is_this_posting);
  EXPECT_FALSE((*rows)[2].is_this_posting);
  EXPECT_EQ((*rows)[1].account_id, "a2");
  EXPECT_EQ((*rows)[1].account_name, "Food");
  EXPECT_EQ((*rows)[1].kind, "expense");
}

TEST_F(LedgerRows, CurrencyFamiliesTakeEachFieldFromItsColumn) {
  auto revalue = one(
      "SELECT 'p1', -5000, -5400, 'lookup', '2024-03-01', 'EUR', 'checking', 'Euro account', -4000, 'GBP'",
      rates::read_revalue_row);
  ASSERT_TRUE(revalue.ok()) << revalue.error().display();
  EXPECT_EQ(revalue->id, "p1");
  EXPECT_EQ(revalue->amount, -5000);
  EXPECT_EQ(revalue->home_amount, -5400);
  EXPECT_EQ(revalue->rate_kind, "lookup");
  EXPECT_EQ(revalue->date, "2024-03-01");
  EXPECT_EQ(revalue->currency, "EUR");
  EXPECT_EQ(revalue->kind, "checking");
  EXPECT_EQ(revalue->name, "Euro account");
  EXPECT_EQ(revalue->entered_amount, -4000);
  EXPECT_EQ(revalue->entered_currency, "GBP");

  auto exchange = one("SELECT 'p2', 300, 320, 'fixed', 'CHF', 'equity', 'Currency Exchange'", read_exchange_row);
  ASSERT_TRUE(exchange.ok()) << exchange.error().display();
  EXPECT_EQ(exchange->id, "p2");
  EXPECT_EQ(exchange->amount, 300);
  EXPECT_EQ(exchange->home_amount, 320);
  EXPECT_EQ(exchange->rate_kind, "fixed");
  EXPECT_EQ(exchange->currency, "CHF");
  EXPECT_EQ(exchange->kind, "equity");
  EXPECT_EQ(exchange->name, "Currency Exchange");

  auto split = one("SELECT 'p3', 700, 'USD', 'expense', 650, 'EUR'", foreign_split::read_split_row);
  ASSERT_TRUE(split.ok()) << split.error().display();
  EXPECT_EQ(split->id, "p3");
  EXPECT_EQ(split->amount, 700);
  EXPECT_EQ(split->currency, "USD");
  EXPECT_EQ(split->kind, "expense");
  EXPECT_EQ(split->entered_amount, 650);
  EXPECT_EQ(split->entered_currency, "EUR");
}

TEST_F(LedgerRows, MatchingAndPayeeFamiliesTakeEachFieldFromItsColumn) {
  auto match = one("SELECT 'p1', '2024-05-02', 'Corner Shop', 'R', 't1', 2", read_match_row);
  ASSERT_TRUE(match.ok()) << match.error().display();
  EXPECT_EQ(match->posting_id, "p1");
  EXPECT_EQ(match->date, "2024-05-02");
  EXPECT_EQ(match->payee, "Corner Shop");
  EXPECT_EQ(match->status, "R");
  EXPECT_EQ(match->transaction_id, "t1");
  EXPECT_TRUE(match->is_transfer);  // any integer but 0 is true

  auto no_payee = one("SELECT 'p1', '2024-05-02', NULL, '', 't1', 0", read_match_row);
  ASSERT_TRUE(no_payee.ok());
  EXPECT_FALSE(no_payee->payee);
  EXPECT_FALSE(no_payee->is_transfer);

  auto pair = one("SELECT 'p9', 't9'", read_id_pair_row);
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(*pair, std::make_pair(std::string("p9"), std::string("t9")));

  auto entry = one("SELECT 't1', '2024-05-02', 'rent'", read_payee_entry_row);
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->id, "t1");
  EXPECT_EQ(entry->date, "2024-05-02");
  EXPECT_EQ(entry->memo, "rent");

  auto leg = one("SELECT 'a7', 'expense', 'Household', -8000, 'soap'", read_payee_leg_row);
  ASSERT_TRUE(leg.ok());
  EXPECT_EQ(leg->account_id, "a7");
  EXPECT_EQ(leg->kind, "expense");
  EXPECT_EQ(leg->name, "Household");
  EXPECT_EQ(leg->amount, -8000);
  EXPECT_EQ(leg->memo, "soap");
}

// ---------------------------------------------------------------- feature families

TEST_F(LedgerRows, FeatureFamiliesTakeEachFieldFromItsColumn) {
  auto icon = one("SELECT 'py1', 'Acme', 'Acme Corp', 'iVBOR', 'image/png', '#ff0000'", read_payee_icon_row);
  ASSERT_TRUE(icon.ok()) << icon.error().display();
  EXPECT_EQ(icon->payee_id, "py1");
  EXPECT_EQ(icon->payee, "Acme");
  EXPECT_EQ(icon->name, "Acme Corp");
  EXPECT_EQ(icon->logo_b64, "iVBOR");
  EXPECT_EQ(icon->mime, "image/png");
  EXPECT_EQ(icon->color, "#ff0000");

  auto security = one("SELECT 's1', 'Index Fund', 'IDX', 'fund', 'USD', 'IDX.L'", read_security_row);
  ASSERT_TRUE(security.ok()) << security.error().display();
  EXPECT_EQ(security->id, "s1");
  EXPECT_EQ(security->name, "Index Fund");
  EXPECT_EQ(security->symbol, "IDX");
  EXPECT_EQ(security->kind, "fund");
  EXPECT_EQ(security->currency, "USD");
  EXPECT_EQ(security->price_symbol, "IDX.L");

  auto rate = one("SELECT '2024-01-02', 1093500000", read_dated_value_row);
  ASSERT_TRUE(rate.ok());
  EXPECT_EQ(rate->date, "2024-01-02");
  EXPECT_EQ(rate->value, 1093500000);

  auto count = one("SELECT 'a1', 12", read_account_count_row);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count->account_id, "a1");
  EXPECT_EQ(count->count, 12);

  auto series = one("SELECT '2024-01-02', 'a1', -500, -460", read_series_posting_row);
  ASSERT_TRUE(series.ok());
  EXPECT_EQ(series->date, "2024-01-02");
  EXPECT_EQ(series->account_id, "a1");
  EXPECT_EQ(series->amount, -500);
  EXPECT_EQ(series->home_value, -460);

  auto txn = one("SELECT '2024-01-02', 'Buy', 't1', 10, 20, 1, 40", read_series_transaction_row);
  ASSERT_TRUE(txn.ok());
  EXPECT_EQ(txn->date, "2024-01-02");
  EXPECT_EQ(txn->action, "Buy");
  EXPECT_EQ(txn->transaction_id, "t1");
  EXPECT_EQ(txn->totals, (std::array<std::int64_t, 4>{10, 20, 1, 40}));

  auto pair = one("SELECT 'py1', 'a2', 7", read_key_pair_row);
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->first, "py1");
  EXPECT_EQ(pair->second, "a2");
  EXPECT_EQ(pair->value, 7);
}

TEST_F(LedgerRows, HoldingRowsTellShareSplitsFromOtherActions) {
  struct Row {
    const char* name;
    std::optional<std::string> action;
    std::optional<bool> want;
  };
  const Row rows[] = {
      {"no action", std::nullopt, std::nullopt},
      {"share split", "StkSplit", true},
      {"buy", "Buy", false},
      {"other case", "stksplit", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = db_.query_one(
        "WITH t(action) AS (SELECT ?1) "
        "SELECT 'a1', '2024-06-03', -10000, 's1', 200000000, 5000000, t.action = 'StkSplit' FROM t",
        read_holding_posting_row, row.action);
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->is_split, row.want);
    EXPECT_EQ(got->account_id, "a1");
    EXPECT_EQ(got->date, "2024-06-03");
    EXPECT_EQ(got->amount, -10000);
    EXPECT_EQ(got->security_id, "s1");
    EXPECT_EQ(got->quantity_e8, 200000000);
    EXPECT_EQ(got->price_e6, 5000000);
  }
}

}  // namespace
}  // namespace tessary::ledger
