// The web services of the browser tests, on 127.0.0.1: an https server for the service APIs
// (with a certificate authority made at start) and a plain http server for the scripts a page
// loads. Prints one line and serves until stdin closes:
//   fake services: api=https://127.0.0.1:PORT scripts=http://127.0.0.1:PORT ca=/path/ca.pem
// Tests start `tessary --serve` with TESSARY_*_SITE (TESSARY_PLAID_SITE, TESSARY_QUOTES_SITE,
// TESSARY_ECB_SITE, TESSARY_BOI_SITE, TESSARY_BLS_SITE, TESSARY_TREASURY_SITE, the favicon
// services, TESSARY_UPDATE_SITE as {api}/tessary/ ...) and
// TESSARY_SERVICES_CA_FILE pointing here.
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <chrono>
#include <ctime>

#include "tests/support/chart_service.h"
#include "tests/support/https_server.h"
#include "tests/support/rate_services.h"
#include "tests/support/treasury_service.h"

namespace {

using tessary::testing::ChartService;
using tessary::testing::FakeServer;

// Plaid: the keys check, the link token and the public-token exchange of one sign-in.
void add_plaid_routes(httplib::Server& api) {
  const auto json = [](const char* body) {
    return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
  };
  api.Post("/institutions/get", json(R"({"institutions":[],"total":0})"));
  api.Post("/link/token/create", json(R"({"link_token":"link-test-token-1"})"));
  api.Post("/item/public_token/exchange", json(R"({"access_token":"access-test-secret-1","item_id":"item-1"})"));
  // One linked account with one posted transaction on the first sync, nothing new afterwards.
  api.Post("/accounts/get", json(R"({"accounts":[{"account_id":"plaid-acct-1","name":"Everyday","mask":"0042",)"
                                 R"("type":"depository","subtype":"checking","balances":{"current":120.5,)"
                                 R"("iso_currency_code":"USD"}}]})"));
  api.Post("/transactions/sync", [](const httplib::Request& req, httplib::Response& res) {
    const bool first = req.body.find("\"cursor\"") == std::string::npos;
    res.set_content(first ? R"({"added":[{"transaction_id":"plaid-t1","account_id":"plaid-acct-1",)"
                            R"("date":"2024-03-05","amount":12.5,"name":"GROCER","pending":false}],)"
                            R"("modified":[],"removed":[],"next_cursor":"c1","has_more":false})"
                          : R"({"added":[],"modified":[],"removed":[],"next_cursor":"c1","has_more":false})",
                    "application/json");
  });
  api.Post("/transactions/get", json(R"({"transactions":[],"total_transactions":0})"));
  api.Post("/transactions/refresh", json(R"({})"));
  api.Post("/item/get", json(R"({"item":{"institution_id":"ins_1"},"status":{"transactions":)"
                             R"({"last_successful_update":"2024-03-05T00:00:00Z"}}})"));
}

// SimpleFIN: a setup token is Base64 of "{api}/simplefin/claim/ok"; the claim answers the access
// URL "https://user:pw@{host}/simplefin", whose accounts list one checking account. The beta
// bridge stands at "/beta-bridge" (a test names "{host}/beta-bridge" its host): the token of
// "{api}/beta-bridge/claim/demo" answers "https://demo:demo@{host}/beta-bridge/simplefin", with one
// made-up account.
void add_simplefin_routes(FakeServer& server) {
  httplib::Server& api = server.routes();
  // The port is known once the server runs, before any request arrives.
  api.Post("/simplefin/claim/ok", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content("https://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/simplefin", "text/plain");
  });
  api.Post("/beta-bridge/claim/demo", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content("https://demo:demo@127.0.0.1:" + std::to_string(server.port()) + "/beta-bridge/simplefin",
                    "text/plain");
  });
  api.Get("/beta-bridge/simplefin/accounts", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"errors":[],"accounts":[{"id":"demo-1","name":"Demo Checking","currency":"USD",)"
                    R"("balance":"100.00","balance-date":1709640000,"transactions":[]}]})",
                    "application/json");
  });
  api.Get("/simplefin/accounts", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"errors":[],"accounts":[{"id":"sf-1","name":"Checking","currency":"USD",)"
                    R"("balance":"250.00","available-balance":"240.00","balance-date":1709640000,)"
                    R"("org":{"name":"First Test Bank"},"transactions":[{"id":"t1","posted":1709640000,)"
                    R"("amount":"-20.00","description":"COFFEE"}]}]})",
                    "application/json");
  });
}

