// A fake of TreasuryDirect for tests, as a route set added to a FakeServer: the I bond rates page,
// the securities search, and the FedInvest form pages with a session cookie and a "_csrf" token
// per page, answering the CSV of the day chosen in the session (a day without one has a detail
// page without a token). Every request is logged. Thread-safe; the server shares the fake's state.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessary::testing {

class TreasuryDirect {
 public:
  struct Logged {
    std::string method;  // "GET" or "POST"
    std::string target;  // raw path and query
    std::string cookie;  // the "Cookie" header, empty when absent
    std::string body;    // the request body
  };

  TreasuryDirect() : state_(std::make_shared<State>()) {}

  // The CSV of a day ("YYYY-MM-DD").
  void prices(const std::string& day, const std::string& csv);
  // The rates page; 404 until set.
  void rates_page(const std::string& html);
  // The securities search's answer for a CUSIP; "[]" without one.
  void search(const std::string& cusip, const std::string& body);
  // The selection page comes without its token.
  void drop_select_token();
  // Every request is answered with this status (0: normally).
  void fail_with(int status);
  void install(httplib::Server& server) const;
  std::vector<Logged> requests() const;
  // The logged requests as "METHOD target" that start with `prefix`.
  std::vector<std::string> targets(const std::string& prefix) const;

 private:
  struct Session {
    std::string day;  // the day the selection form chose
  };
  struct State {
    std::mutex mutex;
    std::map<std::string, std::string> csv_by_day;
    std::map<std::string, std::string> search;
    std::string rates_page;
    bool select_token = true;
    int status = 0;
    int sessions = 0;
    std::map<std::string, Session> by_id;  // session id -> its state
    std::vector<Logged> log;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tessary::testing
