// The register's kept lines; see ledger/register_memo.h.
#include "core/ledger/register_memo.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <string_view>
#include <unordered_map>

#include "core/db/counted_memo.h"
#include "core/ledger/register.h"

namespace tessary::ledger::internal {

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

// The sort keys kept as orders.
enum class SortKey { Num, Payee, Memo, Category, Amount, Status, Balance };

std::optional<SortKey> sort_key(std::string_view key) {
  static constexpr std::pair<std::string_view, SortKey> kKeys[] = {
      {"num", SortKey::Num},       {"payee", SortKey::Payee},   {"memo", SortKey::Memo},
      {"category", SortKey::Category}, {"amount", SortKey::Amount}, {"status", SortKey::Status},
      {"balance", SortKey::Balance}};
  for (const auto& [name, k] : kKeys)
    if (name == key) return k;
  return std::nullopt;
}

// NOCASE as the engine defines it: ASCII letters folded, bytes compared, then lengths.
int nocase_compare(std::string_view a, std::string_view b) {
  const int r = sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(std::min(a.size(), b.size())));
  if (r != 0) return r;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Ranks of `texts` under `compare`: equal texts share a rank.
template <typename Compare>
std::vector<std::uint32_t> ranks_of(const std::vector<std::string>& texts, Compare compare) {
  std::vector<std::uint32_t> ids(texts.size());
  for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(texts[a], texts[b]) < 0; });
  std::vector<std::uint32_t> rank(texts.size());
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0 && compare(texts[ids[i - 1]], texts[ids[i]]) != 0) ++r;
    rank[ids[i]] = r;
  }
  return rank;
}

// Extends `rank`, the ranks of the first texts, to every text of `texts`. The new texts are placed
// among the ranked ones by a binary search; the old ranks move up past them but keep their order,
// so that an order sorted by them stays sorted.
template <typename Compare>
void extend_ranks(const std::vector<std::string>& texts, std::vector<std::uint32_t>& rank, Compare compare) {
  const std::size_t old = rank.size();
  if (old == texts.size()) return;
  if (old == 0) {
    rank = ranks_of(texts, compare);
    return;
  }
  std::uint32_t count = 0;  // the old texts' ranks
  for (std::uint32_t r : rank) count = std::max(count, r + 1);
  std::vector<std::uint32_t> holder(count);  // a text of each old rank
  for (std::uint32_t i = 0; i < old; ++i) holder[rank[i]] = i;
  std::vector<std::uint32_t> added(texts.size() - old);
  for (std::size_t k = 0; k < added.size(); ++k) added[k] = static_cast<std::uint32_t>(old + k);
  std::sort(added.begin(), added.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(texts[a], texts[b]) < 0; });
  rank.resize(texts.size());
  std::vector<std::uint32_t> put_before(count + 1, 0);  // new ranks put before each old rank
  std::uint32_t new_ranks = 0;                          // so far, all below the text at hand
  for (std::size_t k = 0; k < added.size(); ++k) {
    const std::string& text = texts[added[k]];
    if (k > 0 && compare(texts[added[k - 1]], text) == 0) {
      rank[added[k]] = rank[added[k - 1]];
      continue;
    }
    std::uint32_t lo = 0, hi = count;  // the first old rank not below `text`
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (compare(texts[holder[mid]], text) < 0) lo = mid + 1; else hi = mid;
    }
    rank[added[k]] = lo + new_ranks;
    if (lo < count && compare(texts[holder[lo]], text) == 0) continue;  // it shares that rank
    ++new_ranks;
    ++put_before[lo];
  }
  for (std::uint32_t r = 1; r <= count; ++r) put_before[r] += put_before[r - 1];
  for (std::size_t i = 0; i < old; ++i) rank[i] += put_before[rank[i]];
}

// The other-side label's text id of line `i` (the register statement's other_label).
std::uint32_t other_label(const KeptLines& kept, std::size_t i) {
  const std::uint32_t n = kept.other_count(i);
  if (n == 0) return kNoText;
  if (n > 1) return kept.split_label;
  return kept.other_names[kept.lines[i].others];
}

// The id of `text`, added when new.
std::uint32_t text_id(KeptLines& kept, std::string_view text) {
  if (auto at = kept.text_ids.find(text); at != kept.text_ids.end()) return at->second;
  const auto id = static_cast<std::uint32_t>(kept.texts.size());
  kept.text_ids.emplace(std::string(text), id);
  kept.texts.emplace_back(text);
  return id;
}

// Column `col` as a text id: kNoText for NULL; none when it holds another type (note 4).
std::optional<std::uint32_t> text_column(const db::Statement& st, int col, KeptLines& kept) {
  const int type = sqlite3_column_type(st.raw(), col);
  if (type == SQLITE_NULL) return kNoText;
  if (type != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), col));
  return text_id(kept, std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(st.raw(), col))));
}

// Lines as read, before they are placed among the kept ones.
struct ReadLines {
  std::vector<KeptLine> lines;            // `date` indexes `dates`; `others` indexes `other_names`
  std::vector<std::string> dates;         // their distinct dates, ascending
  std::vector<std::uint32_t> other_names; // text ids
};

// The register lines' columns, one row per other posting of a line (one with a NULL name for a
// line without any), rows of a line together. The other postings' accounts are joined outside
// so that the postings of the line's transaction come through their index.
// {FROM} joins the line's posting "po" and its transaction "t".
constexpr const char* kLinesSelect =
    "SELECT po.rowid, t.rowid, po.seq, po.amount, po.date, t.num, py.name, COALESCE(po.memo, t.memo), "
    "po.status, t.flagged, oa.name FROM {FROM} "
    "LEFT JOIN payees py ON py.id = t.payee_id "
    "LEFT JOIN postings o INDEXED BY postings_transaction ON o.transaction_id = po.transaction_id AND o.id <> po.id "
    "LEFT JOIN accounts oa ON oa.id = o.account_id ";
constexpr const char* kLinesOrder = " ORDER BY po.date, t.rowid, po.seq, po.rowid";

// kLinesSelect reading `from`.
std::string lines_select(std::string_view from) {
  std::string sql = kLinesSelect;
  sql.replace(sql.find("{FROM}"), 6, from);
  return sql;
}

