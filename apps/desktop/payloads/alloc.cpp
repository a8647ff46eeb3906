// JSON forms of the allocation records; see payloads/alloc.h.
#include "apps/desktop/payloads/alloc.h"

namespace tessary::payloads {

const RecordShape<alloc::Mix>& RecordTraits<alloc::Mix>::shape() {
  using alloc::Mix;
  static const RecordShape<Mix> kShape{
      "Mix",
      {field("stocks_bps", &Mix::stocks_bps), field("bonds_bps", &Mix::bonds_bps), field("cash_bps", &Mix::cash_bps),
       field("other_bps", &Mix::other_bps)}};
  return kShape;
}

const RecordShape<alloc::Target>& RecordTraits<alloc::Target>::shape() {
  using alloc::Target;
  const Target d;
  static const RecordShape<Target> kShape{
      "Target",
      {field_or("mode", &Target::mode, d.mode), field_or("age_rule", &Target::age_rule, d.age_rule),
       field_or("stocks_bps", &Target::stocks_bps, d.stocks_bps),
       field_or("bonds_bps", &Target::bonds_bps, d.bonds_bps), field_or("cash_bps", &Target::cash_bps, d.cash_bps),
       field_or("band_bps", &Target::band_bps, d.band_bps),
       field_or("include_bank", &Target::include_bank, d.include_bank)}};
  return kShape;
}

const RecordShape<alloc::AllocationClass>& RecordTraits<alloc::AllocationClass>::shape() {
  using C = alloc::AllocationClass;
  static const RecordShape<C> kShape{
      "AllocationClass",
      {field("class", &C::class_name), field("value", &C::value), field("pct_bps", &C::pct_bps),
       field("target_bps", &C::target_bps), field("target_value", &C::target_value), field("gap", &C::gap)}};
  return kShape;
}

const RecordShape<alloc::AllocationHolding>& RecordTraits<alloc::AllocationHolding>::shape() {
  using H = alloc::AllocationHolding;
  static const RecordShape<H> kShape{
      "AllocationHolding",
      {field("account_id", &H::account_id), field("account_name", &H::account_name),
       field("sheltered", &H::sheltered), field("value", &H::value)}};
  return kShape;
}

const RecordShape<alloc::AllocationLine>& RecordTraits<alloc::AllocationLine>::shape() {
  using L = alloc::AllocationLine;
  static const RecordShape<L> kShape{
      "AllocationLine",
      {field("security_id", &L::security_id), field("name", &L::name), field("symbol", &L::symbol),
       field("kind", &L::kind), field("value", &L::value), field("mix", &L::mix), field("chosen", &L::chosen),
       field("unpriced", &L::unpriced), field("accounts", &L::accounts)}};
  return kShape;
}

const RecordShape<alloc::AllocationCash>& RecordTraits<alloc::AllocationCash>::shape() {
  using C = alloc::AllocationCash;
  static const RecordShape<C> kShape{
      "AllocationCash",
      {field("account_id", &C::account_id), field("account_name", &C::account_name), field("kind", &C::kind),
       field("sheltered", &C::sheltered), field("value", &C::value), field("mix", &C::mix),
       field("chosen", &C::chosen)}};
  return kShape;
}

const RecordShape<alloc::AllocationMove>& RecordTraits<alloc::AllocationMove>::shape() {
  using M = alloc::AllocationMove;
  static const RecordShape<M> kShape{
      "AllocationMove",
      {field("sell", &M::sell), field("class", &M::class_name), field("amount", &M::amount),
       field("account_id", &M::account_id), field("account_name", &M::account_name),
       field("sheltered", &M::sheltered), field("security_id", &M::security_id),
       field("security_name", &M::security_name)}};
  return kShape;
}

Result<std::optional<alloc::Mix>> arg_mix(const Args& args) { return args.record<std::optional<alloc::Mix>>("mix"); }

void write_mix(Json& obj, std::string_view key, const alloc::Mix& mix) { put(obj, key, mix); }
void write_allocation_classes(Json& obj, const std::vector<alloc::AllocationClass>& classes) {
  put(obj, "classes", classes);
}
void write_allocation_lines(Json& obj, const std::vector<alloc::AllocationLine>& lines) { put(obj, "lines", lines); }
void write_allocation_cash(Json& obj, const std::vector<alloc::AllocationCash>& cash) { put(obj, "cash", cash); }
void write_allocation_moves(Json& obj, const std::vector<alloc::AllocationMove>& moves) { put(obj, "moves", moves); }

}  // namespace tessary::payloads
