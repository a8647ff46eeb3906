// The program's one road to Plaid's REST API: the transport post_json and one function per
// endpoint. Every call takes the client settings, posts one JSON request (with "client_id" and
// "secret" added to the body; nowhere else) and returns plain records or a PlaidError. Nothing is
// retried or kept between calls; the callers decide what a failure means, by its code alone.
//
// Requests go to https addresses only, follow no redirect (a 3xx is an error status: a redirect
// could carry the body with the keys elsewhere), send no User-Agent of their own, and take at
// most 32 MiB of JSON (64 MiB for a statement PDF). Failure texts never hold the keys or the
// address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/connect/plaid/records.h"

namespace tessary::connect::plaid {

// Plaid's production endpoint, unless TESSARY_PLAID_SITE names another.
inline constexpr std::string_view kProductionSite = "https://production.plaid.com";
inline constexpr std::uint64_t kMaxJsonAnswer = 32ull << 20;
inline constexpr std::uint64_t kMaxStatement = 64ull << 20;

// The client's settings; borrowed by every call.
struct PlaidClient {
  std::string client_id;  // as stored
  std::string secret;     // as stored
  std::string base_url;   // https address without a trailing "/"; paths are appended
  std::string ca_file;    // PEM authorities to trust instead of the system's; empty: the system's
};

// The base address and authorities of the services settings (TESSARY_PLAID_SITE,
// TESSARY_SERVICES_CA_FILE) with the given keys.
PlaidClient client_with(std::string client_id, std::string secret);

// The failure of one call.
struct PlaidError {
  std::string code;     // Plaid's "error_code"; empty when the failure carries none
  std::string message;  // what the caller shows or stores
  bool operator==(const PlaidError&) const = default;
};

// The value of a call, or its PlaidError.
template <typename T>
class [[nodiscard]] PlaidResult {
 public:
  PlaidResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  PlaidResult(PlaidError e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const PlaidError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, PlaidError> v_;
};
using Nothing = std::monostate;

// "{message} ({code})", or the message alone when the code is empty.
// The error of a refused request read from its answer: Plaid's error object ("error_code",
// "error_message", and "request_id" when `with_request`), else "HTTP {status} on {path}". Any
// body reads; text that is no JSON object counts as no error object.
PlaidError read_refusal(int status, const std::string& body, std::string_view fallback_path, bool with_request);
std::string error_text(const PlaidError& error);
// The codes after which a link needs the user to sign in to the bank again.
bool needs_relink(const PlaidError& error);

// A statement PDF as downloaded.
struct StatementDownload {
  std::string bytes;                        // the whole body
  std::optional<std::string> content_hash;  // the "Plaid-Content-Hash" header, when sent
};

// ---- transport ----

// Posts `body` (an object; "client_id" and "secret" are put in) to base_url + path. Ok: the
// answer's JSON, whatever its type. Errors:
//   no answer                 code "", "Plaid unreachable ({reason})"
//   success, body not JSON    code "", "bad response: {reason}" (an answer over the cap too)
//   status 300 or above       code: "error_code" when a string; message: "error_message" when a
//                             string (even empty), else "HTTP {status} on {path}"; then, when
//                             "request_id" is a string, "\n [request {id}]"
PlaidResult<nlohmann::json> post_json(const PlaidClient& client, std::string_view path, nlohmann::json body);

// ---- endpoints ----

// /institutions/get for one US institution: proves the keys; the answer is dropped.
PlaidResult<Nothing> check_keys(const PlaidClient& client);
PlaidResult<std::vector<PlaidStatement>> list_statements(const PlaidClient& client, std::string_view access_token);
// "/status/transactions/last_successful_update" of /item/get; none on any failure.
std::optional<std::string> get_item_status(const PlaidClient& client, std::string_view access_token);
// /transactions/get, 500 a page, every page; a failing page fails the whole call.
PlaidResult<std::vector<PlaidTransaction>> get_transactions(const PlaidClient& client, std::string_view access_token,
                                                            std::string_view start_date, std::string_view end_date);
// /statements/download: 120 seconds, no request suffix on errors, "download broke off: {}" when
// the body breaks off (or passes 64 MiB).
PlaidResult<StatementDownload> download_statement(const PlaidClient& client, std::string_view access_token,
                                                  std::string_view statement_id);
PlaidResult<Nothing> refresh_statements(const PlaidClient& client, std::string_view access_token,
                                        std::string_view start_date, std::string_view end_date);
PlaidResult<Nothing> refresh_transactions(const PlaidClient& client, std::string_view access_token);
// "cursor" is sent (also empty) only when one is given.
PlaidResult<PlaidSyncPage> sync_transactions_page(const PlaidClient& client, std::string_view access_token,
                                                  const std::optional<std::string>& cursor);
PlaidResult<std::vector<PlaidAccount>> get_accounts(const PlaidClient& client, std::string_view access_token);
// /investments/transactions/get, every page; securities once per id, the first copy winning.
PlaidResult<PlaidInvestmentHistory> get_investment_transactions(const PlaidClient& client,
                                                                std::string_view access_token,
                                                                std::string_view start_date,
                                                                std::string_view end_date);
PlaidResult<PlaidHoldings> get_holdings(const PlaidClient& client, std::string_view access_token);
// Always an institution when Plaid answers: without a readable one, the requested id alone.
PlaidResult<PlaidInstitution> get_institution(const PlaidClient& client, std::string_view institution_id);
// The same request; none when the answer holds no readable institution.
PlaidResult<std::optional<PlaidInstitution>> find_institution(const PlaidClient& client,
                                                              std::string_view institution_id);
// "/item/institution_id" of /item/get when a string; none otherwise.
PlaidResult<std::optional<std::string>> get_item_institution_id(const PlaidClient& client,
                                                                std::string_view access_token);

}  // namespace tessary::connect::plaid
