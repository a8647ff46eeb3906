// Undo and redo: the stacks and their limit, each step kind and its inverse, step groups, the
// whole-file restore and the life of its copy files, and the commands' answers.
#include "apps/desktop/undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"
#include "tests/desktop/support/fake_responder.h"
#include "tests/desktop/support/startup_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::desktop {
namespace {

namespace fs = std::filesystem;
using testing::FakeResponder;

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No config.json of the user's: the backups folder is the one beside the ledger.
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "TESSARY_DB"}) env_.unset(name);
    env_.set("HOME", dir_.file("home"));
    ledger_path_ = dir_.file("home.db");
    ASSERT_TRUE(open_initial_ledger(state_, ledger_path_).ok());
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    checking_ = make_account(**db, "Checking", ledger::AccountKind::Checking);
    food_ = make_account(**db, "Food", ledger::AccountKind::Expense);
  }

  static std::string make_account(db::LedgerDb& db, const std::string& name, ledger::AccountKind kind) {
    ledger::NewAccount in;
    in.name = name;
    in.currency = "USD";
    in.kind = kind;
    auto made = ledger::create_account(db, in);
    EXPECT_TRUE(made.ok()) << made.error().display();
    return made.ok() ? made->id : std::string();
  }

  static ledger::PostingRecord leg(const std::string& account_id, std::int64_t amount) {
    ledger::PostingRecord p;
    p.account_id = account_id;
    p.amount = amount;
    return p;
  }

  // A new transaction of `amount` cents from checking to food; its id.
  std::string add(const std::string& payee, std::int64_t amount, const std::string& memo = "") {
    ledger::TransactionRecord t;
    t.date = Date{std::chrono::year{2024}, std::chrono::month{5}, std::chrono::day{1}};
    t.payee = payee;
    if (!memo.empty()) t.memo = memo;
    t.postings.push_back(leg(checking_, -amount));
    t.postings.push_back(leg(food_, amount));
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto id = ledger::insert_transaction(**db, t);
    EXPECT_TRUE(id.ok()) << id.error().display();
    return id.ok() ? *id : std::string();
  }

  ledger::TransactionSnapshot snapshot(const std::string& id) {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto snap = ledger::snapshot_transaction(**db, id);
    EXPECT_TRUE(snap.ok()) << snap.error().display();
    return snap.ok() ? *snap : ledger::TransactionSnapshot{};
  }

  // The transaction's memo, or "(gone)" when it does not exist.
  std::string memo_of(const std::string& id) {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto memo = (*db)->query_opt("SELECT coalesce(memo, '') FROM transactions WHERE id = ?1", db::read_text0, id);
    EXPECT_TRUE(memo.ok());
    return memo.ok() && *memo ? **memo : "(gone)";
  }

  std::int64_t transactions() {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto n = ledger::count_transactions(**db);
    EXPECT_TRUE(n.ok());
    return n.ok() ? *n : -1;
  }

  // Runs a command of the real table and returns its reply: the JSON text, or "error: {text}".
  std::string run(const std::string& command) {
    auto responder = std::make_shared<FakeResponder>();
    Invocation call{command, payloads::InJson::object(), ReplyHandle(responder)};
    EXPECT_TRUE(dispatch_command(context_, call)) << command;
    auto reply = responder->wait();
    if (!reply) return "(no reply)";
    return reply->ok ? reply->body : "error: " + reply->body;
  }

  std::vector<std::string> labels(Locked<std::vector<UndoEntry>>& slot) {
    std::vector<std::string> out;
    auto stack = slot.lock();
    EXPECT_TRUE(stack.ok());
    for (const UndoEntry& e : **stack) out.push_back(e.label);
    return out;
  }

  fs::path backups() const { return dir_.path() / "backups"; }
  std::vector<std::string> backup_files() const {
    std::vector<std::string> out;
    std::error_code err;
    for (const auto& e : fs::directory_iterator(backups(), err)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A whole copy of the ledger as it is now, as an import writes it before it starts.
  std::string copy_now() {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto copy = before_undo_copy(**db, ledger_path_);
    EXPECT_TRUE(copy.ok()) << copy.error().display();
    return copy.ok() ? *copy : std::string();
  }

  testing_support::EnvGuard env_;
  tessary::testing::TempDir dir_;
  std::string ledger_path_;
  std::string checking_;
  std::string food_;
  AppState state_;
  Runtime runtime_{2, 1};
  shell::NullShell shell_;
  CommandContext context_{state_, runtime_, shell_};
};

TEST_F(UndoTest, EmptyStacksAnswerNull) {
  for (const char* command : {"undo", "redo", "undo_peek", "redo_peek"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(run(command), "null");
  }
}

TEST_F(UndoTest, KeepsTheNewestHundredStepsAndLeavesADroppedCopyInPlace) {
  const std::string copy = copy_now();
  record_undo(state_, "import", UndoStep{RestoreFile{copy}});
  for (int i = 1; i <= 100; ++i) {
    record_undo(state_, "step " + std::to_string(i), UndoStep{DeleteTransaction{"t" + std::to_string(i)}});
  }
  auto kept = labels(state_.undo_stacks.undo);
  ASSERT_EQ(kept.size(), kMaxUndoSteps);
  EXPECT_EQ(kept.front(), "step 1");
  EXPECT_EQ(kept.back(), "step 100");
  EXPECT_TRUE(fs::exists(copy)) << "a copy that fell off the bottom is still the user's";
  EXPECT_EQ(run("undo_peek"), "\"step 100\"");
}

TEST_F(UndoTest, NewTransactionUndoneAndRedoneUnderItsLabel) {
  const std::string id = add("Groceries", 1250, "weekly shop");
  record_undo(state_, "new Groceries", UndoStep{DeleteTransaction{id}});

  EXPECT_EQ(run("undo"), "\"new Groceries\"");
  EXPECT_EQ(memo_of(id), "(gone)");
  EXPECT_EQ(run("undo_peek"), "null");
  EXPECT_EQ(run("redo_peek"), "\"new Groceries\"");

  EXPECT_EQ(run("redo"), "\"new Groceries\"");
  EXPECT_EQ(memo_of(id), "weekly shop") << "recreated under the id it had";
  EXPECT_EQ(snapshot(id).payee, "Groceries");
  EXPECT_EQ(run("undo_peek"), "\"new Groceries\"");
  EXPECT_EQ(run("redo_peek"), "null");
}

TEST_F(UndoTest, EditUndoneAndRedone) {
  const std::string id = add("Groceries", 1250, "before");
  const ledger::TransactionSnapshot before = snapshot(id);
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->execute("UPDATE transactions SET memo = 'after' WHERE id = ?1", id).ok());
  }
  record_undo(state_, "edit of Groceries", UndoStep{RestoreTransaction{before}});

  EXPECT_EQ(run("undo"), "\"edit of Groceries\"");
  EXPECT_EQ(memo_of(id), "before");
  EXPECT_EQ(run("redo"), "\"edit of Groceries\"");
  EXPECT_EQ(memo_of(id), "after");
}

