// JSON forms of the budget and credit-score records; see payloads/budget.h.
#include "apps/desktop/payloads/budget.h"

namespace tessary::payloads {
namespace {

using OptText = std::optional<std::string>;

std::vector<std::int64_t> twelve(const std::array<std::int64_t, 12>& values) {
  return std::vector<std::int64_t>(values.begin(), values.end());
}

}  // namespace

budget::CreditScoreReading to_reading(const NewReading& in) {
  budget::CreditScoreReading r;
  r.id = in.id;
  r.as_of = in.as_of;
  r.source = in.source;
  r.bureau = in.bureau.value_or("");
  r.model = in.model.value_or("");
  r.score = in.score;
  r.note = in.note;
  return r;
}

const RecordShape<budget::BudgetLine>& RecordTraits<budget::BudgetLine>::shape() {
  using L = budget::BudgetLine;
  static const RecordShape<L> kShape{
      "BudgetLine",
      {field("category_id", &L::category_id), field("name", &L::name), field("path", &L::path),
       field("parent_id", &L::parent_id), field("kind", &L::kind), field("depth", &L::depth),
       field("set", &L::set), field("budget", &L::budget), field("carried", &L::carried), field("spent", &L::spent),
       field("pace", &L::pace), field("suggested", &L::suggested), field("yearly", &L::yearly),
       field("usual_months", &L::usual_months), field("rollover", &L::rollover), field("excluded", &L::excluded),
       field("ytd_spent", &L::ytd_spent), field("ytd_budget", &L::ytd_budget), field("status", &L::status)}};
  return kShape;
}

const RecordShape<budget::BudgetTotals>& RecordTraits<budget::BudgetTotals>::shape() {
  using T = budget::BudgetTotals;
  static const RecordShape<T> kShape{
      "BudgetTotals",
      {field("budget", &T::budget), field("spent", &T::spent), field("unbudgeted", &T::unbudgeted),
       field("income_budget", &T::income_budget), field("income", &T::income)}};
  return kShape;
}

const RecordShape<budget::BudgetMonth>& RecordTraits<budget::BudgetMonth>::shape() {
  using M = budget::BudgetMonth;
  static const RecordShape<M> kShape{
      "BudgetMonth",
      {field("month", &M::month), field("day", &M::day), field("days_in_month", &M::days_in_month),
       field("lines", &M::lines), field("totals", &M::totals), field("has_budget", &M::has_budget)}};
  return kShape;
}

const RecordShape<budget::BudgetYearLine>& RecordTraits<budget::BudgetYearLine>::shape() {
  using L = budget::BudgetYearLine;
  static const RecordShape<L> kShape{
      "BudgetYearLine",
      {field("category_id", &L::category_id), field("path", &L::path), field("kind", &L::kind),
       field("depth", &L::depth), out<L>("budget", [](const L& l) { return twelve(l.budget); }),
       out<L>("spent", [](const L& l) { return twelve(l.spent); })}};
  return kShape;
}

const RecordShape<budget::BudgetYear>& RecordTraits<budget::BudgetYear>::shape() {
  using Y = budget::BudgetYear;
  static const RecordShape<Y> kShape{
      "BudgetYear", {field("year", &Y::year), field("months", &Y::months), field("lines", &Y::lines)}};
  return kShape;
}

const RecordShape<budget::CreditScoreReading>& RecordTraits<budget::CreditScoreReading>::shape() {
  using R = budget::CreditScoreReading;
  static const RecordShape<R> kShape{
      "CreditScoreReading",
      {field("id", &R::id), field("as_of", &R::as_of), field("source", &R::source), field("bureau", &R::bureau),
       field("model", &R::model), field("score", &R::score), field("note", &R::note)}};
  return kShape;
}

const RecordShape<NewReading>& RecordTraits<NewReading>::shape() {
  static const RecordShape<NewReading> kShape{
      "NewReading",
      {field("id", &NewReading::id), field("as_of", &NewReading::as_of), field("source", &NewReading::source),
       field("bureau", &NewReading::bureau), field("model", &NewReading::model),
       field("score", &NewReading::score), field("note", &NewReading::note)}};
  return kShape;
}

Json write_credit_score(const budget::CreditScoreReading& reading) { return write_record(reading); }

Json write_credit_scores(const std::vector<budget::CreditScoreReading>& readings) { return write_records(readings); }

}  // namespace tessary::payloads
