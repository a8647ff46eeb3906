// Reconciliation: the list, the totals, the finish and the latest record.
#include "core/ledger/reconcile.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <tuple>

#include "core/base/id_table.h"
#include "core/ledger/accounts.h"
#include "core/ledger/fill_time.h"
#include "core/ledger/types.h"

namespace tessary::ledger {

namespace {

constexpr const char* kCash = "(quantity_e8 IS NULL OR quantity_e8 = 0)";

// A posting `po` that is cash, or whose transaction moved no cash in the account.
constexpr const char* kItemFilter =
    " AND ((po.quantity_e8 IS NULL OR po.quantity_e8 = 0) OR NOT EXISTS (SELECT 1 FROM postings c "
    "WHERE c.transaction_id = po.transaction_id AND c.account_id = po.account_id "
    "AND (c.quantity_e8 IS NULL OR c.quantity_e8 = 0)))";

// Reads a line of the search and reconcile shape: tid, pid, date, num, payee, memo, amount,
// status, security, symbol, action, quantity sum, from column `at`.
Result<RegisterRow> read_item(const db::Statement& st) {
  RegisterRow row;
  ASSIGN_OR_RETURN(row.transaction_id, st.text(0));
  ASSIGN_OR_RETURN(row.posting_id, st.text(1));
  ASSIGN_OR_RETURN(row.date, internal::row_date(st, 2));
  ASSIGN_OR_RETURN(row.num, st.opt_text(3));
  ASSIGN_OR_RETURN(row.payee, st.opt_text(4));
  ASSIGN_OR_RETURN(row.memo, st.opt_text(5));
  ASSIGN_OR_RETURN(row.amount, st.integer(6));
  ASSIGN_OR_RETURN(std::string status, st.text(7));
  row.status = status_from_text(status);
  ASSIGN_OR_RETURN(row.security, st.opt_text(8));
  ASSIGN_OR_RETURN(row.symbol, st.opt_text(9));
  ASSIGN_OR_RETURN(row.action, st.opt_text(10));
  ASSIGN_OR_RETURN(row.quantity_e8, st.opt_integer(11));
  return row;
}

// Ids that repeat across the lines (transactions, payees, securities, days) are kept once each in
// an IdTable: a line holds its id's place instead of a copy of the id, and this for no place.
constexpr std::uint32_t kNoPlace = UINT32_MAX;

// A text column that is never NULL as Statement::text reads it, as a view (db::checked_text_view).
Result<std::string_view> required_text_view(const db::Statement& st, int col) {
  ASSIGN_OR_RETURN(const std::optional<std::string_view> text, db::checked_text_view(st, col));
  if (text) return *text;
  return st.text(col).error();  // NULL: the error text gives it
}

// Texts read while a statement steps, kept one after another until the reading is done. Work
// between two steps pushes the engine's pages out of the processor's caches, so the reading
// writes as little and as closely as it can, and the look-ups and the rows wait for its end.
class TextArena {
 public:
  // Where a kept text lies; none for a text that was absent.
  struct Ref {
    std::uint32_t at = 0, size = kAbsent;
  };
  Ref keep(std::optional<std::string_view> text) {
    if (!text) return {};
    if (bytes_.size() + text->size() >= kAbsent) {
      too_large_ = true;
      return {};
    }
    Ref ref{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text->size())};
    bytes_.append(*text);
    return ref;
  }
  std::optional<std::string_view> text(Ref ref) const {
    if (ref.size == kAbsent) return std::nullopt;
    return std::string_view(bytes_).substr(ref.at, ref.size);
  }
  std::optional<std::string> copy(Ref ref) const {
    if (ref.size == kAbsent) return std::nullopt;
    return std::string(bytes_, ref.at, ref.size);
  }
  // Whether a text could not be kept: the texts together reached 4 GiB.
  bool too_large() const { return too_large_; }

