#include "core/category_tree/tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/support/tree_fixture.h"

namespace tessary::category_tree {
namespace {

using ledger::AccountKind;
using tree_testing::outcome;
using tree_testing::TreeTest;

const CategorySummary* find(const std::vector<CategorySummary>& list, const std::string& path) {
  for (const CategorySummary& c : list) {
    if (c.path == path) return &c;
  }
  return nullptr;
}

// ---------------------------------------------------------------- listing

class CategoryList : public TreeTest {};

TEST_F(CategoryList, FiguresCountOwnPostingsTransactionsAndReferences) {
  const std::string bank = account("Checking");
  const std::string card = account("Card", AccountKind::Credit);
  const std::string food = category("Food");
  const std::string out = category("Food:Out");
  category("Salary", AccountKind::Income);
  // Reconciled on the bank side only: the transaction still counts as reconciled for Food.
  txn("2024-01-05", {{bank, -50, "R"}, {food, 50, ""}});
  // Two postings of one transaction to Food: 2 postings, 1 transaction.
  txn("2024-02-01", {{bank, -15, "c"}, {food, 10, ""}, {food, 5, ""}});
  txn("2024-03-09", {{bank, -7, ""}, {out, 7, ""}});
  bill(bank, R"([{"account_id":")" + food + R"(","amount":1,"memo":""},{"account_id":")" + food + R"("}])");
  download(bank, food);
  loan(card, food);

  auto list = category_tree::list(db_);
  ASSERT_TRUE(list.ok()) << list.error().display();
  const CategorySummary* f = find(*list, "Food");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->postings, 3);  // not Food:Out's
  EXPECT_EQ(f->reconciled, 1);
  EXPECT_EQ(f->last_used, "2024-02-01");
  EXPECT_EQ(f->children, 1);
  EXPECT_EQ(f->references, 3);  // the bill once although two legs name it, the download, the loan
  EXPECT_EQ(f->depth, 0);
  EXPECT_FALSE(f->parent_id.has_value());

  const CategorySummary* o = find(*list, "Food:Out");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->name, "Out");
  EXPECT_EQ(o->parent_id, food);
  EXPECT_EQ(o->depth, 1);
  EXPECT_EQ(o->postings, 1);
  EXPECT_EQ(o->reconciled, 0);

  const CategorySummary* s = find(*list, "Salary");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, AccountKind::Income);
  EXPECT_EQ(s->postings, 0);
  EXPECT_FALSE(s->last_used.has_value());
  EXPECT_EQ(find(*list, "Checking"), nullptr);  // balance-sheet accounts are not categories
}

TEST_F(CategoryList, SortsByLowerCasedPathWithSpaceBeforeColon) {
  for (const char* path : {"Zoo", "Auto:Fuel", "apple", "Auto Loan", "Apple:Pie", "Auto"}) category(path);
  const std::string hidden = category("Hidden");
  run("UPDATE accounts SET closed = 1, hidden = 1 WHERE id = ?1", hidden);

  auto list = category_tree::list(db_);
  ASSERT_TRUE(list.ok()) << list.error().display();
  std::vector<std::string> paths;
  for (const CategorySummary& c : *list) paths.push_back(c.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"apple", "apple:Pie", "Auto", "Auto Loan", "Auto:Fuel", "Hidden", "Zoo"}));

  auto refs = list_refs(db_);
  ASSERT_TRUE(refs.ok());
  ASSERT_EQ(refs->size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ((*refs)[i].path, paths[i]);
}

TEST_F(CategoryList, UnreadableLastDateIsNullAndBrokenParentFailsTheListing) {
  const std::string bank = account("Checking");
  const std::string food = category("Food");
  txn("2024-01-05", {{bank, -1, ""}, {food, 1, ""}});
  run("UPDATE postings SET date = 'someday' WHERE account_id = ?1", food);
  auto list = category_tree::list(db_);
  ASSERT_TRUE(list.ok());
  EXPECT_FALSE(find(*list, "Food")->last_used.has_value());

  ASSERT_TRUE(db_.exec_batch("PRAGMA foreign_keys = OFF").ok());
  run("UPDATE accounts SET parent_id = 'gone' WHERE id = ?1", food);
  EXPECT_EQ(outcome(category_tree::list(db_)), "not found: account gone");
  EXPECT_EQ(outcome(list_refs(db_)), "not found: account gone");
}

TEST_F(CategoryList, EmptyLedgerListsNothing) {
  auto list = category_tree::list(db_);
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
}

