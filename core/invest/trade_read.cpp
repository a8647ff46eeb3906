// The trade rows' read (invest/lots.h, "trade rows read in parts"): the share postings from their
// covering index, each trade's transaction from a pass over the table or looked up by id, and the
// commissions, joined and put in trade-list order here.
//
// The order is that of the reference query: security, date, fill time (none first), the
// transaction's rowid, the posting's seq. The engine compares texts as bytes, as std::string does;
// where a seq is not an integer the engine orders the postings by it and their places stand in
// for it, so that a seq of any storage type sorts as the query sorted it.
#include <algorithm>
#include <cassert>
#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>

#include "core/base/id_table.h"
#include "core/invest/lots.h"
#include "core/invest/wide.h"
#include "core/ledger/fill_time.h"

namespace tessary::invest::internal {

namespace {

// Text column `col` as Statement::text reads it, without its second look at the type and its
// check of the bytes where they are plain ASCII (ids, dates and actions are). Db.
Result<std::string> read_text(const db::Statement& st, int col) {
  if (std::optional<std::string_view> v = db::text_view(st, col)) {
    if (std::all_of(v->begin(), v->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      return std::string(*v);
    }
  }
  return st.text(col);  // the checked read, with its error
}

// The columns a trade's transaction is read from (read_trade_transaction) of transactions `t`.
std::string trade_transaction_columns() {
  return "SELECT t.rowid, t.id, COALESCE(t.action, ''), " + ledger::fill_time_sql("t.memo") + " ";
}

// A trade's transaction from a row of rowid, id, action and fill time; none when the id is not
// text (no share posting names it then: its own transaction_id would not read).
Result<std::optional<TradeTransaction>> read_trade_transaction(const db::Statement& row) {
  if (row.is_null(1)) return std::optional<TradeTransaction>();
  auto id = read_text(row, 1);
  if (!id.ok()) return std::optional<TradeTransaction>();
  TradeTransaction t;
  ASSIGN_OR_RETURN(t.rowid, row.integer(0));
  t.id = std::move(*id);
  auto action = read_text(row, 2);
  auto fill = row.opt_text(3);
  if (!action.ok()) {
    t.unreadable = action.error();
  } else if (!fill.ok()) {
    t.unreadable = fill.error();
  } else {
    t.action = std::move(*action);
    t.fill_time = std::move(*fill);
  }
  return std::optional<TradeTransaction>(std::move(t));
}

// Runs `st` to the end, keeping each row that read_trade_transaction gives. Db.
Result<std::vector<TradeTransaction>> read_trade_transactions(db::Statement& st) {
  std::vector<TradeTransaction> out;
  for (;;) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::optional<TradeTransaction> t, read_trade_transaction(st));
    if (t) out.push_back(std::move(*t));
  }
  return out;
}

// The transactions of a range that a trade row can take anything from besides its rowid: those
// with an action, or with a memo ending " ET" (which every fill time's memo does). Db.
Result<std::vector<TradeTransaction>> scan_trade_transactions(db::LedgerDb& db, const RowidRange& range) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached(trade_transaction_columns() + "FROM transactions t "
                             "WHERE t.rowid BETWEEN ?1 AND ?2 AND (t.action IS NOT NULL OR t.memo GLOB '* ET')"));
  st.bind(1, range.first).bind(2, range.last);
  return read_trade_transactions(st);
}

// The transactions of the ids in `ids_json` (a JSON array of distinct ids), looked up one by one. Db.
Result<std::vector<TradeTransaction>> find_trade_transactions(db::LedgerDb& db, const std::string& ids_json) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached(trade_transaction_columns() + "FROM json_each(?1) j "
                             "CROSS JOIN transactions t ON t.id = j.value"));
  st.bind(1, ids_json);
  return read_trade_transactions(st);
}

