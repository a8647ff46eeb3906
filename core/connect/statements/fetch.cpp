// Statement downloads from Plaid; see statements/fetch.h.
//
// A listed statement's row moves through these states:
//   listed    row inserted, no path, no error                       (insert_listed)
//   filed     path and downloaded_at set, error NULL               (download / file found in place)
//   failed    error holds the last failure or the copy note; tried again by every fetch
//   removed   error "removed by user", no path; never downloaded again (set by remove_statement)
// Whether a statement is in place is decided by its target path on disk, apart from the two
// cross-checks (the same account's month under another link, the month under an older id).
//
// Nothing runs in a savepoint: every statement commits on its own, so a fetch that stops half-way
// leaves the items and statements before the failure in place and the next one carries on.
#include "core/connect/statements/fetch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/ledger_sync/locks.h"
#include "core/connect/stmtfile/filing.h"
#include "core/connect/statements/tidy.h"

namespace tessary::connect::statements {

namespace plaid = connect::plaid;

namespace {

constexpr std::string_view kSource = "plaid";
constexpr std::string_view kChecksumMismatch = "checksum mismatch, not saved";
constexpr std::int64_t kListingThrottleSeconds = 86400;

std::string meta_key(std::string_view prefix, const std::string& label) { return std::string(prefix) + label; }

Result<std::optional<std::string>> read_meta(db::LedgerDb& db, const std::string& key) {
  ASSIGN_OR_RETURN(auto value, db.query_opt("SELECT value FROM meta WHERE key = ?1", db::read_opt_text0, key));
  if (!value) return std::optional<std::string>();
  return *value;
}

Result<void> write_meta(db::LedgerDb& db, const std::string& key, const std::string& value) {
  TRY(db.execute("INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 key, value));
  return {};
}

// Whether the last listing of an item lies less than a day back (or in the future).
bool listed_recently(const std::optional<std::string>& stamp, platform::Instant now) {
  if (!stamp) return false;
  const auto when = ledger_sync::parse_instant(*stamp);
  if (!when) return false;
  return now - *when < std::chrono::seconds(kListingThrottleSeconds);
}

std::string system_text(const std::error_code& ec) { return ec.message(); }

// The lower-case, trimmed, same-length comparison of a "Plaid-Content-Hash" value with a digest.
bool hash_agrees(std::string_view header, std::string_view digest) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!header.empty() && is_space(header.front())) header.remove_prefix(1);
  while (!header.empty() && is_space(header.back())) header.remove_suffix(1);
  if (header.size() != digest.size()) return false;
  for (std::size_t i = 0; i < header.size(); ++i) {
    char c = header[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != digest[i]) return false;
  }
  return true;
}

bool is_regular_file(const std::optional<fs::path>& p) {
  if (!p) return false;
  std::error_code ec;
  return fs::is_regular_file(*p, ec);
}

std::vector<std::uint8_t> as_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Writes the bytes to the part file beside `target` and renames it into place; the failure text
// otherwise. A part file left by a failed write or rename stays: the next fetch writes it again.
std::optional<std::string> put_in_place(const std::string& bytes, const fs::path& target, const RenameFile& rename) {
  std::error_code ec;
  const fs::path dir = target.parent_path();
  fs::create_directories(dir, ec);
  if (ec) return "cannot create " + platform::path_text(dir) + ": " + system_text(ec);
  fs::path part = target;
  part.replace_extension("pdf.part");
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) return "cannot write " + platform::path_text(part) + ": " + std::strerror(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    return "cannot write " + platform::path_text(part) + ": " + std::strerror(written ? errno : write_errno);
  }
  ec = rename(part, target);
  if (ec) return "cannot move into place: " + system_text(ec);
  return std::nullopt;
}

struct LinkedAccount {
  std::string id;
  std::string name;
};

Result<LinkedAccount> read_linked_account(const db::Statement& row) {
  LinkedAccount a;
  ASSIGN_OR_RETURN(a.id, row.text(0));
  ASSIGN_OR_RETURN(a.name, row.text(1));
  return a;
}

struct OlderRow {
  std::string id;
  std::optional<std::string> path;
};

Result<OlderRow> read_older_row(const db::Statement& row) {
  OlderRow r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.path, row.opt_text(1));
  return r;
}

