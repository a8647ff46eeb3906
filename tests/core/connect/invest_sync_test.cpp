// The investment side of a Plaid link against a scripted Plaid on 127.0.0.1 over TLS: the
// download windows, the activity rules, fill matches on first and later runs, closing prices,
// service refusals, a failed writing step, the holdings, a link that refuses brokerage accounts,
// and the institutions kept for the badges.
#include "core/connect/invest_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "core/connect/holdings.h"
#include "core/connect/institutions.h"
#include "core/connect/link_state.h"
#include "core/connect/plaid_sync.h"
#include "core/encrypt/protection.h"
#include "core/invest/securities.h"
#include "tests/core/connect/queue_fixture.h"
#include "tests/support/https_server.h"

namespace tessary::connect::testing {
namespace {

using nlohmann::json;

constexpr const char* kToken = "access-invest-51c2";

// One investment activity as Plaid sends it.
json activity(const std::string& id, const std::string& account, const std::string& date, const std::string& type,
              const std::string& subtype, double quantity, double amount, double price = 0,
              const std::optional<std::string>& security = std::nullopt,
              const std::optional<double>& fees = std::nullopt) {
  json a = {{"investment_transaction_id", id}, {"account_id", account}, {"date", date},
            {"name", "Activity " + id},        {"quantity", quantity},  {"amount", amount},
            {"price", price},                  {"type", type},          {"subtype", subtype}};
  if (security) a["security_id"] = *security;
  if (fees) a["fees"] = *fees;
  return a;
}

json security(const std::string& id, const std::optional<std::string>& ticker, const std::optional<std::string>& name,
              const std::string& type = "mutual fund") {
  json s = {{"security_id", id}, {"type", type}};
  if (ticker) s["ticker_symbol"] = *ticker;
  if (name) s["name"] = *name;
  return s;
}

std::string day_text(const Date& d, int shift) {
  return ledger::format_date(Date{std::chrono::sys_days(d) + std::chrono::days(shift)});
}

class InvestSyncTest : public QueueTest {
 protected:
  // What the fake answers for one access token.
  struct Script {
    json activities = json::array();
    json securities = json::array();
    std::optional<std::string> refuse_activity;  // an error code ("" for none) instead of the activity
    std::optional<json> holdings;                // none: the holdings request is refused
    json accounts = json::array();
    std::map<std::string, json> pages;           // transactions/sync pages by cursor
    std::optional<std::string> institution_id;
  };

  void SetUp() override {
    QueueTest::SetUp();
    brokerage_ = account("Brokerage", AccountKind::Brokerage);
    auto made = invest::ensure_security(db_, "Vanguard 500", std::string("VFIAX"), std::string("Mutual Fund"));
    ASSERT_TRUE(made.ok());
    vfiax_ = made->id;
    server_.routes().Post(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      const json body = json::parse(req.body);
      const Script& s = scripts_[body.value("access_token", "")];
      auto refuse = [&](const std::string& code) {
        res.status = 400;
        json e = {{"error_message", "refused"}};
        if (!code.empty()) e["error_code"] = code;
        res.set_content(e.dump(), "application/json");
      };
      auto answer = [&](const json& j) { res.set_content(j.dump(), "application/json"); };
      if (req.path == "/investments/transactions/get") {
        windows_.emplace_back(body.value("start_date", ""), body.value("end_date", ""));
        if (s.refuse_activity) return refuse(*s.refuse_activity);
        answer({{"investment_transactions", s.activities},
                {"securities", s.securities},
                {"total_investment_transactions", s.activities.size()}});
      } else if (req.path == "/investments/holdings/get") {
        if (!s.holdings) return refuse("INTERNAL_SERVER_ERROR");
        answer(*s.holdings);
      } else if (req.path == "/accounts/get") {
        answer({{"accounts", s.accounts}});
      } else if (req.path == "/transactions/sync") {
        const std::string cursor = body.contains("cursor") ? body["cursor"].get<std::string>() : "";
        auto page = s.pages.find(cursor);
        if (page == s.pages.end()) return refuse("ITEM_LOGIN_REQUIRED");
        answer(page->second);
      } else if (req.path == "/transactions/get") {
        answer({{"transactions", json::array()}, {"total_transactions", 0}});
      } else if (req.path == "/item/get") {
        json item = json::object();
        if (s.institution_id) item["institution_id"] = *s.institution_id;
        answer({{"item", item}});
      } else if (req.path == "/institutions/get_by_id") {
        if (body.value("institution_id", "") == "ins_odd") return answer({{"institution", {{"name", "No id"}}}});
        if (body.value("institution_id", "") != "ins_1") return refuse("INVALID_INSTITUTION");
        answer({{"institution",
                 {{"institution_id", "ins_1"}, {"name", "First Bank"}, {"products", {"transactions"}},
                  {"logo", png_logo()}, {"primary_color", "#1a2B3c"}}}});
      } else {
        refuse("NOT_FOUND");
      }
    });
    server_.start();
    client_ = plaid::PlaidClient{"client", "secret", server_.base_url(), server_.ca_file()};
  }