 private:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  std::string bytes_;
  bool too_large_ = false;
};

// The list's order, compared as SQLite compares the same columns: the date, the time of day some
// imports write at the end of the memo (none sorts first), the transaction's rowid, the posting's
// seq and rowid. The date "YYYY-MM-DD" (the only form that reads) as the number YYYYMMDD and the
// time's eight characters packed first-byte-high order as their texts do.
struct LineKey {
  std::int32_t date = 0;
  std::uint64_t time = 0;  // 0: none; a time's characters are all non-zero
  std::int64_t transaction_rowid = 0, seq = 0, rowid = 0;
  std::uint32_t line = 0;  // the line's place in reading order
  bool operator<(const LineKey& o) const {
    return std::tie(date, time, transaction_rowid, seq, rowid) <
           std::tie(o.date, o.time, o.transaction_rowid, o.seq, o.rowid);
  }
};

// The time column's text as LineKey::time.
Result<std::uint64_t> packed_time(const db::Statement& st, int col) {
  ASSIGN_OR_RETURN(const std::optional<std::string> text, st.opt_text(col));
  if (!text) return std::uint64_t{0};
  if (text->size() != 8) return CoreError::db("time of day of unexpected length: " + *text);
  std::uint64_t packed = 0;
  for (const char c : *text) packed = packed << 8 | static_cast<unsigned char>(c);
  return packed;
}

// A transaction of the lines, read once for all its lines.
struct LineTransaction {
  bool found = false;                          // its row has been read
  bool needs_memo = false;                     // a line of it has no memo of its own
  TextArena::Ref num, payee_id, memo, action;  // as read; memo only when needed
  std::int64_t rowid = 0;                      // the transaction's rowid
  std::uint64_t time = 0;                      // as LineKey::time
};

// The transaction columns both reads of transactions give: id, num, payee, memo, action, rowid
// and the fill time at the end of a memo not stored as text. A text memo's time is found here
// (memo_time): the engine's pattern match cost more than the rest of the row.
std::string transaction_columns() {
  return "SELECT id, num, payee_id, memo, action, rowid, (CASE WHEN typeof(memo) <> 'text' THEN " +
         fill_time_sql("memo") + " END) FROM transactions ";
}

// The fill time at the end of a text memo as LineKey::time; 0 for none.
std::uint64_t memo_time(std::string_view memo) {
  const std::optional<std::string_view> time = fill_time_of(memo);
  if (!time) return 0;
  std::uint64_t packed = 0;
  for (const char c : *time) packed = packed << 8 | static_cast<unsigned char>(c);
  return packed;
}

// Fills `txn` from a row of transaction_columns(), keeping its texts in `texts`.
Result<void> read_line_transaction(const db::Statement& st, LineTransaction& txn, TextArena& texts) {
  ASSIGN_OR_RETURN(const std::optional<std::string_view> num, db::checked_text_view(st, 1));
  txn.num = texts.keep(num);
  txn.payee_id = texts.keep(db::text_view(st, 2));
  if (txn.needs_memo) {
    ASSIGN_OR_RETURN(const std::optional<std::string_view> memo, db::checked_text_view(st, 3));
    txn.memo = texts.keep(memo);
  }
  ASSIGN_OR_RETURN(const std::optional<std::string_view> action, db::checked_text_view(st, 4));
  txn.action = texts.keep(action);
  ASSIGN_OR_RETURN(txn.rowid, st.integer(5));
  if (const std::optional<std::string_view> memo = db::text_view(st, 3)) {
    txn.time = memo_time(*memo);
  } else {
    ASSIGN_OR_RETURN(txn.time, packed_time(st, 6));
  }
  txn.found = true;
  return Ok();
}

// The lines' days are read until they have given this many rows per transaction of the lines, plus
// the allowance: a row read in date order costs a fraction of a look-up by id, but a small
// account's few lines on busy days are found faster by their ids.
constexpr std::size_t kDayReadsPerTransaction = 3;
constexpr std::size_t kDayReadsAllowance = 256;

// Reads the transactions of the lines, whose ids hold their places in `ids`. A posting's date
// copies its transaction's, so most of them come from reading the lines' days through the date
// index, which lies in the order the transactions were entered, instead of one look-up by their
// randomly spread ids each: until those days have given many more rows than the lines have
// transactions, which bounds what crowded days cost without counting them first. A transaction not
// found on its line's day is looked up by id; one without a row stays not found.
Result<void> read_line_transactions(db::LedgerDb& db, const IdTable& ids, const IdTable& days,
                                    std::vector<LineTransaction>& txns, TextArena& texts) {
  {
    const std::size_t day_reads = ids.size() * kDayReadsPerTransaction + kDayReadsAllowance;
    std::size_t rows_read = 0;
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached(transaction_columns() + "INDEXED BY transactions_date WHERE date = ?1"));
    for (std::uint32_t day = 0; day < days.size() && rows_read < day_reads; ++day) {
      st.reset();
      st.bind(1, days.id(day));
      while (rows_read < day_reads) {
        ASSIGN_OR_RETURN(bool has_row, st.step());
        if (!has_row) break;
        ++rows_read;
        const std::optional<std::string_view> id = db::text_view(st, 0);
        const std::optional<std::uint32_t> place = id ? ids.place_of(*id) : std::nullopt;
        if (!place || txns[*place].found) continue;
        TRY(read_line_transaction(st, txns[*place], texts));
      }
    }
  }
  ASSIGN_OR_RETURN(db::Statement st, db.cached(transaction_columns() + "WHERE id = ?1"));
  for (std::uint32_t place = 0; place < ids.size(); ++place) {
    if (txns[place].found) continue;
    st.reset();
    st.bind(1, ids.id(place));
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (has_row) TRY(read_line_transaction(st, txns[place], texts));
  }
  return Ok();
}