TEST_F(CategoryList, EnsureFindsOrMakesLevelsAndKeepsFoundKinds) {
  auto made = ensure(db_, "  Food :: Dining ", false);
  ASSERT_TRUE(made.ok()) << made.error().display();
  EXPECT_EQ(made->path, "Food:Dining");
  EXPECT_EQ(made->kind, AccountKind::Expense);

  // An income level below an existing expense parent: only the made level takes the asked kind.
  auto tips = ensure(db_, "food:Tips", true);
  ASSERT_TRUE(tips.ok());
  EXPECT_EQ(tips->path, "Food:Tips");
  EXPECT_EQ(tips->kind, AccountKind::Income);

  auto again = ensure(db_, "FOOD:dining", true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->id, made->id);
  EXPECT_EQ(again->kind, AccountKind::Expense);

  EXPECT_EQ(outcome(ensure(db_, ":", false)), "empty category path ':'");
  EXPECT_EQ(outcome(ensure(db_, "  ", false)), "empty category path '  '");
}

// ---------------------------------------------------------------- rename and move

class CategoryRenameMove : public TreeTest {};

TEST_F(CategoryRenameMove, RefusalsNameTheirReason) {
  const std::string bank = account("Checking");
  const std::string food = category("Food");
  const std::string fuel = category("Auto:Fuel");
  const std::string autos = category("Auto");  // found, not made again
  const std::string salary = category("Salary", AccountKind::Income);
  const std::string tips = category("Tips", AccountKind::Income);
  category("Home:Food");
  const std::string home_food = category("Home:Food");
  category("FOOD2");

  struct Row {
    const char* name;
    std::function<Result<void>()> act;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"rename unknown id", [&] { return rename(db_, "nope", "X"); }, "not found: account nope"},
      {"rename an account", [&] { return rename(db_, bank, "X"); }, "Checking is an account, not a category"},
      {"rename to blanks", [&] { return rename(db_, food, " \t "); }, "a category needs a name"},
      {"rename with colon", [&] { return rename(db_, food, "Food:Out"); },
       "a name cannot hold ':' (it separates a category from its subcategory)"},
      {"rename onto income sibling", [&] { return rename(db_, food, " salary "); },
       "there is already a category called salary there; merge them instead"},
      {"move under itself", [&] { return move_category(db_, autos, autos); },
       "a category cannot go under itself or its own subcategory"},
      {"move under own child", [&] { return move_category(db_, autos, fuel); },
       "a category cannot go under itself or its own subcategory"},
      {"move expense under income", [&] { return move_category(db_, food, salary); },
       "an expense category goes under an expense category"},
      {"move income under expense", [&] { return move_category(db_, tips, food); },
       "an income category goes under an income category"},
      {"move to a taken top-level name", [&] { return move_category(db_, home_food, std::nullopt); },
       "there is already a category called Food there; merge them instead"},
      {"move under a missing parent", [&] { return move_category(db_, food, std::string("gone")); },
       "not found: account gone"},
      {"move under an account", [&] { return move_category(db_, food, bank); },
       "Checking is an account, not a category"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(row.act()), row.expected);
  }
  EXPECT_EQ(path_of(food), "Food");
  EXPECT_EQ(path_of(home_food), "Home:Food");
}

TEST_F(CategoryRenameMove, RenameKeepsOldNameAsAliasAndSubtreeFollows) {
  const std::string dining = category("Dining");
  const std::string lunch = category("Dining:Lunch");
  ASSERT_TRUE(rename(db_, dining, "  Restaurants ").ok());
  EXPECT_EQ(path_of(lunch), "Restaurants:Lunch");
  EXPECT_EQ(text("SELECT account_id FROM account_aliases WHERE alias = ?1", "dining"), dining);

  // Only the letter case changes: no alias.
  ASSERT_TRUE(rename(db_, dining, "RESTAURANTS").ok());
  EXPECT_EQ(path_of(dining), "RESTAURANTS");
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_aliases"), 1);
}

TEST_F(CategoryRenameMove, MoveTakesTheSubtreeAndTopLevelAcceptsEitherKind) {
  const std::string fuel = category("Auto:Fuel");
  const std::string premium = category("Auto:Fuel:Premium");
  const std::string car = category("Car");
  ASSERT_TRUE(move_category(db_, fuel, car).ok());
  EXPECT_EQ(path_of(premium), "Car:Fuel:Premium");
  ASSERT_TRUE(move_category(db_, fuel, car).ok());  // to its own parent again: allowed
  ASSERT_TRUE(move_category(db_, fuel, std::nullopt).ok());
  EXPECT_EQ(path_of(premium), "Fuel:Premium");
}

