#include "tests/support/chart_service.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace tessary::testing {

void ChartService::answer(const std::string& symbol, Answer a) {
  std::lock_guard hold(state_->mutex);
  state_->answers[symbol] = std::move(a);
}

void ChartService::install(httplib::Server& server) const {
  std::shared_ptr<State> state = state_;
  server.Get(R"(/v8/finance/chart/(.+))", [state](const httplib::Request& req, httplib::Response& res) {
    Logged entry{req.matches[1].str(), req.target, req.get_header_value("User-Agent")};
    Answer answer{404, R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found"}}})"};
    {
      std::lock_guard hold(state->mutex);
      state->log.push_back(entry);
      auto found = state->answers.find(entry.symbol);
      if (found != state->answers.end()) answer = found->second;
    }
    if (answer.stall.count() > 0) std::this_thread::sleep_for(answer.stall);
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  });
}

std::vector<ChartService::Logged> ChartService::requests() const {
  std::lock_guard hold(state_->mutex);
  return state_->log;
}

std::vector<std::string> ChartService::symbols() const {
  std::vector<std::string> out;
  for (const Logged& l : requests()) out.push_back(l.symbol);
  return out;
}

std::string ChartService::bars(const std::vector<std::pair<std::int64_t, double>>& closes,
                               std::optional<double> latest) {
  nlohmann::json times = nlohmann::json::array(), values = nlohmann::json::array();
  for (const auto& [t, c] : closes) {
    times.push_back(t);
    values.push_back(c);
  }
  return raw_bars(times.dump(), values.dump(), latest ? nlohmann::json(*latest).dump() : "null");
}

std::string ChartService::raw_bars(const std::string& timestamps, const std::string& closes,
                                   const std::string& latest) {
  return R"({"chart":{"result":[{"meta":{"currency":"USD","regularMarketPrice":)" + latest +
         R"(},"timestamp":)" + timestamps + R"(,"indicators":{"quote":[{"close":)" + closes +
         R"(}]}}],"error":null}})";
}

std::int64_t chart_time(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return static_cast<std::int64_t>(d.time_since_epoch().count()) * 86400 + 14 * 3600 + 30 * 60;
}

}  // namespace tessary::testing
