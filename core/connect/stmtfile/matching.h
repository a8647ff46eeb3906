// Which ledger account a recognised statement belongs to, and the memory of the user's choices
// (`statement_sources`): the pair of issuer and account ending learned each time a file is filed.
#pragma once

#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/connect/statements/folder.h"
#include "core/connect/stmtfile/recognise.h"

namespace tessary::connect::stmtfile {

namespace fs = std::filesystem;

// A recognised file with the account proposed for it.
struct InspectedStatement {
  StatementInspection inspection;          // what recognition found
  std::optional<std::string> account_id;   // the proposed account
  std::optional<std::string> account_name; // its name; absent without a proposal or account row
  std::optional<std::string> matched_by;   // "learned", "link" or "name"; absent without a proposal
  bool already_filed = false;              // a file of that account and month lies on disk
};

// What filing learns from: the issuer and ending of a file filed under an account.
struct SourceChoice {
  std::string account_id;
  std::optional<std::string> bank;  // nothing learned when absent
  std::optional<std::string> mask;  // nothing learned when absent
};

// For each ending in order, the first of: the learned pair (issuer, ending) -> "learned"; a bank
// link account with that mask, then an earlier statement with that mask -> "link"; an open (then
// closed) non-category account whose name holds the ending -> "name". The first ending that finds
// an account decides. Db when a query fails.
Result<InspectedStatement> match_account(db::LedgerDb& db, const StatementInspection& inspection,
                                         const fs::path& folder);

// Remembers (bank, mask) for the account; the latest choice wins. Nothing when either is absent.
// Db on failure.
Result<void> learn_source(db::LedgerDb& db, const SourceChoice& choice);

}  // namespace tessary::connect::stmtfile
