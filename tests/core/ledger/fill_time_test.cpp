#include "core/ledger/fill_time.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "tests/core/support/ledger_fixture.h"

namespace tessary::ledger {
namespace {

// The fill time the engine finds in `memo` with fill_time_sql: the text is bound as it is,
// NUL bytes included.
std::optional<std::string> sql_fill_time(db::LedgerDb& db, std::string_view memo) {
  auto st = db.prepare("SELECT " + fill_time_sql("?1"));
  EXPECT_TRUE(st.ok()) << st.error().display();
  EXPECT_EQ(sqlite3_bind_text64(st->raw(), 1, memo.data(), memo.size(), SQLITE_TRANSIENT, SQLITE_UTF8), SQLITE_OK);
  EXPECT_TRUE(*st->step());
  auto time = st->opt_text(0);
  EXPECT_TRUE(time.ok()) << time.error().display();
  return *time;
}

// The check in memory finds exactly what the engine's pattern finds, on every edge of the rule.
TEST(FillTimeTest, MemoryCheckMatchesTheEngine) {
  db::LedgerDb db = testing::open_ledger();
  struct Case {
    const char* name;
    std::string_view memo;
    std::optional<std::string_view> time;
  };
  const Case cases[] = {
      {"time alone", "09:30:00 ET", "09:30:00"},
      {"after text", "Buy 10 XYZ · 15:59:59 ET", "15:59:59"},
      {"after a multi-byte letter", "Kauf \xC3\xA4 10:00:01 ET", "10:00:01"},
      {"latest hour the pattern allows", "x 29:59:59 ET", "29:59:59"},
      {"hour 30", "x 30:00:00 ET", std::nullopt},
      {"minute 60", "x 12:60:00 ET", std::nullopt},
      {"second 60", "x 12:00:60 ET", std::nullopt},
      {"lower-case zone", "x 12:00:00 et", std::nullopt},
      {"other zone", "x 12:00:00 CT", std::nullopt},
      {"trailing blank", "x 12:00:00 ET ", std::nullopt},
      {"one digit hour", "x 9:00:00 ET", std::nullopt},
      {"no blank before zone", "x 12:00:00ET", std::nullopt},
      {"ten characters", "2:00:00 ET", std::nullopt},
      {"empty", "", std::nullopt},
      {"no text before", "12:00:00 ET", "12:00:00"},
      {"NUL after the time", std::string_view("x 12:00:00 ET\0tail", 18), "12:00:00"},
      {"NUL before the time", std::string_view("x\0 12:00:00 ET", 14), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> found = fill_time_of(c.memo);
    EXPECT_EQ(found, c.time);
    const std::optional<std::string> engine = sql_fill_time(db, c.memo);
    EXPECT_EQ(engine ? std::optional<std::string_view>(*engine) : std::nullopt, found);
  }
}

}  // namespace
}  // namespace tessary::ledger