// Reads the rows of `st` (kLinesSelect) into `out`, texts into `kept`'s table. False when a value
// cannot be compared as the statement compares it (note 4). Db.
Result<bool> read_rows(db::Statement& st, KeptLines& kept, ReadLines& out) {
  std::int64_t last_rowid = 0;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) return true;
    sqlite3_stmt* r = st.raw();
    const std::int64_t rowid = sqlite3_column_int64(r, 0);
    if (out.lines.empty() || rowid != last_rowid) {
      last_rowid = rowid;
      for (int col : {1, 2, 3, 9})
        if (sqlite3_column_type(r, col) != SQLITE_INTEGER) return false;
      if (sqlite3_column_type(r, 4) != SQLITE_TEXT) return false;
      KeptLine line;
      line.posting_rowid = rowid;
      line.ord = sqlite3_column_int64(r, 1);
      line.seq = sqlite3_column_int64(r, 2);
      line.amount = sqlite3_column_int64(r, 3);
      const std::string_view date(reinterpret_cast<const char*>(sqlite3_column_text(r, 4)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(r, 4)));
      if (out.dates.empty() || out.dates.back() != date) out.dates.emplace_back(date);
      line.date = static_cast<std::uint32_t>(out.dates.size() - 1);
      const auto num = text_column(st, 5, kept), payee = text_column(st, 6, kept), memo = text_column(st, 7, kept),
                 status = text_column(st, 8, kept);
      if (!num || !payee || !memo || !status || *status == kNoText) return false;
      line.num = *num;
      line.payee = *payee;
      line.memo = *memo;
      line.status = *status;
      line.flagged = sqlite3_column_int64(r, 9) == 1;
      line.others = static_cast<std::uint32_t>(out.other_names.size());
      out.lines.push_back(line);
    }
    const auto name = text_column(st, 10, kept);
    if (!name) return false;
    // A posting whose account has no row is not counted, as the statement's join leaves it out.
    if (*name != kNoText) {
      out.other_names.push_back(*name);
      ++out.lines.back().other_count;
    }
  }
}

// Sums the running balances afresh; false when a sum leaves 64 bits (the statement fails then).
bool sum_balances(KeptLines& kept) {
  std::int64_t balance = 0;
  for (KeptLine& l : kept.lines) {
    if (__builtin_add_overflow(balance, l.amount, &balance)) return false;
    l.balance = balance;
  }
  return true;
}

void note_special_texts(KeptLines& kept) {
  kept.split_label = text_id(kept, "~split");
  const auto found = kept.text_ids.find("Uncategorized");
  kept.uncategorized = found == kept.text_ids.end() ? kNoText : found->second;
}

// ---- the read of a large account by scans ----
//
// Joined line by line, the read above looks up each line's transaction, payee, other postings and
// their accounts through indexes keyed by ids that follow no order: several searches of the file
// per line, seconds for an account of hundreds of thousands. An account that holds a good part of
// the ledger is instead read in three passes straight through: its own postings through the
// account's index, then every posting (to find the other postings of its transactions) and every
// transaction, each matched to the lines by transaction id in memory. The lines are then put in
// the register's order. Both reads give the same lines; a test compares them.

// Accounts holding at least this many lines, and at least a kScanShare-th of the ledger's
// postings, are read by scans.
constexpr std::int64_t kScanLines = 20000;
constexpr std::int64_t kScanShare = 8;

// A stored value as the statement's join would hand it on: its text id (kNoText for NULL), none
// when it holds another type (note 4).
std::optional<std::uint32_t> text_value(sqlite3_stmt* r, int col, KeptLines& kept) {
  const int type = sqlite3_column_type(r, col);
  if (type == SQLITE_NULL) return kNoText;
  if (type != SQLITE_TEXT) return std::nullopt;
  return text_id(kept, std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(r, col)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(r, col))));
}

std::string_view column_view(sqlite3_stmt* r, int col) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(r, col));
  return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(r, col))) : std::string_view();
}

// The names of a small table (accounts, payees) by id, as text ids: kNoText for NULL, none for a
// name of another type. Db.
Result<TextMap<std::optional<std::uint32_t>>> names_by_id(db::LedgerDb& db, const char* sql, KeptLines& kept) {
  TextMap<std::optional<std::uint32_t>> names;
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    if (sqlite3_column_type(st.raw(), 0) != SQLITE_TEXT) continue;  // no join on a text id finds it
    names.emplace(std::string(column_view(st.raw(), 0)), text_value(st.raw(), 1, kept));
  }
  return names;
}

// An own line while the scans read it.
struct ScanLine {
  KeptLine line;
  std::string date;                  // its posting's date
  std::uint32_t posting_memo = kNoText;
  std::uint32_t next = UINT32_MAX;   // the next own line of the same transaction
  bool has_transaction = false;
};

// Own lines by their transaction's id, open-addressed. A slot holds the id's hash in its high half
// and the id's entry + 1 in its low half (0: empty), so that most probes compare no text.
class LinesByTransaction {
 public:
  explicit LinesByTransaction(std::size_t lines) {
    std::size_t n = 16;
    while (n < lines * 2) n *= 2;
    slots_.assign(n, 0);
  }
  // The first line of `tid`, or UINT32_MAX.
  std::uint32_t find(std::string_view tid) const {
    const std::uint64_t h = std::hash<std::string_view>()(tid);
    for (std::size_t s = h & (slots_.size() - 1);; s = (s + 1) & (slots_.size() - 1)) {
      const std::uint64_t slot = slots_[s];
      if (slot == 0) return UINT32_MAX;
      if ((slot >> 32) == (h >> 32) && ids_[(slot & 0xffffffff) - 1] == tid) return first_[(slot & 0xffffffff) - 1];
    }
  }
  // Adds line `line` of `tid` (a view that must outlive the table); returns the line of `tid`
  // added before it, or UINT32_MAX.
  std::uint32_t add(std::string_view tid, std::uint32_t line) {
    const std::uint64_t h = std::hash<std::string_view>()(tid);
    std::size_t s = h & (slots_.size() - 1);
    for (; slots_[s] != 0; s = (s + 1) & (slots_.size() - 1)) {
      const std::uint64_t slot = slots_[s];
      if ((slot >> 32) == (h >> 32) && ids_[(slot & 0xffffffff) - 1] == tid) {
        const std::uint32_t before = first_[(slot & 0xffffffff) - 1];
        first_[(slot & 0xffffffff) - 1] = line;
        return before;
      }
    }
    ids_.push_back(tid);
    first_.push_back(line);
    slots_[s] = (h >> 32 << 32) | ids_.size();
    return UINT32_MAX;
  }

