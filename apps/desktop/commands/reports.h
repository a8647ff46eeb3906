// The report commands: every report the page draws, its saved reports and the order of its report
// list. Each reads its arguments ("filter" first), takes the ledger for one call into
// core/reports and answers JSON; page sizes are clamped, never refused. report_flow_sources reads
// on a connection of its own in a blocking job and holds no lock.
#pragma once

#include <cstdint>
#include <string>

#include "apps/desktop/dispatch.h"
#include "core/reports/saved.h"

namespace tessary::desktop {

// saved_reports: no arguments; the list in display order.
Result<std::string> cmd_saved_reports(Call& call);
// save_report: "id" (text, null or missing for a new report), "name", "definition"; the stored
// report.
Result<std::string> cmd_save_report(Call& call);
// delete_report: "id"; null.
Result<std::string> cmd_delete_report(Call& call);
// report_order: no arguments; the stored order.
Result<std::string> cmd_report_order(Call& call);
// set_report_order: "order"; null.
Result<std::string> cmd_set_report_order(Call& call);

// report_categories: "filter"; the CategoryTotal list.
Result<std::string> cmd_report_categories(Call& call);
// report_category_tree: "filter"; the CategoryNode list.
Result<std::string> cmd_report_category_tree(Call& call);
// report_monthly: "filter"; the MonthTotal list.
Result<std::string> cmd_report_monthly(Call& call);
// report_payees: "filter", "limit" (clamped to 1..500); the PayeeTotal list.
Result<std::string> cmd_report_payees(Call& call);
// report_rows: "filter", "offset" (negative: 0), "limit" (clamped to 1..2000); {"total", "rows"}.
Result<std::string> cmd_report_rows(Call& call);
// report_grid: "filter", "rows", "columns" (lower-case names), "subcategories"; the ReportGrid.
Result<std::string> cmd_report_grid(Call& call);
// report_net_worth: "filter", "stepMonths" (0 counts as 1); the NetWorthPoint list.
Result<std::string> cmd_report_net_worth(Call& call);
// report_portfolio: "filter"; the PortfolioHolding list, valued today.
Result<std::string> cmd_report_portfolio(Call& call);
// report_portfolio_series: "filter", "stepMonths" (as sent; 0: one period); the PortfolioPeriod
// list, flows by the plain rule.
Result<std::string> cmd_report_portfolio_series(Call& call);
// report_flow_sources: "filter"; the FlowSource list, read on a worker connection.
Result<std::string> cmd_report_flow_sources(Call& call);

// The clamps of the paged reports.
inline constexpr std::int64_t kMaxPayeeRows = 500;
inline constexpr std::int64_t kMaxReportRows = 2000;

}  // namespace tessary::desktop
