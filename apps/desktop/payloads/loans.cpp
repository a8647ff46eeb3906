// JSON forms of the loan records; see payloads/loans.h.
#include "apps/desktop/payloads/loans.h"

namespace tessary::payloads {

using OptInt = std::optional<std::int64_t>;

const RecordShape<loan::RateChange>& RecordTraits<loan::RateChange>::shape() {
  using loan::RateChange;
  static const RecordShape<RateChange> kShape{
      "RateChange",
      {field("date", &RateChange::date), field("rate_e6", &RateChange::rate_e6),
       field_or("payment", &RateChange::payment, OptInt()),
       field_or("term_months", &RateChange::term_months, OptInt())}};
  return kShape;
}

const RecordShape<loan::Lump>& RecordTraits<loan::Lump>::shape() {
  using loan::Lump;
  static const RecordShape<Lump> kShape{"Lump", {field("date", &Lump::date), field("amount", &Lump::amount)}};
  return kShape;
}

const RecordShape<loan::LoanTerms>& RecordTraits<loan::LoanTerms>::shape() {
  using loan::LoanTerms;
  static const RecordShape<LoanTerms> kShape{
      "LoanTerms",
      {field("account_id", &LoanTerms::account_id), field("original_amount", &LoanTerms::original_amount),
       field("first_payment_date", &LoanTerms::first_payment_date),
       field("term_months", &LoanTerms::term_months), field("rate_e6", &LoanTerms::rate_e6),
       field_or("payment", &LoanTerms::payment, OptInt()),
       field_or("interest_category_id", &LoanTerms::interest_category_id, std::optional<std::string>()),
       field_or("rate_changes", &LoanTerms::rate_changes, std::vector<loan::RateChange>())}};
  return kShape;
}

const RecordShape<loan::WhatIf>& RecordTraits<loan::WhatIf>::shape() {
  using loan::WhatIf;
  static const RecordShape<WhatIf> kShape{
      "WhatIf",
      {field_or("extra_monthly", &WhatIf::extra_monthly, std::int64_t{0}),
       field_or("extra_from", &WhatIf::extra_from, std::optional<Date>()),
       field_or("lump_sums", &WhatIf::lump_sums, std::vector<loan::Lump>()),
       field_or("recast", &WhatIf::recast, false),
       field_or("payoff_on", &WhatIf::payoff_on, std::optional<Date>()),
       field_or("rate_changes", &WhatIf::rate_changes, std::vector<loan::RateChange>())}};
  return kShape;
}

const RecordShape<loan::LoanScheduleRow>& RecordTraits<loan::LoanScheduleRow>::shape() {
  using R = loan::LoanScheduleRow;
  static const RecordShape<R> kShape{
      "LoanScheduleRow",
      {field("n", &R::n), field("date", &R::date), field("rate_e6", &R::rate_e6), field("scheduled", &R::scheduled),
       field("principal", &R::principal), field("interest", &R::interest), field("extra", &R::extra),
       field("balance", &R::balance)}};
  return kShape;
}

const RecordShape<loan::LoanSchedule>& RecordTraits<loan::LoanSchedule>::shape() {
  using S = loan::LoanSchedule;
  static const RecordShape<S> kShape{
      "LoanSchedule",
      {field("rows", &S::rows), field("total_interest", &S::total_interest), field("total_paid", &S::total_paid),
       field("payoff_date", &S::payoff_date)}};
  return kShape;
}

const RecordShape<loan::NextPayment>& RecordTraits<loan::NextPayment>::shape() {
  using N = loan::NextPayment;
  static const RecordShape<N> kShape{
      "NextPayment", {field("date", &N::date), field("principal", &N::principal), field("interest", &N::interest)}};
  return kShape;
}

const RecordShape<loan::LoanActualRow>& RecordTraits<loan::LoanActualRow>::shape() {
  using A = loan::LoanActualRow;
  static const RecordShape<A> kShape{
      "LoanActualRow",
      {field("date", &A::date), field("transaction_id", &A::transaction_id), field("principal", &A::principal),
       field("interest", &A::interest), field("other", &A::other), field("balance", &A::balance)}};
  return kShape;
}

const RecordShape<loan::LoanView>& RecordTraits<loan::LoanView>::shape() {
  using V = loan::LoanView;
  static const RecordShape<V> kShape{
      "LoanView",
      {field("terms", &V::terms), field("balance", &V::balance), field("payment", &V::payment),
       field("rate_e6", &V::rate_e6), field("next", &V::next), field("plan", &V::plan),
       field("projection", &V::projection), field("actual", &V::actual),
       field("suggested_interest_category_id", &V::suggested_interest_category_id)}};
  return kShape;
}

const RecordShape<loan::WhatIfResult>& RecordTraits<loan::WhatIfResult>::shape() {
  using W = loan::WhatIfResult;
  static const RecordShape<W> kShape{
      "WhatIfResult",
      {field("base", &W::base), field("scenario", &W::scenario), field("from_today", &W::from_today)}};
  return kShape;
}

Result<std::vector<loan::RateChange>> read_rate_change(const InJson& value) {
  return ValueReader<std::vector<loan::RateChange>>::read(value);
}

Result<std::vector<loan::Lump>> read_lump(const InJson& value) {
  return ValueReader<std::vector<loan::Lump>>::read(value);
}

Json write_loan_terms(const loan::LoanTerms& terms) { return write_record(terms); }

Json write_loan_schedule(const loan::LoanSchedule& schedule) { return write_record(schedule); }

void write_loan_schedule_field(Json& obj, std::string_view key, const std::optional<loan::LoanSchedule>& schedule) {
  put(obj, key, schedule);
}

void write_loan_actual_field(Json& obj, const std::vector<loan::LoanActualRow>& rows) { put(obj, "actual", rows); }

}  // namespace tessary::payloads
