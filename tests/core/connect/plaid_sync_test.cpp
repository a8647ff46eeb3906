#include "core/connect/plaid_sync.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>

#include "core/connect/bank_text.h"
#include "core/connect/link_accounts.h"
#include "core/connect/link_state.h"
#include "core/connect/sync_state.h"
#include "tests/core/connect/queue_fixture.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"

namespace tessary::connect::testing {
namespace {

using nlohmann::json;

constexpr const char* kToken = "access-sandbox-7f3e";

// A posted or pending Plaid transaction.
json txn(const std::string& id, const std::string& account, const std::string& date, double amount,
         const std::string& name = "CORNER BAKERY", bool pending = false,
         const std::optional<std::string>& replaces = std::nullopt) {
  json t = {{"transaction_id", id}, {"account_id", account}, {"date", date}, {"amount", amount},
            {"name", name},         {"pending", pending}};
  if (replaces) t["pending_transaction_id"] = *replaces;
  return t;
}

// A scripted Plaid on 127.0.0.1 over TLS. Per access token: its accounts, its sync pages keyed by
// the cursor asked with ("" for none), and the bank-held window (none: the window request fails).
class PlaidSyncTest : public QueueTest {
 protected:
  struct Script {
    json accounts = json::array();
    std::map<std::string, json> pages;  // cursor -> page
    std::optional<json> window = json::array();
    std::optional<std::string> refuse_accounts;  // the code the accounts request is refused with
  };

  void SetUp() override {
    QueueTest::SetUp();
    server_.routes().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      const json body = json::parse(req.body);
      const Script& s = scripts_[body.value("access_token", "")];
      auto refuse = [&](const char* code) {
        res.status = 400;
        res.set_content(json{{"error_code", code}, {"error_message", "refused"}}.dump(), "application/json");
      };
      if (req.path == "/accounts/get") {
        if (s.refuse_accounts) return refuse(s.refuse_accounts->c_str());
        res.set_content(json{{"accounts", s.accounts}}.dump(), "application/json");
      } else if (req.path == "/transactions/sync") {
        const std::string cursor = body.contains("cursor") ? body["cursor"].get<std::string>() : "";
        cursors_asked_.push_back(cursor);
        auto page = s.pages.find(cursor);
        if (page == s.pages.end()) return refuse("ITEM_LOGIN_REQUIRED");
        res.set_content(page->second.dump(), "application/json");
      } else if (req.path == "/transactions/get") {
        if (!s.window) return refuse("INTERNAL_SERVER_ERROR");
        res.set_content(json{{"transactions", *s.window}, {"total_transactions", s.window->size()}}.dump(),
                        "application/json");
      } else if (req.path == "/investments/transactions/get") {
        investment_asks_.push_back(body.value("access_token", ""));
        res.set_content(json{{"investment_transactions", json::array()}, {"securities", json::array()}}.dump(),
                        "application/json");
      } else if (req.path == "/investments/holdings/get") {
        res.set_content(json{{"holdings", json::array()}, {"securities", json::array()}}.dump(), "application/json");
      } else {
        refuse("NOT_FOUND");
      }
    });
    server_.start();
    client_ = plaid::PlaidClient{"client", "secret", server_.base_url(), server_.ca_file()};
  }

