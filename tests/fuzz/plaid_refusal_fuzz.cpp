// A refused Plaid request's answer body through its reader: any body reads, the code does not
// depend on whether the request id is asked for, and the id is only ever added to the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/connect/plaid/client.h"

using namespace tessary::connect::plaid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const PlaidError with = read_refusal(502, body, "/accounts/get", true);
  const PlaidError without = read_refusal(502, body, "/accounts/get", false);
  if (with.code != without.code) std::abort();
  if (!with.message.starts_with(without.message)) std::abort();  // the id is only ever added
  return 0;
}