 private:
  std::vector<std::uint64_t> slots_;
  std::vector<std::string_view> ids_;
  std::vector<std::uint32_t> first_;
};

// Reads the account's lines by scans into `out` (in the register's order), texts into `kept`'s
// table; false when a value cannot be compared as the statement compares it (note 4). Db.
Result<bool> read_rows_by_scans(db::LedgerDb& db, const std::string& account_id, KeptLines& kept, ReadLines& out) {
  ASSIGN_OR_RETURN(auto account_names, names_by_id(db, "SELECT id, name FROM accounts", kept));
  ASSIGN_OR_RETURN(auto payee_names, names_by_id(db, "SELECT id, name FROM payees", kept));

  std::vector<ScanLine> lines;
  std::vector<std::string> tids;
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT rowid, transaction_id, seq, amount, date, memo, status "
                                                 "FROM postings WHERE account_id = ?1"));
    st.bind(1, account_id);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      sqlite3_stmt* r = st.raw();
      if (sqlite3_column_type(r, 1) != SQLITE_TEXT) continue;  // joins no transaction
      if (sqlite3_column_type(r, 2) != SQLITE_INTEGER || sqlite3_column_type(r, 3) != SQLITE_INTEGER ||
          sqlite3_column_type(r, 4) != SQLITE_TEXT)
        return false;
      ScanLine l;
      l.line.posting_rowid = sqlite3_column_int64(r, 0);
      l.line.seq = sqlite3_column_int64(r, 2);
      l.line.amount = sqlite3_column_int64(r, 3);
      l.date = std::string(column_view(r, 4));
      const auto memo = text_value(r, 5, kept), status = text_value(r, 6, kept);
      if (!memo || !status || *status == kNoText) return false;
      if (sqlite3_column_type(r, 5) != SQLITE_NULL) l.posting_memo = *memo;
      l.line.status = *status;
      lines.push_back(std::move(l));
      tids.emplace_back(column_view(r, 1));
    }
  }
  LinesByTransaction by_tid(lines.size());  // views of `tids`, which stays
  for (std::uint32_t i = 0; i < lines.size(); ++i) lines[i].next = by_tid.add(tids[i], i);

  // Every posting of the lines' transactions but the line's own is an other posting of the line.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> others;  // line, account name's text id
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT rowid, transaction_id, account_id FROM postings"));
    // A transaction's postings mostly lie side by side: the last one found is tried first.
    std::string last_tid;
    std::uint32_t last_line = UINT32_MAX;
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      sqlite3_stmt* r = st.raw();
      if (sqlite3_column_type(r, 1) != SQLITE_TEXT) continue;
      const std::string_view tid = column_view(r, 1);
      if (tid != last_tid) {
        last_tid.assign(tid);
        last_line = by_tid.find(tid);
      }
      std::uint32_t line = last_line;
      if (line == UINT32_MAX) continue;
      const std::int64_t rowid = sqlite3_column_int64(r, 0);
      std::optional<std::uint32_t> name = kNoText;  // a posting whose account has no row
      if (sqlite3_column_type(r, 2) == SQLITE_TEXT) {
        const auto found = account_names.find(column_view(r, 2));
        if (found != account_names.end()) name = found->second;
      }
      for (; line != UINT32_MAX; line = lines[line].next) {
        if (lines[line].line.posting_rowid == rowid) continue;
        if (!name) return false;
        if (*name != kNoText) others.emplace_back(line, *name);
      }
    }
  }
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT rowid, id, num, payee_id, memo, flagged FROM transactions"));
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      sqlite3_stmt* r = st.raw();
      if (sqlite3_column_type(r, 1) != SQLITE_TEXT) continue;
      std::uint32_t line = by_tid.find(column_view(r, 1));
      if (line == UINT32_MAX) continue;
      if (sqlite3_column_type(r, 5) != SQLITE_INTEGER) return false;
      const auto num = text_value(r, 2, kept), memo = text_value(r, 4, kept);
      if (!num || !memo) return false;
      std::optional<std::uint32_t> payee = kNoText;
      if (sqlite3_column_type(r, 3) == SQLITE_TEXT) {
        const auto found = payee_names.find(column_view(r, 3));
        if (found != payee_names.end()) payee = found->second;
      }
      if (!payee) return false;
      for (; line != UINT32_MAX; line = lines[line].next) {
        ScanLine& l = lines[line];
        l.has_transaction = true;
        l.line.ord = sqlite3_column_int64(r, 0);
        l.line.num = *num;
        l.line.payee = *payee;
        l.line.memo = l.posting_memo != kNoText ? l.posting_memo : *memo;
        l.line.flagged = sqlite3_column_int64(r, 5) == 1;
      }
    }
  }

  // The register's order, and the other names beside each line.
  std::vector<std::uint32_t> order;
  order.reserve(lines.size());
  for (std::uint32_t i = 0; i < lines.size(); ++i)
    if (lines[i].has_transaction) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const ScanLine &x = lines[a], &y = lines[b];
    return std::tie(x.date, x.line.ord, x.line.seq, x.line.posting_rowid) <
           std::tie(y.date, y.line.ord, y.line.seq, y.line.posting_rowid);
  });
  std::vector<std::uint32_t> name_start(lines.size() + 1, 0);
  for (const auto& [line, name] : others) ++name_start[line + 1];
  for (std::size_t i = 1; i < name_start.size(); ++i) name_start[i] += name_start[i - 1];
  std::vector<std::uint32_t> names(others.size());
  {
    std::vector<std::uint32_t> at(name_start.begin(), name_start.end() - 1);
    for (const auto& [line, name] : others) names[at[line]++] = name;
  }
  out.lines.reserve(order.size());
  for (std::uint32_t i : order) {
    ScanLine& l = lines[i];
    if (out.dates.empty() || out.dates.back() != l.date) out.dates.push_back(std::move(l.date));
    l.line.date = static_cast<std::uint32_t>(out.dates.size() - 1);
    l.line.others = static_cast<std::uint32_t>(out.other_names.size());
    l.line.other_count = name_start[i + 1] - name_start[i];
    out.other_names.insert(out.other_names.end(), names.begin() + name_start[i], names.begin() + name_start[i + 1]);
    out.lines.push_back(l.line);
  }
  return true;
}

