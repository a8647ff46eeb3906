// What retiring on an earlier date would have paid: for every past quarter end of the income
// series and for today, the liquid savings then, the guaranteed pension income then, every
// resource still to come from then to the plan-to age, and the level monthly income they would
// have paid. Only reads; the command runs it on a worker connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/reports/totals.h"

namespace tessary::retire {

// One date retirement could have started. Amounts in home minor units.
struct ResourcesPoint {
  Date as_of;
  std::int64_t liquid = 0;              // the liquid accounts' value then
  std::int64_t savings_draw = 0;        // level monthly amount of `liquid` alone
  std::int64_t guaranteed = 0;          // the pension sources' monthly figures then
  std::int64_t lifetime_resources = 0;  // liquid plus every payment still to come, undiscounted
  std::uint32_t months_left = 0;        // to the plan-to age
  std::int64_t monthly_if_then = 0;     // level monthly amount of savings and income together
  std::optional<std::int64_t> spend_then;  // average monthly spending of the 37 months to then
};

struct ResourcesSeries {
  std::string home_currency;
  std::uint32_t home_minor_units = 2;
  std::vector<ResourcesPoint> points;  // past quarter ends ascending, then today
  std::int64_t spend_plan = 0;         // the plan's monthly spending
  std::vector<std::string> warnings;
};

// One source's figures at a date, for resources_at.
struct SourceAt {
  std::optional<double> end_age;
  std::int64_t monthly = 0;  // home minor units at the date
  std::int64_t cola_bps = 0;
  double start_age = 0;
};

// A lump sum at a date, for resources_at.
struct LumpAt {
  double age = 0;           // it arrives then
  std::int64_t amount = 0;  // home minor units at the date
};

// The level monthly figure, the undiscounted lifetime total and the months left at age `age`.
// A lump before the plan-to age counts as the plan counts one today: whole in the lifetime total;
// in the monthly figure, one received by then (at `age` or before, as one without an age is) with
// the savings, and one still ahead discounted from its year of age.
struct ResourcesAt {
  std::int64_t monthly = 0;
  std::int64_t lifetime = 0;
  std::uint32_t months_left = 0;
};
ResourcesAt resources_at(std::int64_t return_bps, std::uint32_t plan_to_age, double age, std::int64_t liquid,
                         const std::vector<SourceAt>& sources, const std::vector<LumpAt>& lumps = {});

// The average monthly expense of the months from `day`'s month three years back to its own month
// (both included) that hold any income or expense; none when no month does.
std::optional<std::int64_t> recent_monthly_spend(const std::vector<reports::MonthTotal>& months, const Date& day);

// The series as of `today`. Without a birth date: no points and one warning. Errors of the
// settings, the income series, the plan, the valuations and the look-ups. The monthly totals of
// the whole history are read in parts on `side`'s connections when it has any.
Result<ResourcesSeries> resources_series(db::LedgerDb& db, const Date& today, const reports::SideReaders& side = {});

}  // namespace tessary::retire
