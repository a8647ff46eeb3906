// Bringing a bank's OFX or QFX file into the review queue under the source "ofx". Each statement
// finds its ledger account through the bank-link table (choosing one by itself the first time a
// bank account is seen, when exactly one account fits), records the bank's balances, applies the
// bank's corrections, and sorts every transaction: already known, a confident match that only
// clears the entered posting, or a new queued item with a proposed payee and category.
//
// One file is one savepoint: a failure anywhere leaves the ledger as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/bank_text.h"
#include "core/connect/ofx/reader.h"
#include "core/connect/suggest.h"
#include "core/db/connection.h"

namespace tessary::connect::ofx {

// The outcome of one statement, as the page shows it.
struct OfxAccountResult {
  std::string source_account_id;            // the statement's ACCTID
  std::string institution;                  // institution_label
  std::string mask;                         // account_mask; empty when the ACCTID ends in no digit
  std::string kind;                         // account_kind_label
  std::string currency;                     // the statement's CURDEF ("USD" without one)
  std::optional<std::string> account_id;    // the ledger account that took the statement; none
                                            //   when the bank account is not mapped and enabled
  std::optional<std::string> account_name;  // that account's name
  std::optional<Date> start;                // DTSTART
  std::optional<Date> end;                  // DTEND
  std::uint64_t transactions = 0;           // transactions read from the statement
  std::uint64_t added = 0;                  // new queued rows
  std::uint64_t cleared = 0;                // entered postings a confident match marked cleared
  std::uint64_t already = 0;                // known before (queued, imported, another source, or
                                            //   matching a posting already cleared)
  std::uint64_t removed = 0;                // queued rows deleted by the bank's corrections
  std::size_t file_position = 0;            // the statement's place in the file (not shown)
  bool operator==(const OfxAccountResult&) const = default;
};

// ---- labels ----

// The bank's name for a few well-known ORG codes, else the ORG; without one "Bank {FID}" or "Bank".
std::string institution_label(const OfxStatement& s);
// The ACCTID's trailing digits: all of a run of one to five, the last four of a longer run.
std::string account_mask(const OfxStatement& s);
// "checking", "savings", "money market", "credit card", "credit line", else the type lower-cased.
std::string account_kind_label(const OfxStatement& s);
// A memo without white space and ";" at either end.
std::string clean_memo(std::string_view memo);

// ---- importing ----

// Imports the file at `path` (a regular file of at most 64 MiB). Outcomes: one result per
// statement in the reader's order; the reader's Invalid refusals and the file reader's refusals
// before anything is written; Invalid "\"{amount}\" on {date} is not an amount" for a TRNAMT that
// does not read; the amount-range refusal; NotFound for a linked account that no longer exists;
// Db. On failure nothing of the file stays in the ledger.
Result<std::vector<OfxAccountResult>> import_file(db::LedgerDb& db, const std::filesystem::path& path);

// The results as the file lists its statements, card and bank statements mixed, for showing: the
// import itself takes the card statements first.
std::vector<OfxAccountResult> in_file_order(std::vector<OfxAccountResult> results);

// One statement, inside the caller's savepoint; `proposals` keeps the proposals made for the
// whole file, and `queued` gains the rows whose proposal was asked for another text than the
// one queued. Outcomes as import_file's, less the reading ones.
Result<OfxAccountResult> apply_statement(db::LedgerDb& db, const OfxStatement& statement,
                                         const std::vector<PayeeVocabularyEntry>& vocabulary, ProposalMemo& proposals,
                                         QueuedByImport& queued);

// The transaction of a posting of `account_id` with exactly `amount` within three days of `date`
// that another source brought in and OFX has not; the nearest date wins, the earlier on a tie. Db.
Result<std::optional<std::string>> find_entry_from_other_source(db::LedgerDb& db, std::string_view account_id,
                                                                const Date& date, std::int64_t amount);

}  // namespace tessary::connect::ofx
