// Monthly statement PDFs from the Plaid bank links: each link is asked (at most once a local day)
// to refresh its statements, listed (at most once in 24 hours unless forced), and every listed
// statement whose file is not already on disk is downloaded into the statements folder, one file
// per account and month. A `statements` row is kept for each listed statement unless the same
// account's month is already on file under another link.
//
// The one surprising rule: a download that is a copy (same bytes or same readable text) of the
// month already filed for another account is refused with a warning and never written, and it is
// downloaded and refused again at every later listing while nothing lies at its target path.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/platform.h"
#include "core/connect/plaid/client.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/connect/statements/folder.h"
#include "core/connect/statements/move.h"
#include "core/connect/stmtfile/pdf_text.h"

namespace tessary::connect::statements {

// What one fetch did.
struct StatementFetchReport {
  std::uint64_t listed = 0;           // statements listed in this run, whatever became of them
  std::uint64_t downloaded = 0;       // downloaded and put in place
  std::uint64_t present = 0;          // listed and found already on disk
  std::vector<std::string> warnings;  // refresh failures and refused copies, in order
  std::vector<std::string> errors;    // listing and per-statement failures, in order
};

// The two moments one fetch works with; taken once, injected by tests.
struct FetchClock {
  platform::Instant now;  // the current instant, UTC
  Date today;             // the local calendar date
  static FetchClock current();
};

// The meta key prefixes, each followed by the whole item label.
inline constexpr std::string_view kListedKeyPrefix = "statements.listed.";
inline constexpr std::string_view kRefreshedKeyPrefix = "statements.refreshed.";

// The Plaid codes with which a bank link turns the statements product down; compared whole,
// letter case included. Such refusals are marked like successes and never reported.
bool is_product_error(std::string_view code);
// The label as messages show it: without a leading "statements:".
std::string shown_label(std::string_view label);
// RFC 3339 UTC with the offset "+00:00" and fraction digits only as far as needed (0, 3, 6 or 9).
std::string listed_stamp(platform::Instant t);

// The first day of the refresh window: the first of `newest_month` ("YYYY-MM") minus 35 days, or
// `today` minus 400 days when no month is given or it does not read as a date.
Date refresh_window_start(const std::optional<std::string>& newest_month, Date today);

// The name of another account's folder in the statements folder (the target's grandparent) whose
// file of the same month holds the same bytes, or the same readable text, as `bytes`; none when
// there is no such copy or a folder cannot be listed. Links and folders are passed over.
std::optional<std::string> find_filed_copy(const std::string& bytes, const fs::path& target,
                                           const stmtfile::PdfTextHelper& helper = stmtfile::default_pdf_text_helper());

// Refreshes, lists and downloads the statements of every item (label -> access token, handled in
// key order) into `folder`. `korvo_accounts` maps Plaid account ids to display names; `rename`
// puts a part file in place (tests inject a failure). Failures of one link or one statement go
// into the report; Db when any database statement fails (work done before it stays: nothing runs
// in a savepoint).
Result<StatementFetchReport> fetch_statements(db::LedgerDb& db, const connect::plaid::PlaidClient& client,
                                              const std::map<std::string, std::string>& items,
                                              const fs::path& folder,
                                              const std::map<std::string, std::string>& korvo_accounts, bool force,
                                              const FetchClock& clock = FetchClock::current(),
                                              const stmtfile::PdfTextHelper& helper = stmtfile::default_pdf_text_helper(),
                                              const RenameFile& rename = rename_file);

}  // namespace tessary::connect::statements
