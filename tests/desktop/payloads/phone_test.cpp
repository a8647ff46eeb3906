// The phone pack file: its JSON form (number form, key order, left-out keys, bad UTF-8), the
// golden pack of a small ledger, and the writer's file handling.
#include "apps/desktop/payloads/phone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "core/mobile/pack.h"
#include "tests/core/mobile/pack_fixture.h"
#include "tests/desktop/support/startup_fixture.h"
#include "tests/support/temp_dir.h"

namespace tessary::payloads {
namespace {

namespace fs = std::filesystem;

using desktop::testing_support::read_file;
using desktop::testing_support::write_file;

TEST(PackNumbers, ShortestDigitsPlainOrWithAnExponent) {
  struct Row {
    const char* name;
    double value;
    const char* want;
  };
  const Row rows[] = {
      {"zero keeps its point", 0.0, "0.0"},
      {"whole value", 3.0, "3.0"},
      {"a quarter", 0.25, "0.25"},
      {"negative", -1.5, "-1.5"},
      {"shortest digits", 0.1, "0.1"},
      {"smallest plain", 1e-5, "0.00001"},
      {"below plain", 1e-7, "1e-7"},
      {"largest plain", 9999999999999998.0, "9999999999999998.0"},
      {"at the exponent bound", 1e16, "1e16"},
      {"above plain", 2.5e16, "2.5e16"},
      {"huge negative", -2.5e300, "-2.5e300"},
      {"fraction kept", 123456789.125, "123456789.125"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json obj = Json::object();
    put(obj, "x", row.value);
    auto text = write(obj);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, std::string("{\"x\":") + row.want + "}");
    EXPECT_EQ(std::stod(row.want), row.value);  // reads back to the same value
  }
  for (double x : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Json obj = Json::object();
    put(obj, "x", x);
    EXPECT_EQ(*write(obj), "{\"x\":null}");
  }
}

TEST(PackText, BadUtf8IsReplacedInThePackAndRefusedElsewhere) {
  mobile::PhonePack pack;
  pack.computer = std::string("Desk\xff", 5);
  auto text = encode_phone_pack(pack);
  ASSERT_TRUE(text.ok()) << text.error().display();
  EXPECT_NE(text->find("\"computer\":\"Desk\xEF\xBF\xBD\""), std::string::npos);
  EXPECT_FALSE(write(write_record(pack)).ok());  // a command result still refuses it
}

TEST(PackText, EmptyListsAreWrittenExceptIconsAndMonthly) {
  mobile::PhonePack pack;
  pack.written_at = "2026-06-15T10:00:00.000Z";
  pack.net_worth = 0;
  auto text = encode_phone_pack(pack);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->rfind("{\"version\":1,\"written_at\":\"2026-06-15T10:00:00.000Z\",", 0), 0u);
  EXPECT_EQ(text->back(), '}');
  EXPECT_EQ(text->find("payee_icons"), std::string::npos);
  EXPECT_EQ(text->find("monthly"), std::string::npos);
  EXPECT_NE(text->find("\"bills\":[]"), std::string::npos);
  EXPECT_NE(text->find("\"payee_defaults\":[]"), std::string::npos);
  EXPECT_NE(text->find("\"net_worth\":0,\"portfolio\":null,\"retirement\":null,\"home\":null,\"budget\":null}"),
            std::string::npos);
  pack.payee_icons.push_back({"Grocer", "image/png", "eA=="});
  pack.monthly.push_back({"2026-06", "Food", "expense", -5, 1});
  text = encode_phone_pack(pack);
  EXPECT_NE(text->find("\"phone_waiting\":[],\"payee_icons\":[{\"payee\":\"Grocer\",\"mime\":\"image/png\",\"b64\":"
                       "\"eA==\"}],\"monthly\":[{\"month\":\"2026-06\",\"category\":\"Food\",\"kind\":\"expense\","
                       "\"amount\":-5,\"entries\":1}],\"groups\":[]"),
            std::string::npos);
}

// ---- the golden pack and the writer ----

class PhonePackFile : public mobile::testing::PackLedger {
 protected:
  Result<fs::path> write_pack() { return mobile::write_pack(db_, dir_.path(), "Desk", today_, encode_phone_pack); }
  fs::path target() const { return dir_.path() / "Phone" / "from-desktop.json"; }

