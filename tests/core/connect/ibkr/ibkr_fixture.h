// A small ledger for the broker import tests: accounts made through the ledger, securities and
// queue rows read back with plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/connect/ibkr/flex.h"
#include "core/db/connection.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::testing {

class IbkrLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
  }

  std::string account(const std::string& name, ledger::AccountKind kind = ledger::AccountKind::Brokerage,
                      const std::string& currency = "USD") {
    ledger::NewAccount in;
    in.name = name;
    in.kind = kind;
    in.currency = currency;
    auto made = ledger::create_account(db_, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : "";
  }

  std::string security(const std::string& name, const std::string& symbol) {
    auto made = invest::ensure_security(db_, name, symbol, std::nullopt);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : "";
  }

  // Reads the statements of a Flex document made of `rows` inside one statement of account U1.
  std::vector<connect::ibkr::FlexStatement> statement(const std::string& rows,
                                                      const std::string& attrs = "accountId=\"U1\" toDate=\"20240131\"") {
    auto parsed = connect::ibkr::parse_flex_statement("<FlexQueryResponse><FlexStatements><FlexStatement " + attrs +
                                                      ">" + rows + "</FlexStatement></FlexStatements></FlexQueryResponse>");
    EXPECT_TRUE(parsed.ok()) << parsed.error().display();
    return parsed.ok() ? *parsed : std::vector<connect::ibkr::FlexStatement>{};
  }

  std::optional<std::string> text(const std::string& sql, const std::string& param = "") {
    auto row = param.empty() ? db_.query_opt(sql, [](const db::Statement& r) { return r.opt_text(0); })
                             : db_.query_opt(sql, [](const db::Statement& r) { return r.opt_text(0); }, param);
    EXPECT_TRUE(row.ok()) << row.error().display();
    return row.ok() && *row ? **row : std::nullopt;
  }
  std::optional<std::int64_t> integer(const std::string& sql, const std::string& param = "") {
    auto row = param.empty() ? db_.query_opt(sql, [](const db::Statement& r) { return r.opt_integer(0); })
                             : db_.query_opt(sql, [](const db::Statement& r) { return r.opt_integer(0); }, param);
    EXPECT_TRUE(row.ok()) << row.error().display();
    return row.ok() && *row ? **row : std::nullopt;
  }
  std::int64_t count(const std::string& table) { return integer("SELECT COUNT(*) FROM " + table).value_or(-1); }

  db::LedgerDb db_;
};

}  // namespace tessary::testing
