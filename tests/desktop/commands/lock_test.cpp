// The lock and password commands through the dispatcher: their arguments, answers and texts, and
// what they leave open.
#include "apps/desktop/commands/lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "apps/desktop/app_state.h"
#include "core/encrypt/protection.h"
#include "core/ledger/transactions.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/support/protected_ledger.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponder;

constexpr const char* kPassword = "correct horse";
constexpr const char* kNeither = "error: that is neither the password nor the recovery key";

class LockCommandsTest : public ::testing::Test {
 protected:
  // A protected ledger of 2 accounts and 3 transactions, open in the state as the shell holds it.
  // The key file uses the real round count: the commands unwrap with it.
  void open_protected() {
    auto made = tessary::testing::make_protected_ledger(path_, kPassword, 2, 3, encrypt::kKdfIterations);
    ASSERT_TRUE(made.ok()) << made.error().display();
    recovery_ = made->recovery_key;
    auto keyed = encrypt::open_with_key(path_, made->key);
    ASSERT_TRUE(keyed.ok()) << keyed.error().display();
    auto configured = db::configure_connection(std::move(*keyed));
    ASSERT_TRUE(configured.ok()) << configured.error().display();
    install(std::move(*configured));
  }

  void open_plain() {
    auto opened = db::open_file(path_);
    ASSERT_TRUE(opened.ok());
    install(std::move(*opened));
  }

  void install(db::LedgerDb db) {
    **state_.ledger_db.lock() = std::move(db);
    **state_.ledger_path.lock() = path_;
    **state_.working_path.lock() = path_;
  }

  // The reply of one command: its JSON, or "error: {text}".
  std::string run(const std::string& command, const char* args = "{}") {
    auto responder = std::make_shared<FakeResponder>();
    Invocation call{command, payloads::InJson::parse(args), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, call)) << command;
    auto reply = responder->wait();
    if (!reply) return "(no reply)";
    return reply->ok ? reply->body : "error: " + reply->body;
  }

  // Transactions in the ledger the state holds; a text when it cannot be read.
  std::string transactions() {
    auto db = lock_ledger(state_);
    if (!db) return db.error().display();
    auto n = ledger::count_transactions(**db);
    return n ? std::to_string(*n) : n.error().display();
  }

  bool opens_with(std::string_view secret) {
    auto key = encrypt::unwrap_ledger_key(path_, secret);
    return key.ok() && key->has_value();
  }

  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.insert(e.path().filename().string());
    return out;
  }

  static std::string args(const std::string& key, const std::string& value) {
    return payloads::InJson{{key, value}}.dump();
  }

  tessary::testing::TempDir dir_;
  std::string path_ = dir_.file("home.db");
  std::string recovery_;
  AppState state_;
  Runtime runtime_{2, 1};
  shell::NullShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(LockCommandsTest, LockStateReportsTheKeyFileWhetherOrNotItExists) {
  open_plain();
  const std::string keys = encrypt::key_file_path(path_);
  EXPECT_EQ(run("lock_state"),
            payloads::Json({{"protected", false}, {"ledger", path_}, {"keys", keys}}).dump());
  **state_.ledger_db.lock() = db::LedgerDb();  // closes the plain file before it is replaced
  fs::remove(path_);
  open_protected();
  EXPECT_EQ(run("lock_state"), payloads::Json({{"protected", true}, {"ledger", path_}, {"keys", keys}}).dump());
}

TEST_F(LockCommandsTest, LockLedgerIsAlwaysRefusedAndWritesNothing) {
  open_plain();
  const auto before = files();
  for (const char* password : {kPassword, "", "   "}) {
    SCOPED_TRACE(password);
    EXPECT_EQ(run("lock_ledger", args("password", password).c_str()), "error: " + std::string(encrypt::kLockRefusal));
  }
  EXPECT_EQ(run("lock_ledger"),
            "error: invalid args `password` for command `lock_ledger`: command lock_ledger missing required key password");
  EXPECT_EQ(files(), before);
}

