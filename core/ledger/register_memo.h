// The register's lines of one account, kept on the connection with what every sort key and
// filter reads of them, so that a page in any order or under any filter costs no pass over the
// account in SQL: it is ordered and filtered in memory, and only its own lines are read.
//
// What is kept per line: its place in the account's (date, transaction rowid, seq) order, the
// running balance, the amount, and ids of its texts (number, payee, memo, status, the other
// postings' account names) in a table of the account's distinct texts. Texts are compared as
// the register statement compares them: LIKE through the engine's own matcher, NOCASE and binary
// orders by ranks of the distinct texts. A sort's full order is kept once made (the other
// direction is derived from it; the kKeptOrders most recently asked for), and so is the last
// filtered list.
//
// Design notes.
//  1. The memo holds one account at a time, in the connection's counted memo (db/counted_memo.h):
//     another connection's commit or a schema change drops it.
//  2. Temporary triggers note the rowid of every transaction whose postings or own fields change
//     (before a deletion takes it). Before the memo serves again outside a transaction, the kept
//     account's lines of the noted transactions are read afresh and merged in (patch_lines). A
//     write costs what it changed: lines, orders and the last list move only past the first
//     changed place; fresh lines are put into each order and the list at their places; the
//     balance order, whose values shift past a changed amount, keeps them beside its places and
//     is merged again from the runs of lines that shifted alike; new texts get ranks among the old
//     ones, whose order stays. A write that leaves the account's lines as they were changes
//     nothing, and one that only adds transactions (rowids above every kept line's) is not
//     looked for among the kept lines.
//     A payee's or an account's name reaches any line, so it counts instead (dropping the memo),
//     and so does a note beyond kMaxNoted transactions (a large import): the memo is read afresh,
//     and the triggers note nothing more until it is.
//  3. Notes are written in the transaction of the change, so a rollback takes them back with it.
//     Inside a transaction with notes the memo is neither served nor read.
//  4. An account whose stored values the memo cannot compare as the statement does (a date,
//     number, payee, memo, status or account name that is not text) is not kept; the caller
//     then reads the plain statement.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/db/kept_order.h"
#include "core/ledger/register.h"

namespace tessary::ledger::internal {

// Orders kept at once: a register is looked at in one order at a time, and each kept order costs
// 4 bytes a line and a pass over the lines at every write.
inline constexpr std::size_t kKeptOrders = 2;

// A text id that stands for NULL.
inline constexpr std::uint32_t kNoText = UINT32_MAX;

// One posting of the account.
struct KeptLine {
  std::int64_t posting_rowid = 0;  // the posting's rowid, to read the page's lines by
  std::int64_t ord = 0;            // its transaction's rowid
  std::int64_t seq = 0;            // its seq
  std::int64_t amount = 0;         // minor units
  std::int64_t balance = 0;        // the account's balance after this line
  std::uint32_t date = 0;          // index into KeptLines::dates
  std::uint32_t num = kNoText;     // the transaction's number
  std::uint32_t payee = kNoText;   // the payee's name
  std::uint32_t memo = kNoText;    // the posting's memo, else the transaction's
  std::uint32_t status = kNoText;  // the posting's status text
  std::uint32_t others = 0;        // its other postings' names start here in KeptLines::other_names
  std::uint32_t other_count = 0;   // and there are this many
  bool flagged = false;            // the transaction's flag
};

// The lines in a sort key's ascending order: the key's values ascending, NULL last, ties newest
// line first (`used` counts in KeptLines::uses).
using KeptOrder = db::KeptOrder;

// What a filtered list asks for, in the terms of the register statement.
struct KeptQuery {
  std::string sort;                     // the sort key, "date" when absent
  bool desc = false;                    // its direction
  std::optional<std::string> from, to;  // the date window as stored text, inclusive
  std::optional<std::string> pattern;   // LIKE pattern (escape '\') of a text query
  std::optional<std::int64_t> amount;   // an absolute amount the query also finds
  std::string status;                   // a known status word, trimmed; empty for none
  bool operator==(const KeptQuery&) const = default;
};

// Every line of an account in (date, transaction rowid, seq) order, and what is derived from them.
// The derived parts change inside a const memo: a connection serves one caller at a time.
struct KeptLines {
  std::vector<KeptLine> lines;
  std::vector<std::string> dates;         // the account's distinct dates, ascending
  std::vector<std::string> texts;         // distinct texts, by id
  TextMap<std::uint32_t> text_ids;        // the id of each text in `texts`
  std::vector<std::uint32_t> other_names; // text ids of the other postings' account names; a
                                          //   patch appends, leaving replaced lines' names unused
  std::uint32_t split_label = kNoText;    // the text id of "~split"
  std::uint32_t uncategorized = kNoText;  // the text id of "Uncategorized", if any text is
  // Per text, filled on first need and extended for texts added later; equal texts share a rank
  // and the ranks of the texts already ranked keep their order, so the kept orders stay sorted.
  mutable std::vector<std::uint32_t> nocase_rank;
  mutable std::vector<std::uint32_t> binary_rank;
  // By sort key, made on first need; at most kKeptOrders, the least recently asked for dropped.
  mutable std::map<std::string, KeptOrder, std::less<>> orders;
  mutable std::uint64_t uses = 0;  // orders asked for so far
  mutable std::optional<KeptQuery> last_query;   // what the last filtered list answers
  mutable std::vector<std::uint32_t> last_list;  // line places in page order; unused where the
                                                 //   list is an ascending order's places
  std::int64_t highest_ord = INT64_MAX;  // no line's transaction rowid is above it

  // The number of other postings of line `i`.
  std::uint32_t other_count(std::size_t i) const { return lines[i].other_count; }
  // Bytes held, for the memory figure.
  std::size_t bytes() const;
};

// The kept lines of `account_id`, read and kept when they are not; null where the memo cannot
// serve (notes 3 and 4). Db.
Result<std::shared_ptr<const KeptLines>> kept_register_lines(db::LedgerDb& db, const std::string& account_id);


// The two ways of reading an account's lines: joined line by line through the indexes, or by
// scans of the postings and transactions (for an account that holds a good part of the ledger).
enum class LinesRead { Joined, ByScans };

// The lines of `account_id` read afresh by `way`, not kept; null where they cannot be kept (note
// 4). kept_register_lines chooses the way by the account's size; tests compare the two. Db.
Result<std::shared_ptr<const KeptLines>> read_register_lines(db::LedgerDb& db, const std::string& account_id,
                                                             LinesRead way);

// The kept lines of `account_id` when the memo already holds them, brought up to date; null when
// it does not (they are never read for this) or cannot serve. Db.
Result<std::shared_ptr<const KeptLines>> held_register_lines(db::LedgerDb& db, const std::string& account_id);

// The places [first, second) of the lines dated from `from` to `to` (stored text, inclusive; an
// absent bound is open) in `kept.lines`.
std::pair<std::uint32_t, std::uint32_t> kept_window(const KeptLines& kept, const std::optional<std::string>& from,
                                                    const std::optional<std::string>& to);

// The places in `kept.lines` of the lines `q` keeps, in its order (the register statement's
// ORDER BY, tie-break included). The list stays valid until the next call on `kept`.
std::span<const std::uint32_t> kept_list(const KeptLines& kept, const KeptQuery& q);

}  // namespace tessary::ledger::internal
