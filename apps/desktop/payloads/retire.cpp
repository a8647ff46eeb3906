// JSON forms of the retirement planner's records; see payloads/retire.h.
#include "apps/desktop/payloads/retire.h"

namespace tessary::payloads {

const RecordShape<retire::Settings>& RecordTraits<retire::Settings>::shape() {
  using retire::Settings;
  static const RecordShape<Settings> kShape{
      "Settings",
      {field("birth_date", &Settings::birth_date), field("retire_age", &Settings::retire_age),
       field("plan_to_age", &Settings::plan_to_age), field("real_return_bps", &Settings::real_return_bps),
       field("ss_fra_monthly", &Settings::ss_fra_monthly), field("ss_claim_age", &Settings::ss_claim_age),
       field("spend_monthly", &Settings::spend_monthly),
       field_or("inflation_bps", &Settings::inflation_bps, std::int64_t{250})}};
  return kShape;
}

const RecordShape<retire::AccountTreatment>& RecordTraits<retire::AccountTreatment>::shape() {
  using retire::AccountTreatment;
  static const RecordShape<AccountTreatment> kShape{
      "AccountTreatment",
      {field("account_id", &AccountTreatment::account_id), field("treatment", &AccountTreatment::treatment),
       field("monthly", &AccountTreatment::monthly), field("start_age", &AccountTreatment::start_age),
       field("end_age", &AccountTreatment::end_age), field("cola_bps", &AccountTreatment::cola_bps),
       field("access_age", &AccountTreatment::access_age)}};
  return kShape;
}

const RecordShape<retire::Stream>& RecordTraits<retire::Stream>::shape() {
  using retire::Stream;
  static const RecordShape<Stream> kShape{
      "Stream",
      {field("id", &Stream::id), field("name", &Stream::name), field("monthly", &Stream::monthly),
       field("start_age", &Stream::start_age), field("end_age", &Stream::end_age),
       field("cola_bps", &Stream::cola_bps), field("currency", &Stream::currency),
       field_or("pension", &Stream::pension, false), field_or("work", &Stream::work, false),
       field_or("lump", &Stream::lump, false), field("monthly_home", &Stream::monthly_home),
       field("lifetime_value", &Stream::lifetime_value)}};
  return kShape;
}

const RecordShape<retire::NewIncomePoint>& RecordTraits<retire::NewIncomePoint>::shape() {
  using retire::NewIncomePoint;
  static const RecordShape<NewIncomePoint> kShape{
      "NewIncomePoint",
      {field("source_kind", &NewIncomePoint::source_kind), field("source_id", &NewIncomePoint::source_id),
       field_or("part", &NewIncomePoint::part, std::string()), field("as_of", &NewIncomePoint::as_of),
       field("monthly", &NewIncomePoint::monthly), field("currency", &NewIncomePoint::currency),
       field("start_age", &NewIncomePoint::start_age),
       field_or("source", &NewIncomePoint::source, std::string("typed")),
       field_or("estimate", &NewIncomePoint::estimate, false), field("note", &NewIncomePoint::note)}};
  return kShape;
}

const RecordShape<retire::IncomePoint>& RecordTraits<retire::IncomePoint>::shape() {
  using retire::IncomePoint;
  static const RecordShape<IncomePoint> kShape{
      "IncomePoint",
      {field("source_kind", &IncomePoint::source_kind), field("source_id", &IncomePoint::source_id),
       field("part", &IncomePoint::part), field("name", &IncomePoint::name), field("as_of", &IncomePoint::as_of),
       field("monthly", &IncomePoint::monthly), field("currency", &IncomePoint::currency),
       field("minor_units", &IncomePoint::minor_units), field("start_age", &IncomePoint::start_age),
       field("source", &IncomePoint::source), field("estimate", &IncomePoint::estimate),
       field("note", &IncomePoint::note)}};
  return kShape;
}

namespace {

const RecordShape<ledger::LedgerAccount>& account_shape() {
  using ledger::LedgerAccount;
  static const RecordShape<LedgerAccount> kShape{
      "LedgerAccount",
      {field("id", &LedgerAccount::id), field("name", &LedgerAccount::name), field("kind", &LedgerAccount::kind),
       field("currency", &LedgerAccount::currency), field("parent_id", &LedgerAccount::parent_id),
       field("institution", &LedgerAccount::institution), field("description", &LedgerAccount::description),
       field("closed", &LedgerAccount::closed), field("hidden", &LedgerAccount::hidden),
       field("separate", &LedgerAccount::separate), field("sort_order", &LedgerAccount::sort_order),
       field("credit_limit", &LedgerAccount::credit_limit)}};
  return kShape;
}

}  // namespace

const RecordShape<retire::RetirementYear>& RecordTraits<retire::RetirementYear>::shape() {
  using retire::RetirementYear;
  static const RecordShape<RetirementYear> kShape{
      "RetirementYear",
      {field("age", &RetirementYear::age), field("months", &RetirementYear::months),
       field("draw", &RetirementYear::draw), field("pensions", &RetirementYear::pensions),
       field("streams", &RetirementYear::streams), field("total", &RetirementYear::total),
       field("could_draw", &RetirementYear::could_draw), field("available", &RetirementYear::available),
       field("spending", &RetirementYear::spending), field("short", &RetirementYear::short_),
       field("bridge", &RetirementYear::bridge), field("growth", &RetirementYear::growth),
       field("nominal_gain", &RetirementYear::nominal_gain), field("estate_end", &RetirementYear::estate_end),
       field("lump", &RetirementYear::lump)}};
  return kShape;
}

const RecordShape<retire::PlanAccount>& RecordTraits<retire::PlanAccount>::shape() {
  using retire::PlanAccount;
  static const RecordShape<PlanAccount> kShape{
      "PlanAccount",
      {out<PlanAccount>("account", [](const PlanAccount& a) { return write_record(account_shape(), a.account); }),
       field("treatment", &PlanAccount::treatment), field("explicit", &PlanAccount::is_explicit),
       field("home_balance", &PlanAccount::home_balance), field("monthly", &PlanAccount::monthly),
       field("monthly_home", &PlanAccount::monthly_home), field("lifetime_value", &PlanAccount::lifetime_value),
       field("minor_units", &PlanAccount::minor_units), field("currency_symbol", &PlanAccount::currency_symbol),
       field("start_age", &PlanAccount::start_age), field("end_age", &PlanAccount::end_age),
       field("cola_bps", &PlanAccount::cola_bps), field("access_age", &PlanAccount::access_age),
       field("access_explicit", &PlanAccount::access_explicit)}};
  return kShape;
}

const RecordShape<retire::RetirementPlan>& RecordTraits<retire::RetirementPlan>::shape() {
  using retire::RetirementPlan;
  using P = RetirementPlan;
  static const RecordShape<P> kShape{
      "RetirementPlan",
      {field("settings", &P::settings), field("home_currency", &P::home_currency), field("age_today", &P::age_today),
       field("accounts", &P::accounts), field("streams", &P::streams), field("liquid_today", &P::liquid_today),
       field("liquid_at_retirement", &P::liquid_at_retirement), field("months_to_fund", &P::months_to_fund),
       field("monthly_draw", &P::monthly_draw), field("years", &P::years),
       field("monthly_at_retirement", &P::monthly_at_retirement),
       field("monthly_when_all_started", &P::monthly_when_all_started),
       field("lifetime_resources", &P::lifetime_resources), field("months_left_today", &P::months_left_today),
       field("monthly_if_today", &P::monthly_if_today), field("avg_monthly_spend", &P::avg_monthly_spend),
       field("spend_months", &P::spend_months), field("spend_monthly", &P::spend_monthly),
       field("spend_is_override", &P::spend_is_override), field("estate_at_end", &P::estate_at_end),
       field("estate_runs_out_age", &P::estate_runs_out_age), field("warnings", &P::warnings),
       field("verdict", &P::verdict), field("verdict_ok", &P::verdict_ok),
       field("earliest_retirement", &P::earliest_retirement), field("work_note", &P::work_note),
       field("resources_note", &P::resources_note), field("bridge_from_age", &P::bridge_from_age),
       field("bridge_until", &P::bridge_until), field("bridge_yearly", &P::bridge_yearly),
       field("bridge_note", &P::bridge_note), field("retired", &P::retired), field("later_age", &P::later_age),
       field("first_age", &P::first_age), field("cover_today_pct", &P::cover_today_pct),
       field("cover_later_pct", &P::cover_later_pct)}};
  return kShape;
}

const RecordShape<retire::SeriesBand>& RecordTraits<retire::SeriesBand>::shape() {
  using retire::SeriesBand;
  static const RecordShape<SeriesBand> kShape{
      "SeriesBand",
      {field("key", &SeriesBand::key), field("name", &SeriesBand::name), field("currency", &SeriesBand::currency),
       field("first", &SeriesBand::first)}};
  return kShape;
}

const RecordShape<retire::SeriesCell>& RecordTraits<retire::SeriesCell>::shape() {
  using retire::SeriesCell;
  static const RecordShape<SeriesCell> kShape{
      "SeriesCell",
      {field("key", &SeriesCell::key), field("home", &SeriesCell::home), field("native", &SeriesCell::native),
       field("currency", &SeriesCell::currency), field("minor_units", &SeriesCell::minor_units),
       field("estimate", &SeriesCell::estimate), field("reading_as_of", &SeriesCell::reading_as_of)}};
  return kShape;
}

const RecordShape<retire::SeriesPoint>& RecordTraits<retire::SeriesPoint>::shape() {
  using retire::SeriesPoint;
  static const RecordShape<SeriesPoint> kShape{
      "SeriesPoint",
      {field("as_of", &SeriesPoint::as_of), field("total_home", &SeriesPoint::total_home),
       field("cells", &SeriesPoint::cells)}};
  return kShape;
}

const RecordShape<retire::IncomeSeries>& RecordTraits<retire::IncomeSeries>::shape() {
  using retire::IncomeSeries;
  static const RecordShape<IncomeSeries> kShape{
      "IncomeSeries",
      {field("home_currency", &IncomeSeries::home_currency),
       field("home_minor_units", &IncomeSeries::home_minor_units), field("bands", &IncomeSeries::bands),
       field("points", &IncomeSeries::points)}};
  return kShape;
}

const RecordShape<retire::ResourcesPoint>& RecordTraits<retire::ResourcesPoint>::shape() {
  using retire::ResourcesPoint;
  static const RecordShape<ResourcesPoint> kShape{
      "ResourcesPoint",
      {field("as_of", &ResourcesPoint::as_of), field("liquid", &ResourcesPoint::liquid),
       field("savings_draw", &ResourcesPoint::savings_draw), field("guaranteed", &ResourcesPoint::guaranteed),
       field("lifetime_resources", &ResourcesPoint::lifetime_resources),
       field("months_left", &ResourcesPoint::months_left), field("monthly_if_then", &ResourcesPoint::monthly_if_then),
       field("spend_then", &ResourcesPoint::spend_then)}};
  return kShape;
}

const RecordShape<retire::ResourcesSeries>& RecordTraits<retire::ResourcesSeries>::shape() {
  using retire::ResourcesSeries;
  static const RecordShape<ResourcesSeries> kShape{
      "ResourcesSeries",
      {field("home_currency", &ResourcesSeries::home_currency),
       field("home_minor_units", &ResourcesSeries::home_minor_units), field("points", &ResourcesSeries::points),
       field("spend_plan", &ResourcesSeries::spend_plan), field("warnings", &ResourcesSeries::warnings)}};
  return kShape;
}

const RecordShape<retire::HistoryAccount>& RecordTraits<retire::HistoryAccount>::shape() {
  using retire::HistoryAccount;
  static const RecordShape<HistoryAccount> kShape{
      "HistoryAccount",
      {field("account_id", &HistoryAccount::account_id), field("name", &HistoryAccount::name),
       field("start_value", &HistoryAccount::start_value), field("flows", &HistoryAccount::flows),
       field("end_value", &HistoryAccount::end_value), field("gain", &HistoryAccount::gain),
       field("return_bps", &HistoryAccount::return_bps)}};
  return kShape;
}

const RecordShape<retire::HistoryYear>& RecordTraits<retire::HistoryYear>::shape() {
  using retire::HistoryYear;
  static const RecordShape<HistoryYear> kShape{
      "HistoryYear",
      {field("year", &HistoryYear::year), field("to_date", &HistoryYear::to_date),
       field("start_value", &HistoryYear::start_value), field("end_value", &HistoryYear::end_value),
       field("flows", &HistoryYear::flows), field("gain", &HistoryYear::gain),
       field("return_bps", &HistoryYear::return_bps), field("inflation_bps", &HistoryYear::inflation_bps),
       field("real_bps", &HistoryYear::real_bps), field("inflation_to_month", &HistoryYear::inflation_to_month),
       field("sp500_bps", &HistoryYear::sp500_bps), field("by_account", &HistoryYear::by_account)}};
  return kShape;
}

const RecordShape<retire::RetirementHistory>& RecordTraits<retire::RetirementHistory>::shape() {
  using retire::RetirementHistory;
  using H = RetirementHistory;
  static const RecordShape<H> kShape{
      "RetirementHistory",
      {field("years", &H::years), field("accounts", &H::accounts), field("target_bps", &H::target_bps),
       field("avg_return_bps", &H::avg_return_bps), field("avg_real_bps", &H::avg_real_bps),
       field("years_met", &H::years_met), field("years_measured", &H::years_measured),
       field("cpi_as_of", &H::cpi_as_of), field("sp500_avg_bps", &H::sp500_avg_bps), field("warnings", &H::warnings)}};
  return kShape;
}

}  // namespace tessary::payloads
