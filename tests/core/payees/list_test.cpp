#include "core/payees/list.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/support/tree_fixture.h"

namespace tessary::payees {
namespace {

using ledger::AccountKind;
using tree_testing::outcome;
using tree_testing::TreeTest;

class PayeeTest : public TreeTest {
 protected:
  void alias(const std::string& name, const std::string& payee_id) {
    run("INSERT INTO payee_aliases(alias, payee_id) VALUES (?1, ?2)", name, payee_id);
  }
  std::vector<std::string> aliases_of(const std::string& payee_id) {
    auto rows = db_.query_all("SELECT alias FROM payee_aliases WHERE payee_id = ?1 ORDER BY alias COLLATE NOCASE",
                              db::read_text0, payee_id);
    return rows.ok() ? *rows : std::vector<std::string>{"<error>"};
  }
  std::string payee_of(const std::string& txn_id) {
    return text("SELECT payee_id FROM transactions WHERE id = ?1", txn_id).value_or("");
  }
};

// ---------------------------------------------------------------- the list

class PayeeList : public PayeeTest {};

TEST_F(PayeeList, FiguresPerPayee) {
  const std::string bank = account("Checking");
  const std::string savings = account("Savings", AccountKind::Savings);
  const std::string food = category("Food");
  const std::string fuel = category("Auto:Fuel");
  const std::string harbor = payee("Harbor");
  const std::string idle = payee("idle");
  const std::string mover = payee("Mover");

  txn("2024-01-03", {{bank, -9, "R"}, {fuel, 4, "R"}, {fuel, 5, ""}}, harbor);  // two R postings: 1 reconciled
  txn("2024-02-10", {{bank, -2, ""}, {food, 2, ""}}, harbor);
  txn("2024-01-20", {{bank, -3, ""}, {food, 3, ""}}, harbor);
  txn("2024-03-01", {{bank, -100, ""}, {savings, 100, ""}}, mover);  // no category side
  bill(bank, "[]", "Harbor");
  bill(bank, "[]", "HARBOR");  // other letter case: not this payee's
  download(bank, std::nullopt, "Harbor", "skipped");
  alias("zed", harbor);
  alias("Alpha", harbor);

  auto list = payees::list(db_);
  ASSERT_TRUE(list.ok()) << list.error().display();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "Harbor");
  EXPECT_EQ((*list)[1].name, "idle");
  EXPECT_EQ((*list)[2].name, "Mover");

  const PayeeSummary& h = (*list)[0];
  EXPECT_EQ(h.entries, 3);
  EXPECT_EQ(h.reconciled, 1);
  EXPECT_EQ(h.last_used, "2024-02-10");
  EXPECT_EQ(h.references, 2);
  // Fuel and Food have two postings each; the smaller identifier wins the tie.
  EXPECT_EQ(h.usual_category, fuel < food ? "Auto:Fuel" : "Food");
  EXPECT_EQ(h.aliases, (std::vector<std::string>{"Alpha", "zed"}));

  const PayeeSummary& i = (*list)[1];
  EXPECT_EQ(i.id, idle);
  EXPECT_EQ(i.entries, 0);
  EXPECT_FALSE(i.last_used.has_value());
  EXPECT_FALSE(i.usual_category.has_value());

  const PayeeSummary& m = (*list)[2];
  EXPECT_EQ(m.entries, 1);
  EXPECT_FALSE(m.usual_category.has_value());

