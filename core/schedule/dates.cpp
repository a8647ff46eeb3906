// Frequencies, the step to the next occurrence and the due rule; see schedule/dates.h.
#include "core/schedule/dates.h"

#include <array>
#include <cassert>
#include <string>

namespace tessary::schedule {
namespace {

struct FrequencyInfo {
  Frequency frequency;
  std::string_view word;  // the stored and sent word
  int days;               // day step; 0 for the month steps and Once
  int months;             // month step; 0 for the day steps and Once
};

// Once has neither step: it has no next date.
constexpr std::array<FrequencyInfo, 9> kFrequencies = {{
    {Frequency::Once, "once", 0, 0},
    {Frequency::Weekly, "weekly", 7, 0},
    {Frequency::Biweekly, "biweekly", 14, 0},
    {Frequency::Fourweekly, "fourweekly", 28, 0},
    {Frequency::Monthly, "monthly", 0, 1},
    {Frequency::Bimonthly, "bimonthly", 0, 2},
    {Frequency::Quarterly, "quarterly", 0, 3},
    {Frequency::Halfyearly, "halfyearly", 0, 6},
    {Frequency::Yearly, "yearly", 0, 12},
}};

const FrequencyInfo& info(Frequency f) { return kFrequencies[static_cast<std::size_t>(f)]; }

bool in_range(const Date& d) { return d >= kFirstDate && d <= kLastDate; }

// Floor division, so that month indexes before year 0 still split into a year and a month.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::string_view frequency_name(Frequency f) { return info(f).word; }

Result<Frequency> parse_frequency(std::string_view word) {
  for (const FrequencyInfo& f : kFrequencies) {
    if (f.word == word) return f.frequency;
  }
  return CoreError::invalid("unknown frequency '" + std::string(word) + "'");
}

std::optional<Date> next_date(const Date& from, Frequency frequency, std::uint32_t anchor_day) {
  assert(from.ok());
  const FrequencyInfo& f = info(frequency);
  if (f.days > 0) {
    const Date next{std::chrono::sys_days(from) + std::chrono::days(f.days)};
    if (!in_range(next)) return std::nullopt;
    return next;
  }
  if (f.months == 0) return std::nullopt;  // Once

  const std::int64_t index = std::int64_t{static_cast<int>(from.year())} * 12 +
                             (static_cast<unsigned>(from.month()) - 1) + f.months;
  const std::int64_t year = floor_div(index, 12);
  const std::int64_t month = index - 12 * year + 1;
  if (year < static_cast<int>(kFirstDate.year()) || year > static_cast<int>(kLastDate.year())) {
    return std::nullopt;
  }
  const std::chrono::year_month ym{std::chrono::year{static_cast<int>(year)},
                                   std::chrono::month{static_cast<unsigned>(month)}};
  const unsigned last = static_cast<unsigned>(std::chrono::year_month_day_last{
      ym.year(), std::chrono::month_day_last{ym.month()}}.day());
  unsigned day = anchor_day == 0 ? 1u : (anchor_day > last ? last : anchor_day);
  return Date{ym.year(), ym.month(), std::chrono::day{day}};
}

bool is_due(const Date& next, bool auto_enter, std::int64_t lead_days, const Date& today) {
  assert(next.ok() && today.ok());
  // Day counts of dates in range are small, so the difference cannot overflow; comparing the
  // difference instead of adding the lead days to today keeps any stored count safe.
  const std::int64_t days_until =
      (std::chrono::sys_days(next) - std::chrono::sys_days(today)).count();
  if (auto_enter) return days_until < 0;
  return days_until <= (lead_days < 0 ? 0 : lead_days);
}

}  // namespace tessary::schedule
