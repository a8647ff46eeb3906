// The reads of an account's lines for the memo: joined line by line through the indexes, or for
// an account that holds a good part of the ledger by scans of the postings and transactions, and
// the rows of both turned into kept lines with their texts in the account's table.
#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <tuple>

#include "core/ledger/register_memo.h"
#include "core/ledger/register_memo_internal.h"

namespace tessary::ledger::internal::register_memo {

namespace {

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

// Sums the running balances afresh; false when a sum leaves 64 bits (the statement fails then).
bool sum_balances(KeptLines& kept) {
  std::int64_t balance = 0;
  for (KeptLine& l : kept.lines) {
    if (__builtin_add_overflow(balance, l.amount, &balance)) return false;
    l.balance = balance;
  }
  return true;
}

}  // namespace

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

void note_special_texts(KeptLines& kept) {
  kept.split_label = text_id(kept, "~split");
  const auto found = kept.text_ids.find("Uncategorized");
  kept.uncategorized = found == kept.text_ids.end() ? kNoText : found->second;
}

namespace {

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

}  // namespace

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
  kept->highest_ord = 0;
  for (const KeptLine& l : kept->lines) kept->highest_ord = std::max(kept->highest_ord, l.ord);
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

}  // namespace tessary::ledger::internal::register_memo