// One fetch's state: its inputs and the report it builds.
class Fetch {
 public:
  Fetch(db::LedgerDb& db, const plaid::PlaidClient& client, const fs::path& folder,
        const std::map<std::string, std::string>& korvo_accounts, const FetchClock& clock, const stmtfile::PdfTextHelper& helper,
        const RenameFile& rename)
      : db_(db), client_(client), folder_(folder), korvo_(korvo_accounts), clock_(clock), helper_(helper),
        rename_(rename), today_text_(ledger::format_date(clock.today)) {}

  Result<void> item(const std::string& label, const std::string& token, bool force);
  StatementFetchReport& report() { return report_; }

 private:
  Result<void> refresh(const std::string& label, const std::string& token);
  Result<void> statement(const std::string& label, const std::string& token, const plaid::PlaidStatement& s);
  Result<void> download(const std::string& token, const plaid::PlaidStatement& s, const fs::path& target);
  Result<void> fail(const plaid::PlaidStatement& s, const std::string& text);

  db::LedgerDb& db_;
  const plaid::PlaidClient& client_;
  const fs::path& folder_;
  const std::map<std::string, std::string>& korvo_;
  const FetchClock& clock_;
  const stmtfile::PdfTextHelper& helper_;
  const RenameFile& rename_;
  const std::string today_text_;
  StatementFetchReport report_;
};

Result<void> Fetch::item(const std::string& label, const std::string& token, bool force) {
  const std::string listed_key = meta_key(kListedKeyPrefix, label);
  if (!force) {
    ASSIGN_OR_RETURN(auto stamp, read_meta(db_, listed_key));
    if (listed_recently(stamp, clock_.now)) return {};
  }
  TRY(refresh(label, token));
  plaid::PlaidResult<std::vector<plaid::PlaidStatement>> listed = plaid::list_statements(client_, token);
  if (!listed) {
    if (is_product_error(listed.error().code)) return write_meta(db_, listed_key, listed_stamp(clock_.now));
    report_.errors.push_back(shown_label(label) + ": " + plaid::error_text(listed.error()));
    return {};
  }
  TRY(write_meta(db_, listed_key, listed_stamp(clock_.now)));
  for (const plaid::PlaidStatement& s : *listed) TRY(statement(label, token, s));
  return {};
}

Result<void> Fetch::refresh(const std::string& label, const std::string& token) {
  const std::string key = meta_key(kRefreshedKeyPrefix, label);
  ASSIGN_OR_RETURN(auto refreshed, read_meta(db_, key));
  if (refreshed == today_text_) return {};
  ASSIGN_OR_RETURN(auto newest, db_.query_one("SELECT MAX(period) FROM statements WHERE item_label = ?1 AND "
                                              "path IS NOT NULL",
                                              db::read_opt_text0, label));
  const std::string start = ledger::format_date(refresh_window_start(newest, clock_.today));
  plaid::PlaidResult<plaid::Nothing> done = plaid::refresh_statements(client_, token, start, today_text_);
  if (done || is_product_error(done.error().code)) return write_meta(db_, key, today_text_);
  report_.warnings.push_back(shown_label(label) + ": statements refresh: " + plaid::error_text(done.error()));
  return {};
}