  static std::string png_logo() {
    const unsigned char bytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    return encrypt::base64_encode(bytes, sizeof bytes);
  }

  void link(const std::string& label, const std::string& service_account, const std::optional<std::string>& account_id,
            bool enabled = true) {
    ASSERT_TRUE(db_.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, account_id, "
                            "enabled) VALUES ('plaid', ?1, ?2, ?3, ?4, ?5)",
                            label, service_account, "Account " + service_account, account_id, enabled)
                    .ok());
  }

  SyncItemResult run(const std::optional<Date>& start = std::nullopt, SyncTotals* totals_out = nullptr) {
    SyncItemResult result;
    result.label = "Broker";
    SyncTotals totals;
    auto done = run_investment_sync(db_, client_, "Broker", kToken, 2, start, result, totals);
    EXPECT_TRUE(done.ok()) << done.error().display();
    if (totals_out) *totals_out = totals;
    return result;
  }

  // A register trade of the fixture's fund in the brokerage account.
  std::string trade(const std::string& date, std::int64_t amount, std::int64_t quantity_e8,
                    ledger::ClearedStatus status = ledger::ClearedStatus::None) {
    auto parsed = ledger::parse_date(date);
    EXPECT_TRUE(parsed.ok());
    ledger::PostingRecord shares = leg(brokerage_, amount);
    shares.security_id = vfiax_;
    shares.quantity_e8 = quantity_e8;
    shares.status = status;
    ledger::TransactionRecord t = record(*parsed, {shares, leg(brokerage_, -amount)});
    t.action = "Buy";
    return posting_id(insert(t), 0);
  }

  std::string brokerage_, vfiax_;
  tessary::testing::FakeServer server_;
  plaid::PlaidClient client_;
  std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::vector<std::pair<std::string, std::string>> windows_;
};

TEST(ActionFromActivity, FollowsTheActivityWords) {
  struct Row {
    const char* type;
    const char* subtype;
    double quantity;
    double amount;
    bool security;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {"buy", "buy to cover", 1, 10, true, "CvrShrt"},
      {"BUY", "Dividend Reinvestment", 1, 10, true, "ReinvDiv"},
      {"buy", "buy", 1, 10, true, "Buy"},
      {"sell", "sell short", -1, -10, true, "ShtSell"},
      {"sell", "sell", -1, -10, true, "Sell"},
      {"cash", "dividend", 0, -5, true, "Div"},
      {"cash", "qualified dividend", 0, -5, false, "MiscInc"},
      {"cash", "interest", 0, -5, false, "IntInc"},
      {"cash", "long-term capital gain", 0, -5, true, "CGLong"},
      {"cash", "short term capital gain", 0, -5, true, "CGShort"},
      {"cash", "contribution", 0, -5, false, "XIn"},
      {"cash", "withdrawal", 0, 5, false, "XOut"},
      {"cash", "tax withheld", 0, 5, false, "MiscExp"},
      {"cash", "", 0, -5, false, "MiscInc"},
      {"cash", "", 0, 5, false, "MiscExp"},
      {"fee", "account fee", 0, -5, false, "MiscInc"},
      {"fee", "account fee", 0, 5, false, "MiscExp"},
      {"transfer", "", 3, 0, true, "ShrsIn"},
      {"transfer", "", -3, 0, true, "ShrsOut"},
      {"transfer", "", 0, -5, false, "XIn"},
      {"transfer", "", 0, 5, false, "XOut"},
      {"Cancel", "buy", 1, 10, true, std::nullopt},
      {"adjustment", "", 2, 0, true, "Buy"},
      {"adjustment", "", -2, 0, true, "Sell"},
      {"", "", 0, 0, false, "MiscExp"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.type) + "/" + r.subtype);
    EXPECT_EQ(action_from_activity(r.type, r.subtype, r.quantity, r.amount, r.security), r.want);
  }
}