// Every line of the account, read by `way`; null when the memo cannot keep them (note 4). Db.
Result<std::shared_ptr<KeptLines>> read_lines(db::LedgerDb& db, const std::string& account_id, LinesRead way) {
  auto kept = std::make_shared<KeptLines>();
  ReadLines read;
  if (way == LinesRead::ByScans) {
    ASSIGN_OR_RETURN(bool usable, read_rows_by_scans(db, account_id, *kept, read));
    if (!usable) return std::shared_ptr<KeptLines>();
  } else {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(lines_select("postings po JOIN transactions t ON t.id = po.transaction_id") +
                                                        "WHERE po.account_id = ?1" + kLinesOrder));
    st.bind(1, account_id);
    ASSIGN_OR_RETURN(bool usable, read_rows(st, *kept, read));
    if (!usable) return std::shared_ptr<KeptLines>();
  }
  kept->lines = std::move(read.lines);
  kept->dates = std::move(read.dates);
  kept->other_names = std::move(read.other_names);
  if (!sum_balances(*kept)) return std::shared_ptr<KeptLines>();
  note_special_texts(*kept);
  return kept;
}

// How the account's lines are best read: by scans when it holds a good part of the ledger. Db.
Result<LinesRead> lines_read_for(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(std::int64_t lines,
                   db.query_one("SELECT COUNT(*) FROM postings WHERE account_id = ?1", db::read_int0, account_id));
  if (lines < kScanLines) return LinesRead::Joined;
  ASSIGN_OR_RETURN(std::int64_t postings,
                   db.query_one("SELECT COALESCE(MAX(rowid), 0) FROM postings", db::read_int0));
  return lines * kScanShare >= postings ? LinesRead::ByScans : LinesRead::Joined;
}

// The value line `i` sorts by under `key`; NULL as kNull, after every value.
constexpr std::uint64_t kNull = UINT64_MAX;
std::uint64_t sort_value(const KeptLines& kept, SortKey key, std::size_t i) {
  const KeptLine& l = kept.lines[i];
  auto text_rank = [](const std::vector<std::uint32_t>& rank, std::uint32_t id) {
    return id == kNoText ? kNull : std::uint64_t{rank[id]};
  };
  // A signed figure as an unsigned sort value of the same order.
  auto figure = [](std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); };
  switch (key) {
    case SortKey::Num: return text_rank(kept.nocase_rank, l.num);
    case SortKey::Payee: return text_rank(kept.nocase_rank, l.payee);
    case SortKey::Memo: return text_rank(kept.nocase_rank, l.memo);
    case SortKey::Category: return text_rank(kept.nocase_rank, other_label(kept, i));
    case SortKey::Status: return text_rank(kept.binary_rank, l.status);
    case SortKey::Amount: return figure(l.amount);
    case SortKey::Balance: return figure(l.balance);
  }
  return kNull;
}

// Makes the text ranks `key` reads, for every text.
void ensure_ranks(const KeptLines& kept, SortKey key) {
  if (key == SortKey::Status) {
    extend_ranks(kept.texts, kept.binary_rank, [](std::string_view a, std::string_view b) { return a.compare(b); });
  } else if (key != SortKey::Amount && key != SortKey::Balance) {
    extend_ranks(kept.texts, kept.nocase_rank, nocase_compare);
  }
}

// Sets the runs and the NULL start of `order` from its places. The values are taken in line order
// first: the places jump about the lines, and a jump into a table a tenth of their size stays in
// the cache.
void mark_runs(const KeptLines& kept, SortKey key, KeptOrder& order) {
  const std::size_t n = order.places.size();
  std::vector<std::uint64_t> value(kept.lines.size());
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = sort_value(kept, key, i);
  order.starts.assign(n, false);
  order.nulls = n;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t v = value[order.places[i]];
    order.starts[i] = i == 0 || v != previous;
    if (v == kNull && order.nulls == n) order.nulls = i;
    previous = v;
  }
}

// Whether line `a` comes before line `b` in `key`'s ascending order (ties: the newer line first).
bool sorts_before(const KeptLines& kept, SortKey key, std::uint32_t a, std::uint32_t b) {
  const std::uint64_t va = sort_value(kept, key, a), vb = sort_value(kept, key, b);
  return va < vb || (va == vb && a > b);
}

// The ascending order of a sort key, made the first time it is asked for.
const KeptOrder& ascending_order(const KeptLines& kept, SortKey key, const std::string& name) {
  if (!kept.orders.count(name) && kept.orders.size() >= kKeptOrders) {
    auto oldest = std::min_element(kept.orders.begin(), kept.orders.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    kept.orders.erase(oldest);
  }
  auto [at, added] = kept.orders.try_emplace(name);
  KeptOrder& order = at->second;
  order.used = ++kept.uses;
  if (!added) return order;
  ensure_ranks(kept, key);
  const std::size_t n = kept.lines.size();
  std::vector<std::uint64_t> value(n);
  for (std::size_t i = 0; i < n; ++i) value[i] = sort_value(kept, key, i);
  order.places.resize(n);
  for (std::size_t i = 0; i < n; ++i) order.places[i] = static_cast<std::uint32_t>(n - 1 - i);
  // Lines start newest first, so a stable sort leaves ties in the tie-break's order.
  std::stable_sort(order.places.begin(), order.places.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return value[a] < value[b]; });
  mark_runs(kept, key, order);
  return order;
}

// The status words a filter knows.
enum class StatusWord { None, Open, Cleared, Reconciled, Unreconciled, Flagged, Uncategorized };

StatusWord status_word(std::string_view s) {
  static constexpr std::pair<std::string_view, StatusWord> kWords[] = {
      {"open", StatusWord::Open},       {"cleared", StatusWord::Cleared}, {"reconciled", StatusWord::Reconciled},
      {"unreconciled", StatusWord::Unreconciled}, {"flagged", StatusWord::Flagged},
      {"uncategorized", StatusWord::Uncategorized}};
  for (const auto& [name, w] : kWords)
    if (name == s) return w;
  return StatusWord::None;
}

// A query's filter over the kept lines, its texts looked up once: whether a line is kept, its date
// window aside.
class LineFilter {
 public:
  LineFilter(const KeptLines& kept, const KeptQuery& q) : kept_(kept), q_(q), status_(status_word(q.status)) {
    auto id_of = [&](std::string_view text) {
      const auto at = kept.text_ids.find(text);
      return at == kept.text_ids.end() ? kNoText : at->second;
    };
    open_ = id_of("");
    cleared_ = id_of("c");
    reconciled_ = id_of("R");
    if (q.pattern) matched_.assign(kept.texts.size(), -1);
  }