TEST_F(UndoTest, RestoringADeletedTransactionHasDeletionAsItsInverse) {
  const std::string id = add("Rent", 90000, "May");
  const ledger::TransactionSnapshot snap = snapshot(id);
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(ledger::delete_transaction(**db, id).ok());
  }
  auto inverse = apply_undo_step(state_, UndoStep{RestoreTransaction{snap}});
  ASSERT_TRUE(inverse.ok()) << inverse.error().display();
  EXPECT_EQ(memo_of(id), "May");
  const auto* del = std::get_if<DeleteTransaction>(&inverse->kind);
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->transaction_id, id);
}

TEST_F(UndoTest, PostingStatusSetBackAndForth) {
  const std::string id = add("Shop", 500);
  std::string posting;
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    auto p = (*db)->query_one("SELECT id FROM postings WHERE transaction_id = ?1 AND seq = 0", db::read_text0, id);
    ASSERT_TRUE(p.ok());
    posting = *p;
    ASSERT_TRUE((*db)->execute("UPDATE postings SET status = 'c' WHERE id = ?1", posting).ok());
  }
  auto status = [&]() {
    auto db = lock_ledger(state_);
    EXPECT_TRUE(db.ok());
    auto s = (*db)->query_one("SELECT status FROM postings WHERE id = ?1", db::read_text0, posting);
    return s.ok() ? *s : std::string("(unreadable)");
  };
  record_undo(state_, "cleared mark", UndoStep{SetPostingStatus{posting, ledger::ClearedStatus::None}});
  EXPECT_EQ(run("undo"), "\"cleared mark\"");
  EXPECT_EQ(status(), "");
  EXPECT_EQ(run("redo"), "\"cleared mark\"");
  EXPECT_EQ(status(), "c");
}

