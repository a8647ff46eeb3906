// The consumer price index of cpi/series.h.
#include "core/cpi/series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/base/http.h"
#include "core/base/json_text.h"
#include "core/base/services.h"
#include "core/prices/symbols.h"

namespace tessary::cpi {

namespace {

using Json = nlohmann::json;

// The public host of the BLS data API; TESSARY_BLS_SITE replaces it.
constexpr std::string_view kBlsSite = "https://api.bls.gov";
// The version 1 API takes at most ten years a request without a registration key.
constexpr std::int32_t kYearsPerRequest = 10;

// A decimal integer with an optional leading sign ('-' only when `negative_ok`), nothing else.
template <typename T>
std::optional<T> read_integer(std::string_view text, bool negative_ok) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  } else if (!negative_ok && !text.empty() && text.front() == '-') {
    return std::nullopt;
  }
  T value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<CpiRow> read_row(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto year = item.find("year");
  const auto period = item.find("period");
  const auto value = item.find("value");
  if (year == item.end() || period == item.end() || value == item.end()) return std::nullopt;
  if (!year->is_string() || !period->is_string() || !value->is_string()) return std::nullopt;
  const std::string& period_text = period->get_ref<const std::string&>();
  if (!period_text.starts_with("M")) return std::nullopt;
  const auto y = read_integer<std::int32_t>(year->get_ref<const std::string&>(), true);
  const auto m = read_integer<std::uint32_t>(std::string_view(period_text).substr(1), false);
  if (!y || !m || *m < 1 || *m > 12) return std::nullopt;
  const std::string& value_text = value->get_ref<const std::string&>();
  double v = 0;
  const auto [ptr, ec] = std::from_chars(value_text.data(), value_text.data() + value_text.size(), v);
  if (ec != std::errc() || ptr != value_text.data() + value_text.size() || !(v > 0)) return std::nullopt;
  return CpiRow{*y, *m, prices::round_saturating(v * 1000.0)};
}

}  // namespace

BlsService bls_service() {
  return BlsService{services::site("BLS", kBlsSite), services::ca_file(), std::chrono::milliseconds(60'000)};
}

Result<std::optional<std::int64_t>> cpi_value(db::LedgerDb& db, std::int32_t year, std::uint32_t month) {
  return db.query_opt("SELECT value_e3 FROM cpi WHERE year = ?1 AND month = ?2", db::read_int0,
                      static_cast<std::int64_t>(year), static_cast<std::int64_t>(month));
}

Result<std::optional<std::pair<std::uint32_t, std::int64_t>>> latest_month_of_year(db::LedgerDb& db,
                                                                                  std::int32_t year) {
  return db.query_opt(
      "SELECT month, value_e3 FROM cpi WHERE year = ?1 ORDER BY month DESC LIMIT 1",
      [](const db::Statement& r) -> Result<std::pair<std::uint32_t, std::int64_t>> {
        ASSIGN_OR_RETURN(std::int64_t month, r.integer(0));
        ASSIGN_OR_RETURN(std::int64_t value, r.integer(1));
        return std::pair{static_cast<std::uint32_t>(month), value};
      },
      static_cast<std::int64_t>(year));
}

Result<std::optional<Date>> latest_month(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT year, month FROM cpi ORDER BY year DESC, month DESC LIMIT 1",
                                          [](const db::Statement& r) -> Result<std::pair<std::int64_t, std::int64_t>> {
                                            ASSIGN_OR_RETURN(std::int64_t year, r.integer(0));
                                            ASSIGN_OR_RETURN(std::int64_t month, r.integer(1));
                                            return std::pair{year, month};
                                          }));
  if (!row) return std::optional<Date>();
  const auto [year, month] = *row;
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) {
    return CoreError::db("cpi year " + std::to_string(year) + " is out of range");
  }
  // A year the calendar type cannot hold names no month to show.
  if (year < -32767 || year > 32767) return std::optional<Date>();
  const Date first{std::chrono::year(static_cast<int>(year)), std::chrono::month(static_cast<unsigned>(month)),
                   std::chrono::day(1)};
  if (month < 1 || month > 12 || !first.ok()) return std::optional<Date>();
  return std::optional<Date>(first);
}

std::int64_t change_bps(std::int64_t earlier, std::int64_t later) {
  const double a = static_cast<double>(earlier);
  const double b = static_cast<double>(later);
  return prices::round_saturating((b - a) * 10000.0 / a);
}

Result<std::optional<std::int64_t>> year_inflation_bps(db::LedgerDb& db, std::int32_t year) {
  ASSIGN_OR_RETURN(auto a, cpi_value(db, year - 1, 12));
  ASSIGN_OR_RETURN(auto b, cpi_value(db, year, 12));
  if (!a || !b) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(change_bps(*a, *b));
}

