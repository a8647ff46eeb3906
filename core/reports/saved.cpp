// Saved reports and the report order.
#include "core/reports/saved.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/money/amounts.h"
#include "core/base/ordering.h"

namespace tessary::reports {

namespace {

using Json = nlohmann::json;

Result<SavedReport> read_saved_report(const db::Statement& row) {
  SavedReport report;
  ASSIGN_OR_RETURN(report.id, row.text(0));
  ASSIGN_OR_RETURN(report.name, row.text(1));
  ASSIGN_OR_RETURN(report.definition, row.text(2));
  return report;
}

// NOCASE folds only A-Z: that is the name order the user has always seen.
Result<std::vector<SavedReport>> saved_reports_by_name(db::LedgerDb& db) {
  return db.query_all("SELECT id, name, definition FROM reports ORDER BY name COLLATE NOCASE",
                      read_saved_report);
}

std::optional<std::vector<std::string>> read_text_list(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& element : value) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace

std::optional<ReportOrder> parse_report_order(std::string_view text) {
  // The parser refuses text after the value (other than white space) by itself.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  ReportOrder order;
  if (value.is_object()) {
    for (auto [key, target] : {std::pair{"builtin", &order.builtin}, std::pair{"saved", &order.saved}}) {
      auto found = value.find(key);
      if (found == value.end()) continue;
      auto list = read_text_list(*found);
      if (!list) return std::nullopt;
      *target = std::move(*list);
    }
    return order;
  }
  return std::nullopt;
}

std::string format_report_order(const ReportOrder& order) {
  nlohmann::ordered_json value;
  value["builtin"] = order.builtin;
  value["saved"] = order.saved;
  return value.dump();
}

Result<ReportOrder> report_order(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto stored, db::meta_get(db, kReportOrderKey));
  if (!stored) return ReportOrder{};
  return parse_report_order(*stored).value_or(ReportOrder{});
}

Result<void> set_report_order(db::LedgerDb& db, const ReportOrder& order) {
  return db::meta_set(db, kReportOrderKey, format_report_order(order));
}

Result<std::vector<SavedReport>> saved_reports(db::LedgerDb& db) { return saved_reports_by_name(db); }

Result<SavedReport> save_report(db::LedgerDb& db, const std::optional<std::string>& id,
                                std::string_view name, std::string_view definition) {
  const std::string trimmed(ledger::trim_text(name));
  if (trimmed.empty()) return CoreError::invalid("report name is empty");
  const std::string stamp = ledger::now_stamp();

  std::string report_id;
  if (id) {
    report_id = *id;
    TRY(db.execute("UPDATE reports SET name = ?2, definition = ?3, modified_at = ?4 WHERE id = ?1",
                   report_id, trimmed, definition, stamp));
  } else {
    ASSIGN_OR_RETURN(report_id, ledger::new_id());
    // The new row and the order that puts it first land together or not at all: a report
    // without its place in the order would otherwise sort wherever its name falls.
    TRY(db::with_savepoint(db, "save_report", [&]() -> Result<void> {
      ASSIGN_OR_RETURN(auto current, saved_reports(db));
      TRY(db.execute("INSERT INTO reports(id, name, definition, created_at, modified_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?4)",
                     report_id, trimmed, definition, stamp));
      ASSIGN_OR_RETURN(ReportOrder order, report_order(db));
      // The user's arrangement stays: the others follow the new report as the stored order
      // places them, those it does not list first, by name.
      if (!order.saved.empty()) {
        const ordering::SavedPositions positions = ordering::saved_positions(order.saved);
        std::stable_sort(current.begin(), current.end(), [&](const SavedReport& a, const SavedReport& b) {
          return ordering::by_saved_position(positions, a.id, b.id);
        });
      }
      order.saved.clear();
      order.saved.push_back(report_id);
      for (const SavedReport& report : current) order.saved.push_back(report.id);
      return set_report_order(db, order);
    }));
  }

  ASSIGN_OR_RETURN(auto stored, db.query_opt("SELECT id, name, definition FROM reports WHERE id = ?1",
                                             read_saved_report, report_id));
  // An overwrite of an id that names no report changed nothing; the read-back finds no row.
  if (!stored) return CoreError::db("Query returned no rows");
  return std::move(*stored);
}

Result<void> delete_report(db::LedgerDb& db, const std::string& id) {
  TRY(db.execute("DELETE FROM reports WHERE id = ?1", id));
  ASSIGN_OR_RETURN(ReportOrder order, report_order(db));
  auto gone = std::remove(order.saved.begin(), order.saved.end(), id);
  if (gone == order.saved.end()) return Ok();
  order.saved.erase(gone, order.saved.end());
  return set_report_order(db, order);
}

}  // namespace tessary::reports
