// The retirement planner's commands. Each reads its arguments, holds the ledger lock for its one
// core call (core/retire) and answers JSON after letting go. "Today" is the local calendar date.
#pragma once

#include <memory>
#include <string>

#include "apps/desktop/app_state.h"
#include "apps/desktop/dispatch.h"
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
// The blocking job of resources_series: today's series on `worker`, which it closes when done.
Result<retire::ResourcesSeries> run_resources_series_job(std::shared_ptr<WorkerConnection> worker);
// point: NewIncomePoint. null.
Result<std::string> cmd_set_income_point(Call& call);
// sourceKind, sourceId, part, asOf ("YYYY-MM-DD"). null, also when nothing matched.
Result<std::string> cmd_delete_income_point(Call& call);
// sourceKind, sourceId: text, null or missing. The IncomePoint list.
Result<std::string> cmd_income_points(Call& call);

}  // namespace tessary::desktop
