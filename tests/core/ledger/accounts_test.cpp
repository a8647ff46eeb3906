#include "core/ledger/accounts.h"

#include <gtest/gtest.h>

#include "tests/core/support/ledger_fixture.h"

namespace tessary::ledger {
namespace {

using testing::add_account;
using testing::add_transaction;
using testing::entered;
using testing::new_account;
using testing::open_ledger;
using testing::posting;
using testing::priced;

std::optional<std::string> name_of(const Result<std::optional<LedgerAccount>>& found) {
  EXPECT_TRUE(found.ok()) << found.error().display();
  if (!found.ok() || !*found) return std::nullopt;
  return (*found)->name;
}

// ---------------------------------------------------------------- kinds and groups

TEST(AccountGroup, FollowsKindAndSeparateFlag) {
  struct Row {
    const char* name;
    bool separate;
    AccountKind kind;
    std::optional<std::string_view> group;
  };
  const Row rows[] = {
      {"checking", false, AccountKind::Checking, "Banking"},
      {"cash", false, AccountKind::Cash, "Banking"},
      {"credit", false, AccountKind::Credit, "Credit cards"},
      {"retirement", false, AccountKind::Retirement, "Investing"},
      {"loan", false, AccountKind::Loan, "Assets & loans"},
      {"separate loan", true, AccountKind::Loan, "Separate"},
      {"separate expense", true, AccountKind::Expense, std::nullopt},
      {"income", false, AccountKind::Income, std::nullopt},
      {"equity", false, AccountKind::Equity, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(account_group(row.separate, row.kind), row.group);
  }
}

TEST(ReadAccountRow, UnknownKindReadsAsAssetAndFlagsAreNonZero) {
  db::LedgerDb db = open_ledger();
  auto row = db.query_one("SELECT 'id1', 'Old', 'bank', 'USD', NULL, NULL, NULL, 2, 0, 7, -1, NULL",
                          read_account_row);
  ASSERT_TRUE(row.ok()) << row.error().display();
  EXPECT_EQ(row->kind, AccountKind::Asset);
  EXPECT_TRUE(row->closed);
  EXPECT_FALSE(row->hidden);
  EXPECT_TRUE(row->separate);
  EXPECT_EQ(row->sort_order, 7);
  EXPECT_FALSE(row->credit_limit);

  auto wrong = db.query_one("SELECT 'id1', 'Old', 'bank', 'USD', NULL, NULL, NULL, 0, 0, '7', 0, NULL",
                            read_account_row);
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.error().is_db());
}

// ---------------------------------------------------------------- creating

TEST(CreateAccount, TrimsNameAndFillsDefaults) {
  db::LedgerDb db = open_ledger();
  ASSERT_TRUE(db::meta_set(db, "home_currency", "EUR").ok());
  NewAccount input;
  input.name = " \t Visa\u00a0 ";
  input.institution = " Bank ";
  auto created = create_account(db, input);
  ASSERT_TRUE(created.ok()) << created.error().display();
  EXPECT_EQ(created->name, "Visa");
  EXPECT_EQ(created->kind, AccountKind::Checking);
  EXPECT_EQ(created->currency, "EUR");
  EXPECT_EQ(created->institution, " Bank ");
  EXPECT_FALSE(created->closed || created->hidden || created->separate);
  EXPECT_EQ(created->sort_order, 0);
  EXPECT_FALSE(created->credit_limit);
  auto stamps = db.query_one("SELECT created_at = modified_at FROM accounts WHERE id = ?1",
                             [](const db::Statement& r) { return r.flag(0); }, created->id);
  ASSERT_TRUE(stamps.ok());
  EXPECT_TRUE(*stamps);
}

TEST(CreateAccount, RefusesBadInputBeforeWriting) {
  db::LedgerDb db = open_ledger();
  struct Row {
    const char* name;
    NewAccount input;
    CoreError::Kind kind;
    std::string display;
  };
  const Row rows[] = {
      {"blank name", new_account(" \t "), CoreError::Kind::Invalid, "account name is empty"},
      {"unknown currency", new_account("Cash", std::nullopt, "XYZ"), CoreError::Kind::NotFound,
       "not found: currency XYZ"},
      {"missing parent", new_account("Fuel", AccountKind::Expense, std::nullopt, "nope"), CoreError::Kind::Db, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto created = create_account(db, row.input);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().kind(), row.kind);
    if (!row.display.empty()) {
      EXPECT_EQ(created.error().display(), row.display);
    }
  }
  EXPECT_EQ(*db.query_one("SELECT COUNT(*) FROM accounts", db::read_int0), 0);
}

// Names are unique per parent and per space (accounts, categories, equity), ignoring ASCII case
// only: "Café" and "CAFÉ" differ in a non-ASCII letter, so both may exist.
TEST(CreateAccount, NamesAreUniquePerParentAndSpaceIgnoringAsciiCase) {
  db::LedgerDb db = open_ledger();
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  const std::string auto_ = add_account(db, "Auto", AccountKind::Expense);
  add_account(db, "Groceries", AccountKind::Expense, std::nullopt, food);
  add_account(db, "Café", AccountKind::Expense);
  struct Row {
    const char* name;
    std::string account;
    AccountKind kind;
    std::optional<std::string> parent;
    bool accepted;
  };
  const Row rows[] = {
      {"same name, other case", "food", AccountKind::Expense, std::nullopt, false},
      {"income shares the category space", "FOOD", AccountKind::Income, std::nullopt, false},
      {"child twice under one parent", "groceries", AccountKind::Expense, food, false},
      {"same child name under another parent", "Groceries", AccountKind::Expense, auto_, true},
      {"bank account named like a category", "Food", AccountKind::Checking, std::nullopt, true},
      {"equity named like a category", "Food", AccountKind::Equity, std::nullopt, true},
      {"non-ASCII case differs", "CAFÉ", AccountKind::Expense, std::nullopt, true},
      {"ASCII case of the same non-ASCII name", "cAFé", AccountKind::Expense, std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto created = create_account(db, new_account(row.account, row.kind, std::nullopt, row.parent));
    EXPECT_EQ(created.ok(), row.accepted);
    if (!created.ok()) {
      EXPECT_TRUE(created.error().is_db()) << created.error().display();
    }
  }
}

TEST(EnsureAccount, FindsOnlyInTheKindsSpaceAndCreatesOnce) {
  db::LedgerDb db = open_ledger();
  const std::string bank = add_account(db, "Opening Balances", AccountKind::Checking);
  const std::string equity = add_account(db, "opening balances", AccountKind::Equity);

  auto found = ensure_account(db, " Opening Balances ", AccountKind::Equity);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, equity);

  auto made = ensure_account(db, "Currency Exchange", AccountKind::Equity);
  ASSERT_TRUE(made.ok());
  EXPECT_NE(*made, bank);
  auto again = ensure_account(db, "currency exchange", AccountKind::Equity);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(get_account(db, *made)->kind, AccountKind::Equity);
}

TEST(EnsureCategoryPath, SkipsEmptyComponentsAndReusesExistingLevels) {
  db::LedgerDb db = open_ledger();
  const std::string food = add_account(db, "Food", AccountKind::Expense);

  auto id = ensure_category_path(db, " food :: Dining : Lunch ", AccountKind::Expense);
  ASSERT_TRUE(id.ok()) << id.error().display();
  EXPECT_EQ(*account_path(db, *id), "Food:Dining:Lunch");
  auto dining = find_category_by_path(db, "Food:Dining");
  ASSERT_TRUE(dining.ok() && dining->has_value());
  EXPECT_EQ(get_account(db, *id)->parent_id, (*dining)->id);
  EXPECT_EQ((*dining)->parent_id, food);

  // An income path whose top exists as an expense reuses it; the new levels are income.
  auto bonus = ensure_category_path(db, "Food:Bonus", AccountKind::Income);
  ASSERT_TRUE(bonus.ok());
  auto bonus_row = get_account(db, *bonus);
  EXPECT_EQ(bonus_row->parent_id, food);
  EXPECT_EQ(bonus_row->kind, AccountKind::Income);

  auto same = ensure_category_path(db, "FOOD:dining:lunch", AccountKind::Expense);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, *id);