  // A third posting to the losing category makes it the usual one whatever its identifier.
  const std::string loser = fuel < food ? food : fuel;
  txn("2024-04-01", {{bank, -1, ""}, {loser, 1, ""}}, harbor);
  EXPECT_EQ((*payees::list(db_))[0].usual_category, loser == fuel ? "Auto:Fuel" : "Food");
}

TEST_F(PayeeList, NamesByPrefixPutTheExactNameFirstAndClampTheLimit) {
  for (const char* name : {"Harborside", "HARBOR", "Harbor Market", "Hub", "Ha_x"}) payee(name);
  struct Row {
    const char* name;
    std::string prefix;
    std::int64_t limit;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"exact name first", "harbor", 20, {"HARBOR", "Harbor Market", "Harborside"}},
      {"a leading blank matches nothing", " harbor", 20, {}},
      {"zero limit gives one", "h", 0, {"Ha_x"}},
      {"negative limit gives one", "h", -5, {"Ha_x"}},
      {"underscore matches any one character", "h_r", 20, {"HARBOR", "Harbor Market", "Harborside"}},
      {"empty prefix matches all", "", 1000, {"Ha_x", "HARBOR", "Harbor Market", "Harborside", "Hub"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto names = names_by_prefix(db_, row.prefix, row.limit);
    ASSERT_TRUE(names.ok()) << names.error().display();
    EXPECT_EQ(*names, row.expected);
  }
}

// ---------------------------------------------------------------- identity and aliases

class PayeeIdentity : public PayeeTest {};

TEST_F(PayeeIdentity, EnsureFindsAnyLetterCaseAndMakesWhatIsMissing) {
  const std::string existing = payee("harbor market");
  EXPECT_EQ(*ensure(db_, "  Harbor Market \t"), existing);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payees"), 1);
  EXPECT_EQ(*name_of(db_, existing), "harbor market");

  // Only ASCII letters fold: a second payee.
  const std::string upper = payee("ÉPICERIE");
  auto lower = ensure(db_, "épicerie");
  ASSERT_TRUE(lower.ok());
  EXPECT_NE(*lower, upper);

  // A new payee takes its name back from another payee's alias.
  const std::string other = payee("Other");
  alias("HARBOR BAY", other);
  auto bay = ensure(db_, "Harbor Bay");
  ASSERT_TRUE(bay.ok());
  EXPECT_EQ(*name_of(db_, *bay), "Harbor Bay");
  EXPECT_TRUE(aliases_of(other).empty());

  for (const char* blank : {"", "   ", "\t", "\xC2\xA0"}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(outcome(ensure(db_, blank)), "a payee needs a name");
  }
}

TEST_F(PayeeIdentity, AliasesAreKeptMovedAndForgotten) {
  const std::string p = payee("Harbor Market");
  const std::string q = payee("Quay");
  alias("harbor market", q);
  alias("HARBOR MKT", q);

  // Old and new names differ only in case: the new name's alias goes, nothing is added.
  ASSERT_TRUE(keep_alias(db_, "Harbor Market", "HARBOR MARKET", p).ok());
  EXPECT_EQ(aliases_of(q), (std::vector<std::string>{"HARBOR MKT"}));
  EXPECT_TRUE(aliases_of(p).empty());

  // An alias another payee held now points here, keeping one row.
  ASSERT_TRUE(keep_alias(db_, "Harbor Mkt", "Harbor Market", p).ok());
  EXPECT_TRUE(aliases_of(q).empty());
  EXPECT_EQ(aliases_of(p), (std::vector<std::string>{"Harbor Mkt"}));

  alias("Harbor Mkt #0336", p);
  ASSERT_TRUE(forget_alias(db_, " harbor mkt #0336 ").ok());
  ASSERT_TRUE(forget_alias(db_, "no such alias").ok());
  EXPECT_EQ(aliases_of(p), (std::vector<std::string>{"Harbor Mkt"}));

  EXPECT_EQ(*find_by_name(db_, "HARBOR market"), p);
  EXPECT_FALSE(find_by_name(db_, "nobody")->has_value());
  EXPECT_EQ(outcome(name_of(db_, "nope")), "not found: payee nope");
}

// ---------------------------------------------------------------- rename, merge, delete

class PayeeChange : public PayeeTest {};

TEST_F(PayeeChange, PlainRenameCarriesBillsAndDownloadsAndKeepsTheOldName) {
  const std::string bank = account("Checking");
  const std::string p = payee("Harbor Market");
  const std::string other = payee("Other");
  alias("Harbor Shop", other);
  const std::string exact_bill = bill(bank, "[]", "Harbor Market");
  const std::string cased_bill = bill(bank, "[]", "harbor market");
  const std::string dl = download(bank, std::nullopt, "Harbor Market");

  auto renamed = rename(db_, p, "  Harbor Shop ");
  ASSERT_TRUE(renamed.ok()) << renamed.error().display();
  EXPECT_EQ(renamed->entries + renamed->reconciled + renamed->references + renamed->removed, 0);
  EXPECT_EQ(*name_of(db_, p), "Harbor Shop");
  EXPECT_EQ(text("SELECT payee FROM schedules WHERE id = ?1", exact_bill), "Harbor Shop");
  EXPECT_EQ(text("SELECT payee FROM schedules WHERE id = ?1", cased_bill), "harbor market");
  EXPECT_EQ(text("SELECT payee FROM pending_txns WHERE id = ?1", dl), "Harbor Shop");
  EXPECT_TRUE(aliases_of(other).empty());  // the name went to its new owner
  EXPECT_EQ(aliases_of(p), (std::vector<std::string>{"Harbor Market"}));

  // Only the letter case: still a plain rename, no alias added.
  ASSERT_TRUE(rename(db_, p, "HARBOR SHOP").ok());
  EXPECT_EQ(*name_of(db_, p), "HARBOR SHOP");
  EXPECT_EQ(aliases_of(p), (std::vector<std::string>{"Harbor Market"}));
  EXPECT_EQ(outcome(rename(db_, p, " ")), "a payee needs a name");
  EXPECT_EQ(outcome(rename(db_, "nope", "X")), "not found: payee nope");
}

TEST_F(PayeeChange, RenameOntoAnotherPayeesNameBecomesAMerge) {
  const std::string bank = account("Checking");
  const std::string food = category("Food");
  const std::string mkt = payee("Harbor Mkt");
  const std::string market = payee("Harbor Market");
  const std::string t1 = txn("2024-01-01", {{bank, -1, "R"}, {food, 1, "R"}}, mkt);
  txn("2024-01-02", {{bank, -1, ""}, {food, 1, ""}}, mkt);
  bill(bank, "[]", "Harbor Mkt");

  auto merged = rename(db_, mkt, "harbor market");
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  EXPECT_EQ(merged->entries, 2);
  EXPECT_EQ(merged->reconciled, 1);
  EXPECT_EQ(merged->references, 1);
  EXPECT_EQ(merged->removed, 1);
  EXPECT_EQ(payee_of(t1), market);
  EXPECT_EQ(*name_of(db_, market), "Harbor Market");  // the kept payee's own letter case
  EXPECT_EQ(count("SELECT COUNT(*) FROM schedules WHERE payee = 'Harbor Market'"), 1);
  EXPECT_EQ(aliases_of(market), (std::vector<std::string>{"Harbor Mkt"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE status = 'R'"), 2);
}

// Two payees that differ only in letter case: renaming either onto the other's spelling merges it
// into the other, whichever of the two the database lists first; a third spelling merges into one
// of them. Only without a twin is a change of letter case a plain rename.
TEST_F(PayeeChange, RenameOntoALetterCaseTwinMergesInEitherDirection) {
  struct Row {
    const char* name;
    std::vector<std::string> payees;  // made in this order
    std::size_t renamed;              // which of them is renamed
    std::string typed;
    std::string kept;               // the name the renamed payee's entry carries afterwards
    std::vector<std::string> left;  // the payees' names afterwards, in byte order
  };
  const std::vector<Row> rows = {
      {"onto the twin made after it", {"Harbor", "HARBOR"}, 0, "HARBOR", "HARBOR", {"HARBOR"}},
      {"onto the twin made before it", {"Harbor", "HARBOR"}, 1, "Harbor", "Harbor", {"Harbor"}},
      {"onto the twin, typed with blanks", {"HARBOR", "Harbor"}, 0, "  Harbor ", "Harbor", {"Harbor"}},
      {"onto the exact one of two twins", {"Harbor", "HARBOR", "harbor"}, 0, "harbor", "harbor", {"HARBOR", "harbor"}},
      {"onto another spelling of the twin", {"Harbor", "HARBOR"}, 0, "harbor", "HARBOR", {"HARBOR"}},
  };
  const std::string bank = account("Checking");
  const std::string food = category("Food");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    run("DELETE FROM postings");
    run("DELETE FROM transactions");
    run("DELETE FROM payees");
    std::vector<std::string> ids;
    for (const std::string& name : r.payees) ids.push_back(payee(name));
    const std::string entry = txn("2024-01-01", {{bank, -1, ""}, {food, 1, ""}}, ids[r.renamed]);

    auto merged = rename(db_, ids[r.renamed], r.typed);
    ASSERT_TRUE(merged.ok()) << merged.error().display();
    EXPECT_EQ(merged->removed, 1);
    EXPECT_EQ(merged->entries, 1);
    EXPECT_EQ(*db_.query_all("SELECT name FROM payees ORDER BY name", db::read_text0), r.left);
    EXPECT_EQ(*name_of(db_, payee_of(entry)), r.kept);
    EXPECT_TRUE(aliases_of(payee_of(entry)).empty()) << "the two names differ only in letter case";
  }
}

TEST_F(PayeeChange, MergeMovesEverythingAndSkipsTheKeptPayee) {
  const std::string bank = account("Checking");
  const std::string into = payee("Keep");
  const std::string a = payee("A Shop");
  const std::string b = payee("B Shop");
  alias("A-1", a);
  alias("keep", b);  // spelled like the kept name: goes
  const std::string ta = txn("2024-01-01", {{bank, -1, ""}}, a);
  const std::string tb = txn("2024-01-01", {{bank, -1, ""}}, b);
  download(bank, std::nullopt, "B Shop");
  run("INSERT INTO payee_icons(payee_id, source, fetched_at) VALUES (?1, 'web', 'x')", a);

  auto merged = merge(db_, {into, a, b}, into);
  ASSERT_TRUE(merged.ok()) << merged.error().display();
  EXPECT_EQ(merged->removed, 2);
  EXPECT_EQ(merged->entries, 2);
  EXPECT_EQ(merged->references, 1);
  EXPECT_EQ(payee_of(ta), into);
  EXPECT_EQ(payee_of(tb), into);
  EXPECT_EQ(aliases_of(into), (std::vector<std::string>{"A Shop", "A-1", "B Shop"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM payees"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons"), 0);
}

TEST_F(PayeeChange, MergeRefusalsAndRollback) {
  const std::string bank = account("Checking");
  const std::string into = payee("Keep");
  const std::string a = payee("A Shop");
  const std::string ta = txn("2024-01-01", {{bank, -1, ""}}, a);

  EXPECT_EQ(outcome(merge(db_, {}, into)), "pick at least one other payee to merge in");
  EXPECT_EQ(outcome(merge(db_, {into}, into)), "pick at least one other payee to merge in");
  EXPECT_EQ(outcome(merge(db_, {a}, "nope")), "not found: payee nope");
  // Listed twice: the second turn finds it gone, and the first turn is undone too.
  EXPECT_EQ(outcome(merge(db_, {a, a}, into)), "not found: payee " + a);
  EXPECT_EQ(payee_of(ta), a);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payees"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_aliases"), 0);
}

TEST_F(PayeeChange, DeleteOnlyWhatNothingNames) {
  const std::string bank = account("Checking");
  const std::string billed = payee("Billed");
  const std::string busy = payee("Busy");
  const std::string unused = payee("Unused");
  bill(bank, "[]", "Billed");
  bill(bank, "[]", "busy");  // other case: not counted
  txn("2024-01-01", {{bank, -1, ""}}, busy);
  txn("2024-01-02", {{bank, -1, ""}}, busy);
  alias("Unused Old", unused);
  run("INSERT INTO payee_icons(payee_id, source, fetched_at) VALUES (?1, 'web', 'x')", unused);

  EXPECT_EQ(outcome(delete_payee(db_, billed)), "Billed is still used by 1 entry; merge it instead");
  EXPECT_EQ(outcome(delete_payee(db_, busy)), "Busy is still used by 2 entries; merge it instead");
  EXPECT_EQ(outcome(delete_payee(db_, "nope")), "not found: payee nope");
  ASSERT_TRUE(delete_payee(db_, unused).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM payees"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_aliases"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payee_icons"), 0);
}

}  // namespace
}  // namespace tessary::payees
