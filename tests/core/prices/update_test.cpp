// Price update runs against a fake chart service: held securities, the full and the missing-
// prices run, split adjustment, and the storing of a fetched history.
#include <gtest/gtest.h>

#include "core/prices/update.h"
#include "tests/core/support/invest_fixture.h"
#include "tests/support/chart_service.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"

namespace tessary::prices {
namespace {

using invest::testing::InvestTest;
using invest::testing::kShare;
using invest::testing::kUnit;
using invest::testing::ymd;
using testing::ChartService;
using testing::chart_time;
using invest::InvestInput;

const Date kToday = ymd(2024, 6, 12);

class PriceRunTest : public InvestTest {
 protected:
  void SetUp() override {
    InvestTest::SetUp();
    chart_.install(server_.routes());
    server_.start();
    service_ = QuoteService{server_.base_url(), server_.ca_file(), std::chrono::milliseconds(5000), [] { return kToday; }};
    // Treasury securities are priced from TreasuryDirect, here the same fake, which has no such pages.
    treasury_site_.emplace("TESSARY_TREASURY_SITE", server_.base_url());
    ca_.emplace("TESSARY_SERVICES_CA_FILE", server_.ca_file());
  }
  // Buys `shares` of a security named `name` with this symbol (and price symbol).
  std::string hold(const std::string& name, const std::optional<std::string>& symbol, double shares,
                   const std::optional<std::string>& price_symbol = std::nullopt, const Date& day = ymd(2024, 1, 2)) {
    save(trade("Buy", name, shares, static_cast<std::int64_t>(shares * 1000), 0, day));
    const std::string id = security_id(name);
    EXPECT_TRUE(db_.execute("UPDATE securities SET symbol = ?2, price_symbol = ?3 WHERE id = ?1", id, symbol,
                            price_symbol)
                    .ok());
    return id;
  }
  // The stored prices of a security as "date=price source" texts, in date order.
  std::vector<std::string> stored(const std::string& id) {
    auto rows = db_.query_all(
        "SELECT date || '=' || price_e6 || ' ' || COALESCE(source, '-') FROM prices WHERE security_id = ?1 ORDER BY date",
        db::read_text0, id);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : std::vector<std::string>();
  }
  void closes(const std::string& symbol, std::vector<std::pair<std::int64_t, double>> bars) {
    chart_.answer(symbol, {200, ChartService::bars(bars)});
  }
  std::string text(const PriceUpdate& u) {
    return u.security + "|" + u.symbol + "|" + (u.price_e6 ? std::to_string(*u.price_e6) : "-") + "|" +
           (u.date ? ledger::format_date(*u.date) : "-") + "|" + u.error.value_or("-");
  }
  std::vector<std::string> texts(const Result<std::vector<PriceUpdate>>& run) {
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().display());
    std::vector<std::string> out;
    if (run.ok()) {
      for (const PriceUpdate& u : *run) out.push_back(text(u));
    }
    return out;
  }

