// Phone entry files: the strict reading, the queue item a transaction entry becomes, withdrawals
// in every state of an entry, and the refusals (each writing nothing).
#include "core/mobile/entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/connect/accept.h"
#include "tests/core/connect/queue_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::mobile {
namespace {

// ---------------------------------------------------------------- reading

TEST(OutboxEntryReading, RefusesWhatIsNotAnEntryAndSaysWhere) {
  struct Row {
    const char* name;
    std::string text;
    std::string fault;  // after "not an entry: "; the start of the reader's text for syntax errors
  };
  const std::string whole = R"("account_id": "a1", "date": "2024-03-05", "amount": -1250)";
  const Row rows[] = {
      {"head only", R"({"id": "e1", "kind": "transaction"})", R"(missing field "account_id" at line 1, column 35)"},
      {"missing in field order", "{\"id\": \"e1\",\n \"amount\": 5,\n \"date\": \"2024-03-05\"\n}",
       R"(missing field "account_id" at line 4, column 1)"},
      {"amount last missing", R"({"id": "e1", "account_id": "a1", "date": "2024-03-05"})",
       R"(missing field "amount" at line 1, column 54)"},
      {"repeated key", R"({"id": "e1", "id": "e2", )" + whole + "}", R"(the key "id" is given twice at line 1, column 14)"},
      {"repeated key deeper", R"({"id": "e1", "extra": {"k": 1, "k": 2}, )" + whole + "}",
       R"(the key "k" is given twice inside "extra" at line 1, column 23)"},
      {"amount with a fraction", R"({"id": "e1", "account_id": "a1", "date": "2024-03-05", "amount": 12.5})",
       R"(invalid type for "amount": expected a whole number within 64 bits at line 1, column 66)"},
      {"amount as text", R"({"id": "e1", "account_id": "a1", "date": "2024-03-05", "amount": "-1250"})",
       R"(invalid type for "amount": expected a whole number within 64 bits at line 1, column 66)"},
      {"amount past 64 bits", R"({"id": "e1", "account_id": "a1", "date": "2024-03-05", "amount": 9223372036854775808})",
       R"(invalid type for "amount": expected a whole number within 64 bits at line 1, column 66)"},
      {"amount below 64 bits", R"({"id": "e1", "account_id": "a1", "date": "2024-03-05", "amount": -9223372036854775809})",
       R"(invalid type for "amount": expected a whole number within 64 bits at line 1, column 66)"},
      {"null id", R"({"id": null, )" + whole + "}", R"(invalid type for "id": expected a string at line 1, column 8)"},
      {"null device", R"({"id": "e1", "device": null, )" + whole + "}",
       R"(invalid type for "device": expected a string at line 1, column 24)"},
      {"number as payee", R"({"id": "e1", "payee": 7, )" + whole + "}",
       R"(invalid type for "payee": expected a string or null at line 1, column 23)"},
      {"text after the object", R"({"id": "e1", )" + whole + "} x", "parse error at line 1, column "},
      {"two objects", R"({"id": "e1", )" + whole + "}{}", "parse error at line 1, column "},
      {"empty file", "", "parse error at line 1, column 1"},
      {"cut off by the sync", R"({"id": "e1", "account_)", "parse error at line 1, column "},
      {"a list", R"([{"id": "e1"}])", "expected an object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto entry = read_outbox_entry(row.text);
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().kind(), CoreError::Kind::Invalid);
    EXPECT_EQ(entry.error().text().rfind("not an entry: " + row.fault, 0), 0u) << entry.error().text();
  }
}

TEST(OutboxEntryReading, ReadsEveryFieldAndTheEdgesOfTheAmount) {
  auto full = read_outbox_entry(
      "\xEF\xBB\xBF {\"memo\": \"lunch\", \"id\": \"e1\", \"kind\": \"transaction\", \"device\": \" Pixel \", "
      "\"created_at\": \"2024-03-05T12:00:00Z\", \"account_id\": \"a1\", \"date\": \"2024-03-05\", "
      "\"amount\": 9223372036854775807, \"payee\": null, \"category_path\": \"Food\", \"unknown\": [1, {\"x\": 2}]}\n");
  ASSERT_TRUE(full.ok()) << full.error().display();
  OutboxEntry expected;
  expected.id = "e1";
  expected.device = " Pixel ";
  expected.created_at = "2024-03-05T12:00:00Z";
  expected.account_id = "a1";
  expected.date = "2024-03-05";
  expected.amount = INT64_MAX;
  expected.category_path = "Food";
  expected.memo = "lunch";
  EXPECT_EQ(*full, expected);

  auto lowest = read_outbox_entry(R"({"id": "e", "account_id": "a", "date": "d", "amount": -9223372036854775808})");
  ASSERT_TRUE(lowest.ok()) << lowest.error().display();
  EXPECT_EQ(lowest->amount, INT64_MIN);
  EXPECT_EQ(lowest->kind, "transaction");
  EXPECT_EQ(lowest->device, "");
  EXPECT_FALSE(lowest->payee.has_value());
}

TEST(OutboxEntryReading, TheHeadReadsOnlyIdAndKind) {
  auto head = read_outbox_head(R"({"kind": "withdraw", "id": "e1", "amount": 12.5, "date": null})");
  ASSERT_TRUE(head.ok()) << head.error().display();
  EXPECT_EQ(*head, (OutboxHead{"e1", "withdraw"}));
  auto no_kind = read_outbox_head(R"({"id": "e1"})");
  ASSERT_TRUE(no_kind.ok());
  EXPECT_EQ(no_kind->kind, "transaction");
  auto no_id = read_outbox_head(R"({"kind": "withdraw"})");
  ASSERT_FALSE(no_id.ok());
  EXPECT_EQ(no_id.error().text(), R"(not an entry: missing field "id" at line 1, column 20)");
}

// ---------------------------------------------------------------- importing

class PhoneEntryTest : public connect::testing::QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    food_ = account("Food", ledger::AccountKind::Expense);
  }

  // The entry file `name` holding `text`.
  std::filesystem::path file(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A transaction entry for Checking with the given extra members.
  std::filesystem::path entry_file(const std::string& id, const std::string& extra = "",
                                   std::int64_t amount = -1250) {
    return file(id + ".json", R"({"id": ")" + id + R"(", "account_id": ")" + checking_ +
                                  R"(", "date": "2024-03-05", "amount": )" + std::to_string(amount) + extra + "}");
  }
  std::filesystem::path withdrawal(const std::string& id) {
    return file("w-" + id + ".json", R"({"id": ")" + id + R"(", "kind": "withdraw"})");
  }

  Result<EntryOutcome> import(const std::filesystem::path& path) { return import_phone_entry(db_, path); }
  EntryOutcome outcome(const std::filesystem::path& path) {
    auto done = import(path);
    EXPECT_TRUE(done.ok()) << done.error().display();
    return done.ok() ? *done : EntryOutcome::AlreadyImported;
  }
  std::optional<std::string> queued_id(const std::string& native_id) {
    auto id = db_.query_opt("SELECT id FROM pending_txns WHERE source = 'phone' AND native_id = ?1", db::read_text0,
                            native_id);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::nullopt;
  }
  std::int64_t writes() {
    return count("SELECT (SELECT COUNT(*) FROM pending_txns) + (SELECT COUNT(*) FROM imported_ids)");
  }

  testing::TempDir dir_;
  std::string food_;
};