Result<std::optional<std::pair<std::int64_t, std::uint32_t>>> year_to_date_inflation_bps(db::LedgerDb& db,
                                                                                        std::int32_t year) {
  using Out = std::optional<std::pair<std::int64_t, std::uint32_t>>;
  ASSIGN_OR_RETURN(auto a, cpi_value(db, year - 1, 12));
  ASSIGN_OR_RETURN(auto latest, latest_month_of_year(db, year));
  if (!a || !latest) return Out();
  return Out(std::pair{change_bps(*a, latest->second), latest->first});
}

Result<bool> fetched_on(db::LedgerDb& db, Date day) {
  ASSIGN_OR_RETURN(auto stored, db.query_opt("SELECT value FROM meta WHERE key = 'cpi.fetched'", db::read_text0));
  return stored.has_value() && *stored == ledger::format_date(day);
}

Result<void> set_fetched_on(db::LedgerDb& db, Date day) {
  TRY(db.execute("INSERT INTO meta(key, value) VALUES ('cpi.fetched', ?1) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 ledger::format_date(day)));
  return {};
}

std::string request_body(std::int32_t first_year, std::int32_t last_year) {
  return R"({"seriesid":["CUUR0000SA0"],"startyear":")" + std::to_string(first_year) + R"(","endyear":")" +
         std::to_string(last_year) + R"("})";
}

Result<std::vector<CpiRow>> fetch_cpi_series(std::int32_t first_year, std::int32_t last_year,
                                             const BlsService& service) {
  std::vector<CpiRow> rows;
  // 64-bit counting, so a last year at the top of the range cannot wrap the loop.
  for (std::int64_t a = first_year; a <= last_year;) {
    const std::int64_t e = std::min<std::int64_t>(last_year, a + kYearsPerRequest - 1);
    http::Request request;
    request.method = "POST";
    request.url = service.site + "/publicAPI/v1/timeseries/data/";
    request.body = http::Body{"application/json",
                              request_body(static_cast<std::int32_t>(a), static_cast<std::int32_t>(e))};
    request.ca_file = service.ca_file;
    request.https_only = true;
    request.max_redirects = 5;
    request.max_body = http::kMaxTextBody;
    request.timeout = service.timeout;
    auto sent = http::send(request);
    if (!sent) {
      const std::string text = sent.error().display();
      if (text.starts_with("error reading response body")) return CoreError::invalid("BLS: bad response: " + text);
      return CoreError::invalid("BLS unreachable (" + (text.empty() ? std::string("network error") : text) + ")");
    }
    if (sent->status >= 400) return CoreError::invalid("BLS answered HTTP " + std::to_string(sent->status));
    auto text = http::utf8_text(sent->body);
    if (!text) return CoreError::invalid("BLS: bad response: " + text.error().display());
    ASSIGN_OR_RETURN(std::vector<CpiRow> block, parse_bls_response(*text));
    rows.insert(rows.end(), block.begin(), block.end());
    a = e + 1;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CpiRow& x, const CpiRow& y) {
    return x.year != y.year ? x.year < y.year : x.month < y.month;
  });
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const CpiRow& x, const CpiRow& y) { return x.year == y.year && x.month == y.month; }),
             rows.end());
  return rows;
}

Result<std::vector<CpiRow>> parse_bls_response(std::string_view body) {
  Json answer;
  try {
    answer = Json::parse(body);
  } catch (const Json::exception& e) {
    return CoreError::invalid(std::string("BLS: bad JSON: ") + e.what());
  }
  const bool succeeded = answer.is_object() && answer.contains("status") && answer["status"].is_string() &&
                         answer["status"].get_ref<const std::string&>() == "REQUEST_SUCCEEDED";
  if (!succeeded) {
    std::string joined;
    if (answer.is_object() && answer.contains("message") && answer["message"].is_array()) {
      for (const Json& m : answer["message"]) {
        if (!m.is_string()) continue;
        if (!joined.empty()) joined += "; ";
        joined += m.get_ref<const std::string&>();
      }
    }
    return CoreError::invalid("BLS refused the request: " + joined);
  }
  std::vector<CpiRow> rows;
  const Json* data = json_text::member_at(answer, Json::json_pointer("/Results/series/0/data"));
  if (data == nullptr || !data->is_array()) return rows;
  for (const Json& item : *data) {
    if (auto row = read_row(item)) rows.push_back(*row);
  }
  return rows;
}

Result<void> store_series(db::LedgerDb& db, const std::vector<CpiRow>& rows) {
  static const std::string kSql =
      "INSERT INTO cpi(year, month, value_e3) VALUES (?1, ?2, ?3)\n"
      "    ON CONFLICT(year, month) DO UPDATE SET value_e3 = excluded.value_e3";
  for (const CpiRow& row : rows) {
    TRY(db.execute(kSql, static_cast<std::int64_t>(row.year), static_cast<std::int64_t>(row.month), row.value_e3));
  }
  return {};
}

Result<void> store_download(db::LedgerDb& db, const std::vector<CpiRow>& rows, Date day) {
  return db::with_savepoint(db, "cpi_store", [&]() -> Result<void> {
    TRY(store_series(db, rows));
    return set_fetched_on(db, day);
  });
}

}  // namespace tessary::cpi
