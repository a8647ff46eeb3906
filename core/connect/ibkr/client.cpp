#include "core/connect/ibkr/client.h"

#include <pugixml.hpp>

#include <thread>

#include "core/base/http.h"
#include "core/base/services.h"
#include "core/base/user_file.h"
#include "core/connect/ibkr/flex.h"

namespace tessary::connect::ibkr {
namespace {

constexpr std::string_view kBuiltInSite = "https://ndcdyn.interactivebrokers.com";
constexpr std::string_view kSendPath = "/AccountManagement/FlexWebService/SendRequest";
constexpr std::string_view kGetPath = "/AccountManagement/FlexWebService/GetStatement";

// One request; the body as text, or "IBKR: {reason}" without the address.
Result<std::string> fetch(std::string_view path, std::string_view token, std::string_view q) {
  http::Request req;
  req.url = services::site("IBKR", kBuiltInSite) + std::string(path) + "?" +
            http::form_body({{"t", std::string(token)}, {"q", std::string(q)}, {"v", "3"}}).data;
  req.user_agent = "Tessary";
  req.ca_file = services::ca_file();
  req.https_only = true;
  req.follow_redirects = false;
  req.max_redirects = 0;
  req.hide_url = true;
  req.max_body = user_file::kBrokerLimit;
  req.timeout = std::chrono::seconds(60);
  auto res = http::send(req);
  if (!res.ok()) return CoreError::invalid("IBKR: " + res.error().text());
  if (res->status >= 300) return CoreError::invalid("IBKR: HTTP " + std::to_string(res->status));
  auto text = http::utf8_text(res->body);
  if (!text.ok()) return CoreError::invalid("IBKR: " + text.error().text());
  return std::move(res->body);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<std::string> first_element_text(const pugi::xml_document& doc, std::string_view name) {
  pugi::xml_node found;
  for (pugi::xml_node n = doc.first_child(); n && !found;) {
    std::string_view local = n.name();
    if (auto colon = local.rfind(':'); colon != std::string_view::npos) local = local.substr(colon + 1);
    if (n.type() == pugi::node_element && local == name) {
      found = n;
      break;
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  if (!found) return std::nullopt;
  const pugi::xml_node first = found.first_child();
  if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return std::nullopt;
  return std::string(trim_ascii(first.value()));
}

Result<FlexRequestStatus> read_flex_status(std::string_view body) {
  pugi::xml_document doc;
  if (auto fault = load_xml(doc, body)) return CoreError::invalid("IBKR sent something that is not XML: " + *fault);
  const auto status = first_element_text(doc, "Status");
  const auto code = first_element_text(doc, "ReferenceCode");
  if (status == "Success" && code) return FlexRequestStatus(FlexReference{*code});
  const std::string text = first_element_text(doc, "ErrorCode").value_or("") + " " +
                           first_element_text(doc, "ErrorMessage").value_or("unknown error");
  return FlexRequestStatus(FlexFailure{std::string(trim_ascii(text))});
}

Result<std::string> flex_send_request(std::string_view token, std::string_view query_id) {
  ASSIGN_OR_RETURN(std::string body, fetch(kSendPath, token, query_id));
  ASSIGN_OR_RETURN(FlexRequestStatus status, read_flex_status(body));
  if (auto* ref = std::get_if<FlexReference>(&status)) return ref->code;
  return CoreError::invalid("IBKR refused the request: " + std::get<FlexFailure>(status).text);
}

Result<std::optional<std::string>> flex_get_statement(std::string_view token, std::string_view reference_code,
                                                      std::chrono::milliseconds deadline, const FlexTiming& timing) {
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    ASSIGN_OR_RETURN(std::string body, fetch(kGetPath, token, reference_code));
    if (body.find("<FlexQueryResponse") != std::string::npos) return std::optional<std::string>(std::move(body));
    ASSIGN_OR_RETURN(FlexRequestStatus status, read_flex_status(body));
    if (std::holds_alternative<FlexReference>(status)) return CoreError::invalid("IBKR returned no statement");
    const std::string& failure = std::get<FlexFailure>(status).text;
    const std::string low = lower(failure);
    const bool not_ready = failure.find("1019") != std::string::npos || low.find("progress") != std::string::npos ||
                           low.find("too many requests") != std::string::npos;
    if (!not_ready) return CoreError::invalid("IBKR: " + failure);
    if (std::chrono::steady_clock::now() - start > deadline) return std::optional<std::string>();
    std::this_thread::sleep_for(timing.retry_wait);
  }
}

}  // namespace tessary::connect::ibkr
