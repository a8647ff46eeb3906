#include "tests/support/treasury_service.h"

namespace tessary::testing {

namespace {

// The value of cookie `name` in a Cookie header ("a=1; b=2"); empty when absent.
std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

std::string form_page(const std::string& token) {
  std::string page = "<html><body><form method=\"post\">";
  if (!token.empty()) page += "<input type=\"hidden\" name=\"_csrf\" value=\"" + token + "\"/>";
  return page + "</form></body></html>";
}

}  // namespace

void TreasuryDirect::prices(const std::string& day, const std::string& csv) {
  std::lock_guard hold(state_->mutex);
  state_->csv_by_day[day] = csv;
}
void TreasuryDirect::rates_page(const std::string& html) {
  std::lock_guard hold(state_->mutex);
  state_->rates_page = html;
}
void TreasuryDirect::search(const std::string& cusip, const std::string& body) {
  std::lock_guard hold(state_->mutex);
  state_->search[cusip] = body;
}
void TreasuryDirect::drop_select_token() {
  std::lock_guard hold(state_->mutex);
  state_->select_token = false;
}
void TreasuryDirect::fail_with(int status) {
  std::lock_guard hold(state_->mutex);
  state_->status = status;
}

void TreasuryDirect::install(httplib::Server& server) const {
  std::shared_ptr<State> state = state_;
  // Logs the request and answers the failure status when one is set; true when answered.
  auto enter = [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard hold(state->mutex);
    state->log.push_back({req.method, req.target, req.get_header_value("Cookie"), req.body});
    if (state->status == 0) return false;
    res.status = state->status;
    return true;
  };
  server.Get("/savings-bonds/i-bonds/i-bonds-interest-rates/", [state, enter](const httplib::Request& req,
                                                                              httplib::Response& res) {
    if (enter(req, res)) return;
    std::lock_guard hold(state->mutex);
    if (state->rates_page.empty()) {
      res.status = 404;
      return;
    }
    res.set_content(state->rates_page, "text/html");
  });
  server.Get("/TA_WS/securities/search", [state, enter](const httplib::Request& req, httplib::Response& res) {
    if (enter(req, res)) return;
    std::lock_guard hold(state->mutex);
    auto found = state->search.find(req.get_param_value("cusip"));
    res.set_content(found == state->search.end() ? "[]" : found->second, "application/json");
  });
  server.Get("/GA-FI/FedInvest/selectSecurityPriceDate", [state, enter](const httplib::Request& req,
                                                                         httplib::Response& res) {
    if (enter(req, res)) return;
    std::lock_guard hold(state->mutex);
    const std::string id = "s" + std::to_string(++state->sessions);
    state->by_id[id] = Session{};
    res.set_header("Set-Cookie", "JSESSIONID=" + id + "; Path=/GA-FI; Secure; HttpOnly");
    res.set_content(form_page(state->select_token ? "select-" + id : ""), "text/html");
  });
  server.Post("/GA-FI/FedInvest/selectSecurityPriceDate", [state, enter](const httplib::Request& req,
                                                                          httplib::Response& res) {
    if (enter(req, res)) return;
    std::lock_guard hold(state->mutex);
    const std::string id = cookie_value(req.get_header_value("Cookie"), "JSESSIONID");
    auto session = state->by_id.find(id);
    if (session == state->by_id.end() || req.get_param_value("_csrf") != "select-" + id ||
        req.get_param_value("submit") != "Show Prices") {
      res.status = 403;
      return;
    }
    session->second.day = req.get_param_value("priceDate");
    res.set_header("Set-Cookie", "chosen=" + session->second.day);
    res.set_content(form_page(""), "text/html");
  });
  server.Get("/GA-FI/FedInvest/securityPriceDetail", [state, enter](const httplib::Request& req,
                                                                     httplib::Response& res) {
    if (enter(req, res)) return;
    std::lock_guard hold(state->mutex);
    const std::string id = cookie_value(req.get_header_value("Cookie"), "JSESSIONID");
    auto session = state->by_id.find(id);
    if (session == state->by_id.end()) {
      res.status = 403;
      return;
    }
    const bool priced = state->csv_by_day.count(session->second.day) > 0;
    res.set_content(form_page(priced ? "detail-" + id : ""), "text/html");
  });
  server.Post("/GA-FI/FedInvest/securityPriceDetail", [state, enter](const httplib::Request& req,
                                                                      httplib::Response& res) {
    if (enter(req, res)) return;
    std::lock_guard hold(state->mutex);
    const std::string id = cookie_value(req.get_header_value("Cookie"), "JSESSIONID");
    auto session = state->by_id.find(id);
    if (session == state->by_id.end() || req.get_param_value("_csrf") != "detail-" + id ||
        req.get_param_value("fileType") != "csv" || req.get_param_value("csv") != "CSV FORMAT") {
      res.status = 403;
      return;
    }
    res.set_content(state->csv_by_day[session->second.day], "text/csv");
  });
}

std::vector<TreasuryDirect::Logged> TreasuryDirect::requests() const {
  std::lock_guard hold(state_->mutex);
  return state_->log;
}

std::vector<std::string> TreasuryDirect::targets(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const Logged& l : requests()) {
    std::string line = l.method + " " + l.target;
    if (line.rfind(prefix, 0) == 0) out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tessary::testing