  testing::TempDir dir_;
};

TEST_F(PhonePackFile, GoldenPackOfASmallLedger) {
  fill_golden();
  auto pack = mobile::build_phone_pack(db_, "Desk", today_);
  ASSERT_TRUE(pack.ok()) << pack.error().display();
  pack->written_at = "2026-06-15T10:00:00.000Z";
  auto text = encode_phone_pack(*pack);
  ASSERT_TRUE(text.ok()) << text.error().display();
  const fs::path golden = TESSARY_SOURCE_DIR "/tests/desktop/golden/phone_pack.json";
  if (std::getenv("TESSARY_UPDATE_GOLDEN") != nullptr) write_file(golden, *text);
  EXPECT_EQ(*text, read_file(golden));
}

TEST_F(PhonePackFile, WritesOneWholeFileWithoutALineBreak) {
  fill_golden();
  auto written = write_pack();
  ASSERT_TRUE(written.ok()) << written.error().display();
  EXPECT_EQ(*written, target());
  const std::string text = read_file(target());
  EXPECT_EQ(text.rfind("{\"version\":1,\"written_at\":\"", 0), 0u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_NO_THROW(static_cast<void>(Json::parse(text)));
  EXPECT_FALSE(fs::exists(dir_.path() / "Phone" / "from-desktop.json.part"));
}

TEST_F(PhonePackFile, AnEmptyPackNeverReplacesOne) {
  write_file(target(), "previous");
  auto written = write_pack();
  ASSERT_TRUE(written.ok()) << written.error().display();
  EXPECT_EQ(read_file(target()), "previous");
  // Without a pack there yet, the empty one is written.
  fs::remove_all(dir_.path() / "Phone");
  ASSERT_TRUE(write_pack().ok());
  const Json pack = Json::parse(read_file(target()));
  EXPECT_TRUE(pack["accounts"].empty());
  EXPECT_TRUE(pack["transactions"].empty());
  EXPECT_TRUE(pack["group_totals"].empty());
  EXPECT_FALSE(pack.contains("payee_icons"));
  EXPECT_EQ(pack["net_worth"], 0);
}

TEST_F(PhonePackFile, TheOldPlaceIsClearedAway) {
  account("chk", "Checking", "checking");
  write_file(dir_.path() / "mobile" / "pack.json", "old");
  ASSERT_TRUE(write_pack().ok());
  EXPECT_FALSE(fs::exists(dir_.path() / "mobile"));
  write_file(dir_.path() / "mobile" / "pack.json", "old");
  write_file(dir_.path() / "mobile" / "notes.txt", "mine");
  ASSERT_TRUE(write_pack().ok());
  EXPECT_FALSE(fs::exists(dir_.path() / "mobile" / "pack.json"));
  EXPECT_TRUE(fs::exists(dir_.path() / "mobile" / "notes.txt"));
}

TEST_F(PhonePackFile, AFailingSectionKeepsThePreviousPack) {
  fill_golden();
  write_file(target(), "previous");
  write_file(dir_.path() / "mobile" / "pack.json", "old");
  exec("DROP TABLE schedules");
  auto written = write_pack();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), CoreError::Kind::Db);
  EXPECT_EQ(read_file(target()), "previous");
  EXPECT_TRUE(fs::exists(dir_.path() / "mobile" / "pack.json"));
  EXPECT_FALSE(fs::exists(dir_.path() / "Phone" / "from-desktop.json.part"));
}

TEST_F(PhonePackFile, AFolderThatCannotBeMadeIsAnIoError) {
  account("chk", "Checking", "checking");
  write_file(dir_.path() / "Phone", "a file where the folder should be");
  auto written = write_pack();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), CoreError::Kind::Io);
}

TEST_F(PhonePackFile, AnEncryptedLedgerGetsNoPack) {
  auto raw = db::open_raw(dir_.file("locked.db"));
  ASSERT_TRUE(raw.ok()) << raw.error().display();
  ASSERT_TRUE(raw->exec_batch("PRAGMA key = 'secret';").ok());
  auto keyed = db::configure_connection(std::move(*raw));
  ASSERT_TRUE(keyed.ok()) << keyed.error().display();
  auto written = mobile::write_pack(*keyed, dir_.path(), "Desk", today_, encode_phone_pack);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().display(), "the ledger is encrypted");
  EXPECT_FALSE(fs::exists(dir_.path() / "Phone"));
  auto plain = mobile::is_encrypted(db_);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(*plain);
}

TEST_F(PhonePackFile, ConcurrentWritesLeaveOneWholePack) {
  // The open-time thread and the close write through the same ".part" name on two connections.
  const std::string file = dir_.file("ledger.db");
  {
    auto first = db::open_file(file);
    ASSERT_TRUE(first.ok()) << first.error().display();
    db_ = std::move(*first);
    fill_golden();
  }
  std::vector<std::string> failures[2];
  auto writer = [&](int who) {
    auto conn = db::open_file(file);
    if (!conn) {
      failures[who].push_back(conn.error().display());
      return;
    }
    for (int i = 0; i < 5; ++i) {
      auto written = mobile::write_pack(*conn, dir_.path(), "Desk", today_, encode_phone_pack);
      if (!written) failures[who].push_back(written.error().display());
    }
  };
  std::thread a(writer, 0);
  std::thread b(writer, 1);
  a.join();
  b.join();
  EXPECT_TRUE(failures[0].empty()) << failures[0].front();
  EXPECT_TRUE(failures[1].empty()) << failures[1].front();
  const Json pack = Json::parse(read_file(target()));
  EXPECT_EQ(pack["accounts"].size(), 13u);
  EXPECT_FALSE(fs::exists(dir_.path() / "Phone" / "from-desktop.json.part"));
}

}  // namespace
}  // namespace tessary::payloads