  static json page(json added, const std::string& next, bool more = false, json modified = json::array(),
                   json removed = json::array()) {
    return json{{"added", added}, {"modified", modified}, {"removed", removed}, {"next_cursor", next},
                {"has_more", more}};
  }
  static json bank_account(const std::string& id, const std::string& type = "depository",
                           const std::string& currency = "USD") {
    return json{{"account_id", id},
                {"name", "Account " + id},
                {"type", type},
                {"balances", {{"current", 1000.5}, {"available", 900}, {"iso_currency_code", currency}}}};
  }
  void map(const std::string& service_account, const std::string& account_id) {
    ASSERT_TRUE(db_.execute("UPDATE link_accounts SET account_id = ?2, enabled = 1 WHERE source_account_id = ?1",
                            service_account, account_id)
                    .ok());
  }
  PlaidSyncRun sync(const std::vector<PlaidItem>& items) {
    auto run = apply_plaid_sync(db_, client_, items, {});
    EXPECT_TRUE(run.ok()) << run.error().display();
    return run.ok() ? *run : PlaidSyncRun{};
  }
  std::optional<std::string> cursor(const std::string& label) {
    auto c = read_sync_cursor(db_, label);
    EXPECT_TRUE(c.ok());
    return c.ok() ? *c : std::nullopt;
  }

  tessary::testing::FakeServer server_;
  plaid::PlaidClient client_;
  std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::vector<std::string> cursors_asked_;
  std::vector<std::string> investment_asks_;  // the tokens of the activity downloads
};

TEST_F(PlaidSyncTest, FirstSyncLeavesOutWhatTheLedgerHoldsAndLaterSyncsClearIt) {
  // Checking's last posting is 2024-03-20, so the cut-off is 2024-03-13.
  entry(checking_, "2024-03-20", -500, electric_);
  const std::string reconciled = entry(checking_, "2024-03-18", -4200, electric_, std::nullopt,
                                       ledger::ClearedStatus::Reconciled);
  Script& s = scripts_[kToken];
  s.accounts = json::array({bank_account("a1")});
  s.pages[""] = page(json::array({txn("old", "a1", "2024-03-12", 1), txn("edge", "a1", "2024-03-13", 2),
                                  txn("rec", "a1", "2024-03-18", 42)}),
                     "c1");
  // Nothing is mapped yet: every download is unmapped, and the account arrives switched off.
  PlaidSyncRun run = sync({{"Bank", kToken}});
  ASSERT_EQ(run.items.size(), 1u);
  EXPECT_EQ(run.items[0].unmapped, 3u);
  EXPECT_EQ(count("SELECT enabled FROM link_accounts WHERE source_account_id = 'a1'"), 0);
  EXPECT_EQ(cursor("Bank"), "c1");

  // Mapping the account starts the link over from the beginning.
  ASSERT_TRUE(set_link(db_, "plaid", "a1", checking_, true).ok());
  EXPECT_EQ(cursor("Bank"), std::nullopt);
  run = sync({{"Bank", kToken}});
  EXPECT_EQ(run.items[0].older, 1u);
  EXPECT_EQ(run.items[0].added, 1u);
  EXPECT_EQ(run.items[0].already, 1u) << "a match to a reconciled entry on a first sync is already there";
  EXPECT_EQ(run.totals.new_rows, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 'edge' AND amount = -200"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'old' AND transaction_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'rec' AND transaction_id IS NOT NULL"), 1);

  // On a later sync a match to an open entry clears it, counted as added and cleared.
  const std::string open = entry(checking_, "2024-03-22", -1500, electric_);
  s.pages["c1"] = page(json::array({txn("open", "a1", "2024-03-22", 15)}), "c2");
  run = sync({{"Bank", kToken}});
  EXPECT_EQ(run.items[0].added, 1u);
  EXPECT_EQ(run.totals.cleared, 1u);
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", open), "c");
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", reconciled), "R");
  EXPECT_EQ(cursor("Bank"), "c2");
}

