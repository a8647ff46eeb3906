// The JSON forms of scheduled transactions: ScheduleView and its LegView legs as the schedule
// commands answer them, and ScheduleInput with its Leg list and Frequency word as save_schedule
// reads them (and schedule_from_transaction writes its proposal).
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/schedule/records.h"

namespace tessary::payloads {

// "frequency": exactly one of the nine words.
template <>
struct EnumNames<schedule::Frequency> {
  static constexpr std::string_view type = "Frequency";
  static constexpr std::array<std::string_view, 9> names = {
      "once", "weekly", "biweekly", "fourweekly", "monthly",
      "bimonthly", "quarterly", "halfyearly", "yearly"};
};

// A Leg: account_id and amount required, memo optional (null or missing: none).
template <>
struct RecordTraits<schedule::Leg> {
  static const RecordShape<schedule::Leg>& shape();
};

// A ScheduleInput, fields in this order: id, name, account_id, payee, memo, num, amount, legs,
// frequency, next_date, end_date, remaining, auto_enter, lead_days. id, payee, memo, num,
// end_date and remaining are optional; the others required.
template <>
struct RecordTraits<schedule::ScheduleInput> {
  static const RecordShape<schedule::ScheduleInput>& shape();
};

// One ScheduleView: id, name, account_id, account_name, currency, payee, memo, num, amount,
// legs (account_id, account_name, account_kind, amount, memo), frequency, next_date, anchor_day,
// end_date, remaining, auto_enter, lead_days, last_entered.
Json schedule_json(const schedule::ScheduleView& view);
// A list of ScheduleView as an array, in list order.
Json schedules_json(const std::vector<schedule::ScheduleView>& views);
// A ScheduleInput with all 14 fields in record order, null for each absent value.
Json schedule_input_json(const schedule::ScheduleInput& input);

}  // namespace tessary::payloads