// The payee table is read whole while it holds at most this many payees per payee of the lines,
// plus the allowance: a row read in storage order costs a fraction of a look-up by id.
constexpr std::size_t kPayeeReadsPerPayee = 3;
constexpr std::size_t kPayeeReadsAllowance = 256;

// The names of the payees whose ids hold their places in `ids`, into `names` by place; a
// payee without a row keeps none. A few payees among many are looked up by id.
Result<void> read_payee_names(db::LedgerDb& db, const IdTable& ids, std::vector<std::optional<std::string>>& names) {
  if (ids.size() == 0) return Ok();
  ASSIGN_OR_RETURN(const std::int64_t payees, db.query_one("SELECT COUNT(*) FROM payees", db::read_int0));
  if (static_cast<std::size_t>(payees) <= ids.size() * kPayeeReadsPerPayee + kPayeeReadsAllowance) {
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, name FROM payees"));
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) return Ok();
      // Only a text id equals the text that a transaction names.
      const std::optional<std::string_view> id = db::text_view(st, 0);
      const std::optional<std::uint32_t> place = id ? ids.place_of(*id) : std::nullopt;
      if (!place) continue;
      ASSIGN_OR_RETURN(names[*place], st.opt_text(1));
    }
  }
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT name FROM payees WHERE id = ?1"));
  for (std::uint32_t place = 0; place < ids.size(); ++place) {
    st.reset();
    st.bind(1, ids.id(place));
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (has_row) {
      ASSIGN_OR_RETURN(names[place], st.opt_text(0));
    }
  }
  return Ok();
}

// The full paths of the categories, from one read of the accounts, into `ctx`, where the other-side
// labels find them: a look-up per category and parent cost more than the whole read. A category
// whose walk up meets a parent without a row or a loop is left out, as is every category when an
// account row does not read, so that its label looks it up and fails as it always has.
void add_category_paths(db::LedgerDb& db, OtherSideContext& ctx) {
  Result<std::vector<LedgerAccount>> accounts = list_accounts(db);
  if (!accounts.ok()) return;
  std::unordered_map<std::string_view, const LedgerAccount*> by_id;
  by_id.reserve(accounts->size());
  for (const LedgerAccount& a : *accounts) by_id.emplace(a.id, &a);
  std::vector<const LedgerAccount*> chain;  // the category, then its parents upwards
  for (const LedgerAccount& a : *accounts) {
    if (!is_category(a.kind)) continue;
    chain.assign(1, &a);
    bool whole = true;
    // A walk longer than the accounts has met one of them twice.
    while (whole && chain.back()->parent_id && chain.size() <= accounts->size()) {
      const auto parent = by_id.find(*chain.back()->parent_id);
      whole = parent != by_id.end();
      if (whole) chain.push_back(parent->second);
    }
    if (!whole || chain.size() > accounts->size()) continue;
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!path.empty()) path += ':';
      path += (*it)->name;
    }
    ctx.category_paths.emplace(a.id, std::move(path));
  }
}