// ---------------------------------------------------------------- merge

class CategoryMerge : public TreeTest {};

TEST_F(CategoryMerge, RefusalsNameTheirReason) {
  const std::string bank = account("Checking");
  const std::string food = category("Food");
  const std::string lunch = category("Food:Out:Lunch");
  const std::string salary = category("Salary", AccountKind::Income);
  ledger::NewAccount euro;
  euro.name = "Travel";
  euro.kind = AccountKind::Expense;
  euro.currency = "EUR";
  const std::string travel = ledger::create_account(db_, euro)->id;

  struct Row {
    const char* name;
    std::string source, target, expected;
  };
  const Row rows[] = {
      {"unknown source", "nope", food, "not found: account nope"},
      {"unknown target", food, "nope", "not found: account nope"},
      {"source is an account", bank, food, "Checking is an account, not a category"},
      {"target is an account", food, bank, "Checking is an account, not a category"},
      {"same category", food, food, "pick a different category to merge into"},
      {"into a grandchild", food, lunch, "Lunch is inside Food; merge into a category outside it"},
      {"expense into income", food, salary, "income and expense categories cannot be merged"},
      {"other currency", food, travel, "the categories are in different currencies"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(merge_preview(db_, row.source, row.target)), row.expected);
    EXPECT_EQ(outcome(merge(db_, row.source, row.target)), row.expected);
  }
  EXPECT_EQ(path_of(lunch), "Food:Out:Lunch");
}

TEST_F(CategoryMerge, PreviewCountsTheWholeSubtree) {
  const std::string bank = account("Checking");
  const std::string src = category("Src");
  const std::string a = category("Src:A");
  category("Src:B");
  category("Src:A:X");
  category("Src:A:Y");
  category("Src:B:Z");
  const std::string target = category("Target");
  // One transaction touching the source and its child counts once per category.
  txn("2024-01-01", {{bank, -3, "R"}, {src, 1, ""}, {a, 2, ""}});
  txn("2024-01-02", {{bank, -1, ""}, {src, 1, ""}});
  bill(bank, R"([{"account_id":"x","memo":")" + a + R"("}])");
  download(bank, src);

  auto preview = merge_preview(db_, src, target);
  ASSERT_TRUE(preview.ok()) << preview.error().display();
  EXPECT_EQ(preview->postings, 3);
  EXPECT_EQ(preview->transactions, 3);
  EXPECT_EQ(preview->reconciled, 2);
  EXPECT_EQ(preview->children, 5);
  EXPECT_EQ(preview->references, 2);

  auto merged = merge(db_, src, target);
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  EXPECT_EQ(merged->postings, preview->postings);
  EXPECT_EQ(merged->children, preview->children);
}

