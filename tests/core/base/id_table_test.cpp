#include "core/base/id_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary {
namespace {

// Membership is exact bytes: a prefix, a longer text, another case or an embedded NUL is no
// member, the empty text can be one, and members stay found, each with its own text, as the table
// grows.
TEST(IdTableTest, ContainsExactlyTheTextsAddedEachAtItsFirstPlace) {
  IdTable set;
  EXPECT_FALSE(set.contains("t1"));
  EXPECT_FALSE(set.contains(""));
  EXPECT_EQ(set.insert("t1"), 0u);
  EXPECT_EQ(set.insert("t1"), 0u);
  EXPECT_EQ(set.insert(std::string_view("t\0x", 3)), 1u);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.place_of(std::string_view("t\0x", 3)), std::optional<std::uint32_t>(1));
  EXPECT_EQ(set.id(1), std::string_view("t\0x", 3));
  EXPECT_EQ(set.place_of("t"), std::nullopt);
  struct Case {
    std::string_view id;
    bool in;
  };
  const Case cases[] = {{"t1", true}, {"t", false}, {"t10", false}, {"T1", false},
                        {std::string_view("t\0x", 3), true}, {"t", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(set.contains(c.id), c.in) << c.id;
  EXPECT_EQ(set.insert(""), 2u);
  EXPECT_TRUE(set.contains(""));
  EXPECT_EQ(set.id(2), "");

  // Through several doublings of the table.
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back("0000" + std::to_string(i) + "-0000-4000-8000-000000000000");
  for (const std::string& id : ids) set.insert(id);
  EXPECT_EQ(set.size(), ids.size() + 3);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(set.place_of(ids[i]), std::optional<std::uint32_t>(i + 3)) << ids[i];
    ASSERT_EQ(set.id(static_cast<std::uint32_t>(i + 3)), ids[i]);
  }
  EXPECT_FALSE(set.contains("00005000-0000-4000-8000-000000000000"));
  EXPECT_TRUE(set.contains("t1"));
  EXPECT_EQ(set.id(0), "t1");
}

// A table made for a number of ids takes that many and more, and an empty one finds nothing.
TEST(IdTableTest, SizedTableTakesItsIdsAndMore) {
  for (const std::size_t expected : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{1000}}) {
    SCOPED_TRACE(expected);
    IdTable table(expected);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.contains("a"));
    for (std::size_t i = 0; i < 2 * expected + 20; ++i) ASSERT_EQ(table.insert("id" + std::to_string(i)), i);
    for (std::size_t i = 0; i < 2 * expected + 20; ++i) {
      ASSERT_EQ(table.place_of("id" + std::to_string(i)), std::optional<std::uint32_t>(i));
    }
  }
}

}  // namespace
}  // namespace tessary
