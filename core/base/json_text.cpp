// JSON text with its repeated keys noted; see core/base/json_text.h.
#include "core/base/json_text.h"

#include <set>

namespace tessary::json_text {

namespace {

// One open object or array while the text is read.
struct Frame {
  bool object = false;        // an array otherwise; arrays give no key to the path
  std::set<std::string> keys;  // the object's keys seen so far
  std::string current;        // the key whose value is being read
};

}  // namespace

Result<NotedText> parse_noting_repeats(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  NotedText noted;
  std::vector<Frame> open;
  auto note = [&](int /*depth*/, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start: open.push_back(Frame{true, {}, {}}); break;
      case Event::array_start: open.push_back(Frame{false, {}, {}}); break;
      case Event::object_end:
      case Event::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key: {
        if (open.empty() || !open.back().object || !parsed.is_string()) break;  // the reader rejects such text
        Frame& here = open.back();
        std::string key = parsed.get<std::string>();
        if (!here.keys.insert(key).second) {
          RepeatedKey repeat;
          for (std::size_t i = 0; i + 1 < open.size(); ++i) {
            if (open[i].object) repeat.path.push_back(open[i].current);
          }
          repeat.key = key;
          noted.repeats.push_back(std::move(repeat));
        }
        here.current = std::move(key);
        break;
      }
      case Event::value: break;
    }
    return true;  // keep every value
  };
  try {
    noted.value = nlohmann::json::parse(text.begin(), text.end(), note);
  } catch (const nlohmann::json::exception& e) {
    return CoreError::invalid(e.what());
  }
  return noted;
}

const nlohmann::json* member_at(const nlohmann::json& value, const nlohmann::json::json_pointer& pointer) {
  // contains() answers false for a path through a value of another type; at() would throw.
  try {
    return value.contains(pointer) ? &value.at(pointer) : nullptr;
  } catch (const nlohmann::json::exception&) {
    return nullptr;  // a path the answer's shape cannot hold is an absent member
  }
}

}  // namespace tessary::json_text