TEST_F(UndoTest, StepsWhoseRowsAreGoneFailAndAreDropped) {
  struct Row {
    const char* name;
    UndoStep step;
    const char* want;
  };
  const std::vector<Row> rows = {
      {"deleting a missing transaction", UndoStep{DeleteTransaction{"nope"}}, "error: not found: transaction nope"},
      {"marking a missing posting", UndoStep{SetPostingStatus{"nope", ledger::ClearedStatus::Cleared}},
       "error: Query returned no rows"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record_undo(state_, "doomed", row.step);
    EXPECT_EQ(run("undo"), row.want);
    EXPECT_EQ(run("undo_peek"), "null");
    EXPECT_EQ(run("redo_peek"), "null");
  }
}

TEST_F(UndoTest, GroupRunsInOrderAndItsInverseRunsBackwards) {
  const std::string a = add("A", 100, "a");
  const std::string b = add("B", 200, "b");
  const auto snap_a = snapshot(a);
  const auto snap_b = snapshot(b);
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(ledger::delete_transaction(**db, a).ok());
    ASSERT_TRUE(ledger::delete_transaction(**db, b).ok());
  }
  record_undo(state_, "deletion of 2 transactions",
              UndoStep{StepGroup{{UndoStep{RestoreTransaction{snap_a}}, UndoStep{RestoreTransaction{snap_b}}}}});
  // One of them came back by other means meanwhile, with another memo: the undo puts the
  // snapshot over it.
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    auto changed = snap_a;
    changed.memo = "changed";
    ASSERT_TRUE(ledger::restore_transaction(**db, changed).ok());
  }

  EXPECT_EQ(run("undo"), "\"deletion of 2 transactions\"");
  EXPECT_EQ(memo_of(a), "a");
  EXPECT_EQ(memo_of(b), "b");
  {
    auto redo = state_.undo_stacks.redo.lock();
    ASSERT_TRUE(redo.ok());
    ASSERT_EQ((*redo)->size(), 1u);
    const auto& group = std::get<StepGroup>((*redo)->back().step.kind);
    ASSERT_EQ(group.steps.size(), 2u);
    // b was restored last, so it is taken back first; a had a present state, which comes back.
    EXPECT_EQ(std::get<DeleteTransaction>(group.steps[0].kind).transaction_id, b);
    EXPECT_EQ(std::get<RestoreTransaction>(group.steps[1].kind).snapshot.memo, "changed");
  }
  EXPECT_EQ(run("redo"), "\"deletion of 2 transactions\"");
  EXPECT_EQ(memo_of(a), "changed");
  EXPECT_EQ(memo_of(b), "(gone)");
}

TEST_F(UndoTest, GroupThatFailsPartWayKeepsItsEarlierMembers) {
  const std::string a = add("A", 100, "a");
  const std::string b = add("B", 200, "b");
  record_undo(state_, "three",
              UndoStep{StepGroup{{UndoStep{DeleteTransaction{a}}, UndoStep{DeleteTransaction{"nope"}},
                                  UndoStep{DeleteTransaction{b}}}}});
  EXPECT_EQ(run("undo"), "error: not found: transaction nope");
  EXPECT_EQ(memo_of(a), "(gone)");
  EXPECT_EQ(memo_of(b), "b");
  EXPECT_EQ(run("redo_peek"), "null");
}

TEST_F(UndoTest, WholeFileRestoreAndTheLifeOfItsCopies) {
  const std::string kept = add("Kept", 100, "kept");
  const std::string import_copy = copy_now();
  const std::string imported = add("Imported", 200, "imported");
  record_undo(state_, "import of 1 file (1 new row)", UndoStep{RestoreFile{import_copy}});

  // Undo puts the pre-import copy back, deletes it and leaves a before-undo copy.
  EXPECT_EQ(run("undo"), "\"import of 1 file (1 new row)\"");
  EXPECT_EQ(memo_of(kept), "kept");
  EXPECT_EQ(memo_of(imported), "(gone)");
  EXPECT_FALSE(fs::exists(import_copy));
  std::string first_before;
  {
    auto redo = state_.undo_stacks.redo.lock();
    ASSERT_TRUE(redo.ok());
    first_before = std::get<RestoreFile>((*redo)->back().step.kind).copy_path;
  }
  EXPECT_TRUE(std::regex_match(fs::path(first_before).filename().string(),
                               std::regex(R"(home-before-undo-\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.db)")))
      << first_before;
  EXPECT_EQ(fs::path(first_before).parent_path(), backups());

  // Redo puts that copy back, deletes it in turn and leaves a new before-undo copy.
  EXPECT_EQ(run("redo"), "\"import of 1 file (1 new row)\"");
  EXPECT_EQ(memo_of(imported), "imported");
  EXPECT_FALSE(fs::exists(first_before));
  std::string second_before;
  {
    auto undo = state_.undo_stacks.undo.lock();
    ASSERT_TRUE(undo.ok());
    second_before = std::get<RestoreFile>((*undo)->back().step.kind).copy_path;
  }
  EXPECT_TRUE(fs::exists(second_before));

  // Undo again, then a new change: the redo stack goes, and with it its copy file.
  EXPECT_EQ(run("undo"), "\"import of 1 file (1 new row)\"");
  std::string third_before;
  {
    auto redo = state_.undo_stacks.redo.lock();
    ASSERT_TRUE(redo.ok());
    third_before = std::get<RestoreFile>((*redo)->back().step.kind).copy_path;
  }
  ASSERT_TRUE(fs::exists(third_before));
  record_undo(state_, "new Later", UndoStep{DeleteTransaction{add("Later", 1)}});
  EXPECT_FALSE(fs::exists(third_before));
  EXPECT_EQ(run("redo_peek"), "null");
}

