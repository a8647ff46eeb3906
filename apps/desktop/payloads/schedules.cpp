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

Json schedule_json(const schedule::ScheduleView& v) {
  Json legs = Json::array();
  for (const schedule::LegView& leg : v.legs) {
    Json l = Json::object();
    put(l, "account_id", leg.account_id);
    put(l, "account_name", leg.account_name);
    put(l, "account_kind", leg.account_kind);
    put(l, "amount", leg.amount);
    put(l, "memo", leg.memo);
    legs.push_back(std::move(l));
  }
  Json o = Json::object();
  put(o, "id", v.id);
  put(o, "name", v.name);
  put(o, "account_id", v.account_id);
  put(o, "account_name", v.account_name);
  put(o, "currency", v.currency);
  put(o, "payee", v.payee);
  put(o, "memo", v.memo);
  put(o, "num", v.num);
  put(o, "amount", v.amount);
  put(o, "legs", legs);
  put(o, "frequency", v.frequency);
  put(o, "next_date", v.next_date);
  put(o, "anchor_day", v.anchor_day);
  put(o, "end_date", v.end_date);
  put(o, "remaining", v.remaining);
  put(o, "auto_enter", v.auto_enter);
  put(o, "lead_days", v.lead_days);
  put(o, "last_entered", v.last_entered);
  return o;
}

Json schedules_json(const std::vector<schedule::ScheduleView>& views) {
  Json out = Json::array();
  for (const schedule::ScheduleView& v : views) out.push_back(schedule_json(v));
  return out;
}

Json schedule_input_json(const schedule::ScheduleInput& in) {
  Json legs = Json::array();
  for (const schedule::Leg& leg : in.legs) {
    Json l = Json::object();
    put(l, "account_id", leg.account_id);
    put(l, "amount", leg.amount);
    put(l, "memo", leg.memo);
    legs.push_back(std::move(l));
  }
  Json o = Json::object();
  put(o, "id", in.id);
  put(o, "name", in.name);
  put(o, "account_id", in.account_id);
  put(o, "payee", in.payee);
  put(o, "memo", in.memo);
  put(o, "num", in.num);
  put(o, "amount", in.amount);
  put(o, "legs", legs);
  put(o, "frequency", in.frequency);
  put(o, "next_date", in.next_date);
  put(o, "end_date", in.end_date);
  put(o, "remaining", in.remaining);
  put(o, "auto_enter", in.auto_enter);
  put(o, "lead_days", in.lead_days);
  return o;
}

}  // namespace tessary::payloads