// The account's share postings, in the index's order. Db.
Result<std::vector<SharePosting>> read_share_postings(db::LedgerDb& db, const std::string& account_id) {
  // A seq that is not an integer (a hand-edited file) takes its place in the engine's order
  // instead: the second form numbers the rows in that order.
  for (const bool ordered : {false, true}) {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached(std::string("SELECT po.security_id, po.date, po.transaction_id, po.quantity_e8, "
                                           "po.amount, po.price_e6, po.seq FROM postings po INDEXED BY postings_security_value "
                                           "WHERE po.account_id = ?1 AND po.security_id IS NOT NULL "
                                           "AND po.quantity_e8 IS NOT NULL") +
                               (ordered ? " ORDER BY po.security_id, po.date, po.seq" : "")));
    st.bind(1, account_id);
    std::vector<SharePosting> out;
    bool integer_seqs = true;
    for (;;) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      SharePosting p;
      ASSIGN_OR_RETURN(p.row.security_id, read_text(st, 0));
      ASSIGN_OR_RETURN(p.row.date, read_text(st, 1));
      ASSIGN_OR_RETURN(p.row.transaction_id, read_text(st, 2));
      ASSIGN_OR_RETURN(p.row.quantity_e8, st.integer(3));
      ASSIGN_OR_RETURN(p.row.amount, st.integer(4));
      ASSIGN_OR_RETURN(p.row.price_e6, st.opt_integer(5));
      if (ordered) {
        p.seq = static_cast<std::int64_t>(out.size());
      } else if (auto seq = st.integer(6); seq.ok()) {
        p.seq = *seq;
      } else {
        integer_seqs = false;
        break;
      }
      out.push_back(std::move(p));
    }
    if (integer_seqs) return out;
  }
  return CoreError::db("share postings changed while read");  // unreachable: the ordered form numbers every row
}

// A sum or count by key: the rows of (text, integer) that the reads of this file group.
using KeyedFigure = std::pair<std::string, std::int64_t>;

Result<KeyedFigure> read_keyed_figure(const db::Statement& row) {
  KeyedFigure figure;
  ASSIGN_OR_RETURN(figure.first, row.text(0));
  ASSIGN_OR_RETURN(figure.second, row.integer(1));
  return figure;
}

std::unordered_map<std::string, std::int64_t> figure_map(std::vector<KeyedFigure> figures) {
  std::unordered_map<std::string, std::int64_t> out;
  out.reserve(figures.size());
  for (KeyedFigure& figure : figures) out.emplace(std::move(figure.first), figure.second);
  return out;
}

// Each transaction's commission: the sum of its postings in income or expense categories whose
// name holds "ommission", read in one pass over those categories' postings. Db.
Result<std::unordered_map<std::string, std::int64_t>> commissions_by_transaction(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<KeyedFigure> sums,
                   db.query_all("SELECT c.transaction_id, SUM(c.amount) FROM accounts ca "
                                "JOIN postings c ON c.account_id = ca.id "
                                "WHERE ca.kind IN ('expense', 'income') AND ca.name LIKE '%ommission%' "
                                "GROUP BY c.transaction_id",
                                read_keyed_figure));
  return figure_map(std::move(sums));
}

// The same for the transactions of the ids in `ids_json` (a JSON array of distinct ids) alone,
// through each one's postings. Db.
Result<std::unordered_map<std::string, std::int64_t>> commissions_of(db::LedgerDb& db, const std::string& ids_json) {
  ASSIGN_OR_RETURN(std::vector<KeyedFigure> sums,
                   db.query_all("SELECT c.transaction_id, SUM(c.amount) FROM json_each(?1) j "
                                "CROSS JOIN postings c ON c.transaction_id = j.value "
                                "JOIN accounts ca ON ca.id = c.account_id "
                                "WHERE ca.kind IN ('expense', 'income') AND ca.name LIKE '%ommission%' "
                                "GROUP BY c.transaction_id",
                                read_keyed_figure, ids_json));
  return figure_map(std::move(sums));
}

}  // namespace