TEST_F(PhoneEntryTest, QueuesATransactionEntryAsNewUnderThePhone) {
  entry(checking_, "2024-03-01", -500, food_, std::string("Cafe"));  // the payee's last category
  ASSERT_EQ(outcome(entry_file("e1", R"(, "payee": "  Cafe  ", "device": "  ", "memo": " ", "created_at": "x")")),
            EntryOutcome::Queued);
  const std::optional<std::string> id = queued_id("e1");
  ASSERT_TRUE(id.has_value());
  const connect::PendingTxn row = load(*id);
  EXPECT_EQ(row.source_account_id, "phone");
  EXPECT_EQ(row.account_id, checking_);
  EXPECT_EQ(row.date, "2024-03-05");
  EXPECT_EQ(row.amount, -1250);
  EXPECT_EQ(row.description, "Cafe");
  EXPECT_EQ(row.payee, std::optional<std::string>("Cafe"));
  EXPECT_EQ(row.category_id, std::optional<std::string>(food_));
  EXPECT_FALSE(row.memo.has_value());
  EXPECT_EQ(row.state, "new");
  EXPECT_FALSE(row.match_posting_id.has_value());
  EXPECT_EQ(row.kind, "cash");
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE source = 'phone' AND native_id = 'e1' "
                  "AND transaction_id IS NULL"),
            1);
}