// reconcile_items without its read transaction.
Result<std::vector<RegisterRow>> read_open_lines(db::LedgerDb& db, const std::string& account_id,
                                                 bool cash_only) {
  // One statement reads each line with every other posting of its transaction, one row per
  // posting, a line's rows together: the security, the share count and the other side all come
  // from them. The statement has no ORDER BY: sorting the wide joined rows cost more than sorting
  // the lines' keys here. The transactions are read afterwards, once each (read_line_transactions).
  // Texts that repeat across lines are not copied per line: an account is found in the names read
  // once for all, and the payee and security ids are kept once each and their names looked up
  // once per id.
  std::string sql =
      "SELECT po.transaction_id, po.id, po.date, po.memo, po.amount, po.status, po.security_id, "
      "po.quantity_e8, po.seq, po.rowid, "
      "s.rowid, s.seq, s.account_id, s.security_id, s.quantity_e8 "
      "FROM postings po INDEXED BY postings_account_status_amount "
      // The line's own posting is taken from po: the rowid test reads the index alone, so the
      // line's row is not fetched a second time.
      "LEFT JOIN postings s ON s.transaction_id = po.transaction_id AND s.rowid <> po.rowid "
      // As in the reference: naming the two open states skips the reconciled history.
      "WHERE po.account_id = ?1 AND po.status IN ('', 'c')";
  if (cash_only) sql += kItemFilter;
  using Account = internal::AccountLabels::value_type;
  // A posting of a line's transaction, the line's own included.
  struct Side {
    std::int64_t seq = 0, rowid = 0;           // its order within the transaction
    std::optional<std::int64_t> quantity_e8;   // shares moved, if any
    TextArena::Ref account_id, security_id;    // as read
    const Account* account = nullptr;          // its account's id, name and kind; none: left out
    std::uint32_t security = kNoPlace;         // place of the security it names
    bool is_line = false;                      // the line's own posting
  };
  // A line as read; its row is made from it once the reading is done.
  struct Line {
    TextArena::Ref transaction_id, posting_id, memo, date_text;
    Date date;
    std::int32_t date_key = 0;                // as LineKey::date
    ClearedStatus status = ClearedStatus::None;
    std::int64_t amount = 0, seq = 0, rowid = 0;
    TextArena::Ref security_id;               // as read
    std::uint32_t transaction = 0;            // place of its transaction
    std::uint32_t security = kNoPlace;        // place of the posting's own security
    std::uint32_t first_side = 0, sides = 0;  // its transaction's postings in `sides`
  };
  ASSIGN_OR_RETURN(internal::AccountLabels accounts, internal::read_account_labels(db));
  const auto own_entry = accounts.find(account_id);
  const Account* own = own_entry == accounts.end() ? nullptr : &*own_entry;
  std::vector<Line> lines;    // in reading order
  std::vector<Side> sides;
  TextArena texts;
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind(1, account_id);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(const std::int64_t rowid, st.integer(9));
      if (lines.empty() || rowid != lines.back().rowid) {
        Line& line = lines.emplace_back();
        line.rowid = rowid;
        // The texts shown are read (and so checked) as the rows would read them, then kept.
        ASSIGN_OR_RETURN(const std::string_view transaction_id, required_text_view(st, 0));
        line.transaction_id = texts.keep(transaction_id);
        ASSIGN_OR_RETURN(const std::string_view posting_id, required_text_view(st, 1));
        line.posting_id = texts.keep(posting_id);
        ASSIGN_OR_RETURN(line.date, internal::row_date(st, 2));
        line.date_key = static_cast<int>(line.date.year()) * 10000 +
                        static_cast<int>(unsigned(line.date.month())) * 100 +
                        static_cast<int>(unsigned(line.date.day()));
        line.date_text = texts.keep(db::text_view(st, 2));  // row_date read it as text
        ASSIGN_OR_RETURN(const std::optional<std::string_view> memo, db::checked_text_view(st, 3));
        line.memo = texts.keep(memo);
        ASSIGN_OR_RETURN(line.amount, st.integer(4));
        // The filter admits only the texts '' and 'c'.
        line.status = status_from_text(db::text_view(st, 5).value_or(""));
        line.security_id = texts.keep(db::text_view(st, 6));
        ASSIGN_OR_RETURN(line.seq, st.integer(8));
        line.first_side = static_cast<std::uint32_t>(sides.size());
        if (own) {
          Side& self = sides.emplace_back();
          self.seq = line.seq;
          self.rowid = rowid;
          ASSIGN_OR_RETURN(self.quantity_e8, st.opt_integer(7));
          self.security_id = line.security_id;
          self.account = own;
          self.is_line = true;
        }
      }
      if (st.is_null(10)) continue;  // a transaction of one posting
      Side& side = sides.emplace_back();
      ASSIGN_OR_RETURN(side.rowid, st.integer(10));
      ASSIGN_OR_RETURN(side.seq, st.integer(11));
      side.account_id = texts.keep(db::text_view(st, 12));
      side.security_id = texts.keep(db::text_view(st, 13));
      ASSIGN_OR_RETURN(side.quantity_e8, st.opt_integer(14));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t end = i + 1 < lines.size() ? lines[i + 1].first_side : sides.size();
      lines[i].sides = static_cast<std::uint32_t>(end) - lines[i].first_side;
    }
  }
  if (texts.too_large()) return CoreError::db("too many open postings to list");
  // The texts of the lines are all kept: their views hold from here on.
  IdTable transaction_ids(lines.size()), days;
  std::vector<LineTransaction> transactions;  // by place in transaction_ids
  for (Line& line : lines) {
    line.transaction = transaction_ids.insert(*texts.text(line.transaction_id));
    if (line.transaction == transactions.size()) transactions.emplace_back();
    if (!texts.text(line.memo)) transactions[line.transaction].needs_memo = true;
    days.insert(*texts.text(line.date_text));
  }
  TextArena transaction_texts;  // the transactions' own texts
  TRY(read_line_transactions(db, transaction_ids, days, transactions, transaction_texts));
  if (transaction_texts.too_large()) return CoreError::db("too many open postings to list");
  // A line whose transaction has no row is left out, as the join to the transactions leaves it.
  std::vector<LineKey> keys;
  keys.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const LineTransaction& txn = transactions[line.transaction];
    if (!txn.found) continue;
    LineKey& key = keys.emplace_back();
    key.date = line.date_key;
    key.time = txn.time;
    key.transaction_rowid = txn.rowid;
    key.seq = line.seq;
    key.rowid = line.rowid;
    key.line = static_cast<std::uint32_t>(i);
  }

  // The ids kept while reading, found among the accounts or given their places.
  IdTable payee_ids, security_ids;
  std::vector<std::uint32_t> payee_of(transactions.size(), kNoPlace);  // by place
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    if (const auto payee = transaction_texts.text(transactions[i].payee_id)) payee_of[i] = payee_ids.insert(*payee);
  }
  for (Line& line : lines) {
    if (const auto security = texts.text(line.security_id)) line.security = security_ids.insert(*security);
  }
  for (Side& side : sides) {
    if (!side.is_line) {
      // A posting whose account has no row is left out, as the join to the accounts leaves it.
      const std::optional<std::string_view> account_id = texts.text(side.account_id);
      const auto account = account_id ? accounts.find(*account_id) : accounts.end();
      if (account != accounts.end()) side.account = &*account;
    }
    if (const auto security = texts.text(side.security_id)) side.security = security_ids.insert(*security);
  }

  std::vector<std::optional<std::string>> payees(payee_ids.size());  // by place; none without a row
  TRY(read_payee_names(db, payee_ids, payees));

  struct SecurityNames {
    bool read = false;                        // looked up yet
    std::optional<std::string> name, symbol;  // absent when the id has no securities row
  };
  std::vector<SecurityNames> securities(security_ids.size());  // by place
  OtherSideContext ctx;
  if (!keys.empty()) add_category_paths(db, ctx);
  std::vector<internal::SideView> views;
  std::sort(keys.begin(), keys.end());
  std::vector<RegisterRow> rows;
  rows.reserve(lines.size());
  for (const LineKey& key : keys) {
    const Line& line = lines[key.line];
    const LineTransaction& txn = transactions[line.transaction];
    RegisterRow& row = rows.emplace_back();
    row.transaction_id = *texts.copy(line.transaction_id);
    row.posting_id = *texts.copy(line.posting_id);
    row.date = line.date;
    row.num = transaction_texts.copy(txn.num);
    row.memo = texts.text(line.memo) ? texts.copy(line.memo) : transaction_texts.copy(txn.memo);
    row.amount = line.amount;
    row.status = line.status;
    row.action = transaction_texts.copy(txn.action);
    const std::span<Side> line_sides(sides.data() + line.first_side, line.sides);
    const auto in_order = [](const Side& a, const Side& b) { return std::tie(a.seq, a.rowid) < std::tie(b.seq, b.rowid); };
    if (!std::is_sorted(line_sides.begin(), line_sides.end(), in_order))
      std::sort(line_sides.begin(), line_sides.end(), in_order);
    if (const std::uint32_t payee = payee_of[line.transaction]; payee != kNoPlace) row.payee = payees[payee];
    // The security: the posting's own, else the first one its transaction names.
    std::uint32_t security = line.security;
    for (std::size_t i = 0; security == kNoPlace && i < line_sides.size(); ++i)
      if (line_sides[i].account) security = line_sides[i].security;
    if (security != kNoPlace) {
      SecurityNames& names = securities[security];
      if (!names.read) {
        ASSIGN_OR_RETURN(std::optional<SecurityNames> found,
                         db.query_opt("SELECT name, symbol FROM securities WHERE id = ?1",
                                      [](const db::Statement& st) -> Result<SecurityNames> {
                                        SecurityNames n;
                                        ASSIGN_OR_RETURN(n.name, st.opt_text(0));
                                        ASSIGN_OR_RETURN(n.symbol, st.opt_text(1));
                                        return n;
                                      },
                                      security_ids.id(security)));
        names = found.value_or(SecurityNames{});
        names.read = true;
      }
      row.security = names.name;
      row.symbol = names.symbol;
    }
    // The share count: the quantities of the transaction's postings in this account.
    views.clear();
    for (const Side& side : line_sides) {
      if (!side.account) continue;
      views.push_back({side.account->first, side.account->second.name, side.account->second.kind, side.is_line});
      if (side.account != own || !side.quantity_e8) continue;
      std::int64_t sum = row.quantity_e8.value_or(0);
      if (__builtin_add_overflow(sum, *side.quantity_e8, &sum)) return CoreError::db("integer overflow");
      row.quantity_e8 = sum;
    }
    ASSIGN_OR_RETURN(row.other, internal::other_side_of(ctx, db, views));
  }

  return rows;
}

}  // namespace

