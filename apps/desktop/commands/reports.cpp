// The report commands and the saved-report commands.
#include "apps/desktop/commands/reports.h"

#include <algorithm>
#include <memory>

#include "apps/desktop/payloads/reports.h"
#include "core/reports/flows.h"
#include "core/reports/grid.h"
#include "core/reports/portfolio.h"
#include "core/reports/rows.h"
#include "core/reports/series.h"
#include "core/reports/totals.h"

namespace tessary::desktop {

namespace {

// Runs `read` on the ledger under its lock; the lock is let go before the caller writes JSON.
template <typename F>
auto read_ledger(Call& call, F&& read) -> decltype(read(std::declval<db::LedgerDb&>())) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  return read(*db);
}

}  // namespace

Result<std::string> cmd_saved_reports(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto list, reports::saved_reports(*db));
  return payloads::write(list);
}

Result<std::string> cmd_save_report(Call& call) {
  ASSIGN_OR_RETURN(auto id, call.args.opt_text("id"));
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(std::string definition, call.args.text("definition"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto stored, reports::save_report(*db, id, name, definition));
  return payloads::write(stored);
}

Result<std::string> cmd_delete_report(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(reports::delete_report(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_report_order(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto order, reports::report_order(*db));
  return payloads::write(order);
}

Result<std::string> cmd_set_report_order(Call& call) {
  ASSIGN_OR_RETURN(auto order, call.args.record<reports::ReportOrder>("order"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(reports::set_report_order(*db, order));
  return payloads::write_null();
}

Result<std::string> cmd_report_categories(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(auto totals,
                   (read_ledger(call, [&](db::LedgerDb& db) { return reports::category_totals(db, filter); })));
  return payloads::write(totals);
}

Result<std::string> cmd_report_category_tree(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  // Both calls under one hold of the lock: the tree is built from the totals it was read with.
  ASSIGN_OR_RETURN(auto tree,
                   (read_ledger(call, [&](db::LedgerDb& db) -> Result<std::vector<reports::CategoryTreeRow>> {
                     ASSIGN_OR_RETURN(auto totals, reports::category_totals(db, filter));
                     return reports::category_tree(db, totals);
                   })));
  return payloads::write(tree);
}

Result<std::string> cmd_report_monthly(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(auto months,
                   (read_ledger(call, [&](db::LedgerDb& db) { return reports::monthly_totals(db, filter); })));
  return payloads::write(months);
}

Result<std::string> cmd_report_payees(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(std::int64_t limit, call.args.i64("limit"));
  limit = std::clamp<std::int64_t>(limit, 1, kMaxPayeeRows);
  ASSIGN_OR_RETURN(auto payees, (read_ledger(call, [&](db::LedgerDb& db) {
                     return reports::payee_totals(db, filter, limit);
                   })));
  return payloads::write(payees);
}

Result<std::string> cmd_report_rows(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(std::int64_t offset, call.args.i64("offset"));
  ASSIGN_OR_RETURN(std::int64_t limit, call.args.i64("limit"));
  offset = std::max<std::int64_t>(offset, 0);
  limit = std::clamp<std::int64_t>(limit, 1, kMaxReportRows);
  ASSIGN_OR_RETURN(auto page, (read_ledger(call, [&](db::LedgerDb& db) {
                     return reports::report_rows(db, filter, limit, offset);
                   })));
  return payloads::write(page);
}

Result<std::string> cmd_report_grid(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(auto rows, call.args.get<reports::GridRows>("rows"));
  ASSIGN_OR_RETURN(auto columns, call.args.get<reports::GridColumns>("columns"));
  ASSIGN_OR_RETURN(bool subcategories, call.args.boolean("subcategories"));
  ASSIGN_OR_RETURN(auto grid, (read_ledger(call, [&](db::LedgerDb& db) {
                     return reports::grid(db, filter, rows, columns, subcategories);
                   })));
  return payloads::write(grid);
}

Result<std::string> cmd_report_net_worth(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(std::uint32_t step, call.args.u32("stepMonths"));
  ASSIGN_OR_RETURN(auto points, (read_ledger(call, [&](db::LedgerDb& db) {
                     return reports::net_worth_series(db, filter, std::max<std::uint32_t>(step, 1));
                   })));
  return payloads::write(points);
}

Result<std::string> cmd_report_portfolio(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(auto lines,
                   (read_ledger(call, [&](db::LedgerDb& db) { return reports::portfolio(db, filter); })));
  return payloads::write(lines);
}

Result<std::string> cmd_report_portfolio_series(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(std::uint32_t step, call.args.u32("stepMonths"));
  ASSIGN_OR_RETURN(auto periods, (read_ledger(call, [&](db::LedgerDb& db) {
                     return reports::portfolio_series(db, filter, step, reports::FlowRule::Plain);
                   })));
  return payloads::write(periods);
}

Result<std::string> cmd_report_flow_sources(Call& call) {
  ASSIGN_OR_RETURN(auto filter, call.args.record<reports::ReportFilter>("filter"));
  ASSIGN_OR_RETURN(auto worker, open_worker_connection(call.context.state));
  // The job owns the connection, so that it is closed when the job ends, whatever its outcome.
  auto shared = std::make_shared<WorkerConnection>(std::move(worker));
  ASSIGN_OR_RETURN(auto sources, call.context.runtime.run_blocking<std::vector<reports::FlowSource>>(
                                     [shared = std::move(shared), filter = std::move(filter)]() mutable {
                                       auto out = reports::flow_sources(*shared, filter);
                                       shared.reset();
                                       return out;
                                     }));
  return payloads::write(sources);
}

}  // namespace tessary::desktop