  // Whether `q` filters anything.
  static bool filters(const KeptQuery& q) { return q.from || q.to || q.pattern || status_word(q.status) != StatusWord::None; }

  bool keeps(std::uint32_t i) const {
    const KeptLine& l = kept_.lines[i];
    if (q_.pattern) {
      bool found = matches(l.payee) || matches(l.memo) || matches(l.num) ||
                   (q_.amount && (l.amount == *q_.amount || l.amount == -*q_.amount));
      for (std::uint32_t k = 0, n = kept_.other_count(i); !found && k < n; ++k)
        found = matches(kept_.other_names[l.others + k]);
      if (!found) return false;
    }
    // The status is never NULL in kept lines (note 4); a word's text missing from the table is
    // held by no line.
    switch (status_) {
      case StatusWord::None: return true;
      case StatusWord::Open: return l.status == open_;
      case StatusWord::Cleared: return l.status == cleared_;
      case StatusWord::Reconciled: return l.status == reconciled_;
      case StatusWord::Unreconciled: return l.status != reconciled_;
      case StatusWord::Flagged: return l.flagged;
      case StatusWord::Uncategorized:
        return kept_.uncategorized != kNoText && other_label(kept_, i) == kept_.uncategorized;
    }
    return true;
  }

  // Whether line `i` lies in the date window.
  bool in_window(std::uint32_t i) const {
    const std::string& date = kept_.dates[kept_.lines[i].date];
    return (!q_.from || date >= *q_.from) && (!q_.to || date <= *q_.to);
  }

 private:
  // Whether the text of `id` matches the pattern; NULL matches nothing.
  bool matches(std::uint32_t id) const {
    if (id == kNoText) return false;
    if (id >= matched_.size()) matched_.resize(kept_.texts.size(), -1);
    if (matched_[id] < 0) matched_[id] = sqlite3_strlike(q_.pattern->c_str(), kept_.texts[id].c_str(), '\\') == 0 ? 1 : 0;
    return matched_[id] == 1;
  }

  const KeptLines& kept_;
  const KeptQuery& q_;
  StatusWord status_;
  std::uint32_t open_ = kNoText, cleared_ = kNoText, reconciled_ = kNoText;
  mutable std::vector<std::int8_t> matched_;  // per text: -1 not yet asked, else the answer
};

// Whether line `a` comes before line `b` in a list in `key`'s order (the date order when none)
// and direction: values in the direction, NULL last, ties the newer line first.
bool list_before(const KeptLines& kept, std::optional<SortKey> key, bool desc, std::uint32_t a, std::uint32_t b) {
  if (!key) return desc ? a > b : a < b;
  const std::uint64_t va = sort_value(kept, *key, a), vb = sort_value(kept, *key, b);
  if (va == vb) return a > b;
  if (va == kNull || vb == kNull) return vb == kNull;
  return desc ? va > vb : va < vb;
}

// How the lines' places moved in a merge.
struct Moves {
  static constexpr std::uint32_t kGone = UINT32_MAX;
  std::vector<std::uint32_t> removed;  // old places of the dropped lines, ascending
  std::vector<std::uint32_t> points;   // per fresh line, its place among the remaining lines
  std::uint32_t first_change = 0;      // places before it, old and new, did not move

  // An old place's new one: less the dropped lines before it, plus the fresh lines put before it.
  std::uint32_t moved_to(std::uint32_t old) const {
    if (old < first_change) return old;
    const auto r = std::lower_bound(removed.begin(), removed.end(), old);
    if (r != removed.end() && *r == old) return kGone;
    const std::uint32_t mid = old - static_cast<std::uint32_t>(r - removed.begin());
    return mid + static_cast<std::uint32_t>(std::upper_bound(points.begin(), points.end(), mid) - points.begin());
  }
  // The new place of fresh line `k`.
  std::uint32_t added(std::size_t k) const { return points[k] + static_cast<std::uint32_t>(k); }
};

// Moves the places of `places` (and the run starts beside them, when given) to their new ones,
// dropping the gone ones; a run whose first place went starts at its next.
void move_places(const Moves& moves, std::vector<std::uint32_t>& places, std::vector<bool>* starts) {
  std::size_t out = 0;
  bool pending = false;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::uint32_t now = moves.moved_to(places[i]);
    if (now == Moves::kGone) {
      pending = pending || (starts && (*starts)[i]);
      continue;
    }
    places[out] = now;
    if (starts) (*starts)[out] = (*starts)[i] || pending;
    pending = false;
    ++out;
  }
  places.resize(out);
  if (starts) starts->resize(out);
}

// Puts `items` (in `before`'s order) into `places` (in the same order); the run starts beside
// them, when given, get a place for each (set afterwards). Returns the positions taken, ascending.
template <typename Before>
std::vector<std::size_t> insert_places(std::vector<std::uint32_t>& places, std::vector<bool>* starts,
                                       const std::vector<std::uint32_t>& items, Before before) {
  std::vector<std::size_t> taken;
  taken.reserve(items.size());
  // A few go in one by one; more are merged in one pass.
  if (items.size() <= 16) {
    for (std::uint32_t item : items) {
      const auto at = std::upper_bound(places.begin(), places.end(), item, before);
      const auto pos = static_cast<std::size_t>(at - places.begin());
      places.insert(at, item);
      if (starts) starts->insert(starts->begin() + static_cast<std::ptrdiff_t>(pos), false);
      taken.push_back(pos);
    }
    return taken;
  }
  std::vector<std::uint32_t> merged;
  std::vector<bool> merged_starts;
  merged.reserve(places.size() + items.size());
  if (starts) merged_starts.reserve(places.size() + items.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i <= places.size(); ++i) {
    while (k < items.size() && (i == places.size() || !before(places[i], items[k]))) {
      taken.push_back(merged.size());
      merged.push_back(items[k++]);
      if (starts) merged_starts.push_back(false);
    }
    if (i == places.size()) break;
    merged.push_back(places[i]);
    if (starts) merged_starts.push_back((*starts)[i]);
  }
  places = std::move(merged);
  if (starts) *starts = std::move(merged_starts);
  return taken;
}