Result<TradeRead> start_trade_read(db::LedgerDb& db, std::vector<std::string> accounts, std::size_t parts,
                                   std::int64_t rows_per_range) {
  assert(parts >= 1 && rows_per_range >= 1);
  TradeRead read;
  read.accounts = std::move(accounts);
  read.postings.resize(read.accounts.size());
  read.account_part.assign(read.accounts.size(), 0);
  if (read.accounts.empty()) return read;
  // Counting from the index costs a fifth of reading the rows (some 5 ms for 40,000).
  nlohmann::json ids = nlohmann::json::array();
  for (const std::string& id : read.accounts) ids.push_back(id);
  ASSIGN_OR_RETURN(std::vector<KeyedFigure> counted,
                   db.query_all("SELECT po.account_id, count(*) FROM postings po INDEXED BY postings_security_value "
                                "WHERE po.account_id IN (SELECT value FROM json_each(?1)) "
                                "AND po.security_id IS NOT NULL AND po.quantity_e8 IS NOT NULL GROUP BY po.account_id",
                                read_keyed_figure, ids.dump()));
  const std::unordered_map<std::string, std::int64_t> count_of = figure_map(std::move(counted));
  std::vector<std::int64_t> counts(read.accounts.size(), 0);
  std::int64_t trades = 0;
  for (std::size_t j = 0; j < read.accounts.size(); ++j) {
    if (auto found = count_of.find(read.accounts[j]); found != count_of.end()) counts[j] = found->second;
    trades += counts[j];
  }
  if (trades == 0) return read;
  ASSIGN_OR_RETURN(RowidRange table,
                   db.query_one("SELECT (SELECT MIN(rowid) FROM transactions), (SELECT MAX(rowid) FROM transactions)",
                                [](const db::Statement& st) -> Result<RowidRange> {
                                  RowidRange r{0, -1};
                                  if (st.is_null(0) || st.is_null(1)) return r;
                                  ASSIGN_OR_RETURN(r.first, st.integer(0));
                                  ASSIGN_OR_RETURN(r.last, st.integer(1));
                                  return r;
                                }));
  if (table.last < table.first) return read;  // no transactions: nothing to scan
  const auto width = static_cast<unsigned __int128>(static_cast<__int128>(table.last) - table.first + 1);
  if (static_cast<unsigned __int128>(trades) * kScanEvery < width) return read;  // looked up by id
  read.parts = static_cast<std::size_t>(
      std::clamp<unsigned __int128>(width / static_cast<unsigned __int128>(rows_per_range), 1, static_cast<unsigned __int128>(parts)));
  // Even ranges of rowids, the first and the last open, so that together they hold every row.
  for (std::size_t i = 0; i < read.parts; ++i) {
    auto bound = [&](std::size_t k) { return static_cast<std::int64_t>(table.first + static_cast<__int128>(width * k / read.parts)); };
    read.scans.push_back(RowidRange{i == 0 ? std::numeric_limits<std::int64_t>::min() : bound(i),
                                    i + 1 == read.parts ? std::numeric_limits<std::int64_t>::max() : bound(i + 1) - 1});
  }
  read.transactions.resize(read.parts);
  // The largest accounts first, one a part; the commissions (about a share posting's worth of
  // reading each) go to the part with the fewest postings.
  std::vector<std::size_t> order(read.accounts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
  std::vector<std::int64_t> load(read.parts, 0);
  for (std::size_t j : order) {
    const std::size_t part = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    read.account_part[j] = part;
    load[part] += counts[j];
  }
  read.commissions_part = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
  return read;
}

Result<void> read_trade_part(db::LedgerDb& db, std::size_t i, TradeRead& read) {
  assert(i < read.parts);
  for (std::size_t j = 0; j < read.accounts.size(); ++j) {
    if (read.account_part[j] != i) continue;
    ASSIGN_OR_RETURN(read.postings[j], read_share_postings(db, read.accounts[j]));
  }
  if (read.scans.empty()) return Ok();
  ASSIGN_OR_RETURN(read.transactions[i], scan_trade_transactions(db, read.scans[i]));
  if (i == read.commissions_part) {
    ASSIGN_OR_RETURN(read.commissions, commissions_by_transaction(db));
  }
  return Ok();
}

Result<std::vector<std::vector<TradeRow>>> finish_trade_read(db::LedgerDb& db, TradeRead read) {
  // The trades' transactions, each once, numbered in the order first met.
  struct Traded {
    const TradeTransaction* transaction = nullptr;  // none: it does not exist
    std::int64_t commission = 0;
    std::int64_t quantity = 0;  // total |quantity| in the account at hand
  };
  std::size_t postings = 0;
  for (const std::vector<SharePosting>& of_account : read.postings) postings += of_account.size();
  IdTable number_of(postings);
  std::vector<std::vector<std::uint32_t>> traded_by_posting(read.accounts.size());
  for (std::size_t j = 0; j < read.accounts.size(); ++j) {
    traded_by_posting[j].reserve(read.postings[j].size());
    for (const SharePosting& p : read.postings[j]) traded_by_posting[j].push_back(number_of.insert(p.row.transaction_id));
  }
  std::vector<std::vector<TradeRow>> out(read.accounts.size());
  if (number_of.size() == 0) return out;
  std::vector<Traded> traded(number_of.size());
  for (const std::vector<TradeTransaction>& range : read.transactions) {
    for (const TradeTransaction& t : range) {
      if (const std::optional<std::uint32_t> n = number_of.place_of(t.id)) traded[*n].transaction = &t;
    }
  }
  nlohmann::json missing = nlohmann::json::array();
  for (std::uint32_t n = 0; n < number_of.size(); ++n) {
    if (!traded[n].transaction) missing.push_back(number_of.id(n));
  }
  std::vector<TradeTransaction> looked_up;
  if (!missing.empty()) {
    const std::string ids = missing.dump();
    ASSIGN_OR_RETURN(looked_up, find_trade_transactions(db, ids));
    for (const TradeTransaction& t : looked_up) {
      if (const std::optional<std::uint32_t> n = number_of.place_of(t.id)) traded[*n].transaction = &t;
    }
    // Without a scan every trade's transaction was missing: their commissions are read the same way.
    if (read.scans.empty()) {
      ASSIGN_OR_RETURN(read.commissions, commissions_of(db, ids));
    }
  }
  for (const auto& [id, sum] : read.commissions) {
    if (const std::optional<std::uint32_t> n = number_of.place_of(id)) traded[*n].commission = sum;
  }

  std::vector<std::size_t> order;
  for (std::size_t j = 0; j < read.accounts.size(); ++j) {
    std::vector<SharePosting>& postings_of = read.postings[j];
    const std::vector<std::uint32_t>& numbers = traded_by_posting[j];
    // The postings whose transaction exists (the reference joins them), with its quantity.
    order.clear();
    for (std::size_t k = 0; k < postings_of.size(); ++k) {
      Traded& t = traded[numbers[k]];
      if (!t.transaction) continue;
      if (t.transaction->unreadable) return *t.transaction->unreadable;
      order.push_back(k);
      t.quantity = saturate(static_cast<i128>(t.quantity) + abs128(postings_of[k].row.quantity_e8));
    }
    auto day_less = [&](std::size_t a, std::size_t b) {
      const TradeRow &ra = postings_of[a].row, &rb = postings_of[b].row;
      if (int c = ra.security_id.compare(rb.security_id); c != 0) return c < 0;
      return ra.date.compare(rb.date) < 0;
    };
    auto within_day_less = [&](std::size_t a, std::size_t b) {
      const TradeTransaction &ta = *traded[numbers[a]].transaction, &tb = *traded[numbers[b]].transaction;
      if (ta.fill_time != tb.fill_time) return ta.fill_time < tb.fill_time;
      if (ta.rowid != tb.rowid) return ta.rowid < tb.rowid;
      if (postings_of[a].seq != postings_of[b].seq) return postings_of[a].seq < postings_of[b].seq;
      return a < b;
    };
    // The index gives the postings by security and day already; only each day's few are sorted.
    if (!std::is_sorted(order.begin(), order.end(), day_less)) {
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return day_less(a, b) || (!day_less(b, a) && within_day_less(a, b));
      });
    } else {
      for (auto day = order.begin(); day != order.end();) {
        auto next = std::find_if(day + 1, order.end(), [&](std::size_t k) { return day_less(*day, k); });
        std::sort(day, next, within_day_less);
        day = next;
      }
    }
    std::vector<TradeRow>& rows = out[j];
    rows.reserve(order.size());
    for (std::size_t k : order) {
      const Traded& t = traded[numbers[k]];
      TradeRow r = std::move(postings_of[k].row);
      r.action = t.transaction->action;
      r.commission = t.commission;
      r.txn_qty = t.quantity;
      r.fill_time = t.transaction->fill_time;
      rows.push_back(std::move(r));
    }
    for (std::uint32_t n : numbers) traded[n].quantity = 0;  // the next account sums its own
  }
  return out;
}

