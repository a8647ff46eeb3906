// The benchmark series of benchmark/levels.h.
#include "core/benchmark/levels.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/base/http.h"
#include "core/base/json_text.h"
#include "core/cpi/series.h"
#include "core/prices/symbols.h"

namespace tessary::benchmark {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kMetaKey = "bench.sp500tr";
// The index's symbol, already percent-encoded ("^SP500TR"), and forty years of monthly bars.
constexpr std::string_view kChartPath = "/v8/finance/chart/%5ESP500TR?range=40y&interval=1mo";

std::string year_text(std::int32_t year) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(year));
  return buf;
}

std::string month_key(Date d) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "-%02u", static_cast<unsigned>(d.month()));
  return year_text(static_cast<int>(d.year())) + buf;
}

// Marks any object member given twice while parsing, which the parsed value would hide.
struct DuplicateWatch {
  std::vector<std::set<std::string>> open;  // member names of each object being read
  bool duplicate = false;
};

std::optional<std::int64_t> change_of(std::optional<std::int64_t> earlier, std::optional<std::int64_t> later) {
  if (!earlier || !later || *earlier <= 0) return std::nullopt;
  return cpi::change_bps(*earlier, *later);
}

}  // namespace

std::string levels_text(const BenchmarkLevels& levels) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["fetched"] = levels.fetched ? nlohmann::ordered_json(ledger::format_date(*levels.fetched)) : nullptr;
  nlohmann::ordered_json months = nlohmann::ordered_json::object();
  for (const auto& [key, level] : levels.levels) months[key] = level;
  value["levels"] = months;
  return value.dump();
}

std::optional<BenchmarkLevels> read_levels_text(std::string_view text) {
  DuplicateWatch watch;
  Json value;
  try {
    value = Json::parse(text, [&watch](int /*depth*/, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::object_start) {
        watch.open.emplace_back();
      } else if (event == Json::parse_event_t::object_end) {
        if (!watch.open.empty()) watch.open.pop_back();
      } else if (event == Json::parse_event_t::key && !watch.open.empty()) {
        if (!watch.open.back().insert(parsed.get<std::string>()).second) watch.duplicate = true;
      }
      return true;
    });
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (watch.duplicate || !value.is_object()) return std::nullopt;
  BenchmarkLevels out;
  if (const auto fetched = value.find("fetched"); fetched != value.end() && !fetched->is_null()) {
    if (!fetched->is_string()) return std::nullopt;
    auto day = ledger::parse_date(fetched->get_ref<const std::string&>());
    if (!day) return std::nullopt;
    out.fetched = *day;
  }
  const auto levels = value.find("levels");
  if (levels == value.end() || !levels->is_object()) return std::nullopt;
  for (const auto& [key, level] : levels->items()) {
    if (!level.is_number_integer()) return std::nullopt;
    if (level.is_number_unsigned() &&
        level.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    out.levels[key] = level.get<std::int64_t>();
  }
  return out;
}

Result<BenchmarkLevels> load_levels(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto text, db.query_opt("SELECT value FROM meta WHERE key = ?1", db::read_text0, kMetaKey));
  if (!text) return BenchmarkLevels{};
  return read_levels_text(*text).value_or(BenchmarkLevels{});
}

Result<void> save_levels(db::LedgerDb& db, const BenchmarkLevels& levels) {
  TRY(db.execute("INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 kMetaKey, levels_text(levels)));
  return {};
}

Result<bool> levels_fetched_on(db::LedgerDb& db, Date day) {
  ASSIGN_OR_RETURN(BenchmarkLevels stored, load_levels(db));
  return stored.fetched.has_value() && *stored.fetched == day;
}

Result<LevelMap> parse_levels(const Json& answer) {
  const Json* result = json_text::member_at(answer, Json::json_pointer("/chart/result/0"));
  if (result == nullptr) return CoreError::invalid("S&P 500: not found");
  static const Json kEmpty = Json::array();
  const Json* times = &kEmpty;
  const Json* closes = &kEmpty;
  if (result->is_object()) {
    if (auto t = result->find("timestamp"); t != result->end() && t->is_array()) times = &*t;
    const Json* listed = json_text::member_at(*result, Json::json_pointer("/indicators/quote/0/close"));
    if (listed && listed->is_array()) closes = listed;
  }
  LevelMap levels;
  const std::size_t n = std::min(times->size(), closes->size());
  for (std::size_t i = 0; i < n; ++i) {
    const Json& t = (*times)[i];
    const Json& c = (*closes)[i];
    if (!t.is_number_integer() || !c.is_number()) continue;
    if (t.is_number_unsigned() && t.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      continue;
    }
    const std::optional<Date> day = prices::utc_day(t.get<std::int64_t>());
    if (!day) continue;
    // A level of 0 or below would make every return from it infinite; it is no level.
    const std::int64_t level = prices::round_saturating(c.get<double>() * 100.0);
    if (level <= 0) continue;
    levels[month_key(*day)] = level;
  }
  if (levels.empty()) return CoreError::invalid("S&P 500: no levels in response");
  return levels;
}

Result<BenchmarkLevels> fetch_levels(Date day, const prices::QuoteService& service) {
  http::Request request;
  request.url = service.site + std::string(kChartPath);
  request.ca_file = service.ca_file;
  request.https_only = true;
  request.max_redirects = 5;
  request.max_body = http::kMaxTextBody;
  request.timeout = service.timeout;
  auto sent = http::send(request);
  if (!sent) return CoreError::invalid("S&P 500: " + sent.error().display());
  if (sent->status >= 400) {
    return CoreError::invalid("S&P 500: HTTP status " + std::to_string(sent->status) + " " +
                              std::string(http::reason_phrase(sent->status)));
  }
  auto text = http::utf8_text(sent->body);
  if (!text) return CoreError::invalid("S&P 500: " + text.error().display());
  Json answer;
  try {
    answer = Json::parse(*text);
  } catch (const Json::exception& e) {
    return CoreError::invalid(std::string("S&P 500: bad response: ") + e.what());
  }
  ASSIGN_OR_RETURN(LevelMap levels, parse_levels(answer));
  return BenchmarkLevels{day, std::move(levels)};
}

std::optional<std::int64_t> december_level(const LevelMap& levels, std::int32_t year) {
  const auto found = levels.find(year_text(year) + "-12");
  if (found == levels.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int64_t> year_return_bps(const LevelMap& levels, std::int32_t year) {
  return change_of(december_level(levels, year - 1), december_level(levels, year));
}

std::optional<std::int64_t> year_to_date_return_bps(const LevelMap& levels, std::int32_t year) {
  const std::optional<std::int64_t> start = december_level(levels, year - 1);
  if (!start) return std::nullopt;
  // The last key before "{year}-13" that is not before "{year}-01": the latest month of the year.
  auto end = levels.lower_bound(year_text(year) + "-13");
  if (end == levels.begin()) return std::nullopt;
  --end;
  if (end->first < year_text(year) + "-01") return std::nullopt;
  return change_of(start, end->second);
}

}  // namespace tessary::benchmark
