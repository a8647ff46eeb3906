// The JSON forms of scheduled transactions: ScheduleView and its LegView legs as the schedule
// commands answer them, and ScheduleInput with its Leg list and Frequency word as save_schedule
// reads them and schedule_from_transaction writes its proposal (one field list both ways).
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
// legs, frequency, next_date, anchor_day, end_date, remaining, auto_enter, lead_days,
// last_entered.
template <>
struct RecordTraits<schedule::ScheduleView> {
  static const RecordShape<schedule::ScheduleView>& shape();
};
// A leg of the view: account_id, account_name, account_kind, amount, memo.
template <>
struct RecordTraits<schedule::LegView> {
  static const RecordShape<schedule::LegView>& shape();
};

// The `schedules` answer: each usable schedule as its ScheduleView (one whose stored end date
// does not read with "end_date" null and one key more, "unreadable_end_date", holding the
// reason), then each unreadable one in the same form with "next_date" and "end_date" holding the
// stored texts as they are and one key more, "unreadable", holding the reason. Invalid for a text
// that is not UTF-8.
Result<std::string> write_schedule_list(const schedule::ScheduleList& list);

}  // namespace tessary::payloads
