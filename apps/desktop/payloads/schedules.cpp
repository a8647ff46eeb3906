// JSON forms of the schedule records; see payloads/schedules.h.
#include "apps/desktop/payloads/schedules.h"

namespace tessary::payloads {

const RecordShape<schedule::Leg>& RecordTraits<schedule::Leg>::shape() {
  using schedule::Leg;
  static const RecordShape<Leg> kShape{
      "Leg",
      {field("account_id", &Leg::account_id), field("amount", &Leg::amount),
       field("memo", &Leg::memo)}};
  return kShape;
}

const RecordShape<schedule::ScheduleInput>& RecordTraits<schedule::ScheduleInput>::shape() {
  using schedule::ScheduleInput;
  static const RecordShape<ScheduleInput> kShape{
      "ScheduleInput",
      {field("id", &ScheduleInput::id), field("name", &ScheduleInput::name),
       field("account_id", &ScheduleInput::account_id), field("payee", &ScheduleInput::payee),
       field("memo", &ScheduleInput::memo), field("num", &ScheduleInput::num),
       field("amount", &ScheduleInput::amount), field("legs", &ScheduleInput::legs),
       field("frequency", &ScheduleInput::frequency), field("next_date", &ScheduleInput::next_date),
       field("end_date", &ScheduleInput::end_date), field("remaining", &ScheduleInput::remaining),
       field("auto_enter", &ScheduleInput::auto_enter),
       field("lead_days", &ScheduleInput::lead_days)}};
  return kShape;
}

const RecordShape<schedule::ScheduleView>& RecordTraits<schedule::ScheduleView>::shape() {
  using V = schedule::ScheduleView;
  static const RecordShape<V> kShape{
      "ScheduleView",
      {field("id", &V::id), field("name", &V::name), field("account_id", &V::account_id),
       field("account_name", &V::account_name), field("currency", &V::currency), field("payee", &V::payee),
       field("memo", &V::memo), field("num", &V::num), field("amount", &V::amount), field("legs", &V::legs),
       field("frequency", &V::frequency), field("next_date", &V::next_date), field("anchor_day", &V::anchor_day),
       field("end_date", &V::end_date), field("remaining", &V::remaining), field("auto_enter", &V::auto_enter),
       field("lead_days", &V::lead_days), field("last_entered", &V::last_entered)}};
  return kShape;
}

const RecordShape<schedule::LegView>& RecordTraits<schedule::LegView>::shape() {
  using L = schedule::LegView;
  static const RecordShape<L> kShape{
      "LegView",
      {field("account_id", &L::account_id), field("account_name", &L::account_name),
       field("account_kind", &L::account_kind), field("amount", &L::amount), field("memo", &L::memo)}};
  return kShape;
}

Result<std::string> write_schedule_list(const schedule::ScheduleList& list) {
  Json out = write_records(list.schedules);
  for (std::size_t i = 0; i < list.schedules.size(); ++i) {
    if (list.schedules[i].unreadable_end_date) out[i]["unreadable_end_date"] = *list.schedules[i].unreadable_end_date;
  }
  for (const schedule::UnreadableSchedule& u : list.unreadable) {
    Json item = write_record(u.shown);
    item["next_date"] = u.next_date_text;
    item["end_date"] = u.end_date_text ? Json(*u.end_date_text) : Json(nullptr);
    item["unreadable"] = u.reason;
    out.push_back(std::move(item));
  }
  return write(out);
}

}  // namespace tessary::payloads
