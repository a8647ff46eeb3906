// The retirement planner's commands. Each reads its arguments, holds the ledger lock for its one
// core call (core/retire) and answers JSON after letting go. "Today" is the local calendar date.
#pragma once

#include <memory>
#include <string>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
#include "core/benchmark/levels.h"
#include "core/cpi/series.h"
#include "core/retire/history.h"
#include "core/retire/resources.h"

namespace tessary::desktop {

// settings: Settings. null.
Result<std::string> cmd_set_retirement_settings(Call& call);
// treatment: AccountTreatment. null; a pension's changed figure becomes today's reading.
Result<std::string> cmd_set_treatment(Call& call);
// stream: Stream. The stream as saved; a pension's changed figure becomes today's reading.
Result<std::string> cmd_save_stream(Call& call);
// id. null, also for an unknown id; the stream's readings go with it.
Result<std::string> cmd_delete_stream(Call& call);
// No arguments. The RetirementPlan as of today.
Result<std::string> cmd_retirement_plan(Call& call);
// No arguments. The IncomeSeries as of today.
Result<std::string> cmd_income_series(Call& call);
// No arguments. The ResourcesSeries as of today, computed by run_resources_series_job on a
// worker connection so the shared ledger stays free meanwhile.
Result<std::string> cmd_resources_series(Call& call);
// The blocking job of resources_series: today's series on `worker`, which it closes when done,
// the monthly totals read in parts on `side`'s connections as well.
Result<retire::ResourcesSeries> run_resources_series_job(std::shared_ptr<WorkerConnection> worker,
                                                         const reports::SideReaders& side);
// years: u32 (0 counts as 1, above 40 as 40). Refreshes the S&P 500 levels, then the CPI, each
// at most once per local day (a failed download is one "bench: " or "cpi: " line on standard
// error, and the history uses what is stored), then the RetirementHistory computed on a worker
// connection.
Result<std::string> cmd_retirement_history(Call& call);
// The blocking jobs of retirement_history: the two downloads (no connection), and the history on
// `worker`, which it closes when done, its postings read in parts on `side`'s connections too.
Result<benchmark::BenchmarkLevels> run_index_history_fetch_job(Date today);
Result<std::vector<cpi::CpiRow>> run_cpi_fetch_job(std::int32_t first_year, std::int32_t last_year);
Result<retire::RetirementHistory> run_retirement_history_job(std::shared_ptr<WorkerConnection> worker, Date today,
                                                             std::uint32_t years, const reports::SideReaders& side);
// point: NewIncomePoint. null.
Result<std::string> cmd_set_income_point(Call& call);
// sourceKind, sourceId, part, asOf ("YYYY-MM-DD"). null, also when nothing matched.
Result<std::string> cmd_delete_income_point(Call& call);
// sourceKind, sourceId: text, null or missing. The IncomePoint list.
Result<std::string> cmd_income_points(Call& call);

}  // namespace tessary::desktop