// Sets the run starts of `order` at the positions `taken` and after each, from the values.
void mark_runs_at(const KeptLines& kept, SortKey key, KeptOrder& order, const std::vector<std::size_t>& taken) {
  auto differs = [&](std::size_t pos) {
    return pos == 0 || sort_value(kept, key, order.places[pos - 1]) != sort_value(kept, key, order.places[pos]);
  };
  for (std::size_t pos : taken) {
    order.starts[pos] = differs(pos);
    if (pos + 1 < order.places.size()) order.starts[pos + 1] = differs(pos + 1);
  }
  order.nulls = static_cast<std::size_t>(
      std::partition_point(order.places.begin(), order.places.end(),
                           [&](std::uint32_t p) { return sort_value(kept, key, p) != kNull; }) -
      order.places.begin());
}

// Runs of the remaining lines, by new place, whose balances moved by the same amount; before the
// first run's start nothing moved.
struct Shift {
  std::uint32_t from = 0;  // the run's first new place
  std::int64_t by = 0;     // how far its balances moved
};

// Sorts `places` again under the balances now, given that places of lines whose balance moved by
// the same amount (`shifts`) are still in order among themselves: the groups are taken apart and
// merged. `before` compares values as now. Returns false when there are too many groups for that
// to pay.
template <typename Before>
bool merge_shifted(std::vector<std::uint32_t>& places, const std::vector<Shift>& shifts, Before before) {
  std::vector<std::int64_t> amounts{0};  // the distinct shifts; 0 for the lines before them
  for (const Shift& s : shifts)
    if (std::find(amounts.begin(), amounts.end(), s.by) == amounts.end()) amounts.push_back(s.by);
  constexpr std::size_t kMostGroups = 8;
  if (amounts.size() > kMostGroups) return false;
  if (amounts.size() == 1) return true;
  std::vector<std::uint32_t> group_of_shift(shifts.size());
  for (std::size_t s = 0; s < shifts.size(); ++s)
    group_of_shift[s] = static_cast<std::uint32_t>(std::find(amounts.begin(), amounts.end(), shifts[s].by) - amounts.begin());
  std::vector<std::vector<std::uint32_t>> groups(amounts.size());
  for (std::uint32_t p : places) {
    const auto s = std::upper_bound(shifts.begin(), shifts.end(), p, [](std::uint32_t x, const Shift& y) { return x < y.from; });
    groups[s == shifts.begin() ? 0 : group_of_shift[static_cast<std::size_t>(s - shifts.begin()) - 1]].push_back(p);
  }
  std::vector<std::uint32_t> merged, out;
  merged = std::move(groups[0]);
  for (std::size_t g = 1; g < groups.size(); ++g) {
    out.clear();
    out.reserve(merged.size() + groups[g].size());
    std::merge(merged.begin(), merged.end(), groups[g].begin(), groups[g].end(), std::back_inserter(out), before);
    std::swap(merged, out);
  }
  places = std::move(merged);
  return true;
}

// Calls `visit` with each line place in `q`'s order, before the filter.
template <typename Visit>
void visit_ordered(const KeptLines& kept, const KeptQuery& q, Visit&& visit);

// Whether the kept lines at old places `removed` are the fresh lines `adding` (dates as kept,
// other names in `fresh_names`): a write that left the account's lines as they were.
bool same_lines(const KeptLines& kept, const std::vector<std::uint32_t>& removed, const std::vector<KeptLine>& adding,
                const std::vector<std::uint32_t>& fresh_names) {
  if (removed.size() != adding.size()) return false;
  for (std::size_t k = 0; k < removed.size(); ++k) {
    const KeptLine& a = kept.lines[removed[k]];
    const KeptLine& b = adding[k];
    if (a.posting_rowid != b.posting_rowid || a.ord != b.ord || a.seq != b.seq || a.amount != b.amount ||
        a.date != b.date || a.num != b.num || a.payee != b.payee || a.memo != b.memo || a.status != b.status ||
        a.flagged != b.flagged || a.other_count != b.other_count ||
        !std::equal(kept.other_names.begin() + a.others, kept.other_names.begin() + a.others + a.other_count,
                    fresh_names.begin() + b.others))
      return false;
  }
  return true;
}