  auto empty = ensure_category_path(db, " : :  ", AccountKind::Expense);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().display(), "empty category path ' : :  '");
}

// ---------------------------------------------------------------- lookups

TEST(FindAccountByName, MatchesTrimmedCaseInsensitiveNameInOneParentAndSpace) {
  db::LedgerDb db = open_ledger();
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  add_account(db, "groceries", AccountKind::Expense, std::nullopt, food);
  add_account(db, "Savings", AccountKind::Savings);
  struct Row {
    const char* name;
    std::string lookup;
    std::optional<std::string> parent;
    NameSpace space;
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"trimmed, other case", "  GROCERIES\t", food, NameSpace::Categories, "groceries"},
      {"child is not top level", "groceries", std::nullopt, NameSpace::Categories, std::nullopt},
      {"other space", "Food", std::nullopt, NameSpace::Accounts, std::nullopt},
      {"balance-sheet space", "savings", std::nullopt, NameSpace::Accounts, "Savings"},
      {"equity space is separate", "Savings", std::nullopt, NameSpace::Equity, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(name_of(find_account_by_name(db, row.lookup, row.parent, row.space)), row.found);
  }
}

TEST(FindAccountByAlias, PrefersTopLevelAccountNameOverAlias) {
  db::LedgerDb db = open_ledger();
  const std::string main = add_account(db, "Main", AccountKind::Checking);
  const std::string visa = add_account(db, "Visa", AccountKind::Credit);
  const std::string dining = add_account(db, "Dining", AccountKind::Expense);
  ASSERT_TRUE(set_account_alias(db, visa, "main").ok());
  ASSERT_TRUE(set_account_alias(db, main, "Old Checking").ok());
  ASSERT_TRUE(set_account_alias(db, dining, "Eating Out").ok());
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"name wins over an alias of the same text", " MAIN ", "Main"},
      {"alias in another case", "old checking", "Main"},
      {"category is not found by its name", "Dining", std::nullopt},
      {"category through its alias", "eating out", "Dining"},
      {"neither", "Nowhere", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(name_of(find_account_by_alias(db, row.text)), row.found);
  }
}

