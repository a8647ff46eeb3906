#include "core/base/services.h"

#include <cstdlib>

namespace tessary::services {

std::string site(std::string_view name, std::string_view built_in) {
  const std::string variable = "TESSARY_" + std::string(name) + "_SITE";
  const char* value = std::getenv(variable.c_str());
  std::string out = (value == nullptr || *value == '\0') ? std::string(built_in) : std::string(value);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string ca_file() {
  const char* value = std::getenv("TESSARY_SERVICES_CA_FILE");
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace tessary::services
