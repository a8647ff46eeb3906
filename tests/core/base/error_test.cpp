#include "core/base/error.h"

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(CoreError, DisplayTextsOfEveryCase) {
  struct Row {
    const char* name;
    CoreError error;
    const char* expected;
  };
  const Row rows[] = {
      {"db", CoreError::db("UNIQUE constraint failed: accounts.name"),
       "database error: UNIQUE constraint failed: accounts.name"},
      {"io", CoreError::io_errno(2), "io error: No such file or directory (os error 2)"},
      {"amount keeps quotes", CoreError::amount("1'000"), "invalid amount '1'000'"},
      {"date", CoreError::date("2024-02-30"), "invalid date '2024-02-30'"},
      {"qif line first", CoreError::qif(12, "bad record"), "QIF error at line 12: bad record"},
      {"invalid has no prefix", CoreError::invalid("that name is taken"), "that name is taken"},
      {"invalid may be empty", CoreError::invalid(""), ""},
      {"not found", CoreError::not_found("account 42"), "not found: account 42"},
      {"json with position", CoreError::json("EOF while parsing a value", 3, 7),
       "EOF while parsing a value at line 3 column 7"},
      {"json without position", CoreError::json("invalid type: string", 0, 0), "invalid type: string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.error.display(), row.expected);
  }
}

Result<int> half(int v) {
  if (v % 2) return CoreError::invalid(std::to_string(v) + " is odd");
  return v / 2;
}

Result<int> quarter(int v) {
  ASSIGN_OR_RETURN(int h, half(v));
  return half(h);
}

Result<void> check_even(int v) {
  TRY(half(v));
  return Ok();
}

TEST(Result, PropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().display(), "3 is odd");
  EXPECT_TRUE(check_even(4).ok());
  EXPECT_EQ(check_even(5).error().display(), "5 is odd");
}

}  // namespace
}  // namespace tessary