TEST(FindCategoryByPath, WalksDownAndCreatesNothing) {
  db::LedgerDb db = open_ledger();
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  add_account(db, "Groceries", AccountKind::Expense, std::nullopt, food);
  struct Row {
    const char* name;
    std::string path;
    std::optional<std::string> found;
  };
  const Row rows[] = {
      {"two levels", "food: groceries ", "Groceries"},
      {"top level", "Food", "Food"},
      {"missing level", "Food:Restaurants", std::nullopt},
      {"empty middle component", "Food::Groceries", std::nullopt},
      {"empty path", "", std::nullopt},
      {"child alone is not top level", "Groceries", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(name_of(find_category_by_path(db, row.path)), row.found);
  }
  EXPECT_EQ(*db.query_one("SELECT COUNT(*) FROM accounts", db::read_int0), 2);
}

TEST(AccountPath, JoinsAncestorsAndReportsBrokenLinks) {
  db::LedgerDb db = open_ledger();
  const std::string a = add_account(db, "A", AccountKind::Expense);
  const std::string b = add_account(db, "B", AccountKind::Expense, std::nullopt, a);
  const std::string c = add_account(db, "C", AccountKind::Expense, std::nullopt, b);
  EXPECT_EQ(*account_path(db, a), "A");
  EXPECT_EQ(*account_path(db, c), "A:B:C");

  auto missing = account_path(db, "gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: account gone");

  // A loop written behind the module's back must end the walk, not hang it.
  ASSERT_TRUE(db.execute("UPDATE accounts SET parent_id = ?1 WHERE id = ?2", c, a).ok());
  auto loop = account_path(db, c);
  ASSERT_FALSE(loop.ok());
  EXPECT_TRUE(loop.error().is_invalid());
}

TEST(ListAccounts, OrdersBySortOrderThenNameBytes) {
  db::LedgerDb db = open_ledger();
  for (const char* name : {"beta", "alpha", "Zed"}) add_account(db, name, AccountKind::Checking);
  add_account(db, "Beta", AccountKind::Expense);  // "beta" in another space
  add_account(db, "First", AccountKind::Equity);
  ASSERT_TRUE(db.execute("UPDATE accounts SET sort_order = -1 WHERE name = 'First'").ok());
  ASSERT_TRUE(db.execute("UPDATE accounts SET sort_order = 5, closed = 1, hidden = 1 WHERE name = 'alpha'").ok());
  auto list = list_accounts(db);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> names;
  for (const LedgerAccount& a : *list) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"First", "Beta", "Zed", "beta", "alpha"}));
}

