// Moving the statements folder; see statements/move.h.
//
// Nothing runs in a savepoint. A move that stops on a file failure has changed neither rows nor
// setting, and repeating it completes it: files already moved are found in the new folder.
#include "core/connect/statements/move.h"

#include <optional>
#include <string>
#include <vector>

#include "core/base/platform.h"

namespace tessary::connect::statements {

namespace {

CoreError io_failure(const std::error_code& ec) { return CoreError::io_message(ec.message()); }

// `p` without "." and ".." pieces and without a trailing separator.
fs::path normalized(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

// What follows `prefix` in `p` when `prefix` is a whole-component prefix of it.
std::optional<fs::path> rest_after(const fs::path& p, const fs::path& prefix) {
  const fs::path np = normalized(p);
  const fs::path nprefix = normalized(prefix);
  auto a = np.begin();
  for (auto b = nprefix.begin(); b != nprefix.end(); ++b, ++a) {
    if (a == np.end() || *a != *b) return std::nullopt;
  }
  fs::path rest;
  for (; a != np.end(); ++a) rest /= *a;
  return rest;
}

bool is_same_folder(const fs::path& a, const fs::path& b) { return normalized(a) == normalized(b); }

// A copy into a part file beside the target, renamed into place, and only then the source
// deleted: an interrupted copy leaves a part file, never a short file under the real name.
Result<void> copy_across(const fs::path& source, const fs::path& target, const fs::file_status& status) {
  fs::path part = target;
  part += ".part";
  std::error_code ec;
  fs::remove(part, ec);  // a part left by an earlier broken copy; a failure shows in the copy below
  if (fs::is_symlink(status)) {
    fs::copy_symlink(source, part, ec);
  } else {
    fs::copy_file(source, part, fs::copy_options::overwrite_existing, ec);
  }
  if (ec) return io_failure(ec);
  fs::rename(part, target, ec);
  if (ec) return io_failure(ec);
  fs::remove(source, ec);
  if (ec) return io_failure(ec);
  return {};
}

struct PathRow {
  std::string id;
  std::string path;
};

}  // namespace

std::error_code rename_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

Result<void> save_folder_setting(db::LedgerDb& db, const fs::path& folder) {
  TRY(db.execute("INSERT INTO meta(key, value) VALUES ('statements.folder', ?1) ON CONFLICT(key) DO UPDATE SET "
                 "value = excluded.value",
                 platform::path_text(folder)));
  return {};
}

Result<std::uint64_t> move_tree(const fs::path& from, const fs::path& to, const fs::path& skip,
                                const RenameFile& rename) {
  std::error_code ec;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename());
  if (ec) return io_failure(ec);

  std::uint64_t count = 0;
  for (const fs::path& name : names) {
    const fs::path source = from / name;
    const fs::path target = to / name;
    std::error_code sec;
    const fs::file_status status = fs::symlink_status(source, sec);
    if (!sec && fs::is_directory(status)) {
      std::error_code eq;
      if (!skip.empty() && fs::equivalent(source, skip, eq) && !eq) continue;  // the new folder itself
      fs::create_directories(target, ec);
      if (ec) return io_failure(ec);
      ASSIGN_OR_RETURN(std::uint64_t moved, move_tree(source, target, skip, rename));
      count += moved;
      fs::remove(source, ec);  // stays when files were left in it
      continue;
    }
    std::error_code tec;
    if (fs::exists(fs::symlink_status(target, tec))) continue;  // never replaced; the source stays
    const std::error_code renamed = rename(source, target);
    if (renamed == std::errc::cross_device_link) {
      TRY(copy_across(source, target, status));
    } else if (renamed) {
      return io_failure(renamed);
    }
    ++count;
  }
  return count;
}

Result<std::uint64_t> move_folder(db::LedgerDb& db, const fs::path& old_folder, const fs::path& new_folder,
                                  const RenameFile& rename) {
  if (!new_folder.is_absolute()) {
    return CoreError::invalid("statements folder must be an absolute path: " + platform::path_text(new_folder));
  }
  if (is_same_folder(old_folder, new_folder)) return std::uint64_t{0};
  std::error_code ec;
  fs::create_directories(new_folder, ec);
  if (ec) return io_failure(ec);
  std::uint64_t count = 0;
  std::error_code dec;
  if (fs::is_directory(fs::symlink_status(old_folder, dec))) {
    ASSIGN_OR_RETURN(count, move_tree(old_folder, new_folder, new_folder, rename));
  }

  ASSIGN_OR_RETURN(auto rows, db.query_all("SELECT statement_id, path FROM statements WHERE path IS NOT NULL",
                                           [](const db::Statement& r) -> Result<PathRow> {
                                             PathRow row;
                                             ASSIGN_OR_RETURN(row.id, r.text(0));
                                             ASSIGN_OR_RETURN(row.path, r.text(1));
                                             return row;
                                           }));
  for (const PathRow& row : rows) {
    const auto rest = rest_after(fs::path(row.path), old_folder);
    if (!rest || rest->empty()) continue;
    const fs::path candidate = new_folder / *rest;
    std::error_code cec;
    const auto status = fs::status(candidate, cec);
    if (cec || !fs::exists(status) || fs::is_directory(status)) continue;
    TRY(db.execute("UPDATE statements SET path = ?2 WHERE statement_id = ?1", row.id,
                   stored_path_text(candidate, new_folder)));
  }
  TRY(save_folder_setting(db, new_folder));
  return count;
}

}  // namespace tessary::connect::statements
