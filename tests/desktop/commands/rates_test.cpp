// The exchange-rate command through the dispatcher.
#include <gtest/gtest.h>

#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

class RatesCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec_batch("INSERT INTO rates(base, quote, date, rate_e9) VALUES "
                                  "('USD', 'EUR', '2024-01-01', 900000000), ('USD', 'EUR', '2024-02-01', 925000000), "
                                  "('EUR', 'JPY', '2024-01-01', 160000000000)")
                    .ok());
  }
  std::string args(const std::string& currency, const std::string& date) {
    return R"({"currency":")" + currency + R"(","date":")" + date + "\"}";
  }
};

TEST_F(RatesCommandsTest, AnswersTheLatestRateOnOrBeforeTheDay) {
  const struct {
    const char* name;
    const char* currency;
    const char* date;
    const char* want;
  } cases[] = {
      {"on a stored day", "EUR", "2024-02-01", "0.925"},
      {"between stored days", "EUR", "2024-01-20", "0.9"},
      {"before the first stored day: the earliest", "EUR", "2023-06-01", "0.9"},
      {"a pair with no rate at all", "JPY", "2024-03-01", "null"},
      {"the home currency, date not read", "USD", "not a date", "1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ok("rate_on", args(c.currency, c.date)), c.want);
  }
}

TEST_F(RatesCommandsTest, RefusesADateThatDoesNotRead) {
  EXPECT_EQ(fail("rate_on", args("EUR", "2024-13-01")), "input is out of range");
  EXPECT_EQ(fail("rate_on", args("EUR", "1/5/24")), "input contains invalid characters");
  EXPECT_EQ(fail("rate_on", R"({"currency":"EUR"})"), "invalid args `date` for command `rate_on`: command rate_on missing required key date");
}

}  // namespace
}  // namespace tessary::desktop
