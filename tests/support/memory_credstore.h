// An in-memory secret store for tests: installed for the life of the object, it replaces the
// Secret Service for every credstore call of the process.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/connect/credstore/store.h"

namespace tessary::testing {

class MemoryCredstore : public connect::credstore::Backend {
 public:
  MemoryCredstore() { previous_ = connect::credstore::use_backend(this); }
  ~MemoryCredstore() override { connect::credstore::use_backend(previous_); }
  MemoryCredstore(const MemoryCredstore&) = delete;
  MemoryCredstore& operator=(const MemoryCredstore&) = delete;

  std::optional<connect::credstore::StoredEntry> read(const std::string& target) override;
  Result<void> write(const std::string& target, const std::string& user, const std::string& blob) override;

  // Puts an entry as another program would have written it (any user, any blob).
  void put(const std::string& target, const std::string& user, const std::string& blob);
  // The decoded secret of "{key}@tessary"; none when absent.
  std::optional<std::string> own(const std::string& key);
  // Makes every later write fail with `reason` (none: writes work again).
  void refuse_writes(std::optional<std::string> reason) { refusal_ = std::move(reason); }
  // Every blob stored, for checks that a secret went nowhere else.
  std::map<std::string, connect::credstore::StoredEntry> entries();

 private:
  std::mutex mutex_;
  std::map<std::string, connect::credstore::StoredEntry> entries_;
  std::optional<std::string> refusal_;
  connect::credstore::Backend* previous_ = nullptr;
};

}  // namespace tessary::testing
