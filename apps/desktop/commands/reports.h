// The saved-report commands: the page's saved reports and the order of its report list. Each
// reads its arguments, takes the ledger, calls one function of core/reports_saved and answers
// JSON.
#pragma once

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

}  // namespace tessary::desktop