Result<void> Fetch::statement(const std::string& label, const std::string& token, const plaid::PlaidStatement& s) {
  ++report_.listed;
  ASSIGN_OR_RETURN(auto linked,
                   db_.query_opt("SELECT a.id, a.name FROM link_accounts l JOIN accounts a ON a.id = l.account_id "
                                 "WHERE l.source = ?1 AND l.source_account_id = ?2",
                                 read_linked_account, kSource, s.account_id));
  std::string display;
  if (auto it = korvo_.find(s.account_id); it != korvo_.end()) {
    display = it->second;
  } else if (linked) {
    display = linked->name;
  }
  const fs::path target = target_path(folder_, display, s.account_name, s.account_mask, s.period);

  // The same account's month already filed under another bank link: this link keeps no row.
  ASSIGN_OR_RETURN(auto elsewhere,
                   db_.query_opt("SELECT path FROM statements WHERE source = ?1 AND item_label <> ?2 AND "
                                 "account_name = ?3 AND account_mask = ?4 AND period = ?5 AND path IS NOT NULL LIMIT 1",
                                 db::read_text0, kSource, label, s.account_name, s.account_mask, s.period));
  if (elsewhere && is_regular_file(resolve_statement_path(*elsewhere, folder_))) {
    ++report_.present;
    return {};
  }

  // Plaid gave the month a new id: the older row takes it over (or gives way to the new id's row).
  ASSIGN_OR_RETURN(auto older, db_.query_opt("SELECT statement_id, path FROM statements WHERE source = ?1 AND "
                                             "source_account_id = ?2 AND period = ?3 AND statement_id <> ?4 "
                                             "ORDER BY (path IS NULL), downloaded_at LIMIT 1",
                                             read_older_row, kSource, s.account_id, s.period, s.statement_id));
  if (older) {
    ASSIGN_OR_RETURN(auto has_new, db_.query_opt("SELECT 1 FROM statements WHERE statement_id = ?1", db::read_int0,
                                                 s.statement_id));
    if (has_new) {
      TRY(db_.execute("DELETE FROM statements WHERE statement_id = ?1", older->id));
    } else {
      TRY(db_.execute("UPDATE statements SET statement_id = ?2 WHERE statement_id = ?1", older->id, s.statement_id));
    }
    if (older->path && is_regular_file(resolve_statement_path(*older->path, folder_))) {
      ++report_.present;
      return {};
    }
  }

  const std::optional<std::string> account_id = linked ? std::optional<std::string>(linked->id) : std::nullopt;
  TRY(db_.execute("INSERT INTO statements(statement_id, source, item_label, source_account_id, account_name, "
                  "account_mask, account_id, period) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                  "ON CONFLICT(statement_id) DO UPDATE SET account_id = COALESCE(excluded.account_id, "
                  "statements.account_id)",
                  s.statement_id, kSource, label, s.account_id, s.account_name, s.account_mask, account_id,
                  s.period));

  ASSIGN_OR_RETURN(auto removed, db_.query_opt("SELECT error = ?2 FROM statements WHERE statement_id = ?1",
                                               [](const db::Statement& r) { return r.opt_flag(0); }, s.statement_id,
                                               kRemovedByUser));
  if (removed && removed->value_or(false)) return {};

  std::error_code ec;
  const auto at_target = fs::status(target, ec);
  if (!ec && fs::exists(at_target)) {
    ++report_.present;
    TRY(db_.execute("UPDATE statements SET path = ?2, error = NULL, downloaded_at = COALESCE(downloaded_at, ?3) "
                    "WHERE statement_id = ?1",
                    s.statement_id, stored_path_text(target, folder_), ledger::now_stamp()));
    return {};
  }
  return download(token, s, target);
}

Result<void> Fetch::download(const std::string& token, const plaid::PlaidStatement& s, const fs::path& target) {
  plaid::PlaidResult<plaid::StatementDownload> got = plaid::download_statement(client_, token, s.statement_id);
  if (!got) return fail(s, plaid::error_text(got.error()));
  // Compared before anything touches the disk: a broken download must leave no file behind.
  if (got->content_hash && !hash_agrees(*got->content_hash, digest_text(as_bytes(got->bytes)))) {
    return fail(s, std::string(kChecksumMismatch));
  }
  if (auto other = find_filed_copy(got->bytes, target, helper_)) {
    const std::string note = s.account_name + " " + s.period + ": Plaid served a copy of " + *other +
                             "'s statement; not filed";
    report_.warnings.push_back(note);
    TRY(db_.execute("UPDATE statements SET error = ?2 WHERE statement_id = ?1", s.statement_id, note));
    return {};
  }
  if (auto failure = put_in_place(got->bytes, target, rename_)) return fail(s, *failure);
  ++report_.downloaded;
  TRY(db_.execute("UPDATE statements SET path = ?2, downloaded_at = ?3, error = NULL WHERE statement_id = ?1",
                  s.statement_id, stored_path_text(target, folder_), ledger::now_stamp()));
  return {};
}

Result<void> Fetch::fail(const plaid::PlaidStatement& s, const std::string& text) {
  const std::string error = s.account_name + " " + s.period + ": " + text;
  report_.errors.push_back(error);
  TRY(db_.execute("UPDATE statements SET error = ?2 WHERE statement_id = ?1", s.statement_id, error));
  return {};
}

}  // namespace