  testing::FakeServer server_;
  ChartService chart_;
  std::optional<testing::ScopedEnv> treasury_site_, ca_;
  QuoteService service_;
};

TEST_F(PriceRunTest, HeldSecuritiesAreThoseWithSharesLeftByName) {
  hold("beta Fund", "BETA", 1);
  hold("Alpha Fund", "ALPHA", 1);
  hold("Sold Out", "GONE", 2);
  save(trade("Sell", "Sold Out", 2, 3000, 0, ymd(2024, 2, 1)));
  const std::string two = account("Second Brokerage", ledger::AccountKind::Brokerage);
  InvestInput elsewhere = trade("Buy", "Alpha Fund", 1, 1000);
  elsewhere.account_id = two;
  save(elsewhere);
  security_id("Never Bought");
  auto held = held_securities(db_);
  ASSERT_TRUE(held.ok());
  std::vector<std::string> names;
  for (const auto& s : *held) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha Fund", "beta Fund"}));
}

TEST_F(PriceRunTest, EmptyLedgerSendsNothing) {
  EXPECT_TRUE(texts(update_prices(db_, service_)).empty());
  EXPECT_TRUE(texts(update_missing_prices(db_, service_)).empty());
  EXPECT_TRUE(chart_.requests().empty());
}

TEST_F(PriceRunTest, FullRunStoresQuotesAndReportsEachSecurity) {
  const std::string vti = hold("Total Market", "VTSAX", 1, "VTI");
  const std::string broken = hold("Broken", "BRKN", 1);
  hold("No Ticker", std::nullopt, 1);
  hold("Blank Price Symbol", "ABC", 1, "  ");
  const std::string bond = hold("Treasury Note", "912828zq6", 1);
  const std::string plaid = hold("Linked", "LNK", 1);
  closes("VTI", {{chart_time(2024, 6, 10), 250}, {chart_time(2024, 6, 11), 251.5}});
  closes("LNK", {{chart_time(2024, 6, 10), 20}, {chart_time(2024, 6, 11), 21}});
  ASSERT_TRUE(upsert_price(db_, plaid, ymd(2024, 6, 10), 19 * kUnit, "plaid").ok());

  EXPECT_EQ(texts(update_prices(db_, service_)),
            (std::vector<std::string>{
                "Blank Price Symbol||-|-|no symbol",
                "Broken|BRKN|-|-|BRKN: HTTP status 404 Not Found",
                "Linked|LNK|21000000|2024-06-11|-",
                "No Ticker||-|-|no symbol",
                "Total Market|VTI|251500000|2024-06-11|-",
                "Treasury Note|912828zq6|-|-|TreasuryDirect answered HTTP 404",
            }));
  EXPECT_EQ(stored(vti), (std::vector<std::string>{"2024-06-10=250000000 yahoo:VTI", "2024-06-11=251500000 yahoo:VTI"}));
  EXPECT_EQ(stored(plaid), (std::vector<std::string>{"2024-06-10=19000000 plaid", "2024-06-11=21000000 yahoo:LNK"}));
  EXPECT_TRUE(stored(broken).empty());
  EXPECT_TRUE(stored(bond).empty());
  for (const std::string& asked : chart_.symbols()) EXPECT_NE(asked.rfind("912", 0), 0u) << asked;
}

TEST_F(PriceRunTest, MissingRunLooksOnlyAtStaleSecurities) {
  const std::string a = hold("Fresh", "AAA", 1);
  hold("Stale", "BBB", 1);
  ASSERT_TRUE(upsert_price(db_, a, kToday, kUnit, "quicken").ok());
  closes("BBB", {{chart_time(2024, 6, 11), 5}});
  EXPECT_EQ(texts(update_missing_prices(db_, service_)),
            (std::vector<std::string>{"Stale|BBB|5000000|2024-06-11|-"}));
  EXPECT_EQ(chart_.symbols(), std::vector<std::string>{"BBB"});
}

TEST_F(PriceRunTest, ClosesBeforeASplitAreStoredAsTheSharePriceOfTheirDay) {
  const struct {
    const char* name;
    const char* action;  // the change of share count on 2024-06-10
    std::vector<std::string> want;
  } cases[] = {
      {"a 2:1 split doubles the earlier close", "StkSplit",
       {"2024-06-07=100000000 yahoo:SPL", "2024-06-10=50000000 yahoo:SPL"}},
      {"shares moved in and out on one day are no split", "Move",
       {"2024-06-07=50000000 yahoo:SPL", "2024-06-10=50000000 yahoo:SPL"}},
  };
  const std::string other = account("Other Brokerage", ledger::AccountKind::Brokerage);
  closes("SPL", {{chart_time(2024, 6, 7), 50}, {chart_time(2024, 6, 10), 50}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM postings; DELETE FROM transactions; DELETE FROM prices").ok());
    const std::string id = hold("Splitter", "SPL", 100, std::nullopt, ymd(2024, 1, 2));
    if (std::string(c.action) == "StkSplit") {
      InvestInput split = input("StkSplit", ymd(2024, 6, 10));
      split.security = "Splitter";
      split.quantity_e8 = 100 * kShare;
      save(split);
    } else {
      InvestInput out = trade("ShrsOut", "Splitter", 10, 0, 0, ymd(2024, 6, 10));
      save(out);
      InvestInput in = trade("ShrsIn", "Splitter", 10, 0, 0, ymd(2024, 6, 10));
      in.account_id = other;
      save(in);
    }
    auto run = update_prices(db_, service_);
    EXPECT_EQ(texts(run), std::vector<std::string>{"Splitter|SPL|50000000|2024-06-10|-"});
    EXPECT_EQ(stored(id), c.want);
  }
}

TEST_F(PriceRunTest, SplitAdjustmentSaturates) {
  const std::vector<SplitEvent> splits = {{1, 1000, ymd(2024, 1, 2)}, {1, 1000000000, ymd(2024, 1, 3)}};
  EXPECT_EQ(split_adjusted(INT64_MAX / 2, ymd(2024, 1, 1), splits), INT64_MAX);
  EXPECT_EQ(split_adjusted(7, ymd(2024, 1, 2), splits), 7000000000);  // the split of its own day does not apply
  EXPECT_EQ(split_adjusted(7, ymd(2024, 1, 3), splits), 7);
}

TEST_F(PriceRunTest, OneFailedQuoteLeavesTheOthersStored) {
  const std::string a = hold("A Fund", "AAA", 1);
  hold("B Fund", "BBB", 1);
  const std::string c = hold("C Fund", "CCC", 1);
  closes("AAA", {{chart_time(2024, 6, 11), 1}});
  chart_.answer("BBB", {500, "{}"});
  closes("CCC", {{chart_time(2024, 6, 11), 3}});
  auto updates = texts(update_prices(db_, service_));
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[1], "B Fund|BBB|-|-|BBB: HTTP status 500 Internal Server Error");
  EXPECT_EQ(stored(a).size(), 1u);
  EXPECT_EQ(stored(c).size(), 1u);
}

TEST_F(PriceRunTest, AFailedWriteEndsTheRunWithoutAnOpenSavepoint) {
  const std::string a = hold("A Fund", "AAA", 1);
  const std::string b = hold("B Fund", "BBB", 1);
  closes("AAA", {{chart_time(2024, 6, 11), 1}});
  closes("BBB", {{chart_time(2024, 6, 10), 2}, {chart_time(2024, 6, 11), 2}});
  ASSERT_TRUE(db_.exec_batch("CREATE TEMP TRIGGER refuse BEFORE INSERT ON prices WHEN NEW.price_e6 = 2000000 "
                             "AND NEW.date = '2024-06-11' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  auto run = update_prices(db_, service_);
  ASSERT_FALSE(run.ok());
  EXPECT_NE(run.error().display().find("refused"), std::string::npos);
  EXPECT_EQ(stored(a).size(), 1u);   // the security before stays stored
  EXPECT_TRUE(stored(b).empty());    // none of the failing security's closes
  // No savepoint is left open: a new transaction can begin.
  EXPECT_TRUE(db_.exec_batch("BEGIN; COMMIT").ok());
}

TEST_F(PriceRunTest, StoreHistoryIsAllOrNothing) {
  const std::string id = hold("Splitter", "SPL", 100);
  InvestInput split = input("StkSplit", ymd(2024, 6, 10));
  split.security = "Splitter";
  split.quantity_e8 = 100 * kShare;
  save(split);
  ASSERT_TRUE(upsert_price(db_, id, ymd(2024, 6, 7), 1 * kUnit, "plaid").ok());
  FetchedHistory history{"SPL", false,
                         {{ymd(2024, 6, 6), 50 * kUnit}, {ymd(2024, 6, 7), 50 * kUnit}, {ymd(2024, 6, 10), 50 * kUnit}}};
  auto stored_history = store_history(db_, id, " SPL ", history);
  ASSERT_TRUE(stored_history.ok()) << stored_history.error().display();
  EXPECT_EQ(stored_history->count, 3u);  // the broker's day counts though it stays
  EXPECT_EQ(stored(id), (std::vector<std::string>{"2024-06-06=100000000 yahoo:SPL", "2024-06-07=1000000 plaid",
                                                  "2024-06-10=50000000 yahoo:SPL"}));

  // The continuous contract's closes are not split-adjusted.
  ASSERT_TRUE(db_.exec_batch("DELETE FROM prices").ok());
  history.proxy = true;
  ASSERT_TRUE(store_history(db_, id, "SPL", history).ok());
  EXPECT_EQ(stored(id).front(), "2024-06-06=50000000 yahoo:SPL");

  // A failing write keeps none of the call's points.
  ASSERT_TRUE(db_.exec_batch("DELETE FROM prices; CREATE TEMP TRIGGER refuse BEFORE INSERT ON prices "
                             "WHEN NEW.date = '2024-06-10' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  EXPECT_FALSE(store_history(db_, id, "SPL", history).ok());
  EXPECT_TRUE(stored(id).empty());
  EXPECT_TRUE(db_.exec_batch("BEGIN; COMMIT").ok());
}

}  // namespace
}  // namespace tessary::prices
