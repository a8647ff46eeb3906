// A bank's OFX or QFX download as it arrives: whatever the bytes, the reader either gives
// statements that name their account, or one of its four refusals; and every amount text it
// hands on reads or is refused without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/connect/ofx/import.h"
#include "core/connect/ofx/reader.h"
#include "core/db/connection.h"
#include "tests/fuzz/check.h"

using namespace tessary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = connect::ofx::decode_file_text(fuzz::text_of(data, size));
  auto statements = connect::ofx::parse_document(text, std::nullopt);
  if (!statements.ok()) {
    const std::string& t = statements.error().text();
    fuzz::check(statements.error().is_invalid(), "the refusal is Invalid");
    fuzz::check(t == "not an OFX or QFX file: there is no <OFX> in it" || t == "a statement in the file names no account" ||
                    t == "the file holds no bank or card statement" || t.rfind("this is a brokerage statement", 0) == 0,
                "the refusal is one of the reader's four: " + t);
    return 0;
  }
  fuzz::check(!statements->empty(), "a read file has a statement");
  for (const auto& s : *statements) {
    fuzz::check(!s.source_account_id.empty(), "a statement names its account");
    for (const auto& t : s.transactions) {
      (void)connect::ofx::parse_amount(t.amount_text, 2);
      (void)connect::ofx::parse_amount(t.amount_text, 0);
    }
  }
  // A file that reads goes into a scratch ledger's review queue, in a savepoint rolled back after
  // each input so that every input meets the same ledger; a refusal says why.
  static db::LedgerDb db = [] {
    auto opened = db::open_in_memory();
    fuzz::check(opened.ok(), "a scratch ledger opens");
    return std::move(*opened);
  }();
  fuzz::check(db.exec_batch("SAVEPOINT fuzz_ofx").ok(), "the savepoint opens");
  connect::ProposalMemo proposals;
  connect::QueuedByImport queued;
  for (const auto& s : *statements) {
    auto applied = connect::ofx::apply_statement(db, s, {}, proposals, queued);
    if (!applied) {
      fuzz::check(!applied.error().display().empty(), "a failed import says why");
      break;
    }
  }
  fuzz::check(db.exec_batch("ROLLBACK TO fuzz_ofx; RELEASE fuzz_ofx").ok(), "the savepoint rolls back");
  return 0;
}
