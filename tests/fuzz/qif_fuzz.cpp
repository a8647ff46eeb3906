// QIF files: any bytes decode to UTF-8, and the text either reads or fails with a QIF error at a
// line; a text that reads imports into a scratch ledger cleanly or fails with a clear error and
// the ledger exactly as before. Every other input is written with the tables' indexes dropped
// and created afresh, the way a large file goes into a small ledger, and the indexes must be
// there afterwards whatever the outcome.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/db/connection.h"
#include "core/qif/import.h"
#include "core/qif/parse.h"
#include "tests/fuzz/check.h"

namespace {

using namespace tessary;

std::int64_t rows_everywhere(db::LedgerDb& db) {
  auto n = db.query_one(
      "SELECT (SELECT COUNT(*) FROM transactions) + (SELECT COUNT(*) FROM postings) + "
      "(SELECT COUNT(*) FROM accounts) + (SELECT COUNT(*) FROM securities) + (SELECT COUNT(*) FROM prices) + "
      "(SELECT COUNT(*) FROM imports) + (SELECT COUNT(*) FROM pending_txns)",
      db::read_int0);
  fuzz::check(n.ok(), "the ledger can be counted");
  return *n;
}

std::string index_texts(db::LedgerDb& db) {
  auto texts = db.query_one("SELECT group_concat(name || ':' || coalesce(sql, ''), char(10)) FROM "
                            "(SELECT name, sql FROM sqlite_master WHERE type IN ('index', 'trigger') ORDER BY name)",
                            db::read_text0);
  fuzz::check(texts.ok(), "the schema can be read");
  return *texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qif::decode_text(fuzz::text_of(data, size));
  fuzz::check(qif::is_valid_utf8(text), "the decoded text is UTF-8");
  auto file = qif::parse_qif(text, false);
  if (!file) {
    fuzz::check(file.error().kind() == CoreError::Kind::Qif && file.error().line() >= 1,
                "a refused text names its line: " + file.error().display());
    return 0;
  }
  static db::LedgerDb db = [] {
    auto opened = db::open_in_memory();
    fuzz::check(opened.ok(), "a scratch ledger opens");
    return std::move(*opened);
  }();
  static const std::string indexes = index_texts(db);
  const std::int64_t before = rows_everywhere(db);
  qif::TEST_set_index_rebuild_rule((size / 2) % 2 == 1 ? qif::IndexRebuildRule::kAlways
                                                       : qif::IndexRebuildRule::kByCounts);
  qif::QifImportOptions options;
  options.default_account = "Fuzz";
  options.skip_duplicates = (size % 2) == 1;
  auto imported = qif::import_qif_text(db, text, "fuzz.qif", std::nullopt, options);
  if (!imported) {
    fuzz::check(!imported.error().display().empty(), "a failed import says why");
    fuzz::check(rows_everywhere(db) == before, "a failed import writes nothing: " + imported.error().display());
  }
  fuzz::check(index_texts(db) == indexes, "the indexes and triggers are as they were");
  // Keep the scratch ledger small so that each input meets a ledger of similar size.
  if (rows_everywhere(db) > 5000) {
    auto reopened = db::open_in_memory();
    fuzz::check(reopened.ok(), "a scratch ledger opens");
    db = std::move(*reopened);
  }
  return 0;
}
