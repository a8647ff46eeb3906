// The phone's outbox; see mobile/outbox.h.
//
// A file's way through one pass:
//   1. listed: a regular .json file directly in the outbox (process_outbox)
//   2. imported: import_phone_entry gives an outcome or an error
//   3. moved: into "done" (an outcome) or "failed" (an error) by move_entry_file
// A file whose move fails stays at step 1 for the next opening; its import is then a no-op
// ("already") if it had an outcome, and is tried afresh if it failed.
//
// Moves never replace: a plain rename would put a new entry file over one of the same name that
// an earlier opening left in "done". The rename refuses to replace (RENAME_NOREPLACE); where the
// file system cannot do that, a hard link to the new name (which never replaces either) and the
// removal of the old name do the same.
#include "core/mobile/outbox.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/base/platform.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/mobile/entry.h"
#include "core/rates/exchange.h"

namespace tessary::mobile {
namespace fs = std::filesystem;

namespace {

// A name ending in ".json" in any ASCII case, with a dot that is not its first character.
bool has_json_extension(const fs::path& name) {
  const std::string text = name.filename().string();
  const std::size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = text.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return ext == "json";
}

// The entry files of the outbox, in byte order of their names; none when it is missing; Io when
// it is there but cannot be listed.
Result<std::vector<fs::path>> entry_files(const fs::path& outbox) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(outbox, ec);
  if (ec == std::errc::no_such_file_or_directory) return files;
  if (ec) return CoreError::io_errno(ec.value());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // the listing itself failed: what was listed so far is taken in
    std::error_code status_ec;
    const fs::file_status status = it->status(status_ec);  // follows symbolic links
    if (status_ec || !fs::is_regular_file(status)) continue;
    if (has_json_extension(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return files;
}

// The next free name for `name` in `folder`: the name itself (counter 1), then "{name}.{counter}".
fs::path candidate(const fs::path& folder, const fs::path& name, std::uint64_t counter) {
  if (counter == 1) return folder / name;
  return folder / (name.native() + "." + std::to_string(counter));
}

// Whether the file system lacks the no-replace rename (old kernels, some network and FUSE
// file systems), so that the link fallback is worth a try.
bool rename_unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Moves `from` to `to` unless `to` exists. Outcomes: true once moved; false when `to` exists;
// Io for any other refusal.
Result<bool> move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (!rename_unsupported(errno)) return CoreError::io_errno(errno);
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return CoreError::io_errno(errno);
  }
  // Both names now hold the file; a failure here leaves it in the outbox as well, where the next
  // opening finds it already dealt with.
  if (::unlink(from.c_str()) != 0) return CoreError::io_errno(errno);
  return true;
}

}  // namespace

OutboxReport process_outbox(db::LedgerDb& db, const fs::path& ledger_folder) {
  OutboxReport report;
  const fs::path outbox = ledger_folder / "outbox";
  Result<std::vector<fs::path>> files = entry_files(outbox);
  if (!files) {
    report.not_read = files.error().display();
    return report;
  }
  for (const fs::path& file : *files) {
    const std::string name = platform::path_text(file.filename());
    Result<EntryOutcome> outcome = import_phone_entry(db, file);
    if (!outcome) {
      report.failures.push_back(name + ": " + outcome.error().display());
      move_entry_file(file, outbox / "failed").ignore_error();  // it stays and is tried again
      continue;
    }
    switch (*outcome) {
      case EntryOutcome::Queued: report.taken += 1; break;
      case EntryOutcome::Withdrawn: report.deleted += 1; break;
      case EntryOutcome::LeftInRegister: report.left_in_register.push_back(name); break;
      case EntryOutcome::AlreadyWithdrawn:
      case EntryOutcome::AlreadyImported: report.already += 1; break;
    }
    move_entry_file(file, outbox / "done").ignore_error();  // it stays; next time it is "already"
  }
  return report;
}

Result<void> move_entry_file(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CoreError::io_errno(ec.value());
  const fs::path name = file.filename();
  for (std::uint64_t counter = 1;; ++counter) {
    ASSIGN_OR_RETURN(const bool moved, move_no_replace(file, candidate(folder, name, counter)));
    if (moved) return Ok();
  }
}

Result<std::uint64_t> revalue_phone_entries(db::LedgerDb& db) {
  // Named index: where nearly every transaction has the same source, the planner's statistics
  // make a scan of the whole table look as cheap, and this runs at every opening.
  ASSIGN_OR_RETURN(const std::vector<std::string> ids,
                   db.query_all("SELECT id FROM transactions INDEXED BY transactions_external WHERE source = ?1",
                                db::read_text0, "phone"));
  if (ids.empty()) return std::uint64_t{0};
  ASSIGN_OR_RETURN(const std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(const std::uint32_t home_decimals, ledger::currency_minor_units(db, home));
  TRY(ledger::prepare_amount_checks(db));
  rates::MinorUnitsCache cache;
  rates::RevalueSummary summary;
  for (const std::string& id : ids) {
    // One savepoint per transaction, as after a save: those revalued before a failure stay so.
    TRY(db::with_savepoint(db, "revalue_one", [&]() -> Result<void> {
      return rates::revalue_transaction(db, home, home_decimals, cache, summary, {id}, true);
    }));
  }
  return summary.transactions_touched;
}

}  // namespace tessary::mobile