Result<std::vector<TradeRow>> read_trade_rows(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(TradeRead read, start_trade_read(db, {std::string(account_id)}, 1));
  for (std::size_t i = 0; i < read.parts; ++i) TRY(read_trade_part(db, i, read));
  ASSIGN_OR_RETURN(std::vector<std::vector<TradeRow>> rows, finish_trade_read(db, std::move(read)));
  return std::move(rows.front());
}

Result<std::vector<TradeRow>> read_trade_rows_reference(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(std::vector<TradeRow> rows,
                   db.query_all(
                       "SELECT po.security_id, po.date, po.transaction_id, po.quantity_e8, po.amount, po.price_e6, "
                       "COALESCE(t.action, ''), " + ledger::fill_time_sql("t.memo") + " AS fill_time "
                       "FROM postings po INDEXED BY postings_security_value JOIN transactions t ON t.id = po.transaction_id "
                       "WHERE po.account_id = ?1 AND po.security_id IS NOT NULL AND po.quantity_e8 IS NOT NULL "
                       "ORDER BY po.security_id, po.date, fill_time, t.rowid, po.seq",
                       [](const db::Statement& row) -> Result<TradeRow> {
                         TradeRow r;
                         ASSIGN_OR_RETURN(r.security_id, row.text(0));
                         ASSIGN_OR_RETURN(r.date, row.text(1));
                         ASSIGN_OR_RETURN(r.transaction_id, row.text(2));
                         ASSIGN_OR_RETURN(r.quantity_e8, row.integer(3));
                         ASSIGN_OR_RETURN(r.amount, row.integer(4));
                         ASSIGN_OR_RETURN(r.price_e6, row.opt_integer(5));
                         ASSIGN_OR_RETURN(r.action, row.text(6));
                         ASSIGN_OR_RETURN(r.fill_time, row.opt_text(7));
                         return r;
                       },
                       std::string(account_id)));
  if (rows.empty()) return rows;
  // The transaction's total |quantity| in the account, and its commission.
  std::unordered_map<std::string_view, std::int64_t> quantity_by_transaction;
  for (const TradeRow& r : rows) {
    const i128 sum = static_cast<i128>(quantity_by_transaction[r.transaction_id]) + abs128(r.quantity_e8);
    quantity_by_transaction[r.transaction_id] = saturate(sum);
  }
  ASSIGN_OR_RETURN(const auto commissions, commissions_by_transaction(db));
  for (TradeRow& r : rows) {
    r.txn_qty = quantity_by_transaction.at(r.transaction_id);
    if (auto found = commissions.find(r.transaction_id); found != commissions.end()) r.commission = found->second;
  }
  return rows;
}

}  // namespace tessary::invest::internal
