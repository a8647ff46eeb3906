// The phone pack's own sections: accounts, transactions, bills, the phone's queue, payee icons,
// payee hints, group totals and net worth, built from a small ledger with a pinned today.
#include "core/mobile/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/base/ordering.h"
#include "tests/core/mobile/pack_fixture.h"

namespace tessary::mobile {
namespace {

using testing::day;
using testing::Leg;

class PhonePackTest : public testing::PackLedger {
 protected:
  PhonePack build() {
    auto pack = build_phone_pack(db_, "Desk", today_);
    EXPECT_TRUE(pack.ok()) << pack.error().display();
    return pack.ok() ? std::move(*pack) : PhonePack{};
  }
  static const PackAccount* find(const PhonePack& pack, const std::string& id) {
    for (const PackAccount& a : pack.accounts) {
      if (a.id == id) return &a;
    }
    return nullptr;
  }
  static std::vector<std::string> ids_of(const PhonePack& pack, const std::string& account) {
    std::vector<std::string> out;
    for (const PackTransaction& t : pack.transactions) {
      if (t.account_id == account) out.push_back(t.id);
    }
    return out;
  }
};

TEST_F(PhonePackTest, AccountsCarryFlagsGroupsAndCashParts) {
  fill_golden();
  account("a14-broker", "Empty Broker", "brokerage", 14);
  const PhonePack pack = build();
  ASSERT_EQ(pack.accounts.size(), 14u);  // categories and equity stay out
  struct Row {
    const char* id;
    const char* kind;
    std::optional<std::string> group;
    std::optional<std::int64_t> cash;
  };
  const Row rows[] = {
      {"a01-checking", "checking", "Banking", std::nullopt},
      {"a03-card", "credit", "Credit cards", std::nullopt},
      {"a05-broker", "brokerage", "Investing", 101500},
      {"a06-ira", "retirement", "Investing", -50000},
      {"a09-mortgage", "loan", "Assets & loans", std::nullopt},
      {"a11-closed", "checking", std::nullopt, std::nullopt},
      {"a12-hidden", "savings", "Banking", std::nullopt},
      {"a13-kids", "savings", "Separate", std::nullopt},
      {"a14-broker", "brokerage", "Investing", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const PackAccount* a = find(pack, row.id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, row.kind);
    EXPECT_EQ(a->group, row.group);
    EXPECT_EQ(a->cash_balance, row.cash);
  }
  const PackAccount* euro = find(pack, "a10-euro");
  ASSERT_NE(euro, nullptr);
  EXPECT_EQ(euro->currency, "EUR");
  EXPECT_EQ(euro->symbol, "€");
  EXPECT_EQ(euro->balance, -2000);
  EXPECT_EQ(euro->home_balance, -2200);
  EXPECT_EQ(pack.home_currency, "USD");
  EXPECT_EQ(pack.home_symbol, "$");
  EXPECT_EQ(pack.computer, "Desk");
}

TEST_F(PhonePackTest, BankFiguresComeFromEnabledLinks) {
  fill_golden();
  link("acc-3", "a11-closed", 1000, std::string("2026-06-12T08:00:00Z"));
  link("acc-4", "a04-wallet", 99, std::string("2026-06-12T08:00:00Z"), /*enabled=*/false);
  const PhonePack pack = build();
  const PackAccount* checking = find(pack, "a01-checking");
  ASSERT_TRUE(checking && checking->bank_verdict);
  EXPECT_EQ(checking->bank_balance, 10193000);
  EXPECT_EQ(checking->bank_as_of, "2026-06-14T08:00:00Z");
  EXPECT_EQ(checking->bank_verdict->measure, "balance");
  EXPECT_EQ(checking->bank_verdict->gap, 10193000 - checking->balance);
  EXPECT_FALSE(checking->bank_verdict->agrees);
  // A stamp without a figure: the date, no balance, no verdict.
  const PackAccount* savings = find(pack, "a02-savings");
  EXPECT_EQ(savings->bank_as_of, "2026-06-13T08:00:00Z");
  EXPECT_EQ(savings->bank_balance, std::nullopt);
  EXPECT_FALSE(savings->bank_verdict.has_value());
  // A closed account keeps its bank figures and verdict, and agrees when they match.
  const PackAccount* closed = find(pack, "a11-closed");
  ASSERT_TRUE(closed->bank_verdict);
  EXPECT_TRUE(closed->bank_verdict->agrees);
  // A disabled link tells nothing.
  const PackAccount* wallet = find(pack, "a04-wallet");
  EXPECT_EQ(wallet->bank_as_of, std::nullopt);
  EXPECT_EQ(wallet->bank_balance, std::nullopt);
}

TEST_F(PhonePackTest, BadgesAreLeftOffClosedAndHiddenAccounts) {
  fill_golden();
  for (const char* id : {"a01-checking", "a11-closed", "a12-hidden"}) {
    auto r = db_.execute(
        "INSERT INTO account_icons(account_id, name, logo_b64, mime, color, source, fetched_at) "
        "VALUES (?1, 'Bank', 'bG9nbw==', NULL, '#112233', 'file', ?2)",
        std::string(id), std::string(testing::kStamp));
    ASSERT_TRUE(r.ok()) << r.error().display();
  }
  const PhonePack pack = build();
  const PackAccount* checking = find(pack, "a01-checking");
  EXPECT_EQ(checking->badge_color, "#112233");
  ASSERT_TRUE(checking->badge_logo);
  EXPECT_EQ(checking->badge_logo->mime, "image/png");  // none stored
  EXPECT_EQ(checking->badge_logo->b64, "bG9nbw==");
  for (const char* id : {"a11-closed", "a12-hidden"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(find(pack, id)->badge_color, std::nullopt);
    EXPECT_FALSE(find(pack, id)->badge_logo.has_value());
  }
}

TEST_F(PhonePackTest, TransactionsNameTheirOtherSide) {
  fill_golden();
  const PhonePack pack = build();
  std::map<std::pair<std::string, std::string>, const PackTransaction*> by_key;
  auto key = [](std::string account, std::string txn) { return std::make_pair(account, txn); };
  for (const PackTransaction& t : pack.transactions) by_key[{t.account_id, t.id}] = &t;
  struct Row {
    const char* name;
    const char* account;
    const char* txn;
    std::optional<std::string> other;
    std::optional<std::string> payee;
  };
  const Row rows[] = {
      {"category by path", "a01-checking", "t02", "Food:Groceries", "Grocer"},
      {"transfer", "a01-checking", "t03", "[Savings]", std::nullopt},
      {"split", "a01-checking", "t04", "~split", "grocer"},
      {"single posting", "a01-checking", "t05", std::nullopt, "Note \"quoted\"\ttab"},
      {"transfer seen from savings", "a02-savings", "t03", "[Checking]", std::nullopt},
      {"purchase with a symbol", "a05-broker", "t10", "Buy \u00b7 ACME", "Acme Corp"},
      {"dividend from a category", "a05-broker", "t11", "Dividends", "Acme Corp"},
      {"cash in without a security", "a05-broker", "t12", "XIn", std::nullopt},
      {"purchase without a symbol", "a06-ira", "t13", "Buy \u00b7 Plain Fund", "Plain Fund"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto it = by_key.find({row.account, row.txn});
    ASSERT_NE(it, by_key.end());
    EXPECT_EQ(it->second->other, row.other);
    EXPECT_EQ(it->second->payee, row.payee);
  }
  EXPECT_EQ(by_key.at(key("a01-checking", "t02"))->status, "c");
  EXPECT_EQ(by_key.at(key("a01-checking", "t02"))->memo, "weekly shop");
  EXPECT_EQ(by_key.at(key("a01-checking", "t04"))->memo, "split memo");
  EXPECT_EQ(by_key.at(key("a05-broker", "t11"))->status, "c");
  EXPECT_EQ(by_key.at(key("a05-broker", "t10"))->amount, -100000);
  // Closed and hidden accounts give no rows; rows follow the account order, newest first.
  EXPECT_TRUE(ids_of(pack, "a11-closed").empty());
  EXPECT_TRUE(ids_of(pack, "a12-hidden").empty());
  EXPECT_EQ(ids_of(pack, "a01-checking"),
            (std::vector<std::string>{"t12", "t05", "t04", "t03", "t02", "t01", "t16", "t15"}));
  EXPECT_EQ(pack.transactions.front().account_id, "a01-checking");
}

TEST_F(PhonePackTest, RecentRowsKeepAWindowAndAFloor) {
  account("busy", "Busy", "checking", 1);
  account("quiet", "Quiet", "checking", 2);
  account("empty", "Empty", "checking", 3);
  account("cat", "Misc", "expense");
  // 200 rows within the last 120 days, 5 recent and 40 older ones.
  for (int i = 0; i < 200; ++i) {
    entry("b" + std::to_string(1000 + i), "2026-05-20", std::nullopt, {{"busy", -1}, {"cat", 1}});
  }
  for (int i = 0; i < 40; ++i)
    entry("q-old" + std::to_string(100 + i), "2025-01-01", std::nullopt, {{"quiet", -1}, {"cat", 1}});
  for (int i = 0; i < 5; ++i)
    entry("q-new" + std::to_string(i), "2026-06-01", std::nullopt, {{"quiet", -1}, {"cat", 1}});
  const PhonePack pack = build();
  const auto busy = ids_of(pack, "busy");
  ASSERT_EQ(busy.size(), 150u);
  EXPECT_EQ(busy.front(), "b1199");  // same day: the newest entry first
  EXPECT_EQ(ids_of(pack, "quiet").size(), 30u);
  EXPECT_TRUE(ids_of(pack, "empty").empty());
}

TEST_F(PhonePackTest, PostingsOfOneEntryInOneAccountKeepTheirOrder) {
  account("chk", "Checking", "checking", 1);
  account("cat", "Misc", "expense");
  entry("first", "2026-06-01", std::nullopt, {{"chk", -1}, {"cat", 1}});
  entry("second", "2026-06-01", std::nullopt, {{"chk", -2}, {"chk", -3}, {"cat", 5}});
  const PhonePack pack = build();
  ASSERT_EQ(pack.transactions.size(), 3u);
  EXPECT_EQ(pack.transactions[0].amount, -2);
  EXPECT_EQ(pack.transactions[1].amount, -3);
  EXPECT_EQ(pack.transactions[2].id, "first");
  EXPECT_EQ(pack.transactions[0].other, "~split");  // two other postings: the sibling and the category
}

TEST_F(PhonePackTest, BillsReachFortyFiveDaysAhead) {
  fill_golden();
  const PhonePack pack = build();
  ASSERT_EQ(pack.bills.size(), 2u);
  EXPECT_EQ(pack.bills[0].name, "Water");  // overdue: listed first
  EXPECT_EQ(pack.bills[0].remind_from, "2026-06-01");
  EXPECT_EQ(pack.bills[0].payee, "City");
  EXPECT_EQ(pack.bills[1].name, "Rent");
  EXPECT_EQ(pack.bills[1].next_date, "2026-07-30");
  EXPECT_EQ(pack.bills[1].remind_from, "2026-07-27");
  EXPECT_EQ(pack.bills[1].account_name, "Checking");
  EXPECT_EQ(pack.bills[1].amount, -150000);
}

TEST(PackRemindFrom, LeadDaysMoveTheDayBackWithinTheCalendar) {
  struct Row {
    const char* name;
    Date next;
    std::int64_t lead;
    std::optional<Date> want;
  };
  const Row rows[] = {
      {"a week", day(2026, 3, 3), 7, day(2026, 2, 24)},
      {"no lead", day(2026, 3, 3), 0, day(2026, 3, 3)},
      {"negative lead counts as none", day(2026, 3, 3), -5, day(2026, 3, 3)},
      {"into a leap day", day(2024, 3, 1), 1, day(2024, 2, 29)},
      {"to the first day", day(1, 1, 2), 1, day(1, 1, 1)},
      {"before the first day", day(1, 1, 2), 2, std::nullopt},
      {"beyond any calendar", day(2026, 3, 3), INT64_MAX, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(remind_from(row.next, row.lead), row.want);
  }
}

TEST_F(PhonePackTest, ABillWithAnImpossibleLeadStillLeavesThePack) {
  fill_golden();
  ASSERT_TRUE(db_.execute("UPDATE schedules SET lead_days = ?1 WHERE id = 'b01'", INT64_MAX).ok());
  const PhonePack pack = build();
  ASSERT_EQ(pack.bills.size(), 2u);
  EXPECT_EQ(pack.bills[1].remind_from, std::nullopt);
}

TEST_F(PhonePackTest, PhoneEntriesTakenAndWaiting) {
  fill_golden();
  phone_waiting("p-match", "a01-checking", "matched", "2026-06-11T09:00:00.000Z");
  const PhonePack pack = build();
  EXPECT_EQ(pack.phone_taken, (std::vector<std::string>{"p-edge", "p-skip"}));
  EXPECT_EQ(pack.phone_waiting, (std::vector<std::string>{"p-edge", "p-match"}));
}

TEST_F(PhonePackTest, PayeeIconsOfRecentPayeesOnly) {
  fill_golden();
  const PhonePack pack = build();
  ASSERT_EQ(pack.payee_icons.size(), 1u);  // "Stranger" has no recent entry
  EXPECT_EQ(pack.payee_icons[0].payee, "GROCER");
  EXPECT_EQ(pack.payee_icons[0].mime, "image/png");
  EXPECT_EQ(pack.payee_icons[0].b64, "aWNvbg==");
}

TEST_F(PhonePackTest, PayeeHintsPerAccountThenForAnyAccount) {
  account("chk", "Checking", "checking", 1);
  account("card", "Card", "credit", 2);
  account("sav", "Savings", "savings", 3);
  account("food", "Food", "expense");
  account("fuel", "Fuel", "expense");
  account("fx", "Currency Exchange", "equity");
  entry("e1", "2026-06-01", "Market", {{"chk", -500}, {"food", 500}});
  entry("e2", "2026-06-02", "market ", {{"chk", -500}, {"food", 500}});
  entry("e3", "2026-06-03", "Market", {{"card", -700}, {"food", 700}});
  entry("e4", "2026-06-04", "Split Shop", {{"chk", -300}, {"food", 100}, {"fuel", 200}});
  entry("e5", "2026-06-05", "Mover", {{"chk", -300}, {"sav", 300}});
  entry("e6", "2026-06-06", "Abroad", {{"chk", -300}, {"fuel", 280}, {"fx", 20}});
  const PhonePack pack = build();
  auto has = [&](const std::string& payee, std::optional<std::string> account) -> const PackPayeeDefault* {
    for (const PackPayeeDefault& d : pack.payee_defaults) {
      if (d.payee == payee && d.account_id == account) return &d;
    }
    return nullptr;
  };
  // One hint per payee and account, spelled as its first row.
  int market_checking = 0;
  for (const PackPayeeDefault& d : pack.payee_defaults) {
    if (d.account_id == std::optional<std::string>("chk") && ordering::lowercase_key(d.payee) == "market")
      ++market_checking;
  }
  EXPECT_EQ(market_checking, 1);
  const PackPayeeDefault* market = has("Market", std::string("card"));
  ASSERT_NE(market, nullptr);
  EXPECT_EQ(market->category, "Food");
  EXPECT_EQ(market->amount, std::nullopt);  // one entry there: no repeated amount
  const PackPayeeDefault* mover = has("Mover", std::string("chk"));
  ASSERT_NE(mover, nullptr);
  EXPECT_EQ(mover->category, std::nullopt);  // a transfer names no category
  // For any account: not a split, not a transfer; a currency exchange leg does not count.
  EXPECT_EQ(has("Split Shop", std::nullopt), nullptr);
  EXPECT_EQ(has("Mover", std::nullopt), nullptr);
  const PackPayeeDefault* abroad = has("Abroad", std::nullopt);
  ASSERT_NE(abroad, nullptr);
  EXPECT_EQ(abroad->category, "Fuel");
  EXPECT_EQ(abroad->amount, std::nullopt);
  // Per-account hints come before any-account hints.
  auto first_any = std::find_if(pack.payee_defaults.begin(), pack.payee_defaults.end(),
                                [](const PackPayeeDefault& d) { return !d.account_id; });
  EXPECT_TRUE(
      std::all_of(first_any, pack.payee_defaults.end(), [](const PackPayeeDefault& d) { return !d.account_id; }));
}

TEST_F(PhonePackTest, GroupTotalsAndNetWorth) {
  fill_golden();
  const PhonePack pack = build();
  EXPECT_EQ(pack.groups,
            (std::vector<std::string>{"Banking", "Credit cards", "Investing", "Assets & loans", "Separate"}));
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> totals;
  for (const PackGroupTotal& g : pack.group_totals) totals[g.group] = {g.total, g.accounts};
  std::int64_t banking = 0, banking_count = 0, net = 0;
  for (const PackAccount& a : pack.accounts) {
    if (a.group == std::optional<std::string>("Banking")) {
      banking += a.home_balance;
      ++banking_count;
    }
    if (a.id != "a13-kids") net += a.home_balance;  // closed and hidden count, separate does not
  }
  EXPECT_EQ(totals["Banking"], std::make_pair(banking, banking_count));
  EXPECT_EQ(banking_count, 5);  // checking, savings, wallet, euro, hidden; not the closed one
  EXPECT_EQ(totals["Separate"], std::make_pair(std::int64_t{700}, std::int64_t{1}));
  EXPECT_EQ(pack.group_totals.front().group, "Banking");
  EXPECT_EQ(pack.group_totals.back().group, "Separate");
  EXPECT_EQ(pack.net_worth, net);
}

TEST_F(PhonePackTest, OnlyCardsGiveOneGroupTotal) {
  account("card", "Card", "credit", 1);
  const PhonePack pack = build();
  ASSERT_EQ(pack.group_totals.size(), 1u);
  EXPECT_EQ(pack.group_totals[0].group, "Credit cards");
  EXPECT_EQ(pack.groups.size(), 5u);
}

TEST_F(PhonePackTest, EmptyLedgerGivesEmptySections) {
  const PhonePack pack = build();
  EXPECT_EQ(pack.version, 1u);
  EXPECT_TRUE(pack.accounts.empty());
  EXPECT_TRUE(pack.transactions.empty());
  EXPECT_TRUE(pack.group_totals.empty());
  EXPECT_TRUE(pack.payee_icons.empty());
  EXPECT_TRUE(pack.bills.empty());
  EXPECT_TRUE(pack.payee_defaults.empty());
  EXPECT_EQ(pack.net_worth, 0);
  EXPECT_EQ(pack.written_at.size(), 24u);
  EXPECT_EQ(pack.written_at.back(), 'Z');
}

TEST_F(PhonePackTest, HomeCurrencyWithoutSymbolShowsItsCode) {
  exec("INSERT INTO currencies(code, name, minor_units, symbol) VALUES ('XTS', 'Test', 2, NULL)");
  ASSERT_TRUE(db::meta_set(db_, "home_currency", "XTS").ok());
  const PhonePack pack = build();
  EXPECT_EQ(pack.home_currency, "XTS");
  EXPECT_EQ(pack.home_symbol, "XTS");
}

TEST_F(PhonePackTest, AFailingSectionFailsTheBuild) {
  fill_golden();
  exec("DROP TABLE schedules");
  auto pack = build_phone_pack(db_, "Desk", today_);
  ASSERT_FALSE(pack.ok());
  EXPECT_EQ(pack.error().kind(), CoreError::Kind::Db);
}

TEST_F(PhonePackTest, AnAccountCurrencyWithoutARowFailsTheBuild) {
  exec("PRAGMA foreign_keys = OFF");
  account("odd", "Odd", "checking", 1, "QQQ");
  auto pack = build_phone_pack(db_, "Desk", today_);
  ASSERT_FALSE(pack.ok());
  EXPECT_EQ(pack.error().display(), "not found: currency QQQ");
}

}  // namespace
}  // namespace tessary::mobile
