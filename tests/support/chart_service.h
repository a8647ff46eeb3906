// A fake of the public chart/quote service for tests: the route GET /v8/finance/chart/{symbol}
// added to a FakeServer, answering from canned answers by symbol and logging every request.
//
//   testing::FakeServer server;
//   testing::ChartService chart;
//   chart.answer("AAPL", testing::ChartService::bars({{1704153600, 185.5}}));
//   chart.install(server.routes());
//   server.start();
//
// A symbol without an answer gets 404 with the service's "No data found" body. Thread-safe: the
// server answers on its own threads while the test reads the log.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessary::testing {

class ChartService {
 public:
  // One canned answer.
  struct Answer {
    int status = 200;                      // the HTTP status
    std::string body;                      // sent as application/json
    std::chrono::milliseconds stall{0};    // waited before answering
  };
  // One request as it arrived.
  struct Logged {
    std::string symbol;      // the path segment after /chart/, percent-decoded
    std::string target;      // the raw path and query
    std::string user_agent;  // the "User-Agent" header
  };

  ChartService() : state_(std::make_shared<State>()) {}

  // The answer for `symbol` (as decoded from the path), replacing an earlier one.
  void answer(const std::string& symbol, Answer a);
  // Adds the route to `server` (before it starts). The server shares this service's answers and
  // log, so the service may go before the server.
  void install(httplib::Server& server) const;
  // The requests so far, in order of arrival.
  std::vector<Logged> requests() const;
  // The symbols of the requests so far, in order of arrival.
  std::vector<std::string> symbols() const;

  // A chart answer: one bar per (timestamp, close) and the latest traded price when given.
  static std::string bars(const std::vector<std::pair<std::int64_t, double>>& closes,
                          std::optional<double> latest = std::nullopt);
  // A chart answer whose timestamps and closes are given as JSON texts as they stand (nulls,
  // fractions, uneven arrays).
  static std::string raw_bars(const std::string& timestamps, const std::string& closes,
                              const std::string& latest = "null");

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, Answer> answers;  // by symbol
    std::vector<Logged> log;
  };
  std::shared_ptr<State> state_;
};

// Seconds since 1970 of a day at 14:30 UTC (a market's close hour), for answers.
std::int64_t chart_time(int year, unsigned month, unsigned day);

}  // namespace tessary::testing
