// Filing statement PDFs; see statements/filing.h.
//
// Every copy is written beside its target under the extension "pdf.part" and then renamed, and
// the rename never replaces: a file that appears at the target meanwhile is compared like any
// file found there. So a copy is either whole under its final name or not there at all; a
// failure between the write and the rename leaves only a ".part" file, which no row names.
#include "core/connect/stmtfile/filing.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "core/base/platform.h"
#include "core/money/amounts.h"

namespace tessary::connect::stmtfile {

namespace {

constexpr std::uintmax_t kMostBytes = std::uintmax_t{64} << 20;

Result<std::string> read_text(const db::Statement& row) { return row.text(0); }
Result<std::optional<std::string>> read_opt_text(const db::Statement& row) { return row.opt_text(0); }

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::symlink_status(p, ec);  // only whether it can be read matters
  return !ec;
}

Result<void> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CoreError::io_errno(ec.value());
  return Ok();
}

// Writes `bytes` under `final_path` + ".part" and renames it onto `final_path` unless taken.
// true: written; false: something was there (the part file is gone again).
Result<bool> write_new_file(const fs::path& final_path, const std::vector<std::uint8_t>& bytes) {
  fs::path part = final_path;
  part += ".part";
  TRY(platform::write_file_synced(part, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  auto renamed = rename_no_replace(part, final_path);
  if (!renamed || !*renamed) platform::remove_quietly(part);
  return renamed;
}

// The same statement: equal digests, or both texts present and equal.
bool same_statement(const fs::path& existing, const std::string& digest, const std::vector<std::uint8_t>& bytes,
                    const PdfTextHelper& helper) {
  const auto old_bytes = read_pdf_file(existing);
  if (!old_bytes) return false;
  if (statements::digest_text(*old_bytes) == digest) return true;
  const auto old_text = extract_pdf_text(*old_bytes, helper);
  if (!old_text) return false;
  const auto new_text = extract_pdf_text(bytes, helper);
  return new_text && *new_text == *old_text;
}

// The folder the account's files go to.
Result<fs::path> account_folder(db::LedgerDb& db, const fs::path& folder, const FilingRequest& request) {
  ASSIGN_OR_RETURN(auto latest, db.query_opt("SELECT path FROM statements WHERE account_id = ?1 AND path IS NOT NULL "
                                             "ORDER BY downloaded_at DESC LIMIT 1",
                                             read_opt_text, request.account_id));
  if (latest && *latest) {
    if (auto full = statements::resolve_statement_path(**latest, folder); full && full->has_parent_path()) {
      std::error_code ec;
      if (fs::is_directory(full->parent_path(), ec)) return full->parent_path();
    }
  }
  ASSIGN_OR_RETURN(auto name, db.query_opt("SELECT name FROM accounts WHERE id = ?1", read_text, request.account_id));
  if (!name) return CoreError::not_found("account " + request.account_id);
  ASSIGN_OR_RETURN(auto mask, db.query_opt("SELECT mask FROM link_accounts WHERE account_id = ?1 AND mask IS NOT NULL "
                                           "LIMIT 1",
                                           read_text, request.account_id));
  return statements::target_path(folder, *name, *name, mask, request.period).parent_path();
}

}  // namespace

bool is_month_text(std::string_view period) {
  auto digits = [&](std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i) {
      if (period[i] < '0' || period[i] > '9') return false;
    }
    return true;
  };
  return (period.size() == 6 || period.size() == 7) && digits(0, 4) && period[4] == '-' &&
         digits(5, period.size() - 5);
}

std::optional<std::vector<std::uint8_t>> read_pdf_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;  // a FIFO would hang the read
  const auto size = fs::file_size(file, ec);
  if (ec || size > kMostBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return std::nullopt;
  return bytes;
}

Result<bool> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  return CoreError::io_errno(errno);
}

Result<void> record_statement(db::LedgerDb& db, const fs::path& folder, const FilingRequest& request,
                              const std::string& digest, const fs::path& filed) {
  const std::string stored = statements::stored_path_text(filed, folder);
  ASSIGN_OR_RETURN(auto name, db.query_opt("SELECT name FROM accounts WHERE id = ?1", read_text, request.account_id));
  ASSIGN_OR_RETURN(auto existing, db.query_opt("SELECT statement_id FROM statements WHERE path = ?1 LIMIT 1",
                                               read_text, stored));
  if (existing) {
    TRY(db.execute("UPDATE statements SET account_id = ?2, period = ?3, error = NULL WHERE statement_id = ?1",
                   *existing, request.account_id, request.period));
  } else {
    TRY(db.execute("INSERT INTO statements(statement_id, source, item_label, source_account_id, account_name, "
                   "account_mask, account_id, period, path, downloaded_at, error) "
                   "VALUES (?1, 'file', 'file', ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL) "
                   "ON CONFLICT(statement_id) DO UPDATE SET account_id = excluded.account_id, "
                   "period = excluded.period, path = excluded.path, error = NULL",
                   "file:" + digest, request.mask.value_or(""), name.value_or(""), request.mask,
                   request.account_id, request.period, stored, ledger::now_stamp()));
  }
  return learn_source(db, {request.account_id, request.bank, request.mask});
}

Result<FilingOutcome> file_statement(db::LedgerDb& db, const fs::path& folder, const FilingRequest& request,
                                     const std::vector<std::uint8_t>& bytes, const PdfTextHelper& helper) {
  FilingOutcome out;
  out.name = request.name;
  // The whole month form, not only its dash: the month becomes part of a file name.
  if (!is_month_text(request.period)) {
    out.note = std::string(kBadMonth);
    return out;
  }
  const std::string digest = statements::digest_text(bytes);
  ASSIGN_OR_RETURN(fs::path account, account_folder(db, folder, request));
  const fs::path target = account / (request.period + ".pdf");

  if (!entry_exists(target)) {
    TRY(make_folder(account));
    ASSIGN_OR_RETURN(bool written, write_new_file(target, bytes));
    if (written) {
      TRY(record_statement(db, folder, request, digest, target));
      out.filed = true;
      out.path = platform::path_text(target);
      return out;
    }
    // Something appeared at the target meanwhile: it is compared like any file found there.
  }
  if (same_statement(target, digest, bytes, helper)) {
    TRY(record_statement(db, folder, request, digest, target));
    out.path = platform::path_text(target);
    out.note = std::string(kAlreadyFiled);
    return out;
  }

  const fs::path second = account / (request.period + "-" + digest.substr(0, 6) + ".pdf");
  out.path = platform::path_text(second);
  if (entry_exists(second)) {
    out.note = std::string(kAlreadyFiled);
    return out;
  }
  TRY(make_folder(account));
  ASSIGN_OR_RETURN(bool written, write_new_file(second, bytes));
  if (!written) {
    out.note = std::string(kAlreadyFiled);
    return out;
  }
  TRY(record_statement(db, folder, request, digest, second));
  out.filed = true;
  out.note = std::string(kKeptBoth);
  return out;
}

}  // namespace tessary::connect::stmtfile
