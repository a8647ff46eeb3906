// Reading JSON text with its repeated keys noted.
#include "core/base/json_text.h"

#include <gtest/gtest.h>

namespace tessary::json_text {
namespace {

TEST(ParseNotingRepeats, NamesEachRepeatAndThePathToIt) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<RepeatedKey> want;
  };
  const Row rows[] = {
      {"no repeat", R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", {}},
      {"outermost key", R"({"a":1,"b":2,"a":3})", {{{}, "a"}}},
      {"key of a nested object", R"({"txn":{"memo":"x","memo":"y"}})", {{{"txn"}, "memo"}}},
      // Array elements add nothing to the path, and each element is an object of its own.
      {"inside an array element", R"({"txn":{"postings":[{"amount":1},{"amount":1,"amount":2}]}})",
       {{{"txn", "postings"}, "amount"}}},
      {"every further occurrence, in text order", R"({"b":{"k":1,"k":2,"k":3},"a":1,"a":2})",
       {{{"b"}, "k"}, {{"b"}, "k"}, {{}, "a"}}},
      {"a repeat after a nested value keeps its path", R"({"x":{"y":{"z":1},"y":2}})", {{{"x"}, "y"}}},
      {"keys differing by case are two keys", R"({"Amount":1,"amount":2})", {}},
      {"top-level array", R"([{"a":1,"a":2}])", {{{}, "a"}}},
      {"a plain value", "7", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto noted = parse_noting_repeats(row.text);
    ASSERT_TRUE(noted.ok()) << noted.error().display();
    EXPECT_EQ(noted->repeats, row.want);
    EXPECT_EQ(noted->value, nlohmann::json::parse(row.text));  // the value as the library reads it
  }
}

TEST(ParseNotingRepeats, RefusesWhatTheReaderRefuses) {
  for (const char* text : {"", "{", R"({"a":1,})", R"({"a" 1})", "[1,2", "\xff"}) {
    SCOPED_TRACE(text);
    auto noted = parse_noting_repeats(text);
    ASSERT_FALSE(noted.ok());
    EXPECT_EQ(noted.error().kind(), CoreError::Kind::Invalid);
    EXPECT_EQ(noted.error().text().rfind("[json.exception.parse_error", 0), 0u) << noted.error().text();
  }
}

}  // namespace
}  // namespace tessary::json_text