TEST_F(InvestSyncTest, WindowsFollowTheLastDayFetchedAndTheBackfillsDay) {
  const Date today = ledger::today_local();
  ASSERT_TRUE(set_link_products(db_, "Broker", "transactions").ok());
  run();
  ASSERT_EQ(windows_.size(), 1u);
  EXPECT_EQ(windows_[0], std::make_pair(day_text(today, -90), day_text(today, 0)));
  EXPECT_EQ(opt_text("SELECT invest_synced_to FROM sync_state WHERE item_label = ?1", "Broker"), day_text(today, 0));
  EXPECT_EQ(opt_text("SELECT products FROM sync_state WHERE item_label = ?1", "Broker"), "transactions,investments")
      << "the bank downloads of the link go on";

  ASSERT_TRUE(db_.execute("UPDATE sync_state SET invest_synced_to = '2024-05-20'").ok());
  run();
  EXPECT_EQ(windows_[1], std::make_pair(std::string("2024-05-06"), day_text(today, 0)));

  ASSERT_TRUE(db_.execute("UPDATE sync_state SET invest_synced_to = 'soon'").ok());
  run();
  EXPECT_EQ(windows_[2].first, day_text(today, -90)) << "a stored day that does not read is ignored";

  auto result = backfill(db_, client_, "Broker", kToken, ledger::testing::day(2023, 1, 2));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->label, "Broker");
  EXPECT_EQ(windows_[3], std::make_pair(std::string("2023-01-02"), day_text(today, 0)));
}

TEST_F(InvestSyncTest, ActivitiesBecomeQueuedItemsInTheAccountsUnits) {
  link("Broker", "inv1", brokerage_);
  link("Broker", "off", brokerage_, false);
  const std::string yen = account("Yen Broker", AccountKind::Brokerage, "JPY");
  link("Broker", "jp1", yen);
  ASSERT_TRUE(set_link_products(db_, "Broker", "investments").ok());
  ASSERT_TRUE(db_.execute("UPDATE sync_state SET invest_synced_to = '2024-05-20'").ok());
  Script& s = scripts_[kToken];
  s.securities = json::array({security("s-vfiax", "VFIAX", "Vanguard 500 Index Admiral"),
                              security("s-new", "NEWCO", std::nullopt, "equity"),
                              security("s-named", std::nullopt, "Unlisted Fund")});
  s.activities = json::array({
      activity("buy", "inv1", "2024-05-21", "buy", "buy", 10, 1000, 100, "s-vfiax", 4.95),
      activity("buy0", "inv1", "2024-05-21", "buy", "buy", 10, 1000, 0, "s-new", 0.0),
      activity("div", "inv1", "2024-05-22", "cash", "dividend", 0, -12.34, 0, "s-named"),
      activity("cashdiv", "inv1", "2024-05-22", "cash", "dividend", 0, -12.34),
      activity("yen", "jp1", "2024-05-22", "cash", "interest", 0, -1000),
      activity("gone", "inv1", "2024-05-22", "cancel", "", 0, 1),
      activity("elsewhere", "off", "2024-05-22", "buy", "buy", 1, 1, 1, "s-vfiax"),
  });
  SyncTotals totals;
  SyncItemResult r = run(std::nullopt, &totals);
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.added, 5u);
  EXPECT_EQ(r.unmapped, 1u);
  EXPECT_EQ(totals.new_rows, 5u);

  struct Want {
    const char* id;
    std::string line;
  };
  const Want wants[] = {
      {"buy", "Buy|Vanguard 500|VFIAX|-100000|1000000000|100000000|495"},
      {"buy0", "Buy|NEWCO|NEWCO|-100000|1000000000|100000000|"},
      {"div", "Div|Unlisted Fund||1234|||"},
      {"cashdiv", "MiscInc|||1234|||"},
      {"yen", "IntInc|||1000|||"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.id);
    EXPECT_EQ(opt_text("SELECT action || '|' || ifnull(security, '') || '|' || ifnull(symbol, '') || '|' || amount || "
                       "'|' || ifnull(quantity_e8, '') || '|' || ifnull(price_e6, '') || '|' || ifnull(fees, '') "
                       "FROM pending_txns WHERE kind = 'invest' AND native_id = ?1",
                       w.id),
              w.line);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id IN ('gone', 'elsewhere')"), 0);

  // A second run finds them waiting: nothing is counted again.
  r = run();
  EXPECT_EQ(r.added + r.already + r.older, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 5);
}

