// The quote service client of prices/quotes.h.
#include "core/prices/quotes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "core/base/http.h"
#include "core/base/json_text.h"
#include "core/base/services.h"
#include "core/prices/symbols.h"

namespace tessary::prices {

namespace {

// The public host of the chart service; TESSARY_QUOTES_SITE replaces it.
constexpr std::string_view kQuoteSite = "https://query1.finance.yahoo.com";
// Threads of one parallel fetch at most: the service throttles callers that ask faster.
constexpr std::size_t kMaxQuoteThreads = 6;

using Json = nlohmann::json;

std::int64_t seconds_of(Date d) {
  return static_cast<std::int64_t>(std::chrono::sys_days(d).time_since_epoch().count()) * 86400;
}

// A path segment: unreserved and sub-delimiter characters, ":" and "@" pass; every other byte
// ("/", "?", "#", "%", blanks, controls, non-ASCII) is percent-encoded, so a symbol can never
// leave its segment or change the query.
std::string path_segment(std::string_view symbol) { return http::percent_encode(symbol, "!$&'()*+,;=:@"); }

// A close or traded price as a stored price; none for one that is 0 or below or beyond the
// 64-bit range: such a figure is a fault of the answer, and storing it would replace a good price.
std::optional<std::int64_t> usable_price(const Json& number) {
  const double value = number.get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  const std::int64_t price = round_saturating(value * 1e6);
  if (price <= 0 || price == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return price;
}

// The outcomes of one parallel fetch.
struct QuoteJob {
  const QuoteService* service = nullptr;
  const std::vector<std::optional<std::string>>* entries = nullptr;
  std::atomic<std::size_t> next{0};  // the next entry to take
  std::mutex mutex;                  // guards slots
  std::vector<QuoteOutcome> slots;   // one per entry
};

// Takes entries until none is left. Holds the slot lock only to store an outcome.
void run_quote_worker(QuoteJob& job) {
  const auto& entries = *job.entries;
  for (;;) {
    const std::size_t i = job.next.fetch_add(1);
    if (i >= entries.size()) return;
    if (!entries[i]) continue;
    Result<FetchedQuotes> outcome = fetch_quotes(*job.service, *entries[i], "range=5d");
    std::lock_guard hold(job.mutex);
    job.slots[i].emplace(std::move(outcome));
  }
}

}  // namespace

QuoteService quote_service() {
  return QuoteService{services::site("QUOTES", kQuoteSite), services::ca_file(), std::chrono::milliseconds(30'000),
                      &ledger::today_local};
}

Result<std::vector<PricePoint>> read_chart(std::string_view symbol, std::string_view body, Date today) {
  const std::string name(symbol);
  Json answer;
  try {
    answer = Json::parse(body);
  } catch (const Json::exception& e) {
    return CoreError::invalid(name + ": bad response: " + e.what());
  }
  const Json* result = json_text::member_at(answer, Json::json_pointer("/chart/result/0"));
  if (result == nullptr) return CoreError::invalid(name + ": not found");

  const Json* times = result->is_object() && result->contains("timestamp") ? &(*result)["timestamp"] : nullptr;
  const Json* closes = json_text::member_at(*result, Json::json_pointer("/indicators/quote/0/close"));
  std::vector<PricePoint> points;
  if (times != nullptr && times->is_array() && closes != nullptr && closes->is_array()) {
    const std::size_t n = std::min(times->size(), closes->size());
    for (std::size_t i = 0; i < n; ++i) {
      const Json& t = (*times)[i];
      const Json& c = (*closes)[i];
      if (!t.is_number_integer() || !c.is_number()) continue;  // fractions, nulls, texts
      if (t.is_number_unsigned() && t.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        continue;
      }
      const std::optional<Date> day = utc_day(t.get<std::int64_t>());
      const std::optional<std::int64_t> price = usable_price(c);
      if (!day || !price) continue;
      points.push_back({*day, *price});
    }
  }
  if (const Json* latest = json_text::member_at(*result, Json::json_pointer("/meta/regularMarketPrice"));
      latest != nullptr && latest->is_number()) {
    if (const std::optional<std::int64_t> price = usable_price(*latest)) {
      if (!points.empty() && points.back().date == today) {
        points.back().price_e6 = *price;
      } else {
        points.push_back({today, *price});
      }
    }
  }
  std::sort(points.begin(), points.end(), [](const PricePoint& a, const PricePoint& b) {
    return a.date != b.date ? a.date < b.date : a.price_e6 < b.price_e6;
  });
  // Two bars on one day (a late bar of the session): the lower close is kept.
  points.erase(std::unique(points.begin(), points.end(),
                           [](const PricePoint& a, const PricePoint& b) { return a.date == b.date; }),
               points.end());
  if (points.empty()) return CoreError::invalid(name + ": no prices in response");
  return points;
}

Result<std::vector<PricePoint>> fetch_chart(const QuoteService& service, std::string_view symbol,
                                            std::string_view query) {
  assert(service.today);
  const std::string name(symbol);
  http::Request request;
  request.url = service.site + "/v8/finance/chart/" + path_segment(symbol) + "?" + std::string(query) + "&interval=1d";
  request.ca_file = service.ca_file;
  request.https_only = true;
  request.max_redirects = 5;
  request.max_body = http::kMaxTextBody;
  request.timeout = service.timeout;
  auto sent = http::send(request);
  if (!sent) return CoreError::invalid(name + ": " + sent.error().display());
  if (sent->status >= 400) {
    return CoreError::invalid(name + ": HTTP status " + std::to_string(sent->status) + " " +
                              std::string(http::reason_phrase(sent->status)));
  }
  auto text = http::utf8_text(sent->body);
  if (!text) return CoreError::invalid(name + ": " + text.error().display());
  return read_chart(symbol, *text, service.today());
}

std::string service_symbol(std::string_view symbol, Date today) {
  if (auto option = parse_option_contract(symbol)) return option->occ;
  std::string s(ledger::trim_text(symbol));
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Share classes, foreign listings, continuous contracts and pairs already name their market.
  if (s.find_first_of(".=-") != std::string::npos) return s;
  if (s.size() < 3 || s.size() > 6) return s;
  std::size_t digits = 0;
  while (digits < s.size() && s[s.size() - 1 - digits] >= '0' && s[s.size() - 1 - digits] <= '9') ++digits;
  if (digits < 1 || digits > 2 || digits == s.size()) return s;
  const std::size_t month_at = s.size() - digits - 1;
  if (std::string_view("FGHJKMNQUVXZ").find(s[month_at]) == std::string_view::npos) return s;
  if (month_at < 1 || month_at > 3) return s;
  const std::string root = s.substr(0, month_at);
  const std::optional<std::string> exchange = futures_exchange(root);
  if (!exchange) return s;
  const std::string year_digits = s.substr(month_at + 1);
  int two_digit = 0;
  if (digits == 2) {
    two_digit = (year_digits[0] - '0') * 10 + (year_digits[1] - '0');
  } else {
    // A one-digit year is the nearest such year that is not more than two years gone.
    const int this_year = static_cast<int>(today.year());
    int t = this_year - this_year % 10 + (year_digits[0] - '0');
    if (t < this_year - 2) t += 10;
    two_digit = ((t % 100) + 100) % 100;
  }
  std::string yy = std::to_string(two_digit);
  if (yy.size() < 2) yy.insert(0, "0");
  return root + s[month_at] + yy + "." + *exchange;
}

Result<FetchedQuotes> fetch_quotes(const QuoteService& service, std::string_view symbol, std::string_view query) {
  assert(service.today);
  const std::string translated = service_symbol(symbol, service.today());
  if (translated != symbol) {
    auto points = fetch_chart(service, translated, query);
    if (points) return FetchedQuotes{translated, std::move(*points)};
    // Dropped: the caller's own symbol is tried next and its failure is the one reported.
  }
  ASSIGN_OR_RETURN(std::vector<PricePoint> points, fetch_chart(service, symbol, query));
  return FetchedQuotes{std::string(symbol), std::move(points)};
}

std::string span_query(Date from, Date to) {
  const Date after{std::chrono::sys_days(to) + std::chrono::days(1)};
  assert(after.ok());
  return "period1=" + std::to_string(seconds_of(from)) + "&period2=" + std::to_string(seconds_of(after));
}

Result<FetchedHistory> fetch_history(const QuoteService& service, std::string_view symbol, Date from, Date to) {
  const std::string trimmed(ledger::trim_text(symbol));
  if (trimmed.empty()) return CoreError::invalid("no symbol to quote by");
  const Date after{std::chrono::sys_days(to) + std::chrono::days(1)};
  if (!after.ok() || static_cast<int>(after.year()) > 9999) {
    return CoreError::invalid(ledger::format_date(to) + " is past the last day a history can reach");
  }
  const std::string query = span_query(from, to);
  auto quotes = fetch_quotes(service, trimmed, query);
  if (quotes && !quotes->points.empty()) return FetchedHistory{quotes->symbol, false, std::move(quotes->points)};
  const std::optional<std::string> root = futures_root(trimmed);
  if (!root) {
    if (!quotes) return std::move(quotes).error();
    return CoreError::invalid(trimmed + ": no prices in response");
  }
  const std::string continuous = *root + "=F";
  ASSIGN_OR_RETURN(std::vector<PricePoint> points, fetch_chart(service, continuous, query));
  return FetchedHistory{continuous, true, std::move(points)};
}

std::vector<QuoteOutcome> fetch_quotes_parallel(const QuoteService& service,
                                                const std::vector<std::optional<std::string>>& entries) {
  QuoteJob job;
  job.service = &service;
  job.entries = &entries;
  job.slots.resize(entries.size());
  const std::size_t wanted = std::min(entries.size(), kMaxQuoteThreads);
  std::vector<std::thread> workers;
  std::exception_ptr failure;
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      workers.emplace_back([&job, &failure] {
        try {
          run_quote_worker(job);
        } catch (...) {
          std::lock_guard hold(job.mutex);
          if (!failure) failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      break;  // the threads already running (or this one, below) take the rest
    }
  }
  if (workers.empty() && wanted > 0) run_quote_worker(job);
  for (std::thread& t : workers) t.join();
  if (failure) std::rethrow_exception(failure);
  return std::move(job.slots);
}

std::optional<Date> utc_day(std::int64_t seconds) {
  using namespace std::chrono;
  static const std::int64_t first = sys_days(year(0) / January / 1).time_since_epoch().count();
  static const std::int64_t last = sys_days(year(9999) / December / 31).time_since_epoch().count();
  std::int64_t days = seconds / 86400;
  if (seconds % 86400 < 0) --days;  // counted down for times before 1970
  if (days < first || days > last) return std::nullopt;
  return Date(sys_days(std::chrono::days(days)));
}

}  // namespace tessary::prices
