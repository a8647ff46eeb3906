// The tidy, removal and opens; see statements/tidy.h.
//
// Nothing runs in a savepoint: each statement stands on its own, and a tidy that ends early
// leaves what it did. Where a file was moved and the row change that should follow fails, the
// file is moved back, so that a row never names a file that is no longer there because of us.
#include "core/connect/statements/tidy.h"

#include <map>

#include "core/base/ordering.h"
#include "core/base/platform.h"
#include "core/money/amounts.h"
#include "core/connect/stmtfile/filing.h"

namespace tessary::connect::statements {

namespace {

struct PathRow {
  std::string id;
  std::string path;
};

Result<PathRow> read_path_row(const db::Statement& row) {
  PathRow r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.path, row.text(1));
  return r;
}

// A plain file (not a folder, not a link) whose attributes can be read.
bool is_plain_entry(const fs::path& p) {
  std::error_code ec;
  const auto status = fs::symlink_status(p, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status);
}

// Moves a file back where it was after the row change that should have followed failed.
void move_back(const fs::path& moved, const fs::path& original) {
  // The row change's error is what the caller reports; a failed move back cannot add to it.
  stmtfile::rename_no_replace(moved, original).ignore_error();
}

struct Group {
  std::vector<fs::path> files;
};

}  // namespace

Result<std::uint64_t> rebase_stored_paths(db::LedgerDb& db, const fs::path& folder) {
  ASSIGN_OR_RETURN(auto rows, db.query_all("SELECT statement_id, path FROM statements WHERE path IS NOT NULL",
                                           read_path_row));
  std::uint64_t count = 0;
  for (const PathRow& row : rows) {
    if (!looks_absolute(row.path)) continue;
    const auto full = resolve_statement_path(row.path, folder);
    if (!full) continue;
    const std::string stored = stored_path_text(*full, folder);
    if (stored == row.path || looks_absolute(stored)) continue;
    TRY(db.execute("UPDATE statements SET path = ?2 WHERE statement_id = ?1", row.id, stored));
    ++count;
  }
  return count;
}

Result<std::uint64_t> merge_duplicate_rows(db::LedgerDb& db) {
  TRY(db.execute("UPDATE statements SET opened_at = (SELECT MIN(o.opened_at) FROM statements o "
                 "WHERE o.path = statements.path AND o.opened_at IS NOT NULL) "
                 "WHERE path IS NOT NULL AND opened_at IS NULL AND EXISTS (SELECT 1 FROM statements o "
                 "WHERE o.path = statements.path AND o.rowid <> statements.rowid AND o.opened_at IS NOT NULL)"));
  ASSIGN_OR_RETURN(std::int64_t deleted,
                   db.execute("DELETE FROM statements WHERE path IS NOT NULL AND EXISTS (SELECT 1 FROM statements o "
                              "WHERE o.path = statements.path AND "
                              "(CASE WHEN o.source = 'file' THEN 1 ELSE 0 END, o.rowid) < "
                              "(CASE WHEN statements.source = 'file' THEN 1 ELSE 0 END, statements.rowid))"));
  return static_cast<std::uint64_t>(deleted);
}

Result<fs::path> move_to_removed(const fs::path& folder, const fs::path& file, std::string_view month) {
  const fs::path removed = folder / "_removed";
  std::error_code ec;
  fs::create_directories(removed, ec);
  if (ec) return CoreError::io_errno(ec.value());
  const fs::path parent = file.parent_path();
  const std::string holder = parent.has_filename() ? platform::path_text(parent.filename()) : "account";
  // The month becomes part of a file name: only its own form goes in as it is.
  const std::string month_part = stmtfile::is_month_text(month) ? std::string(month) : slug(month);
  const std::string stem = holder + "-" + month_part;
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate = removed / (n == 1 ? stem + ".pdf" : stem + "-" + std::to_string(n) + ".pdf");
    (void)fs::symlink_status(candidate, ec);  // only whether it can be read matters
    if (!ec) continue;  // taken
    ASSIGN_OR_RETURN(bool renamed, stmtfile::rename_no_replace(file, candidate));
    if (renamed) return candidate;
  }
}

