// Saved reports and the order of the report list. A saved report is a name and a definition: the
// page's own JSON text, stored and handed back unchanged, never read here. The order of the
// report list is a pair of id lists kept in meta under "report_order"; drawing the reports is
// left to the page, and the figures to the rest of `reports`.
//
// Every function runs on the caller's connection; the caller holds the ledger lock. Nothing is
// kept between calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::reports {

// One saved report, as the page gets it (JSON keys in this order).
struct SavedReport {
  std::string id;          // version-4 UUID text, made when the report is first saved
  std::string name;        // trimmed of white space; never empty; need not be unique
  std::string definition;  // the page's JSON text, exactly as it was saved
};

// The user's order of the report list.
struct ReportOrder {
  std::vector<std::string> builtin;  // the page's names of its built-in reports; never checked
  std::vector<std::string> saved;    // saved-report ids; may name deleted reports, may miss some
};

// The meta key that holds the order as compact JSON {"builtin":[...],"saved":[...]}.
inline constexpr const char* kReportOrderKey = "report_order";

// ---- reading ----

// The saved reports by name, ASCII letter case ignored. The user's arrangement is the stored
// order (report_order), which the page applies: those it does not list first, by name; then the
// others in the stored order (an id listed twice takes its later place).
// Ok: the list (empty on a new ledger). Db: the database failed.
Result<std::vector<SavedReport>> saved_reports(db::LedgerDb& db);

// The stored order. A missing value, or one that does not read as {"builtin":[..],"saved":[..]}
// or [builtin, saved] (not JSON, wrong types, text after it), is two empty lists: a damaged
// value never fails a call and is replaced at the next write.
// Ok: the order. Db: the database failed.
Result<ReportOrder> report_order(db::LedgerDb& db);

// The order read from `text`, or nothing when it is not of an accepted form.
std::optional<ReportOrder> parse_report_order(std::string_view text);

// ---- changing ----

// Saves a report. With an id, replaces that report's name and definition and keeps its place.
// Without one, makes a new report and stores the saved order as the new id followed by the other
// reports as the user arranged them (so it shows first, the user's order stays after it, and ids
// of deleted reports leave the list); the builtin list is written back as it was.
// Ok: the stored report. Invalid "report name is empty": the name is blank (nothing written).
// Db "Query returned no rows": the id names no saved report (nothing written). Invalid: no random
// bytes for a new id. Db: the database failed; a new report whose order update failed stays
// stored.
Result<SavedReport> save_report(db::LedgerDb& db, const std::optional<std::string>& id,
                                std::string_view name, std::string_view definition);

// Deletes a report and every occurrence of its id in the saved order. An id that names nothing
// is no error; the order is written only when it held the id.
// Ok: done. Db: the database failed (the report may already be gone).
Result<void> delete_report(db::LedgerDb& db, const std::string& id);

// Stores the order exactly as given: no check for duplicates or ids that name nothing.
// Ok: stored. Db: the database failed.
Result<void> set_report_order(db::LedgerDb& db, const ReportOrder& order);

// The stored form of an order: compact JSON, "builtin" first.
std::string format_report_order(const ReportOrder& order);

}  // namespace tessary::reports
