// The amount-range rule through the dispatcher: saves, opening balances, schedule entries and
// moves that would take an account beyond the range are refused whole; a ledger that already
// holds such an account still lists every other account.
#include <gtest/gtest.h>

#include <tuple>

#include "core/ledger/amount_range.h"
#include "core/ledger/balances.h"
#include "tests/desktop/support/commands_fixture.h"

namespace tessary::desktop {
namespace {

using testing::CommandsTest;

constexpr std::int64_t kMax = ledger::kMaxBalance;

class AmountRangeCommandsTest : public CommandsTest {
 protected:
  // A save_transaction argument with one leg in each of two accounts.
  std::string save(const std::string& to, const std::string& from, std::int64_t amount) {
    return R"({"txn":{"date":"2024-02-01","postings":[{"account_id":")" + to + R"(","amount":)" +
           std::to_string(amount) + R"(},{"account_id":")" + from + R"(","amount":)" + minus(amount) + "}]}}";
  }
  static std::string minus(std::int64_t amount) { return std::to_string(-amount); }
  // Every posting, transaction and account, so that "unchanged" means unchanged.
  std::string ledger_rows() {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto rows = (*db)->query_one("SELECT COALESCE(group_concat(r, ';'), '') FROM (SELECT id || ':' || account_id || "
                                 "':' || amount || ':' || COALESCE(home_amount, '-') AS r FROM postings "
                                 "UNION ALL SELECT id FROM transactions UNION ALL SELECT id FROM accounts ORDER BY 1)",
                                 db::read_text0);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : std::string();
  }
  // The `accounts` entry of one account.
  payloads::InJson listed(const std::string& id) {
    for (const auto& row : ok_json("accounts", "{}")) {
      if (row["id"] == id) return row;
    }
    ADD_FAILURE() << "account " << id << " is not listed";
    return payloads::InJson();
  }
  std::string refusal(const std::string& account) {
    return "the amount is too large: the balance of " + account + " would leave the range the ledger can hold";
  }
};

TEST_F(AmountRangeCommandsTest, WritesBeyondTheRangeAreRefusedWhole) {
  // An account with an opening balance to save against.
  const std::string opened = ok_json("create_account",
                                     R"({"input":{"name":"Brokerage cash","kind":"savings","opening_balance":100000,)"
                                     R"("opening_date":"2024-01-01"}})")
                                 .get<std::string>();
  const std::string schedule =
      ok_json("save_schedule",
              R"({"input":{"name":"Windfall","account_id":")" + checking_ + R"(","amount":)" + std::to_string(kMax) +
                  R"(,"legs":[{"account_id":")" + visa_ + R"(","amount":)" + std::to_string(-kMax) +
                  R"(}],"frequency":"monthly","next_date":"2024-03-01","auto_enter":false,"lead_days":7}})")
          .at("id")
          .get<std::string>();
  // Savings holds all but 100.00 of the range; moving the pay cheque in would pass it.
  ok("save_transaction", save(savings_, groceries_, kMax - 50000 - 10000));
  const std::string pay_args = R"({"ids":[")" + pay_ + R"("],"from":")" + checking_ + R"(","to":")" + savings_ + "\"}";