TEST_F(UndoTest, FailedWholeFileRestoreKeepsTheLedgerAndTheStep) {
  const std::string id = add("Kept", 100, "kept");
  const std::string garbage = dir_.file("not-a-ledger.db");
  std::ofstream(garbage) << "this is not a database file, not even close to one; padding padding padding";
  // A database this program cannot take as a ledger: it opens, but not as a ledger, so the
  // working file must be put back after the swap.
  const std::string foreign = dir_.file("foreign.db");
  {
    auto raw = db::open_raw(foreign);
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw->exec_batch("CREATE TABLE other(a); PRAGMA user_version = 9999;").ok());
  }
  struct Row {
    const char* name;
    std::string copy;
    const char* says;  // part of the error text
  };
  const std::vector<Row> rows = {{"copy missing", dir_.file("missing.db"), "is not there any more"},
                                 {"copy not a database", garbage, "not a database"},
                                 {"copy not a ledger", foreign, "no such table"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    record_undo(state_, "import", UndoStep{RestoreFile{row.copy}});
    const std::string answer = run("undo");
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    EXPECT_NE(answer.find(row.says), std::string::npos) << answer;
    EXPECT_EQ(memo_of(id), "kept") << "the working ledger is still open";
    EXPECT_EQ(run("undo_peek"), "\"import\"") << "the step stays for another try";
    EXPECT_EQ(run("redo_peek"), "null");
  }
  EXPECT_EQ(transactions(), 1);
}

TEST_F(UndoTest, WholeFileRestoreIsRefusedWhileTheLedgerIsHeldElsewhere) {
  const std::string copy = copy_now();
  // What the shell does when another computer holds the ledger: an empty stand-in is open and
  // the working file is theirs.
  {
    auto db = lock_ledger(state_);
    ASSERT_TRUE(db.ok());
    auto memory = db::open_in_memory();
    ASSERT_TRUE(memory.ok());
    **db = std::move(*memory);
  }
  **state_.open_problem.lock() = OpenProblem{"in_use", "Office PC has this ledger open."};
  const auto before = fs::last_write_time(ledger_path_);
  record_undo(state_, "import", UndoStep{RestoreFile{copy}});
  EXPECT_EQ(run("undo"), "error: Office PC has this ledger open.");
  EXPECT_EQ(fs::last_write_time(ledger_path_), before);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(run("undo_peek"), "\"import\"");
}

TEST_F(UndoTest, BeforeUndoCopiesInOneSecondGetTheirOwnNames) {
  const std::string first = copy_now();
  const std::string second = copy_now();
  EXPECT_NE(first, second);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(UndoTest, PoisonedStacks) {
  record_undo(state_, "in redo", UndoStep{DeleteTransaction{"x"}});
  ASSERT_EQ(run("undo"), "error: not found: transaction x");
  const std::string copy = copy_now();
  {
    auto redo = state_.undo_stacks.redo.lock();
    ASSERT_TRUE(redo.ok());
    (*redo)->push_back(UndoEntry{"file", UndoStep{RestoreFile{copy}}});
  }
  try {
    auto held = state_.undo_stacks.undo.lock();
    throw std::runtime_error("a task failed inside");
  } catch (const std::runtime_error&) {
  }
  for (const char* command : {"undo", "undo_peek"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(run(command), std::string("error: ") + kPoisonedLockText);
  }
  // The step is dropped, but the redo stack is still emptied with its copy files.
  record_undo(state_, "lost", UndoStep{DeleteTransaction{"y"}});
  EXPECT_EQ(run("redo_peek"), "null");
  EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
}  // namespace tessary::desktop