TEST_F(PlaidSyncTest, HeldItemsArePostedModifiedAndRemoved) {
  Script& s = scripts_[kToken];
  s.accounts = json::array({bank_account("a1")});
  s.pages[""] = page(json::array(), "c0");
  sync({{"Bank", kToken}});
  map("a1", checking_);

  s.pages["c0"] = page(json::array({txn("p1", "a1", "2024-03-05", 9.99, "CAFE", true),
                                    txn("q1", "a1", "2024-03-06", 20), txn("q2", "a1", "2024-03-06", 21)}),
                       "c1");
  s.window = std::nullopt;  // the window fails: the held count is the pages' own
  PlaidSyncRun run = sync({{"Bank", kToken}});
  EXPECT_EQ(run.items[0].pending_at_bank, 1u);
  EXPECT_EQ(run.items[0].added, 2u);
  EXPECT_FALSE(run.items[0].error);
  EXPECT_EQ(count("SELECT amount FROM bank_pending WHERE native_id = 'p1'"), -999);

  // The bank posts the held item, corrects one and drops another.
  s.pages["c1"] = page(json::array({txn("posted1", "a1", "2024-03-07", 9.99, "CAFE", false, "p1")}), "c2", false,
                       json::array({txn("q1", "a1", "2024-03-08", 25.5, "  FIXED  ")}), json::array({{{"transaction_id", "q2"}}}));
  s.window = json::array({txn("p9", "a1", "2024-03-08", 1, "HELD", true), txn("p8", "zz", "2024-03-08", 1, "X", true)});
  run = sync({{"Bank", kToken}});
  EXPECT_EQ(run.items[0].pending_at_bank, 1u) << "the window's held items of linked accounts replace the count";
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_pending WHERE native_id = 'p1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_pending WHERE native_id = 'p9'"), 1);
  EXPECT_EQ(count("SELECT amount FROM pending_txns WHERE native_id = 'q1'"), -2550);
  EXPECT_EQ(opt_text("SELECT description FROM pending_txns WHERE native_id = ?1", "q1"), "FIXED");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 'q2'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 'posted1'"), 1);
}

TEST_F(PlaidSyncTest, ABadDateRollsBackItsLinkOnlyAndTheNextLinkSyncs) {
  Script& bad = scripts_["tok-bad"];
  bad.accounts = json::array({bank_account("b1")});
  bad.pages[""] = page(json::array(), "b0");
  Script& good = scripts_["tok-good"];
  good.accounts = json::array({bank_account("g1")});
  good.pages[""] = page(json::array(), "g0");
  sync({{"Bad", "tok-bad"}, {"Good", "tok-good"}});
  map("b1", checking_);
  map("g1", savings_);

  bad.pages["b0"] = page(json::array({txn("ok1", "b1", "2024-03-05", 1, "CAFE", true),
                                      txn("ok2", "b1", "2024-03-05", 2)}),
                         "b1", true);
  bad.pages["b1"] = page(json::array({txn("broken", "b1", "2024-02-30", 3)}), "b2");
  good.pages["g0"] = page(json::array({txn("fine", "g1", "2024-03-05", 4)}), "g1");
  PlaidSyncRun run = sync({{"Bad", "tok-bad"}, {"Good", "tok-good"}});
  ASSERT_EQ(run.items.size(), 2u);
  EXPECT_EQ(run.items[0].error, "invalid date '2024-02-30'");
  EXPECT_FALSE(run.items[0].needs_relink);
  EXPECT_EQ(run.items[0].added, 0u) << "the rolled-back counts are put back";
  EXPECT_EQ(run.items[0].pending_at_bank, 0u);
  EXPECT_EQ(cursor("Bad"), "b0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE account_id = '" + checking_ + "'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_pending"), 0);
  EXPECT_EQ(opt_text("SELECT last_error FROM sync_state WHERE item_label = ?1", "Bad"), "invalid date '2024-02-30'");
  EXPECT_EQ(run.items[1].added, 1u);
  EXPECT_EQ(run.totals.new_rows, 1u);
  EXPECT_EQ(cursor("Good"), "g1");
}