TEST(Currencies, HomeCurrencyFallsBackAndMinorUnitsAreLookedUp) {
  db::LedgerDb db = open_ledger();
  EXPECT_EQ(*home_currency(db), "USD");
  ASSERT_TRUE(db::meta_set(db, "home_currency", "ILS").ok());
  EXPECT_EQ(*home_currency(db), "ILS");
  ASSERT_TRUE(db::meta_delete(db, "home_currency").ok());
  EXPECT_EQ(*home_currency(db), "USD");

  EXPECT_EQ(*currency_minor_units(db, "JPY"), 0u);
  EXPECT_EQ(*currency_minor_units(db, "EUR"), 2u);
  auto unknown = currency_minor_units(db, "XYZ");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "not found: currency XYZ");

  auto none = account_currency(db, "nope");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), "not found: account nope");
}

// ---------------------------------------------------------------- renaming and aliases

TEST(RenameAccount, KeepsTheOldNameAsAliasUnlessOnlyCaseChanged) {
  db::LedgerDb db = open_ledger();
  const std::string checking = add_account(db, "Checking", AccountKind::Checking);
  const std::string other = add_account(db, "Other", AccountKind::Savings);
  ASSERT_TRUE(set_account_alias(db, other, "CHECKING").ok());

  ASSERT_TRUE(rename_account(db, checking, "checking").ok());
  EXPECT_EQ(get_account(db, checking)->name, "checking");
  EXPECT_TRUE(account_aliases(db, checking)->empty());

  ASSERT_TRUE(rename_account(db, checking, "  Main ").ok());
  EXPECT_EQ(get_account(db, checking)->name, "Main");
  // The alias moved over from Other; the key keeps the spelling it was first stored with.
  EXPECT_EQ(*account_aliases(db, checking), std::vector<std::string>{"CHECKING"});
  EXPECT_TRUE(account_aliases(db, other)->empty());
  EXPECT_EQ(name_of(find_account_by_alias(db, "Checking")), "Main");

  EXPECT_TRUE(rename_account(db, "no-such-id", "Anything").ok());
  auto blank = rename_account(db, checking, " ");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().display(), "account name is empty");
  EXPECT_EQ(get_account(db, checking)->name, "Main");
}

TEST(AccountAliases, ListInCaseInsensitiveOrderAndNeedAnAccount) {
  db::LedgerDb db = open_ledger();
  const std::string id = add_account(db, "Main", AccountKind::Checking);
  for (const char* alias : {"beta", "Alpha", " Gamma "}) ASSERT_TRUE(set_account_alias(db, id, alias).ok());
  EXPECT_EQ(*account_aliases(db, id), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  auto missing = set_account_alias(db, "nope", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: account nope");
}

// ---------------------------------------------------------------- setters

TEST(AccountSetters, WriteTheirColumnAndRefuseUnknownIds) {
  db::LedgerDb db = open_ledger();
  const std::string id = add_account(db, "Visa", AccountKind::Credit);
  ASSERT_TRUE(db.execute("UPDATE accounts SET modified_at = 'old' WHERE id = ?1", id).ok());

  ASSERT_TRUE(set_account_closed(db, id, true).ok());
  ASSERT_TRUE(set_account_separate(db, id, true).ok());
  ASSERT_TRUE(set_account_kind(db, id, AccountKind::Loan).ok());
  ASSERT_TRUE(set_account_description(db, id, "  travel card ").ok());
  ASSERT_TRUE(set_account_credit_limit(db, id, 500000).ok());
  LedgerAccount a = *get_account(db, id);
  EXPECT_TRUE(a.closed);
  EXPECT_TRUE(a.separate);
  EXPECT_EQ(a.kind, AccountKind::Loan);
  EXPECT_EQ(a.description, "travel card");
  EXPECT_EQ(a.credit_limit, 500000);
  EXPECT_NE(*db.query_one("SELECT modified_at FROM accounts WHERE id = ?1", db::read_text0, id), "old");

  struct LimitRow {
    const char* name;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> stored;
  };
  const LimitRow limits[] = {{"zero", 0, std::nullopt}, {"negative", -5, std::nullopt}, {"none", std::nullopt, std::nullopt}, {"one", 1, 1}};
  for (const LimitRow& row : limits) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(set_account_credit_limit(db, id, row.limit).ok());
    EXPECT_EQ(get_account(db, id)->credit_limit, row.stored);
  }
  ASSERT_TRUE(set_account_description(db, id, " \t\u3000").ok());
  EXPECT_FALSE(get_account(db, id)->description);

  EXPECT_TRUE(set_account_kind(db, "nope", AccountKind::Cash).ok());
  struct MissingRow {
    const char* name;
    Result<void> result;
  };
  const MissingRow missing[] = {
      {"closed", set_account_closed(db, "nope", true)},
      {"separate", set_account_separate(db, "nope", false)},
      {"description", set_account_description(db, "nope", "x")},
      {"credit limit", set_account_credit_limit(db, "nope", 10)},
      {"currency", set_account_currency(db, "nope", "EUR")},
  };
  for (const MissingRow& row : missing) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.result.ok());
    EXPECT_EQ(row.result.error().display(), "not found: account nope");
  }
}

