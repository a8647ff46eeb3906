// The Flex Web Service client: SendRequest hands the user's token and query id to the broker and
// gets a reference code; GetStatement asks with that code for the finished statement, again every
// 10 seconds while the broker says it is still being made, until the caller's deadline. Keeps
// nothing between calls and touches no ledger.
//
// The token rides in the query string, so no failure text ever carries the request's address:
// every error is Invalid with a text that holds the reason or the status only. Requests are
// https only, follow no redirect, send the User-Agent "Tessary", give up after 60 seconds and
// take at most 100 MiB. The base address is TESSARY_IBKR_SITE when set.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/error.h"

namespace pugi {
class xml_document;
}

namespace tessary::connect::ibkr {

// The waits of the client and its callers; tests shorten them.
struct FlexTiming {
  std::chrono::milliseconds retry_wait{10'000};        // between GetStatement tries
  std::chrono::milliseconds sync_deadline{25'000};     // the sync's patience
  std::chrono::milliseconds download_deadline{600'000};  // a one-off download's patience
};

// What a status answer says.
struct FlexReference {
  std::string code;  // the reference code, trimmed
  bool operator==(const FlexReference&) const = default;
};
struct FlexFailure {
  std::string text;  // "{ErrorCode} {ErrorMessage}" trimmed; "unknown error" without a message
  bool operator==(const FlexFailure&) const = default;
};
using FlexRequestStatus = std::variant<FlexReference, FlexFailure>;

// The reference code of a new statement. Invalid: "IBKR: {reason}", "IBKR sent something that
// is not XML: {reason}", "IBKR refused the request: {failure}".
Result<std::string> flex_send_request(std::string_view token, std::string_view query_id);
// The statement text; none when it was still being made after `deadline` (the first try is
// always made). Invalid: "IBKR: {reason}", "IBKR sent something that is not XML: {reason}",
// "IBKR returned no statement", "IBKR: {failure}".
Result<std::optional<std::string>> flex_get_statement(std::string_view token, std::string_view reference_code,
                                                      std::chrono::milliseconds deadline,
                                                      const FlexTiming& timing = {});
// A status answer. Invalid "IBKR sent something that is not XML: {reason}" (DOCTYPE refused).
Result<FlexRequestStatus> read_flex_status(std::string_view body);
// The trimmed text of the first element named `name` (at any depth) when its first child is text.
std::optional<std::string> first_element_text(const pugi::xml_document& doc, std::string_view name);

}  // namespace tessary::connect::ibkr