TEST_F(CategoryMerge, SameNamedSubcategoriesJoinRecursivelyAndEverythingFollows) {
  const std::string bank = account("Checking");
  const std::string autos = category("Auto");
  const std::string fuel = category("Auto:Fuel");
  const std::string premium = category("Auto:Fuel:Premium");
  const std::string service = category("Auto:Service");
  const std::string car = category("Car");
  const std::string car_fuel = category("Car:fuel");
  const std::string car_premium = category("Car:fuel:PREMIUM");

  txn("2024-01-01", {{bank, -30, "R"}, {autos, 10, ""}, {fuel, 20, ""}});
  txn("2024-01-02", {{bank, -5, ""}, {premium, 5, ""}});
  const std::string payee_id = payee("Shell");
  run("UPDATE payees SET default_account_id = ?1 WHERE id = ?2", fuel, payee_id);
  const std::string dl = download(bank, autos);
  const std::string loan_account = account("Car Loan", AccountKind::Loan);
  loan(loan_account, autos);
  const std::string bill_id =
      bill(bank, R"([{"memo":"m","amount":-5,"account_id":")" + fuel + R"("},{"account_id":")" + bank + R"("}])");
  run("INSERT INTO reports(id, name, definition, created_at, modified_at) VALUES ('r', 'r', ?1, 'x', 'x')",
      R"({"categories":[")" + autos + R"("]})");
  run("INSERT INTO reports(id, name, definition, created_at, modified_at) VALUES ('bare', 'r', ?1, 'x', 'x')",
      "id " + autos);
  run("INSERT INTO budget_amounts(category_id, from_month, amount) VALUES (?1, '2024-01', 100)", autos);
  run("INSERT INTO budget_amounts(category_id, from_month, amount) VALUES (?1, '2024-01', 70)", car);
  ASSERT_TRUE(ledger::set_account_alias(db_, autos, "Automobile").ok());
  ASSERT_TRUE(ledger::set_account_alias(db_, car, "Gas").ok());
  ASSERT_TRUE(ledger::set_account_alias(db_, fuel, "gas").ok());  // takes "Gas" over for Fuel

  ASSERT_TRUE(merge(db_, autos, car).ok());

  // Fuel joined fuel (case ignored), Premium joined PREMIUM, Service moved across whole.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE kind IN ('income', 'expense')"), 4);
  EXPECT_EQ(path_of(service), "Car:Service");
  EXPECT_EQ(path_of(car_fuel), "Car:fuel");
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE account_id = '" + car + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE account_id = '" + car_fuel + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE account_id = '" + car_premium + "' AND amount = 5"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE status = 'R'"), 1);
  EXPECT_EQ(text("SELECT default_account_id FROM payees WHERE id = ?1", payee_id), car_fuel);
  EXPECT_EQ(text("SELECT category_id FROM pending_txns WHERE id = ?1", dl), car);
  EXPECT_EQ(text("SELECT interest_category_id FROM loans WHERE account_id = ?1", loan_account), car);
  // Members in key order, compact, only the matching leg changed.
  EXPECT_EQ(text("SELECT legs FROM schedules WHERE id = ?1", bill_id),
            R"([{"account_id":")" + car_fuel + R"(","amount":-5,"memo":"m"},{"account_id":")" + bank + R"("}])");
  EXPECT_EQ(text("SELECT definition FROM reports WHERE id = ?1", "r"), R"({"categories":[")" + car + R"("]})");
  EXPECT_EQ(text("SELECT definition FROM reports WHERE id = ?1", "bare"), "id " + autos);
  EXPECT_NE(text("SELECT modified_at FROM reports WHERE id = ?1", "bare"), "x");
  // The source's budget rows went with it; the target's stay.
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_amounts"), 1);
  // Names merged away now find the target; an alias keeps the letter case it was first written in.
  EXPECT_EQ(text("SELECT account_id FROM account_aliases WHERE alias = ?1", "auto"), car);
  EXPECT_EQ(text("SELECT account_id FROM account_aliases WHERE alias = ?1", "automobile"), car);
  EXPECT_EQ(text("SELECT alias FROM account_aliases WHERE alias = ?1", "GAS"), "Gas");
  EXPECT_EQ(text("SELECT account_id FROM account_aliases WHERE alias = ?1", "GAS"), car_fuel);
}

TEST_F(CategoryMerge, FailingSubMergeRollsTheWholeMergeBack) {
  const std::string bank = account("Checking");
  const std::string autos = category("Auto");
  const std::string fuel = category("Auto:Fuel");
  category("Auto:Parts");
  const std::string car = category("Car");
  ledger::NewAccount euro;
  euro.name = "Fuel";
  euro.kind = AccountKind::Expense;
  euro.currency = "EUR";
  euro.parent_id = car;
  ASSERT_TRUE(ledger::create_account(db_, euro).ok());
  txn("2024-01-01", {{bank, -1, ""}, {autos, 1, ""}});

  const std::string before = "SELECT group_concat(id || parent_id || name, ';') FROM "
                             "(SELECT id, COALESCE(parent_id, '') AS parent_id, name FROM accounts ORDER BY id)";
  auto snapshot = [&] {
    auto v = db_.query_one(before, db::read_opt_text0);
    return v.ok() ? v->value_or("") : std::string("error");
  };
  const std::string accounts_before = snapshot();

  EXPECT_EQ(outcome(merge(db_, autos, car)), "the categories are in different currencies");
  EXPECT_EQ(snapshot(), accounts_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE account_id = '" + autos + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_aliases"), 0);
  EXPECT_EQ(path_of(fuel), "Auto:Fuel");
}

TEST_F(CategoryMerge, BillWithBrokenLegsStopsTheMerge) {
  const std::string bank = account("Checking");
  const std::string food = category("Food");
  const std::string meals = category("Meals");
  bill(bank, "[{\"account_id\":\"" + food + "\"},\n  oops]");
  const Result<CategoryMergePreview> r = merge(db_, food, meals);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_invalid());
  EXPECT_NE(r.error().display().find(" at line 2 column "), std::string::npos) << r.error().display();
  EXPECT_EQ(path_of(food), "Food");
}

