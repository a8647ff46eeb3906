// The rate download of rates/download.h.
//
// The range of one currency:
//   source          the Bank of Israel ("BOI") for home USD and foreign ILS, else the ECB ("ECB")
//   start           the day after the last day stored from that source; without one, the
//                   currency's first posting day (today - 365 without a posting), but never
//                   before the source's first published day
//   nothing due     start after today: no request, nothing written
// Days after today that a source answers are not stored: one such row would make every later
// download start after it. Rows of the pair from another source are deleted once this source
// has stored a rate, so that the pair keeps one source; a source that stored nothing deletes
// nothing, which keeps the rates a broken or empty answer would otherwise wipe.
#include "core/rates/download.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/base/http.h"
#include "core/base/services.h"
#include "core/ledger/accounts.h"
#include "core/prices/symbols.h"
#include "core/rates/store.h"

namespace tessary::rates {

namespace {

using Json = nlohmann::json;
using DayRates = std::vector<std::pair<Date, std::int64_t>>;

// The public hosts; TESSARY_ECB_SITE and TESSARY_BOI_SITE replace them.
constexpr std::string_view kEcbSite = "https://api.frankfurter.app";
constexpr std::string_view kBoiSite = "https://edge.boi.gov.il";

// The first day each source publishes: the euro's first reference rate, the start of the
// Bank of Israel's daily dollar series as its service gives it.
constexpr Date kEcbFirstDay{std::chrono::year(1999), std::chrono::January, std::chrono::day(4)};
constexpr Date kBoiFirstDay{std::chrono::year(1990), std::chrono::January, std::chrono::day(1)};

Date add_days(Date d, int days) { return Date(std::chrono::sys_days(d) + std::chrono::days(days)); }

// A day's rate as stored: none for a figure that is no usable rate (0 or below, not a number).
std::optional<std::int64_t> usable_rate(double value) {
  if (!(value > 0)) return std::nullopt;
  const std::int64_t rate_e9 = prices::round_saturating(value * 1e9);
  if (rate_e9 <= 0) return std::nullopt;
  return rate_e9;
}

void sort_by_day(DayRates& rates) {
  std::stable_sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  rates.erase(std::unique(rates.begin(), rates.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              rates.end());
}

// The client's text for a request that got no whole answer, "network error" when it has none.
std::string client_text(const CoreError& error) {
  std::string text = error.display();
  return text.empty() ? std::string("network error") : text;
}

bool body_broke_off(const CoreError& error) { return error.display().starts_with("error reading response body"); }

http::Request rate_request(const RateServices& services, std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.ca_file = services.ca_file;
  request.https_only = true;
  request.max_redirects = 5;
  request.max_body = http::kMaxTextBody;
  request.timeout = services.timeout;
  return request;
}

// The outcome of one fetch: the rates, or the failure text of the currency's record.
using Fetched = std::variant<DayRates, std::string>;

Fetched fetch_ecb(const RateServices& services, const std::string& home, const std::string& currency, Date start,
                  Date today) {
  // Encoded, so that each currency code stays one query value whatever it holds.
  http::Request request =
      rate_request(services, services.ecb_site + "/" + ledger::format_date(start) + ".." + ledger::format_date(today) +
                                 "?from=" + http::percent_encode(home) + "&to=" + http::percent_encode(currency));
  request.user_agent.clear();  // this service is asked without a User-Agent of ours
  auto sent = http::send(request);
  if (!sent) {
    if (body_broke_off(sent.error())) return "ECB feed: bad response: " + sent.error().display();
    return "ECB feed unreachable (" + client_text(sent.error()) + ")";
  }
  if (sent->status >= 400) return "ECB feed answered HTTP " + std::to_string(sent->status);
  auto rates = read_ecb_rates(sent->body, currency);
  if (!rates) return rates.error().display();
  return std::move(*rates);
}

Fetched fetch_boi(const RateServices& services, Date start, Date today) {
  http::Request request =
      rate_request(services, services.boi_site +
                                 "/FusionEdgeServer/sdmx/v2/data/dataflow/BOI.STATISTICS/EXR/1.0/RER_USD_ILS"
                                 "?startperiod=" +
                                 ledger::format_date(start) + "&endperiod=" + ledger::format_date(today) +
                                 "&format=csv");
  auto sent = http::send(request);
  if (!sent) {
    if (body_broke_off(sent.error())) return "Bank of Israel: bad response: " + sent.error().display();
    return "Bank of Israel unreachable (" + client_text(sent.error()) + ")";
  }
  if (sent->status == 404) return DayRates{};  // the service's answer for a range without data
  if (sent->status >= 400) return "Bank of Israel answered HTTP " + std::to_string(sent->status);
  auto text = http::utf8_text(sent->body);
  if (!text) return "Bank of Israel: bad response: " + text.error().display();
  return read_boi_csv(*text);
}

// Steps 1 to 3 of one currency: its source, its first day and whether that came from postings.
struct Plan {
  std::string source;
  Date start;
  bool backfilled = false;
};

Result<Plan> plan_currency(db::LedgerDb& db, const std::string& home, const std::string& currency, Date today) {
  const bool boi = home == "USD" && currency == "ILS";
  Plan plan;
  plan.source = boi ? "BOI" : "ECB";
  ASSIGN_OR_RETURN(auto last, db.query_one("SELECT MAX(date) FROM rates WHERE base = ?1 AND quote = ?2 AND source = ?3",
                                           db::read_opt_text0, home, currency, plan.source));
  if (last) {
    ASSIGN_OR_RETURN(Date day, ledger::parse_date(*last));
    plan.start = add_days(day, 1);
    return plan;
  }
  ASSIGN_OR_RETURN(std::optional<Date> first, first_posting_date(db, currency));
  plan.start = first ? *first : add_days(today, -365);
  plan.start = std::max(plan.start, boi ? kBoiFirstDay : kEcbFirstDay);
  plan.backfilled = true;
  return plan;
}

// Step 7: the rates of one currency in the savepoint "rates_update". Returns the rates written.
Result<std::uint64_t> store_currency(db::LedgerDb& db, const std::string& home, const std::string& currency,
                                     const std::string& source, const DayRates& rates, Date today) {
  return db::with_savepoint(db, "rates_update", [&]() -> Result<std::uint64_t> {
    std::uint64_t written = 0;
    for (const auto& [day, rate_e9] : rates) {
      if (day > today) continue;
      TRY(upsert_rate(db, home, currency, day, rate_e9, source));
      ++written;
    }
    if (written > 0) {
      TRY(db.execute("DELETE FROM rates WHERE base = ?1 AND quote = ?2 AND source <> ?3", home, currency, source));
    }
    return written;
  });
}

}  // namespace

RateServices rate_services() {
  return RateServices{services::site("ECB", kEcbSite), services::site("BOI", kBoiSite), services::ca_file(),
                      std::chrono::milliseconds(60'000)};
}

Result<std::vector<RateUpdate>> download_rates(db::LedgerDb& db, Date today, const RateServices& services) {
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::vector<std::string> currencies, foreign_currencies_in_use(db));
  std::vector<RateUpdate> out;
  out.reserve(currencies.size());
  for (const std::string& currency : currencies) {
    ASSIGN_OR_RETURN(Plan plan, plan_currency(db, home, currency, today));
    RateUpdate update;
    update.currency = currency;
    update.source = plan.source;
    update.backfilled = plan.backfilled;
    if (plan.start > today) {
      out.push_back(std::move(update));
      continue;
    }
    update.from = plan.start;
    update.to = today;
    Fetched fetched = plan.source == "BOI" ? fetch_boi(services, plan.start, today)
                                           : fetch_ecb(services, home, currency, plan.start, today);
    if (auto* failure = std::get_if<std::string>(&fetched)) {
      update.error = std::move(*failure);
      out.push_back(std::move(update));
      continue;
    }
    ASSIGN_OR_RETURN(update.days_added,
                     store_currency(db, home, currency, plan.source, std::get<DayRates>(fetched), today));
    out.push_back(std::move(update));
  }
  return out;
}

Result<DayRates> read_ecb_rates(std::string_view body, std::string_view currency) {
  Json answer;
  try {
    answer = Json::parse(body);
  } catch (const Json::exception& e) {
    return CoreError::invalid(std::string("ECB feed: bad response: ") + e.what());
  }
  DayRates out;
  if (!answer.is_object()) return out;
  const auto rates = answer.find("rates");
  if (rates == answer.end() || !rates->is_object()) return out;
  const std::string key(currency);
  for (const auto& [name, day_rates] : rates->items()) {
    if (!day_rates.is_object()) continue;
    const auto value = day_rates.find(key);
    if (value == day_rates.end() || !value->is_number()) continue;
    auto day = ledger::parse_date(name);
    if (!day) continue;
    const std::optional<std::int64_t> rate_e9 = usable_rate(value->get<double>());
    if (!rate_e9) continue;
    out.emplace_back(*day, *rate_e9);
  }
  sort_by_day(out);
  return out;
}

DayRates read_boi_csv(std::string_view body) {
  DayRates out;
  bool header = true;
  std::size_t at = 0;
  while (at <= body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (header) {
      header = false;
      continue;
    }
    line = ledger::trim_text(line);
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (fields.size() < 4) continue;
    auto day = ledger::parse_date(ledger::trim_text(fields[fields.size() - 3]));
    if (!day) continue;
    const std::string_view text = ledger::trim_text(fields[fields.size() - 2]);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) continue;
    const std::optional<std::int64_t> rate_e9 = usable_rate(value);
    if (!rate_e9) continue;
    out.emplace_back(*day, *rate_e9);
  }
  sort_by_day(out);
  return out;
}

}  // namespace tessary::rates
