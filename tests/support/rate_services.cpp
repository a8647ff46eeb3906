#include "tests/support/rate_services.h"

#include <nlohmann/json.hpp>
#include <tuple>

namespace tessary::testing {

namespace {

LoggedRequest logged(const httplib::Request& req) {
  return LoggedRequest{req.target, req.get_header_value("User-Agent"), req.get_header_value("Content-Type"), req.body,
                       req.has_header("User-Agent")};
}

}  // namespace

void EcbService::answer(const std::string& currency, CannedAnswer a) {
  std::lock_guard hold(state_->mutex);
  state_->answers[currency] = std::move(a);
}

void EcbService::install(httplib::Server& server) const {
  std::shared_ptr<State> state = state_;
  server.Get(R"(/[0-9-]+\.\.[0-9-]+)", [state](const httplib::Request& req, httplib::Response& res) {
    CannedAnswer answer{404, R"({"message":"not found"})"};
    {
      std::lock_guard hold(state->mutex);
      state->log.push_back(logged(req));
      auto found = state->answers.find(req.get_param_value("to"));
      if (found != state->answers.end()) answer = found->second;
    }
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  });
}

std::vector<LoggedRequest> EcbService::requests() const {
  std::lock_guard hold(state_->mutex);
  return state_->log;
}

std::string EcbService::rates_json(const std::string& currency,
                                   const std::vector<std::pair<std::string, double>>& days) {
  nlohmann::ordered_json rates = nlohmann::ordered_json::object();
  for (const auto& [day, rate] : days) rates[day] = {{currency, rate}};
  nlohmann::ordered_json body = {{"amount", 1.0}, {"base", "USD"}, {"rates", rates}};
  return body.dump();
}

void BoiService::answer(CannedAnswer a) {
  std::lock_guard hold(state_->mutex);
  state_->answer = std::move(a);
}

void BoiService::install(httplib::Server& server) const {
  std::shared_ptr<State> state = state_;
  server.Get("/FusionEdgeServer/sdmx/v2/data/dataflow/BOI.STATISTICS/EXR/1.0/RER_USD_ILS",
             [state](const httplib::Request& req, httplib::Response& res) {
               CannedAnswer answer;
               {
                 std::lock_guard hold(state->mutex);
                 state->log.push_back(logged(req));
                 answer = state->answer;
               }
               res.status = answer.status;
               res.set_content(answer.body, "text/csv");
             });
}

std::vector<LoggedRequest> BoiService::requests() const {
  std::lock_guard hold(state_->mutex);
  return state_->log;
}

std::string BoiService::csv(const std::vector<std::pair<std::string, std::string>>& days) {
  std::string out = "SERIES_CODE,FREQ,TIME_PERIOD,OBS_VALUE,UNIT_MEASURE\r\n";
  for (const auto& [day, value] : days) out += "RER_USD_ILS,D," + day + "," + value + ",ILS\r\n";
  return out;
}

void BlsService::push(CannedAnswer a) {
  std::lock_guard hold(state_->mutex);
  state_->answers.push_back(std::move(a));
}

void BlsService::install(httplib::Server& server) const {
  std::shared_ptr<State> state = state_;
  server.Post("/publicAPI/v1/timeseries/data/", [state](const httplib::Request& req, httplib::Response& res) {
    CannedAnswer answer{500, "{}"};
    {
      std::lock_guard hold(state->mutex);
      state->log.push_back(logged(req));
      if (!state->answers.empty()) {
        answer = state->answers.front();
        if (state->answers.size() > 1) state->answers.pop_front();
      }
    }
    if (req.get_header_value("Content-Type") != "application/json") answer = {415, "{}"};
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  });
}

std::vector<LoggedRequest> BlsService::requests() const {
  std::lock_guard hold(state_->mutex);
  return state_->log;
}

std::string BlsService::series_json(const std::vector<std::tuple<std::string, std::string, std::string>>& data) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& [year, period, value] : data) items.push_back({{"year", year}, {"period", period}, {"value", value}});
  nlohmann::ordered_json body = {
      {"status", "REQUEST_SUCCEEDED"},
      {"message", nlohmann::ordered_json::array()},
      {"Results", {{"series", nlohmann::ordered_json::array({{{"seriesID", "CUUR0000SA0"}, {"data", items}}})}}}};
  return body.dump();
}

}  // namespace tessary::testing