// A refusal of the accounts step or of the transaction pages: the link's result carries the text,
// the service's code and whether the user must sign in again.
TEST_F(PlaidSyncTest, AServiceRefusalIsTheLinksErrorWithoutTheToken) {
  struct Row {
    const char* step;
    std::optional<std::string> refuse_accounts;  // none: the pages are refused (no page scripted)
    std::string code;
    bool relink;
  };
  const Row rows[] = {{"transaction pages", std::nullopt, "ITEM_LOGIN_REQUIRED", true},
                      {"accounts", "ITEM_LOGIN_REQUIRED", "ITEM_LOGIN_REQUIRED", true},
                      {"accounts", "INTERNAL_SERVER_ERROR", "INTERNAL_SERVER_ERROR", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.step) + " " + row.code);
    Script& s = scripts_[kToken];
    s.accounts = json::array({bank_account("a1")});
    s.refuse_accounts = row.refuse_accounts;
    PlaidSyncRun run = sync({{"Bank", kToken}});
    ASSERT_EQ(run.items.size(), 1u);
    ASSERT_TRUE(run.items[0].error);
    EXPECT_EQ(*run.items[0].error, "refused (" + row.code + ")");
    EXPECT_EQ(run.items[0].error_code, row.code);
    EXPECT_EQ(run.items[0].needs_relink, row.relink);
    EXPECT_EQ(cursor("Bank"), std::nullopt);
    EXPECT_EQ(opt_text("SELECT last_error FROM sync_state WHERE item_label = ?1", "Bank"), *run.items[0].error);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE last_error LIKE '%" + std::string(kToken) + "%'"), 0);
  }
}

TEST_F(PlaidSyncTest, FiguresFollowTheMinorUnitsOfTheAccountTheyFeed) {
  const std::string yen = account("Yen Checking", AccountKind::Checking, "JPY");
  Script& s = scripts_[kToken];
  s.accounts = json::array({bank_account("y1", "depository", "JPY"), bank_account("c1", "credit", "USD")});
  s.pages[""] = page(json::array(), "c0");
  sync({{"Bank", kToken}});
  EXPECT_EQ(count("SELECT bank_current FROM link_accounts WHERE source_account_id = 'y1'"), 1001)
      << "an unmapped yen row is scaled by the yen, not the dollar";
  EXPECT_EQ(count("SELECT bank_current FROM link_accounts WHERE source_account_id = 'c1'"), -100050);
  map("y1", yen);
  s.pages["c0"] = page(json::array({txn("y", "y1", "2024-03-05", 1000)}), "c1");
  PlaidSyncRun run = sync({{"Bank", kToken}});
  EXPECT_EQ(run.items[0].added, 1u);
  EXPECT_EQ(count("SELECT amount FROM pending_txns WHERE native_id = 'y'"), -1000);
}

TEST_F(PlaidSyncTest, ProductsDecideWhatALinkDownloads) {
  Script& s = scripts_[kToken];
  s.accounts = json::array({bank_account("a1")});
  s.pages[""] = page(json::array(), "c0");
  ASSERT_TRUE(set_link_products(db_, "Brokerage", "investments").ok());
  ASSERT_TRUE(set_link_products(db_, "Both", " transactions , investments").ok());
  scripts_["tok-plain"].pages[""] = page(json::array(), "p0");
  sync({{"Plain", "tok-plain"}, {"Brokerage", kToken}, {"Both", kToken}});
  EXPECT_EQ(cursors_asked_.size(), 2u) << "only the links with transactions ask for pages";
  EXPECT_EQ(cursor("Both"), "c0");
  EXPECT_EQ(investment_asks_, (std::vector<std::string>{kToken, kToken})) << "a bank-only link downloads no activity";
}

TEST(SyncHelpers, DecimalsBecomeMinorUnitsRoundedAwayFromZeroAndSaturated) {
  struct Row {
    const char* name;
    double value;
    std::uint32_t units;
    std::int64_t want;
  };
  const Row rows[] = {
      {"cents", 12.34, 2, 1234},
      {"a tenth", 0.1, 2, 10},
      {"no minor units", 0.1, 0, 0},
      {"half away from zero", -2.5, 0, -3},
      {"yen", 1000, 0, 1000},
      {"beyond the range", 1e300, 2, std::numeric_limits<std::int64_t>::max()},
      {"below the range", -1e300, 2, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decimal_to_minor_units(row.value, row.units), row.want);
  }
}

}  // namespace
}  // namespace tessary::connect::testing