// Merges the lines of the noted transactions `noted` (ascending) into `kept`: the kept lines of
// those transactions give way to `fresh`, read afresh (in line order). What moves is what the
// write changed (note 2): the lines and balances from the first changed place on, each kept order
// and the last list by its places past that and the fresh lines put in, the balance order by the
// groups of lines whose balance moved alike. False when the lines cannot be kept (a sum leaves 64
// bits).
bool merge_lines(KeptLines& kept, const std::vector<std::int64_t>& noted, const ReadLines& fresh) {
  Moves moves;
  const std::int64_t first_noted = noted.empty() ? 0 : noted.front(), last_noted = noted.empty() ? -1 : noted.back();
  for (std::uint32_t i = 0; i < kept.lines.size(); ++i) {
    const std::int64_t ord = kept.lines[i].ord;
    if (ord >= first_noted && ord <= last_noted && std::binary_search(noted.begin(), noted.end(), ord))
      moves.removed.push_back(i);
  }
  if (moves.removed.empty() && fresh.lines.empty()) return true;

  // New dates are placed among the kept ones; the lines' date indexes move only when one is new.
  std::vector<std::string> new_dates;
  for (const std::string& d : fresh.dates)
    if (!std::binary_search(kept.dates.begin(), kept.dates.end(), d)) new_dates.push_back(d);
  if (!new_dates.empty()) {
    std::vector<std::string> dates;
    dates.reserve(kept.dates.size() + new_dates.size());
    std::merge(kept.dates.begin(), kept.dates.end(), new_dates.begin(), new_dates.end(), std::back_inserter(dates));
    std::vector<std::uint32_t> moved(kept.dates.size());
    for (std::size_t i = 0, k = 0; i < kept.dates.size(); ++i) {
      while (k < new_dates.size() && new_dates[k] < kept.dates[i]) ++k;
      moved[i] = static_cast<std::uint32_t>(i + k);
    }
    for (KeptLine& l : kept.lines) l.date = moved[l.date];
    kept.dates = std::move(dates);
  }
  std::vector<KeptLine> adding = fresh.lines;
  for (KeptLine& l : adding)
    l.date = static_cast<std::uint32_t>(std::lower_bound(kept.dates.begin(), kept.dates.end(), fresh.dates[l.date]) -
                                        kept.dates.begin());
  if (same_lines(kept, moves.removed, adding, fresh.other_names)) return true;
  for (KeptLine& l : adding) {
    const std::uint32_t at = static_cast<std::uint32_t>(kept.other_names.size());
    kept.other_names.insert(kept.other_names.end(), fresh.other_names.begin() + l.others,
                            fresh.other_names.begin() + l.others + l.other_count);
    l.others = at;
  }

  // Drop the noted transactions' lines and put the fresh ones in their places, in place and from
  // the first change on: a write changes a few lines of many.
  const std::vector<std::uint32_t>& removed = moves.removed;
  if (!removed.empty()) {
    std::size_t out = removed.front();
    for (std::size_t i = removed.front(), r = 0; i < kept.lines.size(); ++i) {
      if (r < removed.size() && removed[r] == i) {
        ++r;
        continue;
      }
      kept.lines[out++] = kept.lines[i];
    }
    kept.lines.resize(out);
  }
  auto key_of = [](const KeptLine& l) { return std::tuple(l.date, l.ord, l.seq, l.posting_rowid); };
  for (const KeptLine& l : adding)
    moves.points.push_back(static_cast<std::uint32_t>(
        std::lower_bound(kept.lines.begin(), kept.lines.end(), l,
                         [&](const KeptLine& x, const KeptLine& y) { return key_of(x) < key_of(y); }) -
        kept.lines.begin()));
  std::size_t end = kept.lines.size();
  kept.lines.resize(end + adding.size());
  for (std::size_t k = adding.size(); k-- > 0;) {
    std::move_backward(kept.lines.begin() + moves.points[k], kept.lines.begin() + static_cast<std::ptrdiff_t>(end),
                       kept.lines.begin() + static_cast<std::ptrdiff_t>(end + k + 1));
    kept.lines[moves.added(k)] = adding[k];
    end = moves.points[k];
  }
  moves.first_change = static_cast<std::uint32_t>(kept.lines.size());
  if (!removed.empty()) moves.first_change = removed.front();
  if (!adding.empty()) moves.first_change = std::min(moves.first_change, moves.added(0));

  // Balances from the first change on, noting where the remaining lines' balances moved.
  std::vector<Shift> shifts;
  bool shifts_known = true;
  {
    const std::uint32_t from = moves.first_change;
    std::int64_t balance = from == 0 ? 0 : kept.lines[from - 1].balance;
    std::size_t next_fresh = 0;
    for (std::size_t i = from; i < kept.lines.size(); ++i) {
      KeptLine& l = kept.lines[i];
      if (__builtin_add_overflow(balance, l.amount, &balance)) return false;
      if (next_fresh < adding.size() && moves.added(next_fresh) == i) {
        ++next_fresh;
      } else {
        std::int64_t by = 0;
        if (__builtin_sub_overflow(balance, l.balance, &by)) shifts_known = false;
        if (shifts.empty() ? by != 0 : by != shifts.back().by) shifts.push_back({static_cast<std::uint32_t>(i), by});
      }
      l.balance = balance;
    }
  }
  note_special_texts(kept);

  std::vector<std::uint32_t> fresh_places(adding.size());
  for (std::size_t k = 0; k < adding.size(); ++k) fresh_places[k] = moves.added(k);
  // The balance order is merged again only while the last list reads it; otherwise it is made
  // again when next asked for, so that writes seen in other orders do not pay for it.
  const bool balance_listed = kept.last_query && sort_key(kept.last_query->sort) == SortKey::Balance;
  // The balances as sort values, taken in line order once for the merges below: a merge jumps
  // about the lines, and a jump into a table of the values alone stays nearer the cache.
  std::vector<std::uint64_t> balance_value;
  auto balance_values = [&]() -> const std::vector<std::uint64_t>& {
    if (balance_value.empty()) {
      balance_value.resize(kept.lines.size());
      for (std::size_t i = 0; i < balance_value.size(); ++i) balance_value[i] = sort_value(kept, SortKey::Balance, i);
    }
    return balance_value;
  };
  for (auto at = kept.orders.begin(); at != kept.orders.end();) {
    const SortKey key = *sort_key(at->first);
    KeptOrder& order = at->second;
    if (key == SortKey::Balance && !shifts.empty() && !balance_listed) {
      at = kept.orders.erase(at);
      continue;
    }
    ensure_ranks(kept, key);
    auto before = [&](std::uint32_t a, std::uint32_t b) { return sorts_before(kept, key, a, b); };
    move_places(moves, order.places, &order.starts);
    if (key == SortKey::Balance && !shifts.empty()) {
      const std::vector<std::uint64_t>& value = balance_values();
      auto by_value = [&](std::uint32_t a, std::uint32_t b) { return value[a] < value[b] || (value[a] == value[b] && a > b); };
      if (!shifts_known || !merge_shifted(order.places, shifts, by_value)) {
        at = kept.orders.erase(at);  // made again when next asked for
        continue;
      }
    }
    std::vector<std::uint32_t> items = fresh_places;
    std::sort(items.begin(), items.end(), before);
    const std::vector<std::size_t> taken = insert_places(order.places, &order.starts, items, before);
    if (key == SortKey::Balance && !shifts.empty()) {
      mark_runs(kept, key, order);
    } else {
      mark_runs_at(kept, key, order, taken);
    }
    ++at;
  }

  if (kept.last_query && !LineFilter::filters(*kept.last_query) && sort_key(kept.last_query->sort) &&
      kept.orders.count(kept.last_query->sort)) {
    // A list without a filter is its order's places (the other way round by runs): read off the
    // order just patched rather than patched itself.
    const KeptQuery q = *kept.last_query;
    kept.last_list.clear();
    visit_ordered(kept, q, [&](std::uint32_t i) { kept.last_list.push_back(i); });
  } else if (kept.last_query) {
    const KeptQuery& q = *kept.last_query;
    const std::optional<SortKey> key = sort_key(q.sort);
    if (key) ensure_ranks(kept, *key);
    auto before = [&](std::uint32_t a, std::uint32_t b) { return list_before(kept, key, q.desc, a, b); };
    move_places(moves, kept.last_list, nullptr);
    bool merged = true;
    if (key == SortKey::Balance && !shifts.empty()) {
      const std::vector<std::uint64_t>& value = balance_values();
      const bool desc = q.desc;
      // The list's order: values in its direction, ties the newer line first (no NULLs here).
      auto by_value = [&](std::uint32_t a, std::uint32_t b) {
        if (value[a] != value[b]) return desc ? value[a] > value[b] : value[a] < value[b];
        return a > b;
      };
      merged = shifts_known && merge_shifted(kept.last_list, shifts, by_value);
    }
    if (!merged) {
      kept.last_query.reset();  // made again when next asked for
      kept.last_list.clear();
    } else {
      const LineFilter filter(kept, q);
      std::vector<std::uint32_t> items;
      for (std::uint32_t p : fresh_places)
        if (filter.in_window(p) && filter.keeps(p)) items.push_back(p);
      std::sort(items.begin(), items.end(), before);
      insert_places(kept.last_list, nullptr, items, before);
    }
  }
  return true;
}

