#include "core/connect/ibkr/sync.h"

#include "core/connect/ibkr/flex.h"
#include "core/connect/ibkr/import.h"
#include "core/money/amounts.h"

namespace tessary::connect::ibkr {
namespace {

SyncItemResult start_result(std::string label) {
  SyncItemResult r;
  r.label = std::move(label);
  return r;
}

// Reads and imports a statement into `result`; a failure goes into its error.
void import_into(db::LedgerDb& db, std::string_view statement, SyncItemResult& result) {
  auto statements = parse_flex_statement(statement);
  if (!statements.ok()) {
    result.error = statements.error().display();
    return;
  }
  auto counts = import_flex_statements(db, *statements);
  if (!counts.ok()) {
    result.error = counts.error().display();
    return;
  }
  result.added = counts->added;
  result.already = counts->already;
  result.unmapped = counts->unmapped;
}

}  // namespace

SyncItemResult sync_flex_query(db::LedgerDb& db, std::string_view token, std::string_view query_id,
                               const FlexTiming& timing) {
  SyncItemResult result = start_result("ibkr");
  // An unreadable cursor only means a new request.
  auto stored = db.query_opt("SELECT cursor FROM sync_state WHERE source = 'ibkr' AND item_label = 'ibkr'",
                             [](const db::Statement& r) { return r.opt_text(0); });
  std::optional<std::string> code;
  if (stored.ok() && *stored && **stored && !trim_ascii(***stored).empty()) code = ***stored;
  const bool fresh = !code;
  std::optional<std::string> next_cursor;
  if (fresh) {
    auto sent = flex_send_request(token, query_id);
    if (!sent.ok()) {
      result.error = sent.error().display();
    } else {
      code = *sent;
    }
  }
  if (code) {
    auto statement = flex_get_statement(token, *code, timing.sync_deadline, timing);
    if (!statement.ok()) {
      result.error = statement.error().display();
    } else if (!*statement) {
      result.error = std::string(kStillBuilding);
      // A stored code gets one more chance only; the sync after this one asks anew.
      if (fresh) next_cursor = code;
    } else {
      import_into(db, **statement, result);
    }
  }
  auto written = db.execute(
      "INSERT INTO sync_state (source, item_label, cursor, last_run, last_error) VALUES ('ibkr', 'ibkr', ?1, ?2, ?3) "
      "ON CONFLICT(source, item_label) DO UPDATE SET cursor = excluded.cursor, last_run = excluded.last_run, "
      "last_error = excluded.last_error",
      next_cursor, ledger::now_stamp(), result.error);
  (void)written;  // the sync's bookkeeping never fails the sync
  return result;
}

Result<std::string> download_flex_statement(std::string_view token, std::string_view query_id,
                                            const FlexTiming& timing) {
  ASSIGN_OR_RETURN(std::string code, flex_send_request(token, query_id));
  ASSIGN_OR_RETURN(auto statement, flex_get_statement(token, code, timing.download_deadline, timing));
  if (!statement) return CoreError::invalid(std::string(kStillBuilding));
  return std::move(*statement);
}

SyncItemResult backfill_flex_query(db::LedgerDb& db, std::string_view token, std::string_view query_id,
                                   const FlexTiming& timing) {
  SyncItemResult result = start_result("ibkr query " + std::string(query_id));
  auto statement = download_flex_statement(token, query_id, timing);
  if (!statement.ok()) {
    result.error = statement.error().display();
    return result;
  }
  import_into(db, *statement, result);
  return result;
}

}  // namespace tessary::connect::ibkr
