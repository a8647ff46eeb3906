#include "core/demo/marker.h"

namespace tessary::demo {

bool is_demo(db::LedgerDb& db) {
  Result<std::optional<std::string>> value = db::meta_get(db, "demo");
  return value && *value && **value == "1";
}

}  // namespace tessary::demo
