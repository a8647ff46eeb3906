// The demo's market data and investment entries: the USD->EUR rate series, the three securities
// with their monthly prices, the first purchases, the 401(k)'s monthly fund purchase, Schwab's
// quarterly dividends and the second year's sale and purchase.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/demo/pass.h"
#include "core/invest/entry.h"
#include "core/invest/scale.h"
#include "core/invest/securities.h"
#include "core/prices/store.h"
#include "core/rates/store.h"

namespace tessary::demo {

namespace {

struct StockRow {
  Stock stock;
  const char* name;
  const char* symbol;
  double start_price;  // dollars
  double drift;        // per mille a month
};

const std::array<StockRow, 3> kStocks = {{
    {Stock::Apple, "Apple Inc", "AAPL", 185.0, 9.0},
    {Stock::Microsoft, "Microsoft Corp", "MSFT", 370.0, 8.0},
    {Stock::TotalMarket, "Vanguard Total Stock Market ETF", "VTI", 240.0, 7.0},
}};

const StockRow& row_of(Stock stock) { return kStocks[static_cast<std::size_t>(stock)]; }

constexpr std::int64_t kShare = 100000000;  // quantity_e8 of one share

// One investment entry. Buys and sells carry the quantity at the month's price; a dividend
// carries only its amount and income category.
Result<void> add_invest_entry(DemoPass& pass, const Date& date, const std::string& account, std::string_view action,
                              Stock stock, std::int64_t quantity_e8, std::int64_t amount,
                              std::optional<std::string_view> income_category) {
  invest::InvestInput in;
  in.account_id = account;
  in.date = date;
  in.action = std::string(action);
  in.security = std::string(row_of(stock).name);
  in.amount = amount;
  if (action != "Div") {
    in.quantity_e8 = quantity_e8;
    in.price_e6 = month_price(pass, stock, static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
  }
  if (income_category) in.category = std::string(*income_category);
  TRY(invest::save_invest_transaction(pass.db, in));
  return Ok();
}

// A trade of whole shares at the month's price, for its market value.
Result<void> add_trade(DemoPass& pass, const Date& date, const std::string& account, std::string_view action,
                       Stock stock, std::int64_t shares) {
  const std::int64_t quantity = shares * kShare;
  const std::int64_t price =
      month_price(pass, stock, static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
  return add_invest_entry(pass, date, account, action, stock, quantity, invest::market_value(quantity, price, 2),
                          std::nullopt);
}

}  // namespace

Result<void> write_rate_series(DemoPass& pass) {
  double rate = 0.92;  // euros per dollar, kept between 0.86 and 0.97
  YearMonth ym = month_of(pass.dates.start);
  for (int i = 0; i < kSpanMonths; ++i, ym = next_month(ym)) {
    const auto step = static_cast<std::int64_t>(pass.rng.next() % 25) - 12;
    rate += static_cast<double>(step) / 1000.0;
    rate = std::min(0.97, std::max(0.86, rate));
    TRY(rates::upsert_rate(pass.db, "USD", "EUR", day_in_month(ym.year, ym.month, 1), std::llround(rate * 1e9),
                           "demo"));
  }
  return Ok();
}

Result<void> write_securities(DemoPass& pass) {
  for (const StockRow& row : kStocks) {
    ASSIGN_OR_RETURN(invest::Security s,
                     invest::ensure_security(pass.db, row.name, std::string(row.symbol), std::string("stock")));
    pass.securities[row.stock] = s.id;
  }
  return Ok();
}

Result<void> write_price_series(DemoPass& pass) {
  std::array<double, 3> price{};
  for (const StockRow& row : kStocks) price[static_cast<std::size_t>(row.stock)] = row.start_price;
  YearMonth ym = month_of(pass.dates.start);
  for (int i = 0; i < kSpanMonths; ++i, ym = next_month(ym)) {
    const Date month_end = day_in_month(ym.year, ym.month, 31);
    const Date day = month_end < pass.dates.today ? month_end : pass.dates.today;
    for (const StockRow& row : kStocks) {
      const auto step = static_cast<std::int64_t>(pass.rng.next() % 51) - 25;
      double& p = price[static_cast<std::size_t>(row.stock)];
      p = ((static_cast<double>(step) + row.drift) / 1000.0 + 1.0) * p;
      const std::int64_t price_e6 = std::llround(p * 1e6);
      TRY(prices::upsert_price(pass.db, pass.securities.at(row.stock), day, price_e6, "demo"));
      pass.prices[{row.stock, ym.year, ym.month}] = price_e6;
    }
  }
  return Ok();
}

Result<void> write_first_purchases(DemoPass& pass) {
  const DemoAccounts& a = pass.accounts;
  struct Purchase {
    Stock stock;
    std::int64_t shares;
  };
  struct Opening {
    const std::string& account;
    std::int64_t deposit;
    unsigned day;
    std::vector<Purchase> purchases;
  };
  const std::array<Opening, 3> rows = {{
      {a.schwab, 2500000, 3, {{Stock::Apple, 40}, {Stock::Microsoft, 25}, {Stock::TotalMarket, 30}}},
      {a.ibkr, 1500000, 6, {{Stock::TotalMarket, 40}, {Stock::Microsoft, 8}}},
      {a.k401, 4800000, 3, {{Stock::TotalMarket, 200}}},
  }};
  const YearMonth start = month_of(pass.dates.start);
  for (const Opening& row : rows) {
    TRY(add_entry(pass, pass.dates.start, "Opening Balance", a.opening, row.account, row.deposit, std::nullopt));
    const Date day = day_in_month(start.year, start.month, row.day);
    for (const Purchase& buy : row.purchases) TRY(add_trade(pass, day, row.account, "Buy", buy.stock, buy.shares));
  }
  return Ok();
}

std::int64_t month_price(const DemoPass& pass, Stock stock, int year, unsigned month) {
  const auto found = pass.prices.find({stock, year, month});
  return found == pass.prices.end() ? 100000000 : found->second;
}

Result<void> write_fund_purchase(DemoPass& pass, YearMonth ym) {
  const Date day = day_in_month(ym.year, ym.month, 16);
  if (day > pass.dates.today) return Ok();
  // About the 640.00 the two paydays put in, in whole millionths of a share.
  const std::int64_t price = month_price(pass, Stock::TotalMarket, ym.year, ym.month);
  const std::int64_t q = std::llround(64000.0 / static_cast<double>(price) * 1e12);
  const std::int64_t quantity = q / 100 * 100;
  return add_invest_entry(pass, day, pass.accounts.k401, "Buy", Stock::TotalMarket, quantity,
                          invest::market_value(quantity, price, 2), std::nullopt);
}

Result<void> write_dividends(DemoPass& pass, YearMonth ym) {
  if (ym.month % 3 != 0) return Ok();
  const Date day = day_in_month(ym.year, ym.month, 15);
  if (day > pass.dates.today) return Ok();
  constexpr std::string_view kDividends = "Investment Income:Dividends";
  const std::array<std::pair<Stock, std::int64_t>, 3> rows = {{
      {Stock::Apple, pass.apple_at_schwab * 25},
      {Stock::Microsoft, 1875},
      {Stock::TotalMarket, 2700},
  }};
  for (const auto& [stock, amount] : rows) {
    TRY(add_invest_entry(pass, day, pass.accounts.schwab, "Div", stock, 0, amount, kDividends));
  }
  return Ok();
}

Result<void> write_second_year_trades(DemoPass& pass, YearMonth ym) {
  if (ym.year != static_cast<int>(pass.dates.start.year()) + 1) return Ok();
  if (ym.month == 5) {
    const Date day = day_in_month(ym.year, 5, 7);
    if (day > pass.dates.today) return Ok();
    TRY(add_trade(pass, day, pass.accounts.schwab, "Sell", Stock::Apple, 10));
    pass.apple_at_schwab -= 10;
  } else if (ym.month == 8) {
    const Date day = day_in_month(ym.year, 8, 19);
    if (day > pass.dates.today) return Ok();
    TRY(add_trade(pass, day, pass.accounts.schwab, "Buy", Stock::Microsoft, 5));
  }
  return Ok();
}

}  // namespace tessary::demo