TEST(CountAccountPostings, CountsOnlyThatAccount) {
  db::LedgerDb db = open_ledger();
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  add_transaction(db, "2024-01-02", {posting(bank, -500), posting(food, 500)});
  add_transaction(db, "2024-01-03", {posting(bank, -100), posting(food, 100)});
  EXPECT_EQ(*count_account_postings(db, bank), 2);
  EXPECT_EQ(*count_account_postings(db, "nope"), 0);
}

// ---------------------------------------------------------------- currency change

struct PostingState {
  std::optional<std::int64_t> home_amount;
  std::optional<std::string> rate_kind;
  std::optional<std::int64_t> entered_amount;
  std::optional<std::string> entered_currency;
  bool operator==(const PostingState&) const = default;
};

PostingState posting_state(db::LedgerDb& db, const std::string& txn, const std::string& account) {
  auto row = db.query_one(
      "SELECT home_amount, rate_kind, entered_amount, entered_currency FROM postings "
      "WHERE transaction_id = ?1 AND account_id = ?2",
      [](const db::Statement& r) -> Result<PostingState> {
        PostingState s;
        ASSIGN_OR_RETURN(s.home_amount, r.opt_integer(0));
        ASSIGN_OR_RETURN(s.rate_kind, r.opt_text(1));
        ASSIGN_OR_RETURN(s.entered_amount, r.opt_integer(2));
        ASSIGN_OR_RETURN(s.entered_currency, r.opt_text(3));
        return s;
      },
      txn, account);
  EXPECT_TRUE(row.ok()) << row.error().display();
  return row.ok() ? *row : PostingState{};
}

// An account moved to EUR and back: its postings become priced by lookup and the category lines
// of its transactions carry their amounts as EUR figures; moving back clears all of it. A
// transaction entered in another account keeps its own entered figures.
TEST(SetAccountCurrency, RelabelRoundTrip) {
  db::LedgerDb db = open_ledger();
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  const std::string card = add_account(db, "Card", AccountKind::Credit, "GBP");
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  const std::string mine = add_transaction(db, "2024-01-02", {posting(bank, -5000),
                                                              posting(food, 5000)});
  const std::string transfer_in = add_transaction(
      db, "2024-01-03",
      {priced(card, -1000, -1270, "fixed"),
       entered(food, 1270, 1000, "GBP"),
       posting(bank, 0)});
  const PostingState untouched = posting_state(db, transfer_in, food);

  ASSERT_TRUE(set_account_currency(db, bank, "EUR").ok());
  EXPECT_EQ(*account_currency(db, bank), "EUR");
  EXPECT_EQ(posting_state(db, mine, bank), (PostingState{std::nullopt, "lookup", std::nullopt, std::nullopt}));
  EXPECT_EQ(posting_state(db, mine, food), (PostingState{std::nullopt, std::nullopt, 5000, "EUR"}));
  EXPECT_EQ(posting_state(db, transfer_in, food), untouched);

  ASSERT_TRUE(set_account_currency(db, bank, "USD").ok());
  const PostingState plain{};
  EXPECT_EQ(posting_state(db, mine, bank), plain);
  EXPECT_EQ(posting_state(db, mine, food), plain);
  EXPECT_EQ(posting_state(db, transfer_in, food), untouched);
}

