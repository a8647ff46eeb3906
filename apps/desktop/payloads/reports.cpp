// Report records of payloads/reports.h.
#include "apps/desktop/payloads/reports.h"

#include "apps/desktop/payloads/invest.h"

namespace tessary::payloads {

const RecordShape<reports::SavedReport>& RecordTraits<reports::SavedReport>::shape() {
  using R = reports::SavedReport;
  static const RecordShape<R> s{
      "SavedReport", {field("id", &R::id), field("name", &R::name), field("definition", &R::definition)}};
  return s;
}

const RecordShape<reports::ReportOrder>& RecordTraits<reports::ReportOrder>::shape() {
  using reports::ReportOrder;
  static const RecordShape<ReportOrder> kShape{
      "ReportOrder",
      {field_or("builtin", &ReportOrder::builtin, std::vector<std::string>{}),
       field_or("saved", &ReportOrder::saved, std::vector<std::string>{})}};
  return kShape;
}

const RecordShape<reports::ReportFilter>& RecordTraits<reports::ReportFilter>::shape() {
  using F = reports::ReportFilter;
  using Texts = std::vector<std::string>;
  static const RecordShape<F> s{"ReportFilter",
                                {field("from", &F::from),
                                 field("to", &F::to),
                                 field("account_ids", &F::account_ids),
                                 field("category_ids", &F::category_ids),
                                 field_or("exact_categories", &F::exact_categories, false),
                                 field_or("exclude_category_ids", &F::exclude_category_ids, Texts{}),
                                 field("payee", &F::payee),
                                 field("include_separate", &F::include_separate),
                                 field_or("payees", &F::payees, Texts{}),
                                 // Defaulted, not merely optional: an array may stop after "include_separate".
                                 field_or("memo", &F::memo, std::optional<std::string>{}),
                                 field_or("amount_min", &F::amount_min, std::optional<std::int64_t>{}),
                                 field_or("amount_max", &F::amount_max, std::optional<std::int64_t>{}),
                                 field_or("statuses", &F::statuses, Texts{}),
                                 field_or("security_ids", &F::security_ids, Texts{})}};
  return s;
}

const RecordShape<reports::CategoryTotal>& RecordTraits<reports::CategoryTotal>::shape() {
  using R = reports::CategoryTotal;
  static const RecordShape<R> s{"CategoryTotal",
                                {field("id", &R::id), field("name", &R::name), field("path", &R::path),
                                 field("parent_id", &R::parent_id), field("kind", &R::kind),
                                 field("amount", &R::amount), field("count", &R::count)}};
  return s;
}

const RecordShape<reports::CategoryTreeRow>& RecordTraits<reports::CategoryTreeRow>::shape() {
  using R = reports::CategoryTreeRow;
  static const RecordShape<R> s{"CategoryNode",
                                {field("id", &R::id), field("parent", &R::parent), field("name", &R::name),
                                 field("kind", &R::kind), field("node", &R::node), field("total", &R::total),
                                 field("count", &R::count), field("hasChildren", &R::hasChildren),
                                 field("share", &R::share)}};
  return s;
}

const RecordShape<reports::MonthTotal>& RecordTraits<reports::MonthTotal>::shape() {
  using R = reports::MonthTotal;
  static const RecordShape<R> s{
      "MonthTotal", {field("month", &R::month), field("income", &R::income), field("expense", &R::expense)}};
  return s;
}

const RecordShape<reports::PayeeTotal>& RecordTraits<reports::PayeeTotal>::shape() {
  using R = reports::PayeeTotal;
  static const RecordShape<R> s{
      "PayeeTotal", {field("payee", &R::payee), field("amount", &R::amount), field("count", &R::count)}};
  return s;
}

const RecordShape<reports::ReportRow>& RecordTraits<reports::ReportRow>::shape() {
  using R = reports::ReportRow;
  static const RecordShape<R> s{"ReportRow",
                                {field("transaction_id", &R::transaction_id), field("account_id", &R::account_id),
                                 field("account_name", &R::account_name), field("date", &R::date),
                                 field("payee", &R::payee), field("memo", &R::memo),
                                 field("category_id", &R::category_id), field("category_path", &R::category_path),
                                 field("amount", &R::amount)}};
  return s;
}

const RecordShape<reports::ReportPage>& RecordTraits<reports::ReportPage>::shape() {
  using R = reports::ReportPage;
  static const RecordShape<R> s{"ReportRows", {field("total", &R::total), field("rows", &R::rows)}};
  return s;
}

const RecordShape<reports::GridColumn>& RecordTraits<reports::GridColumn>::shape() {
  using R = reports::GridColumn;
  static const RecordShape<R> s{"GridColumn", {field("key", &R::key), field("from", &R::from), field("to", &R::to)}};
  return s;
}

const RecordShape<reports::GridRow>& RecordTraits<reports::GridRow>::shape() {
  using R = reports::GridRow;
  static const RecordShape<R> s{"GridRow",
                                {field("key", &R::key), field("label", &R::label), field("kind", &R::kind),
                                 field("cells", &R::cells), field("total", &R::total), field("count", &R::count)}};
  return s;
}

const RecordShape<reports::ReportGrid>& RecordTraits<reports::ReportGrid>::shape() {
  using R = reports::ReportGrid;
  static const RecordShape<R> s{"ReportGrid",
                                {field("columns", &R::columns), field("rows", &R::rows),
                                 field("column_totals", &R::column_totals), field("total", &R::total)}};
  return s;
}

const RecordShape<reports::AccountValue>& RecordTraits<reports::AccountValue>::shape() {
  using R = reports::AccountValue;
  // "gain" is left out, not written as null, when the record has none.
  FieldShape<R> gain;
  gain.name = "gain";
  gain.write = [](Json& obj, const R& record) {
    if (record.gain) put(obj, "gain", *record.gain);
  };
  gain.emit = [](TextWriter& w, const R& record) {
    if (!record.gain) return;
    w.key("gain");
    emit(w, *record.gain);
  };
  static const RecordShape<R> s{
      "AccountValue",
      {field("account_id", &R::account_id), field("name", &R::name), field("value", &R::value), std::move(gain)}};
  return s;
}

const RecordShape<reports::NetWorthPoint>& RecordTraits<reports::NetWorthPoint>::shape() {
  using R = reports::NetWorthPoint;
  static const RecordShape<R> s{"NetWorthPoint",
                                {field("date", &R::date), field("assets", &R::assets),
                                 field("liabilities", &R::liabilities), field("net", &R::net),
                                 field("by_account", &R::by_account)}};
  return s;
}

const RecordShape<reports::PortfolioAccount>& RecordTraits<reports::PortfolioAccount>::shape() {
  using R = reports::PortfolioAccount;
  static const RecordShape<R> s{"PortfolioAccount",
                                {field("account_id", &R::account_id), field("account_name", &R::account_name),
                                 field("currency", &R::currency), field("quantity_e8", &R::quantity_e8),
                                 field("market_value", &R::market_value), field("day_change", &R::day_change)}};
  return s;
}

const RecordShape<reports::PortfolioLine>& RecordTraits<reports::PortfolioLine>::shape() {
  using R = reports::PortfolioLine;
  static const RecordShape<R> s{"PortfolioHolding",
                                {field("security", &R::security), field("quantity_e8", &R::quantity_e8),
                                 field("cost_basis", &R::cost_basis), field("market_value", &R::market_value),
                                 field("price_e6", &R::price_e6), field("price_date", &R::price_date),
                                 field("day_change", &R::day_change), field("accounts", &R::accounts)}};
  return s;
}

const RecordShape<reports::PortfolioPeriod>& RecordTraits<reports::PortfolioPeriod>::shape() {
  using R = reports::PortfolioPeriod;
  static const RecordShape<R> s{"PortfolioPeriod",
                                {field("from", &R::from), field("date", &R::date),
                                 field("start_value", &R::start_value), field("end_value", &R::end_value),
                                 field("flows", &R::flows), field("gain", &R::gain),
                                 field("currency_gain", &R::currency_gain), field("return_bps", &R::return_bps),
                                 field("by_account", &R::by_account)}};
  return s;
}

const RecordShape<reports::FlowSource>& RecordTraits<reports::FlowSource>::shape() {
  using R = reports::FlowSource;
  static const RecordShape<R> s{"FlowSource",
                                {field("name", &R::name), field("amount", &R::amount),
                                 field("transactions", &R::transactions)}};
  return s;
}

}  // namespace tessary::payloads