TEST_F(PhoneEntryTest, DescriptionCategoryAndDeviceFollowWhatTheEntryGives) {
  entry(checking_, "2024-03-01", -500, food_, std::string("Cafe"));
  struct Row {
    const char* name;
    std::string extra;
    std::string description;
    std::optional<std::string> payee, memo, category_id;
    std::string device;
  };
  const Row rows[] = {
      {"nothing but the figures", "", "From the phone", std::nullopt, std::nullopt, std::nullopt, "phone"},
      {"memo only", R"(, "memo": " lunch ", "device": " Pixel 8 ")", "lunch", std::nullopt, "lunch", std::nullopt,
       "Pixel 8"},
      {"path in another case", R"(, "category_path": " utilities:ELECTRIC ", "payee": "Cafe")", "Cafe", "Cafe",
       std::nullopt, electric_, "phone"},
      {"unknown path: the payee's category", R"(, "category_path": "Nowhere", "payee": "Cafe")", "Cafe", "Cafe",
       std::nullopt, food_, "phone"},
      {"the last name alone is no path", R"(, "category_path": "Electric")", "From the phone", std::nullopt,
       std::nullopt, std::nullopt, "phone"},
      {"nulls", R"(, "payee": null, "memo": null, "category_path": null)", "From the phone", std::nullopt,
       std::nullopt, std::nullopt, "phone"},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string native = "e" + std::to_string(++n);
    ASSERT_EQ(outcome(entry_file(native, r.extra)), EntryOutcome::Queued);
    const connect::PendingTxn row = load(*queued_id(native));
    EXPECT_EQ(row.description, r.description);
    EXPECT_EQ(row.payee, r.payee);
    EXPECT_EQ(row.memo, r.memo);
    EXPECT_EQ(row.category_id, r.category_id);
    EXPECT_EQ(row.source_account_id, r.device);
  }
}

TEST_F(PhoneEntryTest, AnEntrySeenBeforeChangesNothing) {
  const auto path = entry_file("e1");
  ASSERT_EQ(outcome(path), EntryOutcome::Queued);
  const std::int64_t before = writes();
  EXPECT_EQ(outcome(path), EntryOutcome::AlreadyImported);
  EXPECT_EQ(writes(), before);

  // A queue row whose imported id is missing counts as seen too, rather than failing the
  // insert at every opening.
  connect::testing::QueuedRow orphan;
  orphan.account_id = checking_;
  orphan.source = "phone";
  orphan.native_id = "e2";
  queue(orphan);
  EXPECT_EQ(outcome(entry_file("e2")), EntryOutcome::AlreadyImported);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns WHERE native_id = 'e2'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'e2'"), 0);
}

