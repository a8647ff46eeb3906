// The category, payee and text-fix commands: argument reading, the ledger lock, one core call,
// the result's JSON. The logic lives in core/category_tree, core/payees and core/textfix.
#include "apps/desktop/commands/categories.h"

#include "apps/desktop/data_folders.h"
#include "apps/desktop/payloads/categories.h"
#include "apps/desktop/undo.h"
#include "core/ledger/payee_defaults.h"
#include "core/money/amounts.h"
#include "core/base/safety_copy.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

namespace {

// The user's ledger file (not a working copy), copied out under its own lock.
Result<std::string> ledger_path(AppState& state) {
  ASSIGN_OR_RETURN(auto path, state.ledger_path.lock());
  return *path;
}

// Writes the safety copy before `what` into the ledger's backups folder, beside the daily copies
// it is counted and pruned with. REQUIRES: the caller holds the ledger connection.
Result<fs::path> write_safety_copy(AppState& state, db::LedgerDb& db, safety_copy::Before what) {
  ASSIGN_OR_RETURN(std::string path, ledger_path(state));
  return safety_copy::write(db, backups_folder(fs::path(path)), fs::path(path), what);
}

}  // namespace

// ---------------------------------------------------------------- categories

Result<std::string> cmd_categories(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto refs, category_tree::list_refs(*db));
  return payloads::write(refs);
}

Result<std::string> cmd_categories_list(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto list, category_tree::list(*db));
  return payloads::write(list);
}

Result<std::string> cmd_ensure_category(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(bool income, call.args.boolean("income"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto ref, category_tree::ensure(*db, path, income));
  return payloads::write(ref);
}

Result<std::string> cmd_category_rename(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(category_tree::rename(*db, id, name));
  return payloads::write_null();
}

Result<std::string> cmd_category_move(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(std::optional<std::string> parent_id, call.args.opt_text("parentId"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(category_tree::move_category(*db, id, parent_id));
  return payloads::write_null();
}

Result<std::string> cmd_category_merge_preview(Call& call) {
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string into, call.args.text("into"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto preview, category_tree::merge_preview(*db, from, into));
  return payloads::write(preview);
}

Result<std::string> cmd_category_merge(Call& call) {
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string into, call.args.text("into"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(write_safety_copy(call.context.state, *db, safety_copy::Before::CategoryMerge));
  ASSIGN_OR_RETURN(auto moved, category_tree::merge(*db, from, into));
  // No earlier step may be undone across the merge; the redo stack stays.
  clear_undo_stack(call.context.state);
  return payloads::write(moved);
}

Result<std::string> cmd_category_delete(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(category_tree::delete_category(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_starter_categories_present(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(bool present, category_tree::starter_categories_present(*db));
  return payloads::write(payloads::Json(present));
}

Result<std::string> cmd_remove_starter_categories(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto done, category_tree::remove_starter_categories(*db));
  // The page reads a pair [removed, kept], not an object: no field list fits it.
  return payloads::write(payloads::Json::array({done.removed, done.kept}));
}

// ---------------------------------------------------------------- payees

Result<std::string> cmd_payees(Call& call) {
  ASSIGN_OR_RETURN(std::string prefix, call.args.text("prefix"));
  ASSIGN_OR_RETURN(std::int64_t limit, call.args.i64("limit"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  auto names = payees::names_by_prefix(*db, prefix, limit);
  // The payee boxes show the engine's own words, without the "database error: " frame.
  if (!names.ok() && names.error().is_db()) return CoreError::invalid(names.error().text());
  if (!names.ok()) return std::move(names).error();
  return payloads::write(payloads::Json(*names));
}

Result<std::string> cmd_payees_list(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto list, payees::list(*db));
  return payloads::write(list);
}

Result<std::string> cmd_payee_by_name(Call& call) {
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  auto found = payees::find_by_name(*db, ledger::trim_text(name));
  // A look-up that fails finds nothing: the callers only offer what they can act on.
  if (!found.ok() || !*found) return payloads::write_null();
  return payloads::write(payloads::Json(**found));
}

// The other side, memo and amount that a new entry of `payee` in `accountId` takes from the
// payee's earlier entries.
Result<std::string> cmd_payee_defaults(Call& call) {
  ASSIGN_OR_RETURN(std::string payee, call.args.text("payee"));
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto found, ledger::payee_defaults(*db, payee, account_id));
  return payloads::write(found);
}

Result<std::string> cmd_payee_ensure(Call& call) {
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(std::string id, payees::ensure(*db, name));
  return payloads::write(payloads::Json(id));
}

Result<std::string> cmd_payee_forget_alias(Call& call) {
  ASSIGN_OR_RETURN(std::string alias, call.args.text("alias"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(payees::forget_alias(*db, alias));
  return payloads::write_null();
}

Result<std::string> cmd_payee_rename(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(std::string name, call.args.text("name"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto result, payees::rename(*db, id, name));
  if (result.removed > 0) clear_undo_stack(call.context.state);  // the rename became a merge
  return payloads::write(result);
}

Result<std::string> cmd_payee_merge(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> from, call.args.texts("from"));
  ASSIGN_OR_RETURN(std::string into, call.args.text("into"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(write_safety_copy(call.context.state, *db, safety_copy::Before::PayeeMerge));
  ASSIGN_OR_RETURN(auto result, payees::merge(*db, from, into));
  clear_undo_stack(call.context.state);
  return payloads::write(result);
}

Result<std::string> cmd_payee_delete(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(payees::delete_payee(*db, id));
  return payloads::write_null();
}

// ---------------------------------------------------------------- text fixes

Result<std::string> cmd_text_fixes_check(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(auto fixes, textfix::parse_text_fixes(path));  // read before the lock is taken
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(auto report, textfix::apply_text_fixes(*db, fixes, false));
  return payloads::write(report);
}

Result<std::string> cmd_text_fixes_apply(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(auto fixes, textfix::parse_text_fixes(path));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(fs::path copy, write_safety_copy(call.context.state, *db, safety_copy::Before::TextFixes));
  ASSIGN_OR_RETURN(auto report, textfix::apply_text_fixes(*db, fixes, true));
  clear_undo_stack(call.context.state);
  report.backup = copy.string();
  return payloads::write(report);
}

}  // namespace tessary::desktop
