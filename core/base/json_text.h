// Reading JSON text that comes from outside (a command's arguments) without losing what the JSON
// library would hide: a key that an object gives twice. The library keeps the last of the two
// silently; a caller that must refuse such text learns of every repeat, and where it stood.
// Writing JSON and reading stored formats are left to their owners.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"

namespace tessary::json_text {

// A key that one object of the text gives more than once.
struct RepeatedKey {
  std::vector<std::string> path;  // the keys leading to that object from the outermost one;
                                  // array elements add no key; empty for the outermost object
  std::string key;                // the key given again
  bool operator==(const RepeatedKey&) const = default;
};

// A parsed text and the keys its objects repeat, in the order the repeats stand in the text
// (each repeat once per further occurrence).
struct NotedText {
  nlohmann::json value;              // as the library reads it (a repeated key keeps its last value)
  std::vector<RepeatedKey> repeats;  // empty when no object repeats a key
};

// Parses `text` as one JSON value. Ok: the value and its repeated keys. Invalid: the JSON
// reader's own text ("[json.exception.parse_error.101] parse error at line 1, column 2: ...").
Result<NotedText> parse_noting_repeats(std::string_view text);

// The member of `value` at `pointer`; null when there is none, also when the path runs through a
// value of another type (where the library's at() would throw). For answers of outside services,
// whose shape is never trusted.
const nlohmann::json* member_at(const nlohmann::json& value, const nlohmann::json::json_pointer& pointer);

}  // namespace tessary::json_text