// ---------------------------------------------------------------- delete

class CategoryDelete : public TreeTest {};

TEST_F(CategoryDelete, RefusalsComeInOrder) {
  const std::string bank = account("Checking");
  const std::string used = category("Used");
  category("Used:Child");
  const std::string parent = category("Parent");
  category("Parent:Child");
  const std::string billed = category("Billed");
  const std::string queued = category("Queued");
  const std::string lent = category("Lent");
  txn("2024-01-01", {{bank, -1, ""}, {used, 1, ""}});
  bill(bank, R"([{"account_id":"x","memo":"see )" + billed + R"("}])");
  download(bank, queued);
  loan(account("Loan", AccountKind::Loan), lent);

  struct Row {
    const char* name;
    std::string id, expected;
  };
  const Row rows[] = {
      {"no row", "nope", "not found: account nope"},
      {"an account", bank, "Checking is an account, not a category"},
      {"postings first, plural for one", used, "Used is used by 1 entries; merge it into another category instead"},
      {"subcategories", parent, "Parent has subcategories; move or merge them first"},
      {"named in a bill memo", billed, "Billed is named by a scheduled bill, a waiting download or a loan"},
      {"a waiting download", queued, "Queued is named by a scheduled bill, a waiting download or a loan"},
      {"a loan", lent, "Lent is named by a scheduled bill, a waiting download or a loan"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(delete_category(db_, row.id)), row.expected);
  }
}

TEST_F(CategoryDelete, ClearsPayeeDefaultsAliasesAndBudgetRows) {
  const std::string gone = category("Gone");
  const std::string payee_id = payee("Shop");
  run("UPDATE payees SET default_account_id = ?1 WHERE id = ?2", gone, payee_id);
  ASSERT_TRUE(ledger::set_account_alias(db_, gone, "Old").ok());
  run("INSERT INTO budget_options(category_id, rollover) VALUES (?1, 1)", gone);
  run("INSERT INTO reports(id, name, definition, created_at, modified_at) VALUES ('r', 'r', ?1, 'x', 'x')",
      "\"" + gone + "\"");

  ASSERT_TRUE(delete_category(db_, gone).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
  EXPECT_EQ(text("SELECT default_account_id FROM payees WHERE id = ?1", payee_id), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_aliases"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM budget_options"), 0);
  EXPECT_EQ(text("SELECT definition FROM reports WHERE id = ?1", "r"), "\"" + gone + "\"");
}

// ---------------------------------------------------------------- starter set

class StarterCategories : public TreeTest {
 protected:
  std::string starter(const std::string& path) {
    auto found = ledger::find_category_by_path(db_, path);
    EXPECT_TRUE(found.ok() && *found) << path;
    return found.ok() && *found ? (*found)->id : std::string();
  }
};

TEST_F(StarterCategories, SeedsOnceAndRecordsTheIds) {
  auto made = seed_starter_categories(db_);
  ASSERT_TRUE(made.ok()) << made.error().display();
  EXPECT_EQ(*made, 48);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE kind = 'income'"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE kind = 'expense'"), 41);
  auto record = db::meta_get(db_, "categories.starter");
  ASSERT_TRUE(record.ok() && *record);
  EXPECT_EQ((*record)->substr(0, (*record)->find(',')), starter("Salary"));
  EXPECT_EQ((*record)->substr((*record)->rfind(',') + 1), starter("Miscellaneous"));
  EXPECT_EQ(*seed_starter_categories(db_), 0);
  EXPECT_TRUE(*starter_categories_present(db_));
}

TEST_F(StarterCategories, LedgerWithItsOwnCategoryIsNotSeeded) {
  category("Mine");
  EXPECT_EQ(*seed_starter_categories(db_), 0);
  EXPECT_FALSE(*starter_categories_present(db_));
}

