// The JSON forms of the report filter, of every report's rows, of the saved reports and of the
// order of the page's report list.
//
// Each record is one field list (payloads/json.h): its keys in order, read and written from it.
#pragma once

#include "apps/desktop/payloads/json.h"
#include "core/reports/filter.h"
#include "core/reports/flows.h"
#include "core/reports/grid.h"
#include "core/reports/portfolio.h"
#include "core/reports/rows.h"
#include "core/reports/saved.h"
#include "core/reports/series.h"
#include "core/reports/totals.h"

namespace tessary::payloads {

// A saved report: id, name, definition (the page's own JSON text, as a string).
template <>
struct RecordTraits<reports::SavedReport> {
  static const RecordShape<reports::SavedReport>& shape();
};

// The report list's order, written {"builtin": [...], "saved": [...]}; as "order" of
// set_report_order either key may be missing (an empty list), or the array [builtin, saved].
template <>
struct RecordTraits<reports::ReportOrder> {
  static const RecordShape<reports::ReportOrder>& shape();
};

// The grid's row and column kinds, by their lower-case names.
template <>
struct EnumNames<reports::GridRows> {
  static constexpr std::string_view type = "GridRowKind";
  static constexpr std::array<std::string_view, 4> names = {"category", "payee", "account", "security"};
};
template <>
struct EnumNames<reports::GridColumns> {
  static constexpr std::string_view type = "GridColumnKind";
  static constexpr std::array<std::string_view, 4> names = {"total", "month", "quarter", "year"};
};

// The report filter, argument "filter": an object with its snake_case keys (unknown keys
// ignored; "account_ids", "category_ids" and "include_separate" required, the rest defaulted) or
// an array of its fields in declaration order, the first eight required. A null list is refused.
template <>
struct RecordTraits<reports::ReportFilter> {
  static const RecordShape<reports::ReportFilter>& shape();
};

// Results of the income and expense reports. CategoryTreeRow is written as the page's
// CategoryNode (its one lowerCamelCase key "hasChildren"); ReportPage as {"total", "rows"}.
template <>
struct RecordTraits<reports::CategoryTotal> {
  static const RecordShape<reports::CategoryTotal>& shape();
};
template <>
struct RecordTraits<reports::CategoryTreeRow> {
  static const RecordShape<reports::CategoryTreeRow>& shape();
};
template <>
struct RecordTraits<reports::MonthTotal> {
  static const RecordShape<reports::MonthTotal>& shape();
};
template <>
struct RecordTraits<reports::PayeeTotal> {
  static const RecordShape<reports::PayeeTotal>& shape();
};
template <>
struct RecordTraits<reports::ReportRow> {
  static const RecordShape<reports::ReportRow>& shape();
};
template <>
struct RecordTraits<reports::ReportPage> {
  static const RecordShape<reports::ReportPage>& shape();
};
template <>
struct RecordTraits<reports::GridColumn> {
  static const RecordShape<reports::GridColumn>& shape();
};
template <>
struct RecordTraits<reports::GridRow> {
  static const RecordShape<reports::GridRow>& shape();
};
template <>
struct RecordTraits<reports::ReportGrid> {
  static const RecordShape<reports::ReportGrid>& shape();
};

// Results of the balance and investment reports. AccountValue leaves "gain" out when it has none
// (every net-worth entry); PortfolioLine is the page's PortfolioHolding.
template <>
struct RecordTraits<reports::AccountValue> {
  static const RecordShape<reports::AccountValue>& shape();
};
template <>
struct RecordTraits<reports::NetWorthPoint> {
  static const RecordShape<reports::NetWorthPoint>& shape();
};
template <>
struct RecordTraits<reports::PortfolioAccount> {
  static const RecordShape<reports::PortfolioAccount>& shape();
};
template <>
struct RecordTraits<reports::PortfolioLine> {
  static const RecordShape<reports::PortfolioLine>& shape();
};
template <>
struct RecordTraits<reports::PortfolioPeriod> {
  static const RecordShape<reports::PortfolioPeriod>& shape();
};
template <>
struct RecordTraits<reports::FlowSource> {
  static const RecordShape<reports::FlowSource>& shape();
};

}  // namespace tessary::payloads