TEST_F(LockCommandsTest, NewRecoveryKeyReplacesTheOldOne) {
  open_protected();
  const std::string first = run("new_recovery_key", args("password", kPassword).c_str());
  const std::string second = run("new_recovery_key", args("password", kPassword).c_str());
  const std::regex form(R"("([A-HJ-NP-Z2-9]{5}-){7}[A-HJ-NP-Z2-9]{5}")");
  ASSERT_TRUE(std::regex_match(first, form)) << first;
  ASSERT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
  const std::string newest = payloads::InJson::parse(second).get<std::string>();
  EXPECT_TRUE(opens_with(newest));
  EXPECT_FALSE(opens_with(payloads::InJson::parse(first).get<std::string>()));
  EXPECT_FALSE(opens_with(recovery_));
  EXPECT_EQ(run("new_recovery_key", args("password", newest).c_str()), "error: that is not the password");
}

TEST_F(LockCommandsTest, ChangeLedgerPassword) {
  open_protected();
  struct Row {
    const char* name;
    std::string secret;
    const char* new_password;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"empty new password", kPassword, "", "error: choose a password"},
      {"blank new password", kPassword, "   ", "error: choose a password"},
      {"wrong secret", "guess", "other", kNeither},
      {"with the recovery key", recovery_, "second", "null"},
      {"with the new password", "second", "third", "null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string body =
        payloads::InJson{{"secret", row.secret}, {"newPassword", row.new_password}}.dump();
    EXPECT_EQ(run("change_ledger_password", body.c_str()), row.want);
  }
  EXPECT_TRUE(opens_with("third"));
  EXPECT_FALSE(opens_with(kPassword));
  EXPECT_TRUE(opens_with(recovery_)) << "the recovery key keeps working";
  EXPECT_EQ(transactions(), "3") << "the ledger stayed open throughout";
}

TEST_F(LockCommandsTest, UnlockWithTheRightPasswordLeavesAPlainLedgerOpen) {
  open_protected();
  EXPECT_EQ(run("unlock_ledger", args("secret", kPassword).c_str()), "null");
  EXPECT_EQ(run("lock_state"),
            payloads::Json({{"protected", false}, {"ledger", path_}, {"keys", encrypt::key_file_path(path_)}}).dump());
  EXPECT_EQ(transactions(), "3");
  // The file itself now opens without a key.
  auto plain = db::open_file(path_);
  ASSERT_TRUE(plain.ok()) << plain.error().display();
  // Without a key file the other password commands fail on reading it.
  const std::string changed = run("change_ledger_password", R"({"secret":"a","newPassword":"b"})");
  EXPECT_EQ(changed.rfind("error: " + encrypt::key_file_path(path_) + ": ", 0), 0u) << changed;
}

TEST_F(LockCommandsTest, UnlockFailuresKeepTheLedgerOpen) {
  open_protected();
  // A typing mistake must not close the user's ledger: the secret is checked before the
  // connection is touched.
  EXPECT_EQ(run("unlock_ledger", args("secret", "guess").c_str()), kNeither);
  EXPECT_EQ(transactions(), "3");
  EXPECT_TRUE(encrypt::is_protected(path_));
}

TEST_F(LockCommandsTest, UnlockOfAnUnprotectedLedgerAnswersTheKeyFileError) {
  open_plain();
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(tessary::testing::add_rows(**db, 1, 2).ok());
  }
  const std::string answer = run("unlock_ledger", args("secret", kPassword).c_str());
  EXPECT_EQ(answer.rfind("error: " + encrypt::key_file_path(path_) + ": ", 0), 0u) << answer;
  EXPECT_EQ(transactions(), "2") << "the same ledger is still open";
}

TEST_F(LockCommandsTest, PoisonedSlotsAnswerThePoisonedText) {
  open_plain();
  try {
    auto held = state_.ledger_path.lock();
    throw std::runtime_error("a task failed inside");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = std::string("error: ") + kPoisonedLockText;
  EXPECT_EQ(run("lock_state"), poisoned);
  EXPECT_EQ(run("unlock_ledger", args("secret", kPassword).c_str()), poisoned);
  EXPECT_EQ(run("new_recovery_key", args("password", kPassword).c_str()), poisoned);
  EXPECT_EQ(run("change_ledger_password", R"({"secret":"a","newPassword":"b"})"), poisoned);
}

}  // namespace
}  // namespace tessary::desktop
