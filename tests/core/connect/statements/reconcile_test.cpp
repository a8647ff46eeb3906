// Statement months to reconcile: after the reconciled-through month, not before the oldest
// waiting posting's month, open accounts only, filed rows only.
#include "core/connect/statements/reconcile.h"

#include <gtest/gtest.h>

#include "tests/core/connect/statements/fixture.h"

namespace tessary::connect::statements {
namespace {

class StatementsToReconcile : public testing::StatementsTest {
 protected:
  void posting(const std::string& account, const std::string& date, std::int64_t amount, const std::string& status) {
    const std::string id = "t" + std::to_string(++n_);
    ASSERT_TRUE(db_.execute("INSERT INTO transactions(id, date, created_at, modified_at) VALUES (?1, ?2, 'x', 'x')", id,
                            date)
                    .ok());
    ASSERT_TRUE(db_.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
                            "VALUES (?1, ?1, ?2, 0, ?3, ?4, ?5)",
                            id, account, date, amount, status)
                    .ok());
  }
  void filed(const std::string& account, const std::string& period, bool with_path = true) {
    add_row({.id = account + period + std::to_string(++n_), .account_id = account, .period = period,
             .path = with_path ? std::optional<std::string>(account + "/" + period + ".pdf") : std::nullopt});
  }
  std::vector<std::string> months() {
    auto r = to_reconcile(db_);
    EXPECT_TRUE(r.ok()) << r.error().display();
    std::vector<std::string> out;
    if (!r.ok()) return out;
    for (const auto& p : *r) {
      std::string line = p.account_id + ":";
      for (const auto& m : p.periods) line += " " + m;
      out.push_back(line);
    }
    return out;
  }
  int n_ = 0;
};

TEST_F(StatementsToReconcile, MonthsAfterTheReconciledMonthFromTheOldestWaitingOne) {
  add_account("a", "Checking");
  posting("a", "2024-03-31", 100, "R");
  posting("a", "2024-04-02", 50, "");
  for (const char* m : {"2024-02", "2024-03", "2024-04", "2024-05"}) filed("a", m);
  filed("a", "2024-05");  // the same month twice counts once
  EXPECT_EQ(months(), (std::vector<std::string>{"a: 2024-04 2024-05"}));

  // The oldest waiting posting in May: April is not offered.
  ASSERT_TRUE(db_.execute("UPDATE postings SET date = '2024-05-10' WHERE date = '2024-04-02'").ok());
  EXPECT_EQ(months(), (std::vector<std::string>{"a: 2024-05"}));
}

TEST_F(StatementsToReconcile, NeverReconciledClosedZeroAndUnfiledAccounts) {
  add_account("b", "Never reconciled");
  posting("b", "2024-02-15", 10, "c");
  for (const char* m : {"2024-01", "2024-02", "2024-03"}) filed("b", m);
  add_account("c", "All reconciled");
  posting("c", "2024-02-15", 10, "R");
  posting("c", "2024-03-15", 0, "");  // a zero amount does not wait
  filed("c", "2024-03");
  add_account("d", "Closed", "checking", true);
  posting("d", "2024-02-15", 10, "");
  filed("d", "2024-03");
  add_account("e", "Not downloaded");
  posting("e", "2024-02-15", 10, "");
  filed("e", "2024-03", false);
  EXPECT_EQ(months(), (std::vector<std::string>{"b: 2024-02 2024-03"}));
}

}  // namespace
}  // namespace tessary::connect::statements
