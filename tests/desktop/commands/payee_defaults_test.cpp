// The payee_defaults command through the command road: its JSON form for a payee without entries,
// for a plain entry with a steady amount, and for a split, and its argument errors.
#include <gtest/gtest.h>

#include <string>

#include "apps/desktop/commands/categories.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

using testing::FakeResponder;
using testing::RecordingShell;
using testing::Reply;

class PayeeDefaultsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_initial_ledger(state_, (dir_.path() / "home.db").string()).ok());
    checking_ = made("create_account", R"({"input":{"name":"Checking","kind":"checking","opening_balance":0}})");
    groceries_ = category("Groceries");
    household_ = category("Household");
  }

  // Calls a real command and waits for its one reply.
  Reply call(const std::string& name, const std::string& json) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation inv{name, payloads::InJson::parse(json), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, inv)) << name << " is not on the road";
    auto reply = responder->wait();
    EXPECT_TRUE(reply.has_value()) << name << " gave no reply";
    return reply.value_or(Reply{});
  }

  // The id a creating command answers, as plain text.
  std::string made(const std::string& name, const std::string& json) {
    Reply r = call(name, json);
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    auto parsed = payloads::InJson::parse(r.body);
    return parsed.is_string() ? parsed.get<std::string>() : parsed["id"].get<std::string>();
  }

  std::string category(const std::string& path) {
    return made("ensure_category", R"({"path":")" + path + R"(","income":false})");
  }

  // Saves an entry of `payee` in checking with the given other sides (account id, amount).
  void enter(const std::string& date, const std::string& payee,
             std::initializer_list<std::pair<std::string, long>> others, const char* memo = nullptr) {
    long total = 0;
    std::string postings;
    for (const auto& [account, amount] : others) {
      total += amount;
      postings += R"(,{"account_id":")" + account + R"(","amount":)" + std::to_string(amount) + "}";
    }
    std::string txn = R"({"txn":{"date":")" + date + R"(","payee":")" + payee + "\"";
    if (memo) txn += R"(,"memo":")" + std::string(memo) + "\"";
    txn += R"(,"postings":[{"account_id":")" + checking_ + R"(","amount":)" + std::to_string(-total) + "}" +
           postings + "]}}";
    made("save_transaction", txn);
  }

  std::string defaults(const std::string& payee) {
    Reply r = call("payee_defaults", R"({"payee":")" + payee + R"(","accountId":")" + checking_ + R"("})");
    EXPECT_TRUE(r.ok) << r.body;
    return r.body;
  }

  tessary::testing::TempDir dir_;
  AppState state_;
  Runtime runtime_{2, 1};
  RecordingShell shell_;
  CommandContext context_{state_, runtime_, shell_};
  std::string checking_, groceries_, household_;
};

TEST_F(PayeeDefaultsCommand, UnknownPayeeAnswersTheEmptyRecord) {
  EXPECT_EQ(defaults("Nobody"),
            R"({"found":false,"other_account_id":null,"other_kind":null,"other_name":null,"is_split":false,)"
            R"("legs":[],"memo":null,"amount":null,"last_date":null})");
}

TEST_F(PayeeDefaultsCommand, SteadyPlainEntriesProposeTheirAmount) {
  enter("2024-03-01", "Corner Shop", {{groceries_, 1250}}, "weekly");
  enter("2024-03-08", "Corner Shop", {{groceries_, 1250}}, "weekly");
  EXPECT_EQ(defaults("  corner shop "),
            R"({"found":true,"other_account_id":")" + groceries_ +
                R"(","other_kind":"expense","other_name":"Groceries","is_split":false,"legs":[],)"
                R"("memo":"weekly","amount":-1250,"last_date":"2024-03-08"})");
}

TEST_F(PayeeDefaultsCommand, SplitEntryAnswersItsLegsInOrder) {
  enter("2024-04-02", "Big Store", {{groceries_, 3000}, {household_, 1500}});
  EXPECT_EQ(defaults("Big Store"),
            R"({"found":true,"other_account_id":null,"other_kind":null,"other_name":null,"is_split":true,"legs":[)"
            R"({"account_id":")" + groceries_ + R"(","kind":"expense","name":"Groceries","amount":3000,"memo":null},)"
            R"({"account_id":")" + household_ + R"(","kind":"expense","name":"Household","amount":1500,"memo":null}],)"
            R"("memo":null,"amount":-4500,"last_date":"2024-04-02"})");
}

TEST_F(PayeeDefaultsCommand, MissingArgumentsAreRefusedByName) {
  Reply no_account = call("payee_defaults", R"({"payee":"Corner Shop"})");
  EXPECT_FALSE(no_account.ok);
  EXPECT_NE(no_account.body.find("accountId"), std::string::npos) << no_account.body;
  Reply no_payee = call("payee_defaults", R"({"accountId":"x"})");
  EXPECT_FALSE(no_payee.ok);
  EXPECT_NE(no_payee.body.find("payee"), std::string::npos) << no_payee.body;
}

}  // namespace
}  // namespace tessary::desktop
