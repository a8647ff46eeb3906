#include "tests/support/memory_credstore.h"

namespace tessary::testing {

std::optional<connect::credstore::StoredEntry> MemoryCredstore::read(const std::string& target) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(target);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

Result<void> MemoryCredstore::write(const std::string& target, const std::string& user, const std::string& blob) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (refusal_) return CoreError::invalid(*refusal_);
  entries_[target] = connect::credstore::StoredEntry{user, blob};
  return Ok();
}

void MemoryCredstore::put(const std::string& target, const std::string& user, const std::string& blob) {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_[target] = connect::credstore::StoredEntry{user, blob};
}

std::optional<std::string> MemoryCredstore::own(const std::string& key) {
  auto entry = read(key + "@tessary");
  if (!entry) return std::nullopt;
  return connect::credstore::decode_blob(entry->blob);
}

std::map<std::string, connect::credstore::StoredEntry> MemoryCredstore::entries() {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_;
}

}  // namespace tessary::testing