TEST_F(InvestSyncTest, HandledActivitiesStayOutUntilABackfillTakesBackTheSetAsideOnes) {
  link("Broker", "inv1", brokerage_);
  ASSERT_TRUE(record_imported_id(db_, "plaid", "booked", std::string(insert(record(
                                     ledger::testing::day(2024, 5, 1), {leg(brokerage_, 5), leg(salary_, -5)})))).ok());
  ASSERT_TRUE(record_imported_id(db_, "plaid", "dismissed", std::nullopt).ok());
  ASSERT_TRUE(set_link_products(db_, "Broker", "investments").ok());
  ASSERT_TRUE(db_.execute("UPDATE sync_state SET invest_synced_to = '2024-05-20'").ok());
  scripts_[kToken].activities = json::array({activity("booked", "inv1", "2024-05-21", "cash", "interest", 0, -5),
                                             activity("dismissed", "inv1", "2024-05-21", "cash", "interest", 0, -6)});
  SyncItemResult r = run();
  EXPECT_EQ(r.already, 2u);
  EXPECT_EQ(r.added, 0u);

  r = run(ledger::testing::day(2024, 1, 1));
  EXPECT_EQ(r.already, 1u);
  EXPECT_EQ(r.added, 1u) << "the backfill queues the dismissed activity again";
  EXPECT_EQ(count("SELECT amount FROM pending_txns WHERE native_id = 'dismissed'"), 600);
}

