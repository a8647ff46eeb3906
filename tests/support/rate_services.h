// Fakes of the exchange-rate and CPI services for tests, as route sets added to a FakeServer:
//   EcbService   GET /{start}..{end}?from={home}&to={currency}, answered by currency
//   BoiService   GET /FusionEdgeServer/sdmx/v2/data/dataflow/BOI.STATISTICS/EXR/1.0/RER_USD_ILS
//   BlsService   POST /publicAPI/v1/timeseries/data/, answered in order of arrival
// Each logs every request. Thread-safe: the server answers on its own threads while the test reads
// the log; the server shares the fake's state, so the fake may go first.
//
//   testing::FakeServer server;
//   testing::EcbService ecb;
//   ecb.answer("EUR", {200, testing::EcbService::rates_json("EUR", {{"2024-03-01", 0.92}})});
//   ecb.install(server.routes());
//   server.start();
#pragma once

#include <httplib.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tessary::testing {

// One canned answer.
struct CannedAnswer {
  int status = 200;  // the HTTP status
  std::string body;  // the body as sent
};

// One request as it arrived.
struct LoggedRequest {
  std::string target;      // raw path and query
  std::string user_agent;  // "User-Agent", empty when absent
  std::string content_type;  // "Content-Type", empty when absent
  std::string body;        // the request body
  bool had_user_agent = false;  // whether a "User-Agent" header came at all
};

class EcbService {
 public:
  EcbService() : state_(std::make_shared<State>()) {}
  // The answer for requests whose "to" is `currency`; without one: 404.
  void answer(const std::string& currency, CannedAnswer a);
  void install(httplib::Server& server) const;
  std::vector<LoggedRequest> requests() const;
  // An answer body: {"amount":1,"base":..,"rates":{day:{currency:rate}}}.
  static std::string rates_json(const std::string& currency, const std::vector<std::pair<std::string, double>>& days);

 private:
  struct State {
    std::mutex mutex;
    std::map<std::string, CannedAnswer> answers;
    std::vector<LoggedRequest> log;
  };
  std::shared_ptr<State> state_;
};

class BoiService {
 public:
  BoiService() : state_(std::make_shared<State>()) {}
  // The answer of every request; 404 until one is set.
  void answer(CannedAnswer a);
  void install(httplib::Server& server) const;
  std::vector<LoggedRequest> requests() const;
  // A CSV answer with the service's header and one line per (day, value text).
  static std::string csv(const std::vector<std::pair<std::string, std::string>>& days);

 private:
  struct State {
    std::mutex mutex;
    CannedAnswer answer{404, "NoRecordsFound"};
    std::vector<LoggedRequest> log;
  };
  std::shared_ptr<State> state_;
};

class BlsService {
 public:
  BlsService() : state_(std::make_shared<State>()) {}
  // Answers are taken in order, one per request; after the last, the last is repeated. A request
  // without "Content-Type: application/json" is answered 415.
  void push(CannedAnswer a);
  void install(httplib::Server& server) const;
  std::vector<LoggedRequest> requests() const;
  // A successful answer with one data element per (year, period, value).
  static std::string series_json(const std::vector<std::tuple<std::string, std::string, std::string>>& data);

 private:
  struct State {
    std::mutex mutex;
    std::deque<CannedAnswer> answers;
    std::vector<LoggedRequest> log;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tessary::testing