Result<std::vector<RegisterRow>> reconcile_items(db::LedgerDb& db, const std::string& account_id,
                                                 bool cash_only) {
  // The list, the payee and security names and the category paths are read by many statements;
  // one read transaction around them takes the file's lock once instead of once per statement,
  // and they all see the same ledger. It writes nothing, so it neither takes nor waits for the
  // write lock.
  return db::with_read_savepoint(db, "reconcile_items", [&] { return read_open_lines(db, account_id, cash_only); });
}

Result<std::vector<RegisterRow>> reconcile_items_reference(db::LedgerDb& db, const std::string& account_id,
                                                           bool cash_only) {
  std::string sql =
      "SELECT t.id, po.id, po.date, t.num, py.name, COALESCE(po.memo, t.memo), po.amount, "
      "po.status, s.name, s.symbol, t.action, "
      "(SELECT SUM(q.quantity_e8) FROM postings q WHERE q.transaction_id = po.transaction_id "
      "AND q.account_id = po.account_id AND q.quantity_e8 IS NOT NULL) "
      "FROM postings po INDEXED BY postings_account_status_amount "
      "JOIN transactions t ON t.id = po.transaction_id "
      "LEFT JOIN payees py ON py.id = t.payee_id "
      "LEFT JOIN securities s ON s.id = COALESCE(po.security_id, (SELECT f.security_id FROM "
      "postings f WHERE f.transaction_id = po.transaction_id AND f.security_id IS NOT NULL "
      "ORDER BY f.seq, f.rowid LIMIT 1)) "
      // The column admits only '', 'c' and 'R'; naming the two open states lets the
      // (account, status, amount) index skip the reconciled history, which would otherwise be
      // read row by row in date order.
      "WHERE po.account_id = ?1 AND po.status IN ('', 'c')";
  if (cash_only) sql += kItemFilter;
  sql +=
      " ORDER BY po.date, " + fill_time_sql("t.memo") + ", t.rowid, po.seq";
  ASSIGN_OR_RETURN(std::vector<RegisterRow> rows, db.query_all(sql, read_item, account_id));
  OtherSideContext ctx;
  for (RegisterRow& row : rows) {
    ASSIGN_OR_RETURN(row.other, other_side_label(ctx, db, row.transaction_id, row.posting_id));
  }
  return rows;
}