TEST_F(PhoneEntryTest, WithdrawalsInEveryStateOfTheEntry) {
  // Never seen: the id is recorded, and the entry arriving later is never queued.
  EXPECT_EQ(outcome(withdrawal("early")), EntryOutcome::Withdrawn);
  EXPECT_EQ(outcome(entry_file("early")), EntryOutcome::AlreadyImported);
  EXPECT_FALSE(queued_id("early").has_value());
  EXPECT_EQ(outcome(withdrawal("early")), EntryOutcome::AlreadyWithdrawn);

  // Queued (whatever its state): the row goes, its id stays recorded without a transaction.
  ASSERT_EQ(outcome(entry_file("queued")), EntryOutcome::Queued);
  ASSERT_TRUE(db_.execute("UPDATE pending_txns SET state = 'skipped' WHERE native_id = 'queued'").ok());
  EXPECT_EQ(outcome(withdrawal("queued")), EntryOutcome::Withdrawn);
  EXPECT_FALSE(queued_id("queued").has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'queued' AND transaction_id IS NULL"), 1);
  EXPECT_EQ(outcome(withdrawal("queued")), EntryOutcome::AlreadyWithdrawn);

  // Accepted: the register keeps it.
  ASSERT_EQ(outcome(entry_file("booked", R"(, "payee": "Cafe")")), EntryOutcome::Queued);
  auto accepted = connect::accept_pending(db_, *queued_id("booked"));
  ASSERT_TRUE(accepted.ok()) << accepted.error().display();
  EXPECT_EQ(outcome(withdrawal("booked")), EntryOutcome::LeftInRegister);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE id = '" + accepted->transaction_id + "'"), 1);
}

TEST_F(PhoneEntryTest, AWithdrawalUsesItsIdTrimmed) {
  // Not arrived yet: the id is recorded without its blanks.
  EXPECT_EQ(outcome(withdrawal("  ph-bare  ")), EntryOutcome::Withdrawn);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id = 'ph-bare' AND transaction_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE native_id <> 'ph-bare'"), 0);
  // Queued under the bare id: a withdrawal written with blanks takes it back.
  ASSERT_EQ(outcome(entry_file("ph-queued")), EntryOutcome::Queued);
  EXPECT_EQ(outcome(withdrawal(" ph-queued\\t")), EntryOutcome::Withdrawn);
  EXPECT_FALSE(queued_id("ph-queued").has_value());
}

TEST_F(PhoneEntryTest, RefusalsWriteNothing) {
  const std::string figures = R"(, "date": "2024-03-05", "amount": -1250})";
  struct Row {
    const char* name;
    std::string text;
    std::string display;  // the whole display text, or its start when `prefix`
    bool prefix = false;
  };
  const Row rows[] = {
      {"blank id", R"({"id": " \t", "account_id": ")" + checking_ + "\"" + figures, "no id"},
      {"blank id of a withdrawal", R"({"id": "  ", "kind": "withdraw"})", "no id"},
      {"kind in another case", R"({"id": "e1", "kind": "Withdraw"})", "unknown kind Withdraw"},
      {"not a calendar day", R"({"id": "e1", "account_id": ")" + checking_ + R"(", "date": "2024-02-30", "amount": 1})",
       "invalid date '2024-02-30'"},
      {"a category", R"({"id": "e1", "account_id": ")" + food_ + "\"" + figures, "not found: account " + food_},
      {"no such account", R"({"id": "e1", "account_id": "nope")" + figures, "not found: account nope"},
      {"only the head", R"({"id": "e1", "kind": "transaction"})", "not an entry: missing field", true},
      {"beyond the ledger's range",
       R"({"id": "e1", "account_id": ")" + checking_ + R"(", "date": "2024-03-05", "amount": 9007199254740992})",
       "the amount is too large", true},
      {"not UTF-8", "{\"id\": \"e\xff\"}", "io error: the entry file is not UTF-8 text"},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto done = import(file("bad" + std::to_string(++n) + ".json", r.text));
    ASSERT_FALSE(done.ok());
    if (r.prefix) {
      EXPECT_EQ(done.error().display().rfind(r.display, 0), 0u) << done.error().display();
    } else {
      EXPECT_EQ(done.error().display(), r.display);
    }
    EXPECT_EQ(writes(), 0);
  }
}

TEST_F(PhoneEntryTest, AnOversizedFileIsNotRead) {
  // A valid entry padded past the limit: refused before its content is looked at.
  const auto path = entry_file("big", R"(, "memo": ")" + std::string(kEntryFileLimit, 'x') + "\"");
  auto done = import(path);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().display(), "big.json is too large (2 MiB; the limit is 1 MiB)");
  EXPECT_EQ(writes(), 0);
  auto missing = import(dir_.path() / "gone.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessary::mobile