Result<TidyReport> tidy_statements(db::LedgerDb& db, const fs::path& folder, bool merge_same_text,
                                   const stmtfile::PdfTextHelper& helper) {
  TidyReport report;
  TRY(rebase_stored_paths(db, folder));
  ASSIGN_OR_RETURN(report.rows_merged, merge_duplicate_rows(db));
  if (!merge_same_text) return report;

  struct PeriodPath {
    std::string period;
    std::string path;
  };
  ASSIGN_OR_RETURN(auto rows, db.query_all("SELECT period, path FROM statements WHERE path IS NOT NULL",
                                           [](const db::Statement& row) -> Result<PeriodPath> {
                                             PeriodPath r;
                                             ASSIGN_OR_RETURN(r.period, row.text(0));
                                             ASSIGN_OR_RETURN(r.path, row.text(1));
                                             return r;
                                           }));
  // (holding folder, month) -> files; fs::path orders and compares component by component.
  std::map<std::pair<fs::path, std::string>, Group> groups;
  for (const PeriodPath& row : rows) {
    const auto full = resolve_statement_path(row.path, folder);
    if (!full || !full->has_parent_path() || !is_plain_entry(*full)) continue;
    auto& files = groups[{full->parent_path(), row.period}].files;
    if (std::find(files.begin(), files.end(), *full) == files.end()) files.push_back(*full);
  }

  for (auto& [key, group] : groups) {
    const auto& [holder, month] = key;
    if (group.files.size() < 2) continue;
    const std::string expected = month + ".pdf";
    std::vector<std::string> texts;
    for (const fs::path& f : group.files) texts.push_back(f.native());
    std::stable_sort(texts.begin(), texts.end(), [&](const std::string& a, const std::string& b) {
      return ordering::statement_files(expected, a, b);
    });
    const fs::path kept(texts.front());
    const std::uint64_t candidates = texts.size() - 1;
    const auto kept_bytes = stmtfile::read_pdf_file(kept);
    const auto kept_text = kept_bytes ? stmtfile::extract_pdf_text(*kept_bytes, helper) : std::nullopt;
    if (!kept_text) {
      report.unreadable += candidates;
      continue;
    }
    const std::string kept_stored = stored_path_text(kept, folder);
    for (std::size_t i = 1; i < texts.size(); ++i) {
      const fs::path candidate(texts[i]);
      const auto bytes = stmtfile::read_pdf_file(candidate);
      const auto text = bytes ? stmtfile::extract_pdf_text(*bytes, helper) : std::nullopt;
      if (!text) {
        ++report.unreadable;
        continue;
      }
      if (*text != *kept_text) {
        ++report.kept_apart;
        continue;
      }
      const std::string stored = stored_path_text(candidate, folder);
      // A move that fails ends the tidy, so that the merge is not marked done and the next tidy
      // tries again; what was moved before stays moved.
      ASSIGN_OR_RETURN(const fs::path moved, move_to_removed(folder, candidate, month));
      auto updated = db.execute("UPDATE statements SET path = ?2 WHERE path = ?1", stored, kept_stored);
      if (!updated) {
        move_back(moved, candidate);
        return std::move(updated).error();
      }
      report.files_removed.push_back(
          (holder.has_filename() ? platform::path_text(holder.filename()) : std::string()) + " " + month);
    }
  }
  TRY(merge_duplicate_rows(db));
  return report;
}

Result<std::optional<fs::path>> remove_statement(db::LedgerDb& db, const fs::path& folder, const std::string& id) {
  struct Row {
    std::string source;
    std::optional<std::string> path;
    std::string period;
  };
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT source, path, period FROM statements WHERE statement_id = ?1",
                                          [](const db::Statement& r) -> Result<Row> {
                                            Row out;
                                            ASSIGN_OR_RETURN(out.source, r.text(0));
                                            ASSIGN_OR_RETURN(out.path, r.opt_text(1));
                                            ASSIGN_OR_RETURN(out.period, r.text(2));
                                            return out;
                                          },
                                          id));
  if (!row) return CoreError::not_found("statement " + id);

  std::optional<fs::path> moved;
  std::optional<fs::path> original;
  if (row->path) {
    const auto full = resolve_statement_path(*row->path, folder);
    if (full && is_plain_entry(*full)) {
      ASSIGN_OR_RETURN(std::int64_t others,
                       db.query_one("SELECT COUNT(*) FROM statements WHERE statement_id <> ?1 AND path = ?2",
                                    [](const db::Statement& r) { return r.integer(0); }, id, *row->path));
      if (others == 0) {
        ASSIGN_OR_RETURN(fs::path to, move_to_removed(folder, *full, row->period));
        moved = to;
        original = *full;
      }
    }
  }
  auto changed = row->source == "file"
                     ? db.execute("DELETE FROM statements WHERE statement_id = ?1", id)
                     : db.execute("UPDATE statements SET path = NULL, error = ?2 WHERE statement_id = ?1", id,
                                  std::string(kRemovedByUser));
  if (!changed) {
    if (moved) move_back(*moved, *original);
    return std::move(changed).error();
  }
  return moved;
}

Result<void> mark_opened(db::LedgerDb& db, const std::string& id) {
  TRY(db.execute("UPDATE statements SET opened_at = ?2 WHERE statement_id = ?1 AND opened_at IS NULL", id,
                 ledger::now_stamp()));
  return Ok();
}

}  // namespace tessary::connect::statements