  struct Row {
    const char* name;
    const char* command;
    std::string args;
    std::string want;
  };
  const Row rows[] = {
      {"a save of 5,000,000,000,000,000,000", "save_transaction", save(visa_, groceries_, 5'000'000'000'000'000'000),
       refusal("Visa")},
      {"a save of the largest integer against an opening balance", "save_transaction",
       save(opened, salary_, INT64_MAX), refusal("Brokerage cash")},
      {"a save one past the range", "save_transaction", save(visa_, groceries_, kMax + 1), refusal("Visa")},
      {"an opening balance of the largest integer", "create_account",
       R"({"input":{"name":"Huge","kind":"savings","opening_balance":9223372036854775807,"opening_date":"2024-01-01"}})",
       refusal("Huge")},
      {"a save within the range that takes the balance past it", "save_transaction", save(opened, salary_, kMax),
       refusal("Brokerage cash")},
      // Groceries stands 68,000 minor units above the lower end of the range.
      {"a category taken past the range", "save_transaction", save(checking_, groceries_, 68001),
       refusal("Food:Groceries")},
      {"a schedule entry", "enter_schedule", R"({"id":")" + schedule + R"(","date":null})", refusal("Checking")},
      {"a move", "move_transactions", pay_args, refusal("Savings")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string before = ledger_rows();
    const std::size_t undo_before = undo_labels().size();
    EXPECT_EQ(fail(row.command, row.args), row.want);
    EXPECT_EQ(ledger_rows(), before);
    EXPECT_EQ(undo_labels().size(), undo_before);
  }
}

TEST_F(AmountRangeCommandsTest, AmountsAtTheEdgeSaveAndReadBackExactly) {
  const std::string windfall = account("Windfall", ledger::AccountKind::Income);
  const std::string both_ends = R"({"txn":{"date":"2024-02-01","postings":[{"account_id":")" + visa_ +
                                R"(","amount":)" + std::to_string(-kMax) + R"(},{"account_id":")" + windfall +
                                R"(","amount":)" + std::to_string(kMax) + "}]}}";
  const std::string id = ok_json("save_transaction", both_ends).get<std::string>();
  EXPECT_EQ(listed(visa_)["balance"].get<std::int64_t>(), -kMax);
  EXPECT_EQ(listed(visa_)["home_balance"].get<std::int64_t>(), -kMax);
  EXPECT_TRUE(listed(visa_)["error"].is_null());
  const auto page =
      ok_json("register", R"({"accountId":")" + visa_ + R"(","offset":0,"limit":10,"filter":null})");
  ASSERT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["rows"][0]["amount"].get<std::int64_t>(), -kMax);
  EXPECT_EQ(page["rows"][0]["balance"].get<std::int64_t>(), -kMax);
  EXPECT_EQ(ok_json("transaction", R"({"id":")" + id + "\"}")["postings"][1]["amount"].get<std::int64_t>(), kMax);
  // Deleting is never refused, and the next save fits again.
  ok("delete_transactions", R"({"ids":[")" + id + "\"]}");
  ok("save_transaction", save(visa_, groceries_, kMax));
}

TEST_F(AmountRangeCommandsTest, AnAccountBeyondTheRangeIsMarkedAndTheOthersStillAddUp) {
  // Two balanced entries of 5e18 each, as a ledger written before the rule (or by another
  // program) may hold them: Savings sums past the 64-bit integers.
  for (const char* id : {"t1", "t2"}) {
    ASSERT_EQ(count("INSERT INTO transactions(id, date, created_at, modified_at) VALUES (?1, '2024-03-01', "
                    "'2024-03-01T00:00:00.000Z', '2024-03-01T00:00:00.000Z') RETURNING 1",
                    id),
              1);
    for (const auto& [seq, account, amount] : {std::tuple{0, savings_, "5000000000000000000"},
                                               std::tuple{1, salary_, "-5000000000000000000"}}) {
      ASSERT_EQ(count("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) VALUES (?1 || '" +
                          std::to_string(seq) + "', ?1, '" + account + "', " + std::to_string(seq) +
                          ", '2024-03-01', " + amount + ", '') RETURNING 1",
                      id),
                1);
    }
  }
  const auto rows = ok_json("accounts", "{}");
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row["name"].get<std::string>());
    if (row["id"] == savings_) {
      EXPECT_EQ(row["error"], std::string(ledger::kBeyondRangeMark));
      EXPECT_EQ(row["balance"].get<std::int64_t>(), 0);
      EXPECT_EQ(row["postings"].get<std::int64_t>(), 3);
    } else {
      EXPECT_TRUE(row["error"].is_null());
    }
  }
  EXPECT_EQ(listed(checking_)["balance"].get<std::int64_t>(), 242000);
  EXPECT_EQ(ok_json("register", R"({"accountId":")" + checking_ + R"(","offset":0,"limit":10,"filter":null})")["total"]
                .get<std::int64_t>(),
            3);

  // A save into the marked account is refused; deleting one of the two entries brings it back.
  EXPECT_EQ(fail("save_transaction", save(savings_, salary_, 100)), refusal("Savings"));
  ok("delete_transactions", R"({"ids":["t2"]})");
  EXPECT_TRUE(listed(savings_)["error"].is_null());
  EXPECT_EQ(listed(savings_)["balance"].get<std::int64_t>(), 5'000'000'000'000'050'000);
}

}  // namespace
}  // namespace tessary::desktop
