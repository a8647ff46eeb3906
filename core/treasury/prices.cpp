// Treasury prices of treasury/prices.h.
//
// An I bond earns, for each six-month period of its own, the composite rate of the period's start
//   composite = fixed + 2 x inflation + fixed x inflation   (hundredths of a percent, never < 0)
// where `fixed` is the rate of its issue month for good and `inflation` the semiannual rate
// announced for the months in which the period starts. A period compounds by the semiannual
// composite, a part period by its fractional power, and the value is rounded to the cent at the
// end of every period. A bond held less than five years is valued without its last three months,
// the interest its holder would forfeit by cashing it now.
#include "core/treasury/prices.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <tuple>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/ledger/accounts.h"

namespace tessary::treasury {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kRatesPage = "/savings-bonds/i-bonds/i-bonds-interest-rates/";

// "Nov 2026".
std::string month_year(Date d) {
  const unsigned m = static_cast<unsigned>(d.month());
  return std::string(kMonthNames[m - 1].substr(0, 3)) + " " + std::to_string(static_cast<int>(d.year()));
}

Date first_of_month(std::chrono::year_month ym) { return Date(ym / std::chrono::day(1)); }

Date months_after(Date d, std::int64_t months) {
  return first_of_month(std::chrono::year_month(d.year(), d.month()) + std::chrono::months(months));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

CoreError rates_unknown(Date month) {
  return CoreError::invalid("I bond rates for " + month_year(month) + " are not known yet");
}

// The price of a TIPS times its index ratio on the table's date.
Result<std::int64_t> adjust_tips(db::LedgerDb& db, const std::string& cusip, std::int64_t price_e6, Date day,
                                 const TreasuryService& service, const cpi::BlsService& bls) {
  ASSIGN_OR_RETURN(std::optional<std::int64_t> r, tips_reference_cpi(db, day));
  if (!r) {
    const int year = static_cast<int>(day.year());
    ASSIGN_OR_RETURN(std::vector<cpi::CpiRow> rows, cpi::fetch_cpi_series(year - 1, year, bls));
    TRY(cpi::store_series(db, rows));
  }
  ASSIGN_OR_RETURN(r, tips_reference_cpi(db, day));
  if (!r) return CoreError::invalid("CPI-U not published for that month yet");
  ASSIGN_OR_RETURN(std::int64_t r0, dated_reference_cpi(db, cusip, service));
  const std::int64_t ratio = index_ratio_e5(*r, r0);
  const __int128 adjusted = static_cast<__int128>(price_e6) * ratio / 100000;
  // A price past the 64-bit range is kept at its end rather than wrapped.
  if (adjusted > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (adjusted < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(adjusted);
}

}  // namespace

bool is_month_name(std::string_view text, unsigned month) {
  return month >= 1 && month <= 12 && text == kMonthNames[month - 1];
}

std::optional<std::int64_t> parse_rate_bps(std::string_view text) {
  text = ledger::trim_text(text);
  if (text.size() <= 1 || !text.starts_with("0.")) return std::nullopt;
  const std::string_view fraction = text.substr(2);
  std::int64_t bps = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    bps = bps * 10 + (c - '0');
  }
  return bps;
}

std::optional<AnnouncedRates> parse_ibond_rates_page(std::string_view html) {
  // Tags and stray ">" become blanks; an unclosed "<" ends the text.
  std::string text;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const std::size_t close = html.find('>', i);
      if (close == std::string_view::npos) break;
      text.push_back(' ');
      i = close;
    } else {
      text.push_back(html[i] == '>' ? ' ' : html[i]);
    }
  }
  std::string words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at > start) {
      if (!words.empty()) words.push_back(' ');
      words.append(text, start, at - start);
    }
  }
  constexpr std::string_view kPhrase = "composite rate for I bonds issued from ";
  const std::size_t found = words.find(kPhrase);
  if (found == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(words).substr(found + kPhrase.size());
  const std::size_t month_end = rest.find(' ');
  if (month_end == std::string_view::npos) return std::nullopt;
  const std::string_view month_name = rest.substr(0, month_end);
  std::string_view year_text = rest.substr(month_end + 1);
  year_text = year_text.substr(0, year_text.find(' '));
  unsigned month = 0;
  for (unsigned m = 1; m <= 12; ++m) {
    if (is_month_name(month_name, m)) month = m;
  }
  int year = 0;
  const std::string_view digits = year_text.starts_with("+") ? year_text.substr(1) : year_text;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
  if (month == 0 || digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  if (year < 0 || year > 9999) return std::nullopt;
  AnnouncedRates out;
  out.start = Date(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(1));
  const std::size_t bracket = rest.find('[');
  if (bracket == std::string_view::npos) return std::nullopt;
  const std::string_view formula = rest.substr(bracket + 1);
  const std::optional<std::int64_t> fixed = parse_rate_bps(formula.substr(0, formula.find(' ')));
  constexpr std::string_view kTwice = "(2 x ";
  const std::size_t twice = formula.find(kTwice);
  if (twice == std::string_view::npos) return std::nullopt;
  const std::string_view after = formula.substr(twice + kTwice.size());
  const std::optional<std::int64_t> inflation = parse_rate_bps(after.substr(0, after.find(')')));
  if (!fixed || !inflation) return std::nullopt;
  out.fixed_bps = *fixed;
  out.inflation_bps = *inflation;
  return out;
}

Result<std::optional<IBondRates>> ibond_rates_on(db::LedgerDb& db, Date day) {
  using Row = std::tuple<std::string, std::int64_t, std::int64_t>;
  ASSIGN_OR_RETURN(auto row, db.query_opt(
                                 "SELECT start, fixed_bps, inflation_bps FROM ibond_rates WHERE start <= ?1 "
                                 "ORDER BY start DESC LIMIT 1",
                                 [](const db::Statement& r) -> Result<Row> {
                                   ASSIGN_OR_RETURN(std::string start, r.text(0));
                                   ASSIGN_OR_RETURN(std::int64_t fixed, r.integer(1));
                                   ASSIGN_OR_RETURN(std::int64_t inflation, r.integer(2));
                                   return Row{std::move(start), fixed, inflation};
                                 },
                                 ledger::format_date(day)));
  if (!row) return std::optional<IBondRates>();
  auto start = ledger::parse_date(std::get<0>(*row));
  if (!start) return std::optional<IBondRates>();
  if (!(day < months_after(*start, 6))) return std::optional<IBondRates>();
  return std::optional<IBondRates>(IBondRates{std::get<1>(*row), std::get<2>(*row)});
}

Result<std::int64_t> ibond_value_cents(db::LedgerDb& db, Date issued, std::int64_t months) {
  ASSIGN_OR_RETURN(std::optional<IBondRates> at_issue, ibond_rates_on(db, issued));
  if (!at_issue) return rates_unknown(issued);
  const std::int64_t fixed = at_issue->fixed_bps;
  std::int64_t value = 2500;
  if (months <= 0) return value;
  std::int64_t offset = 0;
  std::int64_t remaining = months;
  for (;;) {
    const Date start = months_after(issued, offset);
    ASSIGN_OR_RETURN(std::optional<IBondRates> period, ibond_rates_on(db, start));
    if (!period) return rates_unknown(start);
    const std::int64_t n = period->inflation_bps;
    const std::int64_t sum = n * (fixed + 20000) + fixed * 10000;
    const std::int64_t composite = sum > 0 ? (sum + 5000) / 10000 : 0;
    const double grown = static_cast<double>(value) *
                         std::pow(1.0 + static_cast<double>(composite) / 20000.0,
                                  static_cast<double>(std::min<std::int64_t>(remaining, 6)) / 6.0);
    const std::int64_t x = static_cast<std::int64_t>(std::llround(grown));
    if (remaining >= 6) {
      remaining -= 6;
      offset += 6;
      if (offset < months) {
        value = x;
        continue;
      }
    }
    return x;
  }
}

Result<void> refresh_ibond_rates(db::LedgerDb& db, Date today, const TreasuryService& service) {
  ASSIGN_OR_RETURN(std::optional<IBondRates> covering, ibond_rates_on(db, today));
  if (covering) return {};
  ASSIGN_OR_RETURN(std::string page, get_text(service, kRatesPage));
  const std::optional<AnnouncedRates> announced = parse_ibond_rates_page(page);
  if (!announced) return CoreError::invalid("TreasuryDirect's I bond rates page has changed");
  TRY(db.execute("INSERT INTO ibond_rates(start, fixed_bps, inflation_bps) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(start) DO UPDATE SET fixed_bps = excluded.fixed_bps, "
                 "inflation_bps = excluded.inflation_bps",
                 ledger::format_date(announced->start), announced->fixed_bps, announced->inflation_bps));
  return {};
}

Result<std::optional<std::int64_t>> tips_reference_cpi(db::LedgerDb& db, Date day) {
  const std::chrono::year_month month(day.year(), day.month());
  const std::chrono::year_month m3 = month - std::chrono::months(3);
  const std::chrono::year_month m2 = month - std::chrono::months(2);
  ASSIGN_OR_RETURN(auto c1, cpi::cpi_value(db, static_cast<int>(m3.year()), static_cast<unsigned>(m3.month())));
  ASSIGN_OR_RETURN(auto c2, cpi::cpi_value(db, static_cast<int>(m2.year()), static_cast<unsigned>(m2.month())));
  if (!c1 || !c2) return std::optional<std::int64_t>();
  const std::int64_t h = static_cast<unsigned>((month / std::chrono::last).day());
  const std::int64_t d = static_cast<unsigned>(day.day());
  return std::optional<std::int64_t>(*c1 * 100 + floor_div(h + 200 * (d - 1) * (*c2 - *c1), 2 * h));
}

std::int64_t index_ratio_e5(std::int64_t r, std::int64_t r0) {
  assert(r0 > 0);
  const __int128 num = static_cast<__int128>(r0) + static_cast<__int128>(r) * 200000;
  const __int128 den = static_cast<__int128>(2) * r0;
  __int128 q = num / den;
  if (num % den != 0 && num < 0) --q;
  if (q > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (q < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

Result<std::int64_t> dated_reference_cpi(db::LedgerDb& db, const std::string& cusip, const TreasuryService& service) {
  ASSIGN_OR_RETURN(auto stored, db.query_opt("SELECT ref_cpi_e5 FROM tips_ref WHERE cusip = ?1", db::read_int0, cusip));
  if (stored) {
    // A stored value of 0 or below cannot scale a price; it is refused, never divided by.
    if (*stored <= 0) return CoreError::invalid("bad reference CPI " + std::to_string(*stored));
    return *stored;
  }
  ASSIGN_OR_RETURN(std::string body, get_text(service, "/TA_WS/securities/search?cusip=" + cusip + "&format=json"));
  Json answer;
  try {
    answer = Json::parse(body);
  } catch (const Json::exception& e) {
    return CoreError::invalid(std::string("TreasuryDirect: ") + e.what());
  }
  if (!answer.is_array()) return CoreError::invalid("TreasuryDirect: the securities search answered no list");
  const Json* issue = nullptr;
  for (const Json& element : answer) {
    if (!element.is_object()) continue;
    const auto ref = element.find("referenceCpiOnOriginalDatedDate");
    if (ref != element.end() && ref->is_string() && !ref->get_ref<const std::string&>().empty()) {
      issue = &element;
      break;
    }
  }
  if (issue == nullptr) return CoreError::invalid("TreasuryDirect has no reference CPI for " + cusip);
  const std::string& text = (*issue)["referenceCpiOnOriginalDatedDate"].get_ref<const std::string&>();
  const std::optional<std::int64_t> number = parse_decimal_e6(text);
  if (!number || *number / 10 <= 0) return CoreError::invalid("bad reference CPI " + text);
  const std::int64_t ref = *number / 10;
  std::string dated;
  if (const auto d = issue->find("datedDate"); d != issue->end() && d->is_string() &&
                                                d->get_ref<const std::string&>().size() >= 10) {
    dated = d->get_ref<const std::string&>().substr(0, 10);
  }
  TRY(db.execute("INSERT INTO tips_ref(cusip, dated, ref_cpi_e5) VALUES (?1, ?2, ?3)", cusip, dated, ref));
  return ref;
}

std::vector<Result<TreasuryQuote>> price_treasuries(db::LedgerDb& db, const std::vector<TreasuryId>& ids, Date today,
                                                    const TreasuryService& service, const cpi::BlsService& bls) {
  std::vector<Result<TreasuryQuote>> out;
  out.reserve(ids.size());
  bool refreshed = false;
  std::optional<Result<FedInvestTable>> table;
  for (const TreasuryId& id : ids) {
    if (const IBond* bond = std::get_if<IBond>(&id)) {
      if (!refreshed) {
        refreshed = true;
        // The bonds are valued from whatever rates are stored when the page cannot be read.
        refresh_ibond_rates(db, today, service).ignore_error();
      }
      const std::int64_t held = 12 * (static_cast<int>(today.year()) - static_cast<int>(bond->issued.year())) +
                                (static_cast<int>(static_cast<unsigned>(today.month())) -
                                 static_cast<int>(static_cast<unsigned>(bond->issued.month())));
      const std::int64_t months = held < 60 ? std::max<std::int64_t>(held - 3, 0) : held;
      auto value = ibond_value_cents(db, bond->issued, months);
      if (!value) {
        out.emplace_back(std::move(value).error());
        continue;
      }
      out.emplace_back(TreasuryQuote{"I bond " + month_year(bond->issued), today, *value * 400});
      continue;
    }
    const std::string& cusip = std::get<Cusip>(id).cusip;
    if (!table) table.emplace(fetch_fedinvest_prices(service, today));
    if (!table->ok()) {
      out.emplace_back(table->error());
      continue;
    }
    const FedInvestTable& prices = **table;
    const auto found = prices.prices.find(cusip);
    if (found == prices.prices.end()) {
      out.emplace_back(CoreError::invalid("FedInvest does not list " + cusip));
      continue;
    }
    std::int64_t price = found->second.price_e6;
    std::string type = found->second.type;
    for (char& c : type) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (type == "TIPS") {
      auto adjusted = adjust_tips(db, cusip, price, prices.date, service, bls);
      if (!adjusted) {
        out.emplace_back(std::move(adjusted).error());
        continue;
      }
      price = *adjusted;
    }
    out.emplace_back(TreasuryQuote{"FedInvest " + cusip, prices.date, price});
  }
  return out;
}

}  // namespace tessary::treasury