// Plaid's hosted Link script, stubbed: opening the handler reports a successful sign-in at
// "First Test Bank" once.
void add_link_script(httplib::Server& scripts) {
  scripts.Get("/link/v2/stable/link-initialize.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "window.Plaid = { create(options) { let done = false; return { open() {\n"
        "  if (done) return; done = true;\n"
        "  setTimeout(() => options.onSuccess('public-test-1', { institution: { name: 'First Test Bank' } }), 50);\n"
        "} }; } };\n",
        "text/javascript");
  });
}

// The chart service: the last five days of closes for a few tickers, the latest traded price
// for today; "BOOM" fails with a server error; any other symbol is not found (so an expired
// future such as "ESZ23" falls back to the continuous "ES=F").
ChartService add_chart_routes(httplib::Server& api) {
  ChartService chart;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t day = 86400;
  const auto recent = [&](double from) {
    std::vector<std::pair<std::int64_t, double>> closes;
    for (int i = 4; i >= 1; --i) closes.emplace_back(now - i * day, from + (4 - i));
    return ChartService::bars(closes, from + 4);
  };
  chart.answer("VTI", {200, recent(250.0)});
  chart.answer("AAPL", {200, recent(190.0)});
  chart.answer("ES=F", {200, recent(5000.0)});
  chart.answer("BOOM", {500, R"({"chart":{"result":null,"error":{"code":"Internal","description":"quote service is down"}}})"});
  chart.install(api);
  return chart;
}

// "YYYY-MM-DD" of the local day `back` days before today.
std::string local_day(int back) {
  const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(back) * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// The rate services: ECB rates of the euro and the pound for the last two days, the Bank of
// Israel's shekel rate, the CPI of the last two years, and TreasuryDirect's price table of
// today (a note at 100.25).
struct RateFakes {
  tessary::testing::EcbService ecb;
  tessary::testing::BoiService boi;
};

RateFakes add_rate_routes(httplib::Server& api) {
  using namespace tessary::testing;
  EcbService ecb;
  ecb.answer("EUR", {200, EcbService::rates_json("EUR", {{local_day(2), 0.92}, {local_day(1), 0.93}})});
  ecb.answer("GBP", {200, EcbService::rates_json("GBP", {{local_day(2), 0.79}, {local_day(1), 0.8}})});
  ecb.install(api);
  BoiService boi;
  boi.answer({200, BoiService::csv({{local_day(2), "3.61"}, {local_day(1), "3.62"}})});
  boi.install(api);
  BlsService bls;
  const std::string year = local_day(0).substr(0, 4);
  const std::string last_year = std::to_string(std::stoi(year) - 1);
  bls.push({200, BlsService::series_json({{year, "M01", "310.5"}, {last_year, "M12", "308.2"}})});
  bls.install(api);
  TreasuryDirect treasury;
  treasury.prices(local_day(0), "CUSIP,SECURITY TYPE,RATE,MATURITY DATE,CALL DATE,BUY,SELL,END OF DAY\n"
                                "912828ZQ6,MARKET BASED NOTE,0.625,05/15/2030,,100.1,100.2,100.25\n");
  treasury.install(api);
  return {ecb, boi};
}

// GET /log on the scripts server: what the tests ask the services so far, as JSON
// {"chart": [symbols in order], "rates": number of ECB and Bank of Israel requests}.
void add_log_route(httplib::Server& scripts, const ChartService& chart, const RateFakes& rates) {
  scripts.Get("/log", [chart, rates](const httplib::Request&, httplib::Response& res) {
    std::string body = "{\"chart\":[";
    bool first = true;
    for (const std::string& symbol : chart.symbols()) {
      body += (first ? "\"" : ",\"") + symbol + "\"";
      first = false;
    }
    body += "],\"rates\":" + std::to_string(rates.ecb.requests().size() + rates.boi.requests().size()) + "}";
    res.set_content(body, "application/json");
  });
}

// The favicon services: "/icons/g2/s2/favicons" answers a 1x1 PNG (padded past the service's
// least size) for every domain that does not contain "none."; the first service
// ("/icons/g1/faviconV2") knows nothing. Tests point TESSARY_FAVICON_SITE at {api}/icons/g1 and
// TESSARY_S2_FAVICON_SITE at {api}/icons/g2.
void add_icon_routes(httplib::Server& api) {
  api.Get("/icons/g2/s2/favicons", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("domain").find("none.") != std::string::npos) {
      res.status = 404;
      return;
    }
    static const std::string pixel("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x08\xd7\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\x18\xdd\x8d\xb0\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 69);
    res.set_content(pixel + std::string(400, '\0'), "image/png");
  });
}

}  // namespace

// The update folder: no newer version is published (204), on either channel, until a test posts
// "/updates/publish?version=V" to the scripts server; from then on both channels offer V, whose
// package is "/files/tessary-update.tar.gz". GET "/updates/log" there answers how many times the
// package was asked for, as {"package": N}.
void add_update_routes(FakeServer& api, httplib::Server& scripts) {
  struct Folder {
    std::mutex mutex;
    std::string version;  // published; empty: none
    int package_requests = 0;
  };
  auto folder = std::make_shared<Folder>();
  api.routes().Get(R"(/tessary/updates/latest(-test)?\.json)", [&api, folder](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(folder->mutex);
    if (folder->version.empty()) {
      res.status = 204;
      return;
    }
    // The signature is never read: these tests stop before any package is checked.
    res.set_content(R"({"version":")" + folder->version + R"(","url":")" + api.base_url() +
                        R"(/files/tessary-update.tar.gz","signature":"bm90IGNoZWNrZWQ="})",
                    "application/json");
  });
  api.routes().Get("/files/tessary-update.tar.gz", [folder](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(folder->mutex);
    ++folder->package_requests;
    res.status = 404;
  });
  scripts.Post("/updates/publish", [folder](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(folder->mutex);
    folder->version = req.get_param_value("version");
    res.set_content("{}", "application/json");
  });
  scripts.Get("/updates/log", [folder](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(folder->mutex);
    res.set_content(R"({"package":)" + std::to_string(folder->package_requests) + "}", "application/json");
  });
}

int main() {
  FakeServer api(FakeServer::Scheme::Https);
  FakeServer scripts(FakeServer::Scheme::Http);
  add_plaid_routes(api.routes());
  const ChartService chart = add_chart_routes(api.routes());
  const RateFakes rates = add_rate_routes(api.routes());
  add_link_script(scripts.routes());
  add_log_route(scripts.routes(), chart, rates);
  add_simplefin_routes(api);
  add_icon_routes(api.routes());
  add_update_routes(api, scripts.routes());
  api.start();
  scripts.start();
  std::printf("fake services: api=%s scripts=%s ca=%s\n", api.base_url().c_str(), scripts.base_url().c_str(),
              api.ca_file().c_str());
  std::fflush(stdout);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
