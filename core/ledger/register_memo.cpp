// The register's kept lines on the connection: the memo that holds one account's lines, the
// temporary triggers that note what a write changed, and the entry points that bring the lines up
// to date before they serve; see ledger/register_memo.h.
#include "core/ledger/register_memo.h"

#include <sqlite3.h>

#include <string_view>

#include "core/db/counted_memo.h"
#include "core/ledger/register_memo_internal.h"

namespace tessary::ledger::internal {

using namespace register_memo;

namespace {

// At most this many transactions are noted for a patch; one more drops the memo instead, so that
// a large import neither grows the notes without bound nor is merged line by line.
constexpr int kMaxNoted = 2000;
static_assert(kMaxNoted == 2000, "the triggers below write the same limit into their SQL");

// Note 2. Each trigger notes the transactions' rowids while the notes are few. The note that
// passes the limit marks the notes full and counts a change, which drops the memo; from then on
// the triggers' condition keeps them from doing anything until the notes are cleared, so that a
// large import on the connection pays one look-up of an empty table per row.
#define TESSARY_UNLESS_FULL " WHEN NOT EXISTS (SELECT 1 FROM temp.register_lines_full) BEGIN "
#define TESSARY_NOTE(rowids)                                                                      \
  "INSERT OR IGNORE INTO register_lines_noted SELECT rowid FROM main.transactions WHERE " rowids \
  "; INSERT INTO register_lines_full SELECT 1 WHERE (SELECT COUNT(*) FROM register_lines_noted) > 2000; " \
  "UPDATE register_lines_changes SET n = n + 1 WHERE EXISTS (SELECT 1 FROM register_lines_full);"
constexpr std::string_view kTriggers =
    "CREATE TEMP TABLE IF NOT EXISTS register_lines_noted (ord INTEGER PRIMARY KEY);"
    "CREATE TEMP TABLE IF NOT EXISTS register_lines_full (full INTEGER);"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_posting_insert AFTER INSERT ON main.postings"
    TESSARY_UNLESS_FULL TESSARY_NOTE("id = new.transaction_id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_posting_delete AFTER DELETE ON main.postings"
    TESSARY_UNLESS_FULL TESSARY_NOTE("id = old.transaction_id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_posting_update AFTER UPDATE ON main.postings"
    TESSARY_UNLESS_FULL TESSARY_NOTE("id IN (old.transaction_id, new.transaction_id)") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_transaction_update "
    "AFTER UPDATE OF id, date, num, payee_id, memo, flagged ON main.transactions"
    TESSARY_UNLESS_FULL TESSARY_NOTE("rowid IN (old.rowid, new.rowid)") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_transaction_delete BEFORE DELETE ON main.transactions"
    TESSARY_UNLESS_FULL TESSARY_NOTE("rowid = old.rowid") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_payee_update AFTER UPDATE OF id, name ON main.payees "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_payee_delete AFTER DELETE ON main.payees "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_account_update AFTER UPDATE OF id, name ON main.accounts "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_account_delete AFTER DELETE ON main.accounts "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;";
#undef TESSARY_NOTE
#undef TESSARY_UNLESS_FULL
static_assert(kMaxNoted == 2000, "the triggers above spell the limit out");

constexpr db::ChangeCounter kCounter{"tessary.ledger.register_lines", "register_lines_changes", kTriggers};

// One account's lines at a time (note 1).
struct LinesMemo {
  std::string account;               // whose lines are kept
  std::shared_ptr<KeptLines> lines;  // null when none are kept
  bool unkeepable = false;           // the account's lines were read and cannot be kept (note 4)
};

// The memo's lines for `account_id`, brought up to date, or null where the memo cannot serve
// (notes 2 to 4) or, with `held_only`, where it does not hold them already. Db.
Result<std::shared_ptr<KeptLines>> account_lines(db::LedgerDb& db, const std::string& account_id, bool held_only) {
  using Kept = std::shared_ptr<KeptLines>;
  ASSIGN_OR_RETURN(LinesMemo * memo, db::counted_memo<LinesMemo>(db, kCounter));
  if (!memo) return Kept();
  ASSIGN_OR_RETURN(std::vector<std::int64_t> noted,
                   db.query_all("SELECT ord FROM temp.register_lines_noted ORDER BY ord", db::read_int0));
  const bool held = memo->account == account_id && memo->lines;
  if (noted.empty() && held) return memo->lines;
  if (held_only && !held) return Kept();
  // Inside a transaction a noted change may yet be rolled back: nothing is patched or read then.
  if (db::internal::in_transaction(db)) return Kept();
  if (held && !noted.empty()) {
    // More notes than the limit mean the triggers stopped noting; the counted change that marked
    // them full has dropped the memo already, so this is for safety only.
    bool patched = false;
    if (noted.size() <= static_cast<std::size_t>(kMaxNoted)) {
      ASSIGN_OR_RETURN(patched, patch_lines(db, account_id, *memo->lines, noted));
    }
    if (!patched) memo->lines.reset();  // read afresh below
  } else if (memo->account == account_id && !noted.empty()) {
    memo->unkeepable = false;  // a change may have made the lines keepable
  } else if (memo->account != account_id) {
    *memo = LinesMemo{account_id, nullptr, false};
  }
  // The notes name changes since the lines were read or patched; they are cleared only here,
  // outside a transaction, with the lines brought up to date or about to be read. Clearing them
  // lets the triggers note again.
  if (!noted.empty()) TRY(db.exec_batch("DELETE FROM temp.register_lines_noted; DELETE FROM temp.register_lines_full"));
  if (held_only && !memo->lines) return Kept();
  if (!memo->lines && !memo->unkeepable) {
    ASSIGN_OR_RETURN(LinesRead way, lines_read_for(db, account_id));
    ASSIGN_OR_RETURN(memo->lines, read_lines(db, account_id, way));
    memo->unkeepable = !memo->lines;
  }
  return memo->lines;
}

}  // namespace

std::size_t KeptLines::bytes() const {
  std::size_t n = lines.capacity() * sizeof(KeptLine) + other_names.capacity() * sizeof(std::uint32_t) +
                  (nocase_rank.capacity() + binary_rank.capacity() + last_list.capacity()) * sizeof(std::uint32_t);
  for (const std::string& t : texts) n += sizeof(std::string) + (t.size() > 15 ? t.capacity() : 0);
  for (const std::string& d : dates) n += sizeof(std::string) + (d.size() > 15 ? d.capacity() : 0);
  // The texts' index holds a copy of each text in a node with its hash and a link, and a bucket.
  for (const auto& [text, id] : text_ids)
    n += sizeof(std::string) + sizeof(id) + 2 * sizeof(void*) + sizeof(std::size_t) + (text.size() > 15 ? text.capacity() : 0);
  for (const auto& [key, order] : orders)
    n += key.size() + order.places.capacity() * sizeof(std::uint32_t) + order.starts.capacity() / 8 +
         order.values.capacity() * sizeof(std::uint64_t);
  return n;
}

Result<std::shared_ptr<const KeptLines>> kept_register_lines(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(std::shared_ptr<KeptLines> lines, account_lines(db, account_id, /*held_only=*/false));
  return std::shared_ptr<const KeptLines>(std::move(lines));
}

Result<std::shared_ptr<const KeptLines>> read_register_lines(db::LedgerDb& db, const std::string& account_id,
                                                             LinesRead way) {
  ASSIGN_OR_RETURN(std::shared_ptr<KeptLines> lines, read_lines(db, account_id, way));
  return std::shared_ptr<const KeptLines>(std::move(lines));
}

Result<std::shared_ptr<const KeptLines>> held_register_lines(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(std::shared_ptr<KeptLines> lines, account_lines(db, account_id, /*held_only=*/true));
  return std::shared_ptr<const KeptLines>(std::move(lines));
}

}  // namespace tessary::ledger::internal