FetchClock FetchClock::current() {
  return {std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
          ledger::today_local()};
}

bool is_product_error(std::string_view code) {
  return code == "INVALID_PRODUCT" || code == "PRODUCT_NOT_ENABLED" || code == "PRODUCTS_NOT_SUPPORTED" ||
         code == "ADDITIONAL_CONSENT_REQUIRED";
}

std::string shown_label(std::string_view label) {
  constexpr std::string_view prefix = "statements:";
  if (label.substr(0, prefix.size()) == prefix) label.remove_prefix(prefix.size());
  return std::string(label);
}

std::string listed_stamp(platform::Instant t) {
  std::string text = ledger_sync::format_instant(t);
  text.pop_back();  // the trailing "Z"
  return text + "+00:00";
}

Date refresh_window_start(const std::optional<std::string>& newest_month, Date today) {
  using std::chrono::days;
  using std::chrono::sys_days;
  if (newest_month) {
    if (auto first = ledger::parse_date(*newest_month + "-01")) return Date(sys_days(*first) - days(35));
  }
  return Date(sys_days(today) - days(400));
}

std::optional<std::string> find_filed_copy(const std::string& bytes, const fs::path& target,
                                           const stmtfile::PdfTextHelper& helper) {
  const fs::path account_folder = target.parent_path();
  const fs::path folder = account_folder.parent_path();
  const fs::path name = target.filename();
  if (account_folder.empty() || folder.empty() || name.empty()) return std::nullopt;
  const std::vector<std::uint8_t> download = as_bytes(bytes);
  const std::string digest = digest_text(download);
  std::optional<std::optional<std::string>> download_text;  // extracted once, when first needed

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path candidate = it->path() / name;
    if (candidate.lexically_normal() == target.lexically_normal()) continue;
    std::error_code sec;
    const auto status = fs::symlink_status(candidate, sec);
    if (sec || !fs::exists(status) || fs::is_directory(status) || fs::is_symlink(status)) continue;
    auto other = stmtfile::read_pdf_file(candidate);
    if (!other) continue;
    bool copy = digest_text(*other) == digest;
    if (!copy) {
      if (!download_text) download_text = stmtfile::extract_pdf_text(download, helper);
      if (!download_text->has_value()) continue;
      const auto other_text = stmtfile::extract_pdf_text(*other, helper);
      copy = other_text && *other_text == **download_text;
    }
    if (copy) return platform::path_text(it->path().filename());
  }
  return std::nullopt;
}

Result<StatementFetchReport> fetch_statements(db::LedgerDb& db, const plaid::PlaidClient& client,
                                              const std::map<std::string, std::string>& items,
                                              const fs::path& folder,
                                              const std::map<std::string, std::string>& korvo_accounts, bool force,
                                              const FetchClock& clock, const stmtfile::PdfTextHelper& helper,
                                              const RenameFile& rename) {
  TRY(rebase_stored_paths(db, folder));
  TRY(merge_duplicate_rows(db));
  Fetch fetch(db, client, folder, korvo_accounts, clock, helper, rename);
  for (const auto& [label, token] : items) TRY(fetch.item(label, token, force));
  TRY(merge_duplicate_rows(db));
  return std::move(fetch.report());
}

}  // namespace tessary::connect::statements