TEST_F(StarterCategories, RemovalKeepsWhatIsUsedAndForgetsTheRecord) {
  ASSERT_TRUE(seed_starter_categories(db_).ok());
  const std::string bank = account("Checking");
  txn("2024-01-01", {{bank, -1, ""}, {starter("Auto:Fuel"), 1, ""}});
  category("Home:Garden");  // a subcategory of the user's own
  bill(bank, R"([{"account_id":")" + starter("Phone") + R"("}])");
  download(bank, starter("Pets"));
  loan(account("Loan", AccountKind::Loan), starter("Taxes:State"));
  ASSERT_TRUE(delete_category(db_, starter("Charity")).ok());  // gone already: counts nowhere

  auto done = remove_starter_categories(db_);
  ASSERT_TRUE(done.ok()) << done.error().display();
  // Kept: Auto:Fuel, Auto (its child stays), Home (the user's child), Phone, Pets, Taxes:State, Taxes.
  EXPECT_EQ(done->kept, 7u);
  EXPECT_EQ(done->removed, 47u - 7u);
  EXPECT_FALSE(*starter_categories_present(db_));
  EXPECT_FALSE(ledger::find_category_by_path(db_, "Auto:Service")->has_value());
  EXPECT_FALSE(ledger::find_category_by_path(db_, "Home:Rent")->has_value());

  auto again = remove_starter_categories(db_);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->removed + again->kept, 0u);
}

TEST_F(StarterCategories, UntouchedSetGoesWholeAndComesBackAtTheNextOpening) {
  ASSERT_TRUE(seed_starter_categories(db_).ok());
  auto done = remove_starter_categories(db_);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->removed, 48u);
  EXPECT_EQ(done->kept, 0u);
  EXPECT_EQ(*seed_starter_categories(db_), 48);
}

TEST_F(StarterCategories, ImportRemovesOnlyWhenItBroughtItsOwnCategory) {
  ASSERT_TRUE(seed_starter_categories(db_).ok());
  category("groceries");  // matches the starter one by name: nothing new
  EXPECT_EQ(*drop_starter_after_import(db_), 0u);
  EXPECT_TRUE(*starter_categories_present(db_));

  category("Groceries:Organic");
  EXPECT_EQ(*drop_starter_after_import(db_), 47u);  // Groceries stays for its new child
  EXPECT_FALSE(*starter_categories_present(db_));
}

// ---------------------------------------------------------------- investment categories

class InvestCategories : public TreeTest {};

TEST_F(InvestCategories, CurrentPathsAreMadeOnceAndFoundWithoutMaking) {
  EXPECT_FALSE(find_invest_category(db_, InvestCategory::Fees)->has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0);
  auto fees = ensure_invest_category(db_, InvestCategory::Fees);
  ASSERT_TRUE(fees.ok());
  EXPECT_EQ(path_of(*fees), "Investment Expenses:Fees");
  EXPECT_EQ(*ensure_invest_category(db_, InvestCategory::Fees), *fees);
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE kind = 'expense'"), 2);
  EXPECT_EQ(*find_invest_category(db_, InvestCategory::Fees), *fees);
}

TEST_F(InvestCategories, OlderPathsWinWhereTheLedgerHasThem) {
  const std::string income = category("Investment Income", AccountKind::Income);
  const std::string commissions = category("investment income: commissions", AccountKind::Income);
  category("Investment Income:Tax Witheld", AccountKind::Income);
  category("Taxes", AccountKind::Income);

  EXPECT_EQ(*ensure_invest_category(db_, InvestCategory::Commissions), commissions);
  EXPECT_EQ(*ensure_invest_category(db_, InvestCategory::Expenses), income);
  EXPECT_EQ(path_of(*ensure_invest_category(db_, InvestCategory::TaxWithheld)), "Investment Income:Tax Witheld");
  EXPECT_EQ(path_of(*ensure_invest_category(db_, InvestCategory::Fees)), "Investment Expenses:Fees");
}

TEST_F(InvestCategories, InvestmentIncomeAloneIsNotTheExpensesHome) {
  category("Investment Income", AccountKind::Income);
  category("Investment Income:Tax Withheld", AccountKind::Income);  // two h: not the older spelling
  category("Taxes", AccountKind::Income);
  EXPECT_EQ(path_of(*ensure_invest_category(db_, InvestCategory::Expenses)), "Investment Expenses");
  auto tax = ensure_invest_category(db_, InvestCategory::TaxWithheld);
  ASSERT_TRUE(tax.ok());
  EXPECT_EQ(path_of(*tax), "Taxes:Tax Withheld");
  EXPECT_EQ(ledger::get_account(db_, *tax)->kind, AccountKind::Expense);
}

}  // namespace
}  // namespace tessary::category_tree