// Transactions per read of noted lines: one cached statement with this many slots.
constexpr std::size_t kNotedSlots = 100;

// Reads the kept account's lines of the noted transactions and merges them in (note 2); false
// when the memo must be read afresh instead. Db.
Result<bool> patch_lines(db::LedgerDb& db, const std::string& account_id, KeptLines& kept,
                         const std::vector<std::int64_t>& noted) {
  static const std::string sql = [] {
    std::string slots;
    for (std::size_t i = 2; i < kNotedSlots + 2; ++i) slots += (i > 2 ? ", ?" : "?") + std::to_string(i);
    // The noted transactions first, each looked up by rowid, then their postings.
    return lines_select("transactions t CROSS JOIN postings po INDEXED BY postings_transaction "
                        "ON po.transaction_id = t.id") +
           "WHERE po.account_id = ?1 AND t.rowid IN (" + slots + ")" + kLinesOrder;
  }();
  ReadLines fresh;
  for (std::size_t from = 0; from < noted.size(); from += kNotedSlots) {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind(1, account_id);
    for (std::size_t k = 0; k < kNotedSlots; ++k) {
      if (from + k < noted.size()) {
        st.bind(static_cast<int>(k + 2), noted[from + k]);
      } else {
        st.bind(static_cast<int>(k + 2), std::nullopt);
      }
    }
    ASSIGN_OR_RETURN(bool usable, read_rows(st, kept, fresh));
    if (!usable) return false;
  }
  // Batches come each in line order; the merge wants one ordered list.
  if (noted.size() > kNotedSlots) {
    std::vector<std::string> dates = fresh.dates;
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    for (KeptLine& l : fresh.lines)
      l.date = static_cast<std::uint32_t>(std::lower_bound(dates.begin(), dates.end(), fresh.dates[l.date]) - dates.begin());
    fresh.dates = std::move(dates);
    std::sort(fresh.lines.begin(), fresh.lines.end(), [](const KeptLine& a, const KeptLine& b) {
      return std::tuple(a.date, a.ord, a.seq, a.posting_rowid) < std::tuple(b.date, b.ord, b.seq, b.posting_rowid);
    });
  }
  return merge_lines(kept, noted, fresh);
}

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

// Calls `visit` with each line place in `q`'s order, before the filter.
template <typename Visit>
void visit_ordered(const KeptLines& kept, const KeptQuery& q, Visit&& visit) {
  const std::uint32_t n = static_cast<std::uint32_t>(kept.lines.size());
  const std::optional<SortKey> key = sort_key(q.sort);
  if (!key) {
    // Any other key is the date order itself.
    for (std::uint32_t i = 0; i < n; ++i) visit(q.desc ? n - 1 - i : i);
    return;
  }
  const KeptOrder& asc = ascending_order(kept, *key, q.sort);
  if (!q.desc) {
    for (std::uint32_t p : asc.places) visit(p);
    return;
  }
  // Descending: the runs of equal values in reverse, each keeping its tie-break order, and the
  // NULL lines still last.
  std::size_t end = asc.nulls;
  while (end > 0) {
    std::size_t begin = end - 1;
    while (!asc.starts[begin]) --begin;
    for (std::size_t i = begin; i < end; ++i) visit(asc.places[i]);
    end = begin;
  }
  for (std::size_t i = asc.nulls; i < asc.places.size(); ++i) visit(asc.places[i]);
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
    n += key.size() + order.places.capacity() * sizeof(std::uint32_t) + order.starts.capacity() / 8;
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

std::pair<std::uint32_t, std::uint32_t> kept_window(const KeptLines& kept, const std::optional<std::string>& from,
                                                    const std::optional<std::string>& to) {
  const auto first_day = static_cast<std::uint32_t>(
      from ? std::lower_bound(kept.dates.begin(), kept.dates.end(), *from) - kept.dates.begin() : 0);
  const auto past_day = static_cast<std::uint32_t>(
      to ? std::upper_bound(kept.dates.begin(), kept.dates.end(), *to) - kept.dates.begin()
         : static_cast<std::ptrdiff_t>(kept.dates.size()));
  auto first_line_of = [&](std::uint32_t day) {
    return static_cast<std::uint32_t>(std::lower_bound(kept.lines.begin(), kept.lines.end(), day,
                                                       [](const KeptLine& l, std::uint32_t d) { return l.date < d; }) -
                                      kept.lines.begin());
  };
  const std::uint32_t lo = first_line_of(first_day);
  return {lo, std::max(lo, first_line_of(past_day))};
}

const std::vector<std::uint32_t>& kept_list(const KeptLines& kept, const KeptQuery& q) {
  if (kept.last_query && *kept.last_query == q) return kept.last_list;
  const auto [lo, hi] = kept_window(kept, q.from, q.to);
  const LineFilter filter(kept, q);
  kept.last_list.clear();  // its room is kept for the next list
  // What the filter keeps is found in line order, and then looked up in the sort's order: the
  // sort's places jump about the lines, and a jump into a table an eightieth of their size stays
  // in the cache.
  const bool filtered = LineFilter::filters(q);
  std::vector<std::uint8_t> kept_line;
  if (filtered) {
    kept_line.assign(kept.lines.size(), 0);
    for (std::uint32_t i = lo; i < hi; ++i) kept_line[i] = filter.keeps(i) ? 1 : 0;
  }
  visit_ordered(kept, q, [&](std::uint32_t i) {
    if (!filtered || kept_line[i]) kept.last_list.push_back(i);
  });
  kept.last_query = q;
  return kept.last_list;
}

}  // namespace tessary::ledger::internal
