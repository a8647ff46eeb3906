// The step to the next occurrence for every frequency, the due rule and the frequency words.
#include "core/schedule/dates.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary::schedule {
namespace {

Date d(const char* text) { return *ledger::parse_date(text); }

std::string step(const char* from, Frequency f, std::uint32_t anchor) {
  auto next = next_date(d(from), f, anchor);
  return next ? ledger::format_date(*next) : "none";
}

TEST(ScheduleDates, NextDateForEachFrequency) {
  struct Row {
    const char* name;
    const char* from;
    Frequency frequency;
    std::uint32_t anchor;
    const char* next;  // "none": the series has no next date
  } rows[] = {
      // Month steps follow the anchor, clamped to the month's length, and return to it.
      {"31st into a leap February", "2024-01-31", Frequency::Monthly, 31, "2024-02-29"},
      {"back to the 31st after February", "2024-02-29", Frequency::Monthly, 31, "2024-03-31"},
      {"31st into a 30-day month", "2024-03-31", Frequency::Monthly, 31, "2024-04-30"},
      {"back to the 31st after April", "2024-04-30", Frequency::Monthly, 31, "2024-05-31"},
      {"31st into a common February", "2023-01-31", Frequency::Monthly, 31, "2023-02-28"},
      {"the current day plays no part", "2024-02-10", Frequency::Monthly, 31, "2024-03-31"},
      {"anchor 0 counts as 1", "2024-05-10", Frequency::Monthly, 0, "2024-06-01"},
      {"anchor past any month's end", "2024-05-10", Frequency::Monthly, 40, "2024-06-30"},
      {"December plus one month", "2024-12-15", Frequency::Monthly, 15, "2025-01-15"},
      {"two months across the year end", "2024-12-15", Frequency::Bimonthly, 15, "2025-02-15"},
      {"quarter into February", "2024-11-30", Frequency::Quarterly, 30, "2025-02-28"},
      {"quarter back to the 30th", "2025-02-28", Frequency::Quarterly, 30, "2025-05-30"},
      {"half year into February", "2024-08-31", Frequency::Halfyearly, 31, "2025-02-28"},
      {"half year back to the 31st", "2025-02-28", Frequency::Halfyearly, 31, "2025-08-31"},
      {"29 February into a common year", "2024-02-29", Frequency::Yearly, 29, "2025-02-28"},
      {"common year to common year", "2026-02-28", Frequency::Yearly, 29, "2027-02-28"},
      {"back to 29 February in a leap year", "2027-02-28", Frequency::Yearly, 29, "2028-02-29"},
      // Day steps keep the weekday and ignore the anchor.
      {"week across the year end", "2024-12-28", Frequency::Weekly, 3, "2025-01-04"},
      {"two weeks across February", "2024-02-20", Frequency::Biweekly, 31, "2024-03-05"},
      {"four weeks", "2024-01-31", Frequency::Fourweekly, 31, "2024-02-28"},
      // Once, and steps that would leave the four-digit years.
      {"once has no next date", "2024-01-31", Frequency::Once, 31, "none"},
      {"week past 9999", "9999-12-30", Frequency::Weekly, 30, "none"},
      {"month past 9999", "9999-12-15", Frequency::Monthly, 15, "none"},
      {"last month of 9999", "9999-11-15", Frequency::Monthly, 31, "9999-12-31"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(step(row.from, row.frequency, row.anchor), row.next);
  }
}

TEST(ScheduleDates, MonthlySeriesOnThe31stReturnsEveryMonth) {
  Date at = d("2024-01-31");
  std::string seen;
  for (int i = 0; i < 12; ++i) {
    seen += ledger::format_date(at) + " ";
    at = *next_date(at, Frequency::Monthly, 31);
  }
  EXPECT_EQ(seen,
            "2024-01-31 2024-02-29 2024-03-31 2024-04-30 2024-05-31 2024-06-30 2024-07-31 "
            "2024-08-31 2024-09-30 2024-10-31 2024-11-30 2024-12-31 ");
}

TEST(ScheduleDates, DueRuleLeadDaysAndAutoEntering) {
  const Date today = d("2024-03-10");
  struct Row {
    const char* name;
    const char* next;
    bool auto_enter;
    std::int64_t lead_days;
    bool due;
  } rows[] = {
      {"a week ahead with 7 lead days", "2024-03-17", false, 7, true},
      {"eight days ahead with 7 lead days", "2024-03-18", false, 7, false},
      {"today with 0 lead days", "2024-03-10", false, 0, true},
      {"tomorrow with 0 lead days", "2024-03-11", false, 0, false},
      {"negative lead days count as 0", "2024-03-10", false, -5, true},
      {"a past date whatever the lead days", "2020-01-01", false, 0, true},
      {"a lead-day count far past any date", "9999-12-31", false, INT64_MAX, true},
      {"auto-enter on its own day is not due", "2024-03-10", true, 7, false},
      {"auto-enter left behind is due", "2024-03-09", true, 0, true},
      {"auto-enter ignores lead days", "2024-03-12", true, 30, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_due(d(row.next), row.auto_enter, row.lead_days, today), row.due);
  }
}

TEST(ScheduleDates, FrequencyWordsRoundTripAndOthersAreRefused) {
  for (Frequency f : {Frequency::Once, Frequency::Weekly, Frequency::Biweekly, Frequency::Fourweekly,
                      Frequency::Monthly, Frequency::Bimonthly, Frequency::Quarterly,
                      Frequency::Halfyearly, Frequency::Yearly}) {
    SCOPED_TRACE(std::string(frequency_name(f)));
    auto parsed = parse_frequency(frequency_name(f));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, f);
  }
  for (const char* word : {"Monthly", " monthly", "daily", ""}) {
    SCOPED_TRACE(word);
    auto parsed = parse_frequency(word);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().display(), "unknown frequency '" + std::string(word) + "'");
  }
}

}  // namespace
}  // namespace tessary::schedule