namespace tessary::connect::testing {
namespace {

// A sync matches its new items as one run: two accounts' items lie close together (read once), a
// third's are years apart (asked item by item), and many items want the same few postings. The
// queue, the postings' statuses and the recorded ids come out as when the items arrive one sync
// at a time.
TEST_F(PlaidSyncTest, ItemsMatchedTogetherEndAsItemsMatchedOneByOne) {
  Script& s = scripts_[kToken];
  s.accounts = json::array({bank_account("a1"), bank_account("a2"), bank_account("a3", "credit")});
  s.pages[""] = page(json::array(), "c0");
  sync({{"Bank", kToken}});
  map("a1", checking_);
  map("a2", savings_);
  map("a3", visa_);

  SeededPicks next{5};
  const auto march = march_2024;
  const std::vector<std::string> years_apart = {"2019-06-10", "2021-01-04", "2024-03-12"};
  // Few entries in Checking, so that many of its items look for the other side; items of 40.00 have
  // no entry at all and can only pair with each other.
  const std::vector<std::string> sides = {checking_, savings_, visa_, savings_, visa_, savings_};
  const std::vector<std::string> others = {salary_, electric_};
  const std::vector<ledger::ClearedStatus> statuses = {ledger::ClearedStatus::None, ledger::ClearedStatus::Cleared,
                                                       ledger::ClearedStatus::Reconciled};
  for (int i = 0; i < 150; ++i) {
    const std::string& side = sides[next(sides.size())];
    const std::string date = side == visa_ && i % 2 == 0 ? years_apart[next(3)] : march(next(28));
    entry(side, date, 1000 * (1 + static_cast<std::int64_t>(next(3))) * (next(2) ? 1 : -1),
          others[next(others.size())], std::nullopt, statuses[next(statuses.size())]);
  }
  PlaidChanges all;
  all.next_cursor = "c1";
  for (int i = 0; i < 80; ++i) {
    const bool spread = i % 10 == 0;
    const char* account = spread ? "a3" : (i % 3 == 0 ? "a2" : "a1");
    plaid::PlaidTransaction t;
    t.transaction_id = "t" + std::to_string(i);
    t.account_id = account;
    t.date = spread ? years_apart[next(3)] : march(next(28));
    t.name = "CORNER BAKERY";
    t.amount = 10.0 * (1 + next(4)) * (next(2) ? 1 : -1);
    all.added.push_back(t);
  }

  auto vocabulary = load_payee_vocabulary(db_);
  ASSERT_TRUE(vocabulary.ok());
  auto apply = [&](const PlaidChanges& changes, SyncItemResult& result, SyncTotals& totals) {
    auto done = sync_plaid_transactions(db_, changes, std::nullopt, "Bank", 2, false, *vocabulary, result, totals);
    ASSERT_TRUE(done.ok()) << done.error().display();
  };
  auto snapshot = [&] {
    std::vector<std::string> out;
    for (const char* sql :
         {"SELECT p.native_id || ' ' || p.state || ' ' || COALESCE(p.match_posting_id, '-') || ' ' || "
          "COALESCE(p.match_note, '-') || ' ' || COALESCE(p.counterpart_posting_id, '-') || ' ' || "
          "COALESCE(c.native_id, '-') || ' ' || COALESCE(p.category_id, '-') FROM pending_txns p "
          "LEFT JOIN pending_txns c ON c.id = p.counterpart_pending_id ORDER BY p.native_id",
          "SELECT id || ' ' || status FROM postings ORDER BY id",
          "SELECT native_id || ' ' || COALESCE(transaction_id, '-') FROM imported_ids ORDER BY native_id"}) {
      auto rows = db_.query_all(sql, db::read_text0);
      EXPECT_TRUE(rows.ok());
      if (rows.ok()) out.insert(out.end(), rows->begin(), rows->end());
    }
    return out;
  };

  ASSERT_TRUE(db_.exec_batch("SAVEPOINT one_by_one").ok());
  SyncItemResult one_result;
  SyncTotals one_totals;
  for (const plaid::PlaidTransaction& t : all.added) {
    PlaidChanges one;
    one.added = {t};
    one.next_cursor = "c1";
    apply(one, one_result, one_totals);
  }
  const std::vector<std::string> expected = snapshot();
  ASSERT_TRUE(db_.exec_batch("ROLLBACK TO one_by_one; RELEASE one_by_one").ok());

  SyncItemResult result;
  SyncTotals totals;
  apply(all, result, totals);
  EXPECT_EQ(result, one_result);
  EXPECT_EQ(totals, one_totals);
  EXPECT_EQ(snapshot(), expected);
  EXPECT_GT(totals.cleared, 5u);
  EXPECT_GT(count("SELECT COUNT(*) FROM pending_txns WHERE counterpart_posting_id IS NOT NULL"), 3);
  EXPECT_GT(count("SELECT COUNT(*) FROM pending_txns WHERE counterpart_pending_id IS NOT NULL"), 1);
}

class LinkAccountsTest : public QueueTest {
 protected:
  void row(const std::string& label, const std::string& id, const std::string& name,
           const std::optional<std::string>& account, bool enabled, const std::optional<std::string>& as_of) {
    ASSERT_TRUE(db_.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, "
                            "enabled, bank_as_of) VALUES ('plaid', ?1, ?2, ?3, ?4, ?5, ?6)",
                            label, id, name, account, enabled, as_of)
                    .ok());
  }
};

TEST_F(LinkAccountsTest, ListsByLinkThenNameWithTheRegisterOnTheBanksDay) {
  tessary::testing::ScopedEnv tz("TZ", "EST5EDT");
  entry(checking_, "2024-02-29", -500, electric_);
  entry(checking_, "2024-03-01", -700, electric_);
  row("B", "b1", "Alpha", checking_, true, "2024-03-01T02:00:00Z");  // 29 February in New York
  row("A", "a2", "Zulu", checking_, true, "2024-03-01");              // a plain date is no instant
  row("A", "a1", "Mike", std::nullopt, false, "2024-03-01T12:00:00Z");
  row("A", "a3", "Yankee", savings_, true, "2024-03-01T12:00:00Z");
  auto links = list_link_accounts(db_);
  ASSERT_TRUE(links.ok());
  std::vector<std::string> order;
  for (const BankLinkView& l : *links) order.push_back(l.source_account_id);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a3", "a2", "b1"}));
  EXPECT_EQ((*links)[0].register_on_as_of, std::nullopt);
  EXPECT_EQ((*links)[1].register_on_as_of, 0);
  EXPECT_EQ((*links)[2].register_on_as_of, std::nullopt);
  EXPECT_EQ((*links)[3].register_on_as_of, -500);
}

TEST_F(LinkAccountsTest, RoutesOnlyEnabledMappedPlaidRows) {
  row("A", "on", "On", checking_, true, std::nullopt);
  row("A", "off", "Off", checking_, false, std::nullopt);
  row("A", "bare", "Bare", std::nullopt, true, std::nullopt);
  EXPECT_EQ(*linked_account_for(db_, "on"), checking_);
  EXPECT_EQ(*linked_account_for(db_, "off"), std::nullopt);
  EXPECT_EQ(*linked_account_for(db_, "bare"), std::nullopt);
  EXPECT_EQ(*linked_account_for(db_, "nowhere"), std::nullopt);
  auto missing = set_link(db_, "plaid", "nowhere", checking_, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "not found: linked account nowhere");
}

}  // namespace
}  // namespace tessary::connect::testing