TEST(SetAccountCurrency, MovesEnteredFiguresBetweenForeignCurrencies) {
  db::LedgerDb db = open_ledger();
  const std::string card = add_account(db, "Card", AccountKind::Credit, "GBP");
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  const std::string txn = add_transaction(
      db, "2024-01-03",
      {priced(card, -1000, -1270, "fixed"),
       entered(food, 1270, 1000, "GBP")});
  ASSERT_TRUE(set_account_currency(db, card, "EUR").ok());
  // The fixed home value stays: it was given, not looked up.
  EXPECT_EQ(posting_state(db, txn, card), (PostingState{-1270, "fixed", std::nullopt, std::nullopt}));
  EXPECT_EQ(posting_state(db, txn, food), (PostingState{std::nullopt, std::nullopt, 1000, "EUR"}));
}

TEST(SetAccountCurrency, SameCodeTouchesOnlyTheStampAndUnknownCodeWritesNothing) {
  db::LedgerDb db = open_ledger();
  const std::string bank = add_account(db, "Bank", AccountKind::Checking);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  const std::string txn = add_transaction(db, "2024-01-02", {posting(bank, -5000),
                                                             posting(food, 5000)});
  ASSERT_TRUE(db.execute("UPDATE accounts SET modified_at = 'old'").ok());

  ASSERT_TRUE(set_account_currency(db, bank, "USD").ok());
  EXPECT_EQ(posting_state(db, txn, bank), PostingState{});
  EXPECT_EQ(posting_state(db, txn, food), PostingState{});
  EXPECT_NE(*db.query_one("SELECT modified_at FROM accounts WHERE id = ?1", db::read_text0, bank), "old");

  auto unknown = set_account_currency(db, food, "XYZ");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "not found: currency XYZ");
  EXPECT_EQ(*db.query_one("SELECT modified_at FROM accounts WHERE id = ?1", db::read_text0, food), "old");
}

TEST(RepairRelabeledCurrency, RelabelsForeignAccountsOnce) {
  db::LedgerDb db = open_ledger();
  const std::string euro = add_account(db, "Euro", AccountKind::Checking, "EUR");
  const std::string pound = add_account(db, "Pound", AccountKind::Savings, "GBP");
  const std::string home = add_account(db, "Home", AccountKind::Checking);
  const std::string food = add_account(db, "Food", AccountKind::Expense);
  add_account(db, "Foreign category", AccountKind::Expense, "EUR");
  const std::string t1 = add_transaction(db, "2024-01-02", {posting(euro, -900),
                                                            posting(food, 900)});
  const std::string t2 = add_transaction(db, "2024-01-02", {posting(pound, -700),
                                                            posting(food, 700)});
  const std::string t3 = add_transaction(db, "2024-01-02", {posting(home, -100),
                                                            posting(food, 100)});

  auto changed = repair_relabeled_currency(db);
  ASSERT_TRUE(changed.ok()) << changed.error().display();
  EXPECT_EQ(*changed, 4);  // per account: one category line given its figure, one posting marked
  EXPECT_EQ(posting_state(db, t1, food), (PostingState{std::nullopt, std::nullopt, 900, "EUR"}));
  EXPECT_EQ(posting_state(db, t2, pound), (PostingState{std::nullopt, "lookup", std::nullopt, std::nullopt}));
  EXPECT_EQ(posting_state(db, t3, food), PostingState{});
  EXPECT_TRUE(db::meta_get(db, "repair.relabeled_currency")->has_value());

  ASSERT_TRUE(db.execute("UPDATE postings SET entered_amount = NULL, entered_currency = NULL").ok());
  auto second = repair_relabeled_currency(db);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, 0);
  EXPECT_EQ(posting_state(db, t1, food), PostingState{});
}

}  // namespace
}  // namespace tessary::ledger