TEST_F(InvestSyncTest, FirstRunSetsAsideOldActivityAndCountsReconciledTradesAsThere) {
  link("Broker", "inv1", brokerage_);
  // The account's last posting is 2024-05-20: the first run's cut-off is 2024-05-13.
  const std::string reconciled = trade("2024-05-20", -100000, 1000000000, ledger::ClearedStatus::Reconciled);
  Script& s = scripts_[kToken];
  s.securities = json::array({security("s-vfiax", "VFIAX", "Vanguard 500")});
  s.activities = json::array({activity("old", "inv1", "2024-05-12", "cash", "interest", 0, -1),
                              activity("edge", "inv1", "2024-05-13", "cash", "interest", 0, -2),
                              activity("rec", "inv1", "2024-05-21", "buy", "buy", 10, 1000, 100, "s-vfiax")});
  SyncItemResult r = run();
  EXPECT_EQ(r.older, 1u);
  EXPECT_EQ(r.already, 1u);
  EXPECT_EQ(r.added, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'old' AND transaction_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'rec' AND transaction_id IS NOT NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 'rec'"), 0);

  // Later runs book confident matches straight onto the register and queue the unsure ones.
  const std::string open = trade("2024-06-02", -50000, 500000000);
  const std::string reconciled_later = trade("2024-06-03", -20000, 200000000, ledger::ClearedStatus::Reconciled);
  trade("2024-06-20", -30000, 300000000);
  s.activities = json::array({activity("open", "inv1", "2024-06-03", "buy", "buy", 5, 500, 100, "s-vfiax"),
                              activity("rlater", "inv1", "2024-06-03", "buy", "buy", 2, 200, 100, "s-vfiax"),
                              activity("far", "inv1", "2024-06-11", "buy", "buy", 3, 300, 100, "s-vfiax")});
  SyncTotals totals;
  r = run(std::nullopt, &totals);
  EXPECT_EQ(r.added, 3u);
  EXPECT_EQ(totals.cleared, 2u);
  EXPECT_EQ(totals.unsure, 1u);
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", open), "c");
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", reconciled_later), "R");
  EXPECT_EQ(opt_text("SELECT state FROM pending_txns WHERE native_id = ?1", "far"), "unsure");
  EXPECT_EQ(opt_text("SELECT status FROM postings WHERE id = ?1", reconciled), "R");
}

TEST_F(InvestSyncTest, ClosingPricesAreStoredForKnownSecuritiesButNotBonds) {
  auto cusip = invest::ensure_security(db_, "T-Note 2030", std::string("912828ZQ6"), std::string("Bond"));
  auto corp = invest::ensure_security(db_, "Corp Bond", std::string("CORP1"), std::nullopt);
  ASSERT_TRUE(cusip.ok() && corp.ok());
  auto with_close = [](json s, double close, const std::string& as_of) {
    s["close_price"] = close;
    s["close_price_as_of"] = as_of;
    return s;
  };
  scripts_[kToken].securities =
      json::array({with_close(security("a", "VFIAX", std::nullopt), 412.3456789, "2024-05-24"),
                   with_close(security("b", "912828ZQ6", std::nullopt, "equity"), 99.5, "2024-05-24"),
                   with_close(security("c", "CORP1", std::nullopt, "Fixed Income"), 101, "2024-05-24"),
                   with_close(security("d", "ZZZZ", "Nobody Knows"), 5, "2024-05-24"),
                   with_close(security("e", std::nullopt, "Vanguard 500"), 1, "24 May")});
  SyncItemResult r = run();
  EXPECT_FALSE(r.error);
  EXPECT_EQ(count("SELECT price_e6 FROM prices WHERE security_id = '" + vfiax_ + "' AND date = '2024-05-24' AND "
                  "source = 'plaid'"),
            412345679);
  EXPECT_EQ(count("SELECT COUNT(*) FROM prices"), 1);
}

TEST_F(InvestSyncTest, RefusalsAndFailedWritesLandInTheLinksResult) {
  ASSERT_TRUE(set_link_products(db_, "Broker", "investments").ok());
  ASSERT_TRUE(db_.execute("UPDATE sync_state SET invest_synced_to = '2024-05-20'").ok());
  Script& s = scripts_[kToken];
  struct Row {
    std::string code;  // the service's code; "" for an answer without one
    std::string error;
    bool relink;
  };
  const Row rows[] = {{"ITEM_LOGIN_REQUIRED", "refused (ITEM_LOGIN_REQUIRED)", true},
                      {"", "refused", false},
                      {"PRODUCTS_NOT_SUPPORTED", "refused (PRODUCTS_NOT_SUPPORTED)", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    s.refuse_activity = row.code;
    SyncItemResult r = run();
    EXPECT_EQ(r.error, row.error);
    // No code from the service is no code, not an empty one.
    EXPECT_EQ(r.error_code, row.code.empty() ? std::nullopt : std::optional<std::string>(row.code));
    EXPECT_EQ(r.needs_relink, row.relink);
    EXPECT_EQ(opt_text("SELECT last_error FROM sync_state WHERE item_label = ?1", "Broker"), row.error);
  }

  // A date that does not read rolls back everything the step wrote, counts included.
  s.refuse_activity.reset();
  link("Broker", "inv1", brokerage_);
  s.activities = json::array({activity("fine", "inv1", "2024-05-21", "cash", "interest", 0, -1),
                              activity("bad", "inv1", "2024-05-32", "cash", "interest", 0, -1)});
  SyncTotals totals;
  SyncItemResult r = run(std::nullopt, &totals);
  EXPECT_EQ(r.error, "invalid date '2024-05-32'");
  EXPECT_EQ(r.added, 0u);
  EXPECT_EQ(totals.new_rows, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_EQ(opt_text("SELECT invest_synced_to FROM sync_state WHERE item_label = ?1", "Broker"), "2024-05-20");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_state WHERE last_error LIKE '%" + std::string(kToken) + "%'"), 0);
}

TEST_F(InvestSyncTest, HoldingsReplaceTheLinksRowsWithTheBrokersPrices) {
  const std::string yen = account("Yen Broker", AccountKind::Brokerage, "JPY");
  link("Broker", "inv1", brokerage_);
  link("Broker", "jp1", yen);
  link("Other", "x1", savings_);
  auto mmf = invest::ensure_security(db_, "Money Market", std::string("VMFXX"), std::string("Mutual Fund"));
  auto stock = invest::ensure_security(db_, "Acme", std::string("ACME"), std::string("Stock"));
  auto bond = invest::ensure_security(db_, "T-Bill", std::string("912797KX4"), std::string("other"));
  auto corp = invest::ensure_security(db_, "Corp Note", std::string("CORPN"), std::nullopt);
  ASSERT_TRUE(mmf.ok() && stock.ok() && bond.ok() && corp.ok());
  ASSERT_TRUE(db_.execute("INSERT INTO link_holdings (source, source_account_id, security_id, quantity_e8, price_e6, "
                          "as_of) VALUES ('plaid', 'inv1', ?1, 1, 1, '2024-01-01'), ('plaid', 'x1', ?1, 2, 2, "
                          "'2024-01-01')",
                          vfiax_)
                  .ok());
  auto holding = [](const std::string& account, const std::string& sec, double quantity, double price,
                    std::optional<double> value, std::optional<std::string> as_of = std::string("2024-05-24")) {
    json h = {{"account_id", account}, {"security_id", sec}, {"quantity", quantity}, {"institution_price", price}};
    if (value) h["institution_value"] = *value;
    if (as_of) h["institution_price_as_of"] = *as_of;
    return h;
  };
  const plaid::PlaidHoldings answer = plaid::read_holdings(json{
      {"holdings", json::array({holding("inv1", "mmf", 1000, 0.9999, 999.97),
                                holding("inv1", "acme", 10, 50, 520),
                                holding("inv1", "bill", 1000, 98, 995),
                                holding("inv1", "corp", 5, 100, std::nullopt, std::string("someday")),
                                holding("inv1", "cash", 100, 1, 100), holding("inv1", "unknown", 1, 1, 1),
                                holding("inv1", "free", 1, 0, 0), holding("jp1", "acme", 2, 50, 100)})},
      {"securities",
       json::array({security("mmf", "VMFXX", std::nullopt), security("acme", "ACME", std::nullopt, "fixed income"),
                    security("bill", "912797KX4", std::nullopt, "Fixed Income"),
                    security("corp", std::nullopt, "Corp Note", "fixed income"), security("cash", "USD", "Cash", "cash"),
                    security("unknown", "NOPE", "Nope"), security("free", "VFIAX", std::nullopt)})}});
  ASSERT_TRUE(replace_link_holdings(db_, "Broker", answer.holdings, answer.securities, 2).ok());

  auto row = [&](const std::string& account, const std::string& sec) {
    return opt_text("SELECT (SELECT quantity_e8 || '|' || price_e6 || '|' || as_of || '|' || ifnull(value_minor, '') "
                    "FROM link_holdings WHERE source_account_id = '" + account + "' AND security_id = ?1)",
                    sec);
  };
  EXPECT_EQ(row("inv1", mmf->id), "100000000000|999900|2024-05-24|99997") << "within 1 % the broker's price stands";
  EXPECT_EQ(row("inv1", stock->id), "1000000000|52000000|2024-05-24|52000") << "beyond 1 % the implied price";
  EXPECT_EQ(row("inv1", bond->id), "100000000000|99500000|2024-05-24|99500") << "priced per hundred";
  EXPECT_EQ(row("inv1", corp->id), "500000000|100000000|" + ledger::format_date(ledger::today_local()) + "|");
  EXPECT_EQ(row("jp1", stock->id), "200000000|50000000|2024-05-24|100") << "yen values keep no minor units";
  EXPECT_EQ(row("inv1", vfiax_), std::nullopt) << "a position no longer reported goes";
  EXPECT_EQ(row("x1", vfiax_), "2|2|2024-01-01|") << "other links keep theirs";
  EXPECT_EQ(count("SELECT COUNT(*) FROM link_holdings"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM securities WHERE name = 'Nope'"), 0);
  EXPECT_EQ(opt_text("SELECT kind FROM securities WHERE id = ?1", bond->id), "Bond");
  EXPECT_EQ(opt_text("SELECT kind FROM securities WHERE id = ?1", corp->id), "Bond");
  EXPECT_EQ(opt_text("SELECT kind FROM securities WHERE id = ?1", stock->id), "Stock");
  EXPECT_EQ(count("SELECT price_e6 FROM prices WHERE source = 'plaid' AND date = '2024-05-24' AND security_id = '" +
                  mmf->id + "'"),
            999900);

  // The reader: enabled links only; two service accounts of one ledger account give one entry.
  link("Broker", "inv2", brokerage_);
  ASSERT_TRUE(db_.execute("INSERT INTO link_holdings (source, source_account_id, security_id, quantity_e8, price_e6, "
                          "as_of) VALUES ('plaid', 'inv2', ?1, 7, 7, '2024-05-24')",
                          mmf->id)
                  .ok());
  auto held = linked_holdings(db_, brokerage_);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held->size(), 4u);
  EXPECT_EQ(held->at(mmf->id).quantity_e8, 7);
  ASSERT_TRUE(db_.execute("UPDATE link_accounts SET enabled = 0 WHERE source_account_id = 'inv2'").ok());
  held = linked_holdings(db_, brokerage_);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held->at(mmf->id).quantity_e8, 100000000000);
}

TEST_F(InvestSyncTest, TheLinksSyncRefreshesHoldingsOnlyAfterACleanDownload) {
  link("Broker", "inv1", brokerage_);
  ASSERT_TRUE(set_link_products(db_, "Broker", "investments").ok());
  Script& s = scripts_[kToken];
  s.holdings = json{{"holdings", json::array({{{"account_id", "inv1"}, {"security_id", "v"}, {"quantity", 3},
                                               {"institution_price", 400}}})},
                    {"securities", json::array({security("v", "VFIAX", std::nullopt)})}};
  SyncItemResult result;
  SyncTotals totals;
  ASSERT_TRUE(sync_investments_and_holdings(db_, client_, "Broker", kToken, 2, result, totals).ok());
  EXPECT_EQ(count("SELECT quantity_e8 FROM link_holdings"), 300000000);

  s.holdings->at("holdings")[0]["quantity"] = 4;
  s.refuse_activity = "ITEM_LOGIN_REQUIRED";
  result = {};
  ASSERT_TRUE(sync_investments_and_holdings(db_, client_, "Broker", kToken, 2, result, totals).ok());
  EXPECT_EQ(count("SELECT quantity_e8 FROM link_holdings"), 300000000) << "a failed download keeps the holdings";

  s.refuse_activity.reset();
  s.holdings.reset();
  result = {};
  ASSERT_TRUE(sync_investments_and_holdings(db_, client_, "Broker", kToken, 2, result, totals).ok());
  EXPECT_FALSE(result.error) << "a refused holdings request is no error";
  EXPECT_EQ(count("SELECT quantity_e8 FROM link_holdings"), 300000000);
}

// An institution that shares no brokerage accounts refuses them at every download: the link takes
// investments off, says so once, and is not asked for them again.
TEST_F(InvestSyncTest, ALinkThatRefusesBrokerageAccountsLosesTheProductAndSaysSoOnce) {
  const json empty_page = json{{"added", json::array()}, {"modified", json::array()}, {"removed", json::array()},
                               {"next_cursor", "c0"}, {"has_more", false}};
  Script& s = scripts_[kToken];
  s.refuse_activity = "PRODUCTS_NOT_SUPPORTED";
  s.pages[""] = empty_page;
  s.pages["c0"] = empty_page;
  Script& broker = scripts_["tok-broker"];
  broker.refuse_activity = "PRODUCTS_NOT_SUPPORTED";
  broker.pages[""] = empty_page;
  ASSERT_TRUE(set_link_products(db_, "Bank", "transactions,investments").ok());
  ASSERT_TRUE(set_link_products(db_, "Broker", "investments").ok());
  const std::vector<PlaidItem> items = {{"Bank", kToken}, {"Broker", "tok-broker"}};
  auto run = apply_plaid_sync(db_, client_, items, {});
  ASSERT_TRUE(run.ok()) << run.error().display();
  ASSERT_EQ(run->items.size(), 2u);
  const SyncItemResult& bank = run->items[0];
  EXPECT_FALSE(bank.error);
  EXPECT_FALSE(bank.error_code);
  EXPECT_EQ(bank.notice, investments_refused_notice("Bank", true));
  EXPECT_EQ(opt_text("SELECT products FROM sync_state WHERE item_label = ?1", "Bank"), "transactions");
  EXPECT_EQ(opt_text("SELECT cursor FROM sync_state WHERE item_label = ?1", "Bank"), "c0");
  // A link that was only a brokerage is asked for its bank accounts from the next download on.
  const SyncItemResult& only_broker = run->items[1];
  EXPECT_FALSE(only_broker.error);
  EXPECT_FALSE(only_broker.error_code);
  EXPECT_FALSE(only_broker.needs_relink);
  EXPECT_EQ(only_broker.notice, investments_refused_notice("Broker", false));
  EXPECT_EQ(opt_text("SELECT coalesce(products, '') FROM sync_state WHERE item_label = ?1", "Broker"), "");
  EXPECT_EQ(opt_text("SELECT last_error FROM sync_state WHERE item_label = ?1", "Broker"), std::nullopt);
  EXPECT_NE(investments_refused_notice("Broker", false), investments_refused_notice("Broker", true));

  windows_.clear();
  auto again = apply_plaid_sync(db_, client_, items, {});
  ASSERT_TRUE(again.ok()) << again.error().display();
  for (const SyncItemResult& item : again->items) {
    SCOPED_TRACE(item.label);
    EXPECT_FALSE(item.error);
    EXPECT_FALSE(item.notice) << "the notice is given once";
  }
  EXPECT_TRUE(windows_.empty()) << "investments are not asked for again";
  EXPECT_EQ(opt_text("SELECT cursor FROM sync_state WHERE item_label = ?1", "Broker"), "c0");
}

TEST_F(InvestSyncTest, InstitutionsAreFetchedOnceAndKeptOnlyInShapesThePageDraws) {
  scripts_[kToken].institution_id = "ins_1";
  scripts_["tok-odd"].institution_id = "ins_9";
  const std::optional<plaid::PlaidInstitution> found = fetch_link_institution(client_, kToken);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "First Bank");
  EXPECT_EQ(fetch_link_institution(client_, "tok-odd"), std::nullopt) << "a refused lookup gives none";
  EXPECT_EQ(fetch_link_institution(client_, "tok-none"), std::nullopt) << "no institution id gives none";
  scripts_["tok-unreadable"].institution_id = "ins_odd";
  EXPECT_EQ(fetch_link_institution(client_, "tok-unreadable"), std::nullopt) << "an unreadable answer gives none";

  ASSERT_TRUE(upsert_institution(db_, "A", found).ok());
  ASSERT_TRUE(upsert_institution(db_, "B", std::nullopt).ok());
  EXPECT_EQ(opt_text("SELECT name || '|' || color || '|' || logo_png_b64 FROM institutions WHERE item_label = ?1", "A"),
            "First Bank|#1a2B3c|" + png_logo());
  EXPECT_EQ(count("SELECT COUNT(*) FROM institutions WHERE item_label = 'B' AND institution_id IS NULL AND name IS "
                  "NULL AND logo_png_b64 IS NULL AND color IS NULL"),
            1);

  struct Row {
    const char* name;
    std::optional<std::string> logo;
    std::optional<std::string> colour;
    bool logo_kept;
    bool colour_kept;
  };
  const std::string gif = encrypt::base64_encode(reinterpret_cast<const unsigned char*>("GIF89a...."), 10);
  std::string big(kMaxLogoBytes, '\0');
  const unsigned char sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::copy(std::begin(sig), std::end(sig), big.begin());
  const std::string too_big = encrypt::base64_encode(reinterpret_cast<const unsigned char*>(big.data()), big.size());
  const Row rows[] = {
      {"colour with markup", std::nullopt, "red\" onload=\"x", false, false},
      {"short colour", std::nullopt, "#fff", false, false},
      {"not a PNG", gif, "#000000", false, true},
      {"not canonical Base64", png_logo() + "\n", std::nullopt, false, false},
      {"a logo of 1 MiB", too_big, std::nullopt, false, false},
      {"a PNG", png_logo(), std::nullopt, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    plaid::PlaidInstitution in{"ins_2", "Odd Bank", {}, r.logo, r.colour};
    ASSERT_TRUE(upsert_institution(db_, "C", in).ok());
    EXPECT_EQ(count("SELECT logo_png_b64 IS NOT NULL FROM institutions WHERE item_label = 'C'"), static_cast<std::int64_t>(r.logo_kept));
    EXPECT_EQ(count("SELECT color IS NOT NULL FROM institutions WHERE item_label = 'C'"), static_cast<std::int64_t>(r.colour_kept));
  }

  auto missing = labels_without_institution(db_, {"D", "A", "B", "D", "E"});
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, (std::vector<std::string>{"D", "D", "E"}));
}

}  // namespace
}  // namespace tessary::connect::testing
