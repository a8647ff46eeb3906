#include "core/ledger_sync/takeovers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace tessary::ledger_sync {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class TakeOversTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "local" / "takeovers.json"; }

  testing::TempDir dir_;
};

TEST_F(TakeOversTest, WrittenTakeOversReadBackPerLedger) {
  const std::vector<TakenOverRecord> office{{"Office PC", "2025-03-07T09:00:00Z"},
                                            {"Zo\xC3\xAB's laptop", "2025-03-07T10:00:00.5+01:00"}};
  const std::vector<TakenOverRecord> desk{{"Desk PC", "2025-03-08T09:00:00Z"}};
  ASSERT_TRUE(remember_taken_over(file(), "/d/Dropbox/money.db", office).ok());  // the folder is made
  ASSERT_TRUE(remember_taken_over(file(), "/d/books/other.db", desk).ok());
  EXPECT_EQ(read_taken_over(file(), "/d/Dropbox/money.db"), office);
  EXPECT_EQ(read_taken_over(file(), "/d/books/other.db"), desk);
  EXPECT_TRUE(read_taken_over(file(), "/d/books/third.db").empty());

  // The same file however the path is spelt; another take-over replaces what the last one ended.
  EXPECT_EQ(read_taken_over(file(), "/d/./Dropbox//money.db"), office);
  ASSERT_TRUE(remember_taken_over(file(), "/d/Dropbox/money.db", desk).ok());
  EXPECT_EQ(read_taken_over(file(), "/d/Dropbox/money.db"), desk);
  ASSERT_TRUE(remember_taken_over(file(), "/d/Dropbox/money.db", {}).ok());
  EXPECT_TRUE(read_taken_over(file(), "/d/Dropbox/money.db").empty());
  EXPECT_EQ(read_taken_over(file(), "/d/books/other.db"), desk);

  const auto bytes = serialize_take_overs({{"/d/books/other.db", desk}});
  EXPECT_EQ(bytes,
            "{\n  \"/d/books/other.db\": [\n    {\n      \"computer\": \"Desk PC\",\n"
            "      \"opened_at\": \"2025-03-08T09:00:00Z\"\n    }\n  ]\n}");
  EXPECT_EQ(parse_take_overs(bytes), (TakeOvers{{"/d/books/other.db", desk}}));
}

TEST_F(TakeOversTest, DamagedFilesReadAsNothingTakenOver) {
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t records;  // what reads for /d/money.db
  } rows[] = {
      {"whole", R"({"/d/money.db": [{"computer": "A", "opened_at": "t"}]})", 1},
      {"unknown keys beside", R"({"/d/money.db": [{"computer": "A", "opened_at": "t", "x": 1}], "y": 2})", 1},
      {"not JSON", R"({"/d/money.db": [)", 0},
      {"not an object", R"([{"computer": "A", "opened_at": "t"}])", 0},
      {"not a list", R"({"/d/money.db": {"computer": "A", "opened_at": "t"}})", 0},
      {"an item that is not an object", R"({"/d/money.db": ["A", {"computer": "B", "opened_at": "t"}]})", 1},
      {"no opened_at", R"({"/d/money.db": [{"computer": "A"}]})", 0},
      {"opened_at not text", R"({"/d/money.db": [{"computer": "A", "opened_at": 5}]})", 0},
      {"empty", "", 0},
  };
  fs::create_directories(file().parent_path());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(file(), row.bytes);
    EXPECT_EQ(read_taken_over(file(), "/d/money.db").size(), row.records);
  }
  // A damaged file is replaced by the next take-over, and a folder in its place is only unreadable.
  ASSERT_TRUE(remember_taken_over(file(), "/d/money.db", {{"A", "t"}}).ok());
  EXPECT_EQ(read_taken_over(file(), "/d/money.db").size(), 1u);
  fs::remove(file());
  fs::create_directories(file());
  EXPECT_TRUE(read_taken_over(file(), "/d/money.db").empty());
  EXPECT_FALSE(remember_taken_over(file(), "/d/money.db", {{"A", "t"}}).ok());
}

}  // namespace
}  // namespace tessary::ledger_sync