Result<std::int64_t> reconciled_cash(db::LedgerDb& db, const std::string& account_id) {
  return db.query_one(std::string("SELECT COALESCE(SUM(amount), 0) FROM postings "
                                  "WHERE account_id = ?1 AND status = 'R' AND ") + kCash,
                      db::read_int0, account_id);
}

Result<std::int64_t> finish_reconcile(db::LedgerDb& db, const std::string& account_id,
                                      const Date& statement_date, std::int64_t ending_balance,
                                      bool cash_only) {
  const std::string date = format_date(statement_date);
  std::string totals_sql =
      "SELECT COALESCE(SUM(CASE WHEN status = 'R' THEN amount ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN status = 'c' AND date <= ?2 THEN amount ELSE 0 END), 0) "
      "FROM postings WHERE account_id = ?1";
  if (cash_only) totals_sql += std::string(" AND ") + kCash;
  struct Totals {
    std::int64_t reconciled = 0, cleared = 0;
  };
  ASSIGN_OR_RETURN(Totals totals,
                   db.query_one(totals_sql,
                                [](const db::Statement& st) -> Result<Totals> {
                                  Totals t;
                                  ASSIGN_OR_RETURN(t.reconciled, st.integer(0));
                                  ASSIGN_OR_RETURN(t.cleared, st.integer(1));
                                  return t;
                                },
                                account_id, date));
  // Sums of real ledgers stay far inside 64 bits; the subtraction is checked anyway so that a
  // corrupt figure cannot pass as a match.
  std::int64_t cleared_balance = 0, difference = 0;
  if (__builtin_add_overflow(totals.reconciled, totals.cleared, &cleared_balance) ||
      __builtin_sub_overflow(ending_balance, cleared_balance, &difference)) {
    return CoreError::invalid("cleared balance differs from the statement by more than can be shown");
  }
  if (difference != 0) {
    return CoreError::invalid("cleared balance differs from the statement by " +
                              std::to_string(difference) + " minor units");
  }
  return db::with_savepoint(db, "finish_reconcile", [&]() -> Result<std::int64_t> {
    std::string update =
        "UPDATE postings AS po SET status = 'R' WHERE po.account_id = ?1 AND po.status = 'c' "
        "AND po.date <= ?2";
    if (cash_only) update += kItemFilter;
    ASSIGN_OR_RETURN(std::int64_t items, db.execute(update, account_id, date));
    if (cash_only) {
      TRY(db.execute("UPDATE postings SET status = 'R' WHERE account_id = ?1 AND status <> 'R' "
                     "AND NOT (quantity_e8 IS NULL OR quantity_e8 = 0) "
                     "AND transaction_id IN (SELECT transaction_id FROM postings "
                     "WHERE account_id = ?1 AND status = 'R' "
                     "AND (quantity_e8 IS NULL OR quantity_e8 = 0) AND date <= ?2)",
                     account_id, date));
    }
    ASSIGN_OR_RETURN(std::string id, new_id());
    TRY(db.execute("INSERT INTO reconciliations(id, account_id, statement_date, ending_balance, "
                   "items, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   id, account_id, date, ending_balance, items, now_stamp()));
    return items;
  });
}

Result<std::optional<Reconciliation>> last_reconciliation(db::LedgerDb& db,
                                                          const std::string& account_id) {
  return db.query_opt(
      "SELECT id, account_id, statement_date, ending_balance, items FROM reconciliations "
      "WHERE account_id = ?1 ORDER BY statement_date DESC, created_at DESC LIMIT 1",
      [](const db::Statement& st) -> Result<Reconciliation> {
        Reconciliation r;
        ASSIGN_OR_RETURN(r.id, st.text(0));
        ASSIGN_OR_RETURN(r.account_id, st.text(1));
        ASSIGN_OR_RETURN(r.statement_date, internal::row_date(st, 2));
        ASSIGN_OR_RETURN(r.ending_balance, st.integer(3));
        ASSIGN_OR_RETURN(r.items, st.integer(4));
        return r;
      },
      account_id);
}

}  // namespace tessary::ledger
