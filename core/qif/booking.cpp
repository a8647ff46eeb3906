// Writing the transactions of an import, and the transfer candidates its records join.
//
// Design notes. An import books tens of thousands of records inside the one savepoint of its file,
// so a record costs no savepoint and no look-up query of its own:
//   1. book_transaction checks a transaction by the ledger's zero-sum and amount-range rules and
//      keeps its rows; flush_bookings writes the kept rows, many to a statement, straight into the
//      file's savepoint; the balances of the accounts written are checked against the range
//      once, when the file's records are all written (check_written_balances). A savepoint or a
//      statement per row copied every page it touched into a journal, the larger part of a
//      record's cost. The fingerprint is written with the posting. Whatever hands the file's own
//      bookings to a ledger call that reads postings flushes first: a holding, a count of
//      postings, a join that rewrites a kept transaction (write_if_pending), a section of a bank
//      download (its look-ups of look-alikes read the register), the end of the file. A record
//      that joins a kept transaction without changing amounts sets its status, blanks and
//      fingerprint on the kept rows instead of updating written ones;
//   2. payees are asked for once per name and file, and accounts' currencies once per account, so
//      that the zero-sum check of a booking reads nothing; ids are drawn many at a time;
//   3. the transfers an account section may join are gathered once when the section starts
//      (load_section_transfers): every transaction with a posting in the section's account, dated
//      within the window of the section's records, that also has a posting in another
//      balance-sheet account; the written ones from the ledger, the kept ones from the context,
//      in entry order after the written ones. Within the section that list stays right: the
//      section's own bookings are never candidates (they are in booked_in_account), and the only
//      postings a join changes or replaces are the ones it claims, which are never offered again;
//   4. a transfer joined across currencies keeps both sides as the files give them. Its foreign
//      side is valued like any foreign entry, at the rate of its day (a "lookup" value, its own
//      amount until the rates are read), not fixed to what the other side says; what the two
//      sides leave over is a "Currency Exchange" posting, which the import lists so that the
//      user sees where the two files disagree. The revaluation after the import moves it with
//      the rates.
//   5. a file that brings at least as many transactions as the ledger holds (a history brought
//      into a new or small ledger) is kept whole, so that it is written at once at its end. That
//      write, and any write because the kept rows reached the limit, puts the rows of a table
//      that receives at least as many as it holds with its indexes dropped and created again
//      afterwards (db/index_rebuild.h): the engine then sorts each index's keys once instead of
//      inserting them one by one. Nothing reads between the drop and the creation but the
//      write's own key checks; the writes that exist so that a ledger call can read
//      (flush_bookings) always go into the indexes row by row.
//   6. a file of that kind too large to keep whole (more than kWholeFileLimit transactions) is
//      written in parts, and each part after the first would go into the indexes row by row; once
//      they outgrow the page cache every row costs page reads and spills, so the import's cost
//      grew with the square of the file. Its first part's write therefore drops the indexes and
//      leaves them dropped: the later parts are written into the bare tables and the indexes are
//      created once, from sorted keys, when the file's records are all written (finish_bookings).
//      The only ledger reads between the parts are the sections' transfer candidates and the
//      joins that change a written posting by its id (whose key index stays); the candidates of
//      the written rows are kept in memory meanwhile (the ledger's own, read once before the
//      drop, then those of each part; only transactions between balance-sheet accounts). Any
//      other read first creates the indexes again (flush_bookings, write_if_pending), and the
//      file goes on as in note 5.
//   7. a record that joins a written transaction changes it: its status and fingerprint on the
//      postings it claims, its number and memo in the transaction's blanks. A statement per join
//      cost, at its end, a walk of the file's whole statement journal, which in a ledger larger
//      than the file holds every ledger page the file has changed: the import grew with the
//      square of the file. These changes are therefore noted (note_written_side) and applied
//      together, one statement per kind, whenever the kept rows are written or a ledger call is
//      to read (apply_written_changes). Nothing the import reads in between looks at them: the
//      candidates of a section carry ids and amounts only. A bank download, whose look-ups of
//      look-alikes read the register as they go, applies them at once.
//   8. a section's written candidates are few beside the postings of its account (in a large
//      ledger a checking account holds hundreds of thousands, one in five with a posting in
//      another balance-sheet account), and a join takes fewer still. Joining every posting of the
//      account to its transaction's other postings, and reading each candidate's rows, read most
//      of a large ledger's pages (each decrypted) and cost more than booking the file. So the
//      written transfers (transactions with postings in two or more balance-sheet accounts) are
//      read once per file, within the day window of the file's records, from the index of
//      postings by account and date alone: each posting's transaction, date, amount and rowid,
//      and each transfer's rowid for its entry order (read_ledger_transfers). A section takes its candidates from them; a posting read so
//      carries a placeholder for its id, and a join reads the ids only of the postings it could
//      take (read_candidate_postings): one of its amount, one of a candidate with several, one of
//      a candidate across currencies near enough. The list is kept up as the file writes: kept
//      rows written add their transfers with their ids, and a join that changes a written
//      transaction's postings or removes it reads that one again (refresh_ledger_transfer).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <functional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/db/index_rebuild.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/balances.h"
#include "core/ledger/moves.h"
#include "core/ledger/postings.h"
#include "core/ledger/transactions.h"
#include "core/qif/import.h"
#include "core/rates/exchange.h"

namespace tessary::qif {
namespace {

std::int64_t day_number(const Date& d) {
  return std::chrono::sys_days(d).time_since_epoch().count();
}

Date shifted(const Date& d, std::int64_t days) {
  return Date(std::chrono::sys_days(d) + std::chrono::days(days));
}

}  // namespace

namespace {

// Rows written per INSERT statement into the staging tables.
constexpr std::size_t kRowsPerStatement = 64;
// Transactions kept before they are written: a batch's worth, and the most of a file kept whole
// (pending_limit_for). 250,000 kept records with their postings take about 350 MB; a file that
// brings more writes its later parts by the counts of flush_bulk_bookings.
constexpr std::size_t kPendingLimit = 20000;
constexpr std::size_t kWholeFileLimit = 250000;
// The fewest rows a table receives with its indexes created afresh: below it, writing into the
// indexes costs less than reading the table once more per index.
constexpr std::size_t kLeastRebuildRows = 5000;

thread_local IndexRebuildRule rebuild_rule = IndexRebuildRule::kByCounts;
thread_local std::size_t whole_file_limit = kWholeFileLimit;
thread_local bool section_candidates_by_join = false;
// What a written posting read from the index carries for its id until a join reads it (note 8):
// this, then its rowid. No id the ledger makes begins with it.
constexpr std::string_view kUnreadPosting = "\x01";

bool is_unread_posting(std::string_view posting_id) { return posting_id.starts_with(kUnreadPosting); }

// The number of accounts among a transfer's postings.
std::size_t distinct_accounts(const LedgerTransfer& t) {
  std::vector<const std::string*> seen;
  for (const TransferPosting& p : t.postings) {
    if (std::none_of(seen.begin(), seen.end(), [&](const std::string* a) { return *a == p.account_id; })) {
      seen.push_back(&p.account_id);
    }
  }
  return seen.size();
}
// Ids drawn from the random source at a time: the first draw, and the most. Each draw is twice the
// one before, so that a small file draws few and a large one gets long runs in order.
constexpr std::size_t kFirstIdDraw = 512;
constexpr std::size_t kLargestIdDraw = 65536;
// The page cache, in KiB, while the indexes a large file left dropped are made again
// (create_dropped_indexes).
constexpr std::int64_t kIndexCacheKiB = 1024 * 1024;

constexpr const char* kTransactionColumns =
    "id, date, num, payee_id, memo, source, external_id, created_at, modified_at, action";
constexpr const char* kPostingColumns =
    "id, transaction_id, account_id, seq, date, amount, home_amount, rate_kind, memo, status, class, fingerprint, "
    "security_id, quantity_e8, price_e6, entered_amount, entered_currency";

// Staging tables without keys or triggers: rows go there first, then into the ledger's tables with
// one statement each (see the design notes). The staged transactions also carry `flagged`, never
// written and never copied: an import's transactions go in unflagged, the ledger's default, and
// the column lets db::drop_indexes see that none enters the index of flagged transactions.
Result<void> make_staging(db::LedgerDb& db) {
  return db.exec_batch(std::string("CREATE TEMP TABLE IF NOT EXISTS qif_staged_transactions(") +
                       kTransactionColumns + ", flagged INTEGER NOT NULL DEFAULT 0); " +
                       "CREATE TEMP TABLE IF NOT EXISTS qif_staged_postings(" + kPostingColumns + ")");
}

std::string values_sql(std::string head, std::size_t columns, std::size_t rows) {
  std::string group = "(";
  for (std::size_t c = 0; c < columns; ++c) group += c ? ",?" : "?";
  group += ")";
  for (std::size_t r = 0; r < rows; ++r) {
    head += r ? "," : " VALUES ";
    head += group;
  }
  return head;
}

// Binds a value of a kept row; its texts are read where they lie, as the kept rows outlive the
// statement's run. A text made for the binding is bound with Statement::bind, which copies it.
void bind_kept(db::Statement& st, int i, const std::string& v) { st.bind_in_place(i, v); }
void bind_kept(db::Statement& st, int i, const std::optional<std::string>& v) { st.bind_in_place(i, v); }
void bind_kept(db::Statement& st, int i, std::string_view v) { st.bind_in_place(i, v); }
template <typename T>
void bind_kept(db::Statement& st, int i, const T& v) {
  st.bind(i, v);
}

Result<void> stage_transactions(db::LedgerDb& db, const std::vector<PendingTransaction>& rows) {
  for (std::size_t at = 0; at < rows.size(); at += kRowsPerStatement) {
    const std::size_t n = std::min(kRowsPerStatement, rows.size() - at);
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached(values_sql(std::string("INSERT INTO temp.qif_staged_transactions(") +
                                              kTransactionColumns + ")",
                                          10, n)));
    int i = 0;
    auto put = [&](const auto& value) { bind_kept(st, ++i, value); };
    for (std::size_t r = at; r < at + n; ++r) {
      const PendingTransaction& t = rows[r];
      put(t.id), put(t.date), put(t.num), put(t.payee_id), put(t.memo);
      put(t.source), put(t.external_id), put(t.stamp), put(t.modified_at), put(t.action);
    }
    TRY(st.run());
  }
  return Ok();
}

Result<void> stage_postings(db::LedgerDb& db, const std::vector<PendingPosting>& rows) {
  for (std::size_t at = 0; at < rows.size(); at += kRowsPerStatement) {
    const std::size_t n = std::min(kRowsPerStatement, rows.size() - at);
    ASSIGN_OR_RETURN(db::Statement st, db.cached(values_sql("INSERT INTO temp.qif_staged_postings", 17, n)));
    int i = 0;
    auto put = [&](const auto& value) { bind_kept(st, ++i, value); };
    for (std::size_t r = at; r < at + n; ++r) {
      const PendingPosting& p = rows[r];
      const ledger::PostingRecord& in = p.posting;
      put(p.id), put(p.transaction_id), put(in.account_id), put(p.seq), put(p.date), put(in.amount);
      put(p.home_amount), put(p.rate_kind), st.bind(++i, ledger::trimmed_or_none(in.memo));
      put(ledger::status_text(in.status)), st.bind(++i, ledger::trimmed_or_none(in.class_)), put(p.fingerprint);
      put(in.security_id), put(in.quantity_e8), put(in.price_e6), put(in.entered_amount), put(in.entered_currency);
    }
    TRY(st.run());
  }
  return Ok();
}

// Whether `rows` new rows of `table` are a good many and at least as many as it holds: then the
// one sorted build of each index costs less than inserting into it row by row. A large ledger thus
// keeps the row-by-row path.
Result<bool> outnumber_the_table(QifImportContext& ctx, std::string_view table, std::size_t rows) {
  if (rows < kLeastRebuildRows) return false;
  const auto wanted = static_cast<std::int64_t>(rows);
  ASSIGN_OR_RETURN(std::int64_t held, db::rows_up_to(ctx.db, table, wanted));
  return held <= wanted;
}

// Whether `rows` new rows go into `table` with its indexes created afresh afterwards.
Result<bool> rebuild_indexes_for(QifImportContext& ctx, std::string_view table, std::size_t rows, bool bulk) {
  if (rebuild_rule != IndexRebuildRule::kByCounts) return rebuild_rule == IndexRebuildRule::kAlways;
  if (!bulk) return false;
  return outnumber_the_table(ctx, table, rows);
}

// The records of `file`, of every kind.
std::size_t records_of(const QifFile& file) {
  std::size_t records = 0;
  for (const QifAccount& a : file.accounts) records += a.transactions.size() + a.invest_transactions.size();
  return records;
}

// The ids of the balance-sheet accounts.
Result<std::unordered_set<std::string>> balance_sheet_ids(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT id FROM accounts WHERE kind NOT IN ('income', 'expense', 'equity')",
                                db::read_text0));
  return std::unordered_set<std::string>(ids.begin(), ids.end());
}

// Keeps `t` among the written transfers when its postings are in two or more balance-sheet
// accounts.
void keep_written_transfer(QifImportContext& ctx, WrittenTransfer t) {
  std::vector<std::string> accounts = t.account_ids;
  std::sort(accounts.begin(), accounts.end());
  accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
  if (accounts.size() < 2) return;
  const std::size_t at = ctx.written_transfers.size();
  for (const std::string& a : accounts) ctx.written_transfers_by_account[a].push_back(at);
  ctx.written_transfers.push_back(std::move(t));
}

// The written transfers as the ledger holds them, read before its indexes are dropped.
Result<void> read_written_transfers(QifImportContext& ctx) {
  struct Row {
    std::string transaction_id, date, posting_id, account_id;
    std::int64_t amount = 0;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   ctx.db.query_all("SELECT t.id, t.date, p.id, p.account_id, p.amount FROM transactions t "
                                    "JOIN postings p ON p.transaction_id = t.id "
                                    "JOIN accounts a ON a.id = p.account_id "
                                    "AND a.kind NOT IN ('income', 'expense', 'equity') ORDER BY t.rowid, p.seq",
                                    [](const db::Statement& r) -> Result<Row> {
                                      Row row;
                                      ASSIGN_OR_RETURN(row.transaction_id, r.text(0));
                                      ASSIGN_OR_RETURN(row.date, r.text(1));
                                      ASSIGN_OR_RETURN(row.posting_id, r.text(2));
                                      ASSIGN_OR_RETURN(row.account_id, r.text(3));
                                      ASSIGN_OR_RETURN(row.amount, r.integer(4));
                                      return row;
                                    }));
  WrittenTransfer t;
  for (Row& row : rows) {
    if (row.transaction_id != t.transaction_id) {
      if (!t.transaction_id.empty()) keep_written_transfer(ctx, std::move(t));
      t = WrittenTransfer{std::move(row.transaction_id), std::move(row.date), {}, {}, {}};
    }
    t.account_ids.push_back(std::move(row.account_id));
    t.posting_ids.push_back(std::move(row.posting_id));
    t.amounts.push_back(row.amount);
  }
  if (!t.transaction_id.empty()) keep_written_transfer(ctx, std::move(t));
  return Ok();
}

// Adds the kept transactions, about to be written with the indexes dropped, to the written
// transfers.
Result<void> keep_kept_transfers(QifImportContext& ctx) {
  ASSIGN_OR_RETURN(const std::unordered_set<std::string> sheet, balance_sheet_ids(ctx.db));
  for (const PendingTransaction& kept : ctx.pending_transactions) {
    WrittenTransfer t{kept.id, kept.date, {}, {}, {}};
    for (std::size_t i = kept.first_posting; i < kept.first_posting + kept.posting_count; ++i) {
      const PendingPosting& p = ctx.pending_postings[i];
      if (!sheet.count(p.posting.account_id)) continue;
      t.account_ids.push_back(p.posting.account_id);
      t.posting_ids.push_back(p.id);
      t.amounts.push_back(p.posting.amount);
    }
    keep_written_transfer(ctx, std::move(t));
  }
  return Ok();
}

bool indexes_dropped(const QifImportContext& ctx, std::string_view table) {
  return std::any_of(ctx.dropped_indexes.begin(), ctx.dropped_indexes.end(),
                     [&](const db::DroppedIndexes& d) { return d.table == table; });
}

// Runs `write` of `rows` new rows of `table`, which are those of the staging table `staged`: into
// the bare table while its indexes are dropped; for a bulk write of a file that defers them, with
// them dropped and left so (note 6); else with them created afresh afterwards when
// rebuild_indexes_for says so. A partial index that none of the staged rows enters (those of
// share postings, in a file of bank records) stays (db::drop_indexes).
Result<void> write_rows(QifImportContext& ctx, std::string_view table, std::string_view staged, std::size_t rows,
                        bool bulk, const std::function<Result<void>()>& write) {
  if (indexes_dropped(ctx, table)) return write();
  if (!bulk || !ctx.defer_indexes) {
    ASSIGN_OR_RETURN(bool rebuild, rebuild_indexes_for(ctx, table, rows, bulk));
    if (!rebuild) return write();
    return db::write_with_indexes_rebuilt(ctx.db, table, write, staged);
  }
  // The file as a whole outnumbers the ledger (pending_limit_for), whatever this part brings.
  if (ctx.dropped_indexes.empty()) TRY(read_written_transfers(ctx));
  ASSIGN_OR_RETURN(db::DroppedIndexes dropped, db::drop_indexes(ctx.db, table, staged));
  ctx.dropped_indexes.push_back(std::move(dropped));
  return write();
}

// Creates the indexes the file's writes left dropped; the file's later writes go into them.
// Each CREATE INDEX reads its whole table, and by now the tables have outgrown the import's cache:
// with it, every index read its table again from the log, decrypting each page, while the pages
// of the indexes made before it were spilled. A larger cache for these statements keeps much of
// both in memory; the memory of the kept rows and booked records, let go by now, makes room.
Result<void> create_dropped_indexes(QifImportContext& ctx) {
  ctx.defer_indexes = false;
  if (!ctx.dropped_indexes.empty()) {
    TRY(db::with_cache_of_at_least(ctx.db, kIndexCacheKiB, [&]() -> Result<void> {
      for (const db::DroppedIndexes& dropped : ctx.dropped_indexes) TRY(db::create_indexes_again(ctx.db, dropped));
      return Ok();
    }));
  }
  ctx.dropped_indexes.clear();
  ctx.written_transfers = {};
  ctx.written_transfers_by_account = {};
  return Ok();
}

}  // namespace

void TEST_set_index_rebuild_rule(IndexRebuildRule rule) { rebuild_rule = rule; }

void TEST_set_section_candidates_by_join(bool by_join) { section_candidates_by_join = by_join; }

Result<void> refresh_ledger_transfer(QifImportContext& ctx, const std::string& transaction_id) {
  if (!ctx.ledger_transfers_read) return Ok();
  struct Row {
    std::string date;
    std::int64_t transaction_row = 0;
    TransferPosting posting;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   ctx.db.query_all("SELECT po.date, t.rowid, po.account_id, po.amount, po.rowid, po.id FROM postings po "
                                    "JOIN transactions t ON t.id = po.transaction_id JOIN accounts a ON a.id = "
                                    "po.account_id AND a.kind NOT IN ('income', 'expense', 'equity') "
                                    "WHERE po.transaction_id = ?1 ORDER BY po.seq",
                                    [](const db::Statement& r) -> Result<Row> {
                                      Row row;
                                      ASSIGN_OR_RETURN(row.date, r.text(0));
                                      ASSIGN_OR_RETURN(row.transaction_row, r.integer(1));
                                      ASSIGN_OR_RETURN(row.posting.account_id, r.text(2));
                                      ASSIGN_OR_RETURN(row.posting.amount, r.integer(3));
                                      ASSIGN_OR_RETURN(row.posting.row, r.integer(4));
                                      ASSIGN_OR_RETURN(row.posting.id, r.text(5));
                                      return row;
                                    },
                                    transaction_id));
  LedgerTransfer t;
  for (Row& row : rows) {
    t.date = std::move(row.date);
    t.row = row.transaction_row;
    t.postings.push_back(std::move(row.posting));
  }
  if (distinct_accounts(t) >= 2) {
    ctx.ledger_transfers[transaction_id] = std::move(t);
  } else {
    ctx.ledger_transfers.erase(transaction_id);
  }
  return Ok();
}

Result<void> refuse_unread_postings(const std::vector<std::string>& posting_ids) {
  for (const std::string& id : posting_ids) {
    if (is_unread_posting(id)) return CoreError::invalid("a transfer's posting was joined before it was read");
  }
  return Ok();
}

Result<void> read_candidate_postings(QifImportContext& ctx, std::vector<ledger::DuplicateCandidate>& candidates,
                                     const std::vector<std::int64_t>& amounts, bool across) {
  for (ledger::DuplicateCandidate& c : candidates) {
    const bool every = c.postings.size() >= 2 || (across && c.days <= 3);
    // Each posting with the seq it was read with; -1 for one not read here.
    std::vector<std::pair<std::int64_t, std::pair<std::string, std::int64_t>>> read;
    bool any = false;
    for (auto& posting : c.postings) {
      auto& [id, amount] = posting;
      if (!is_unread_posting(id) ||
          (!every && std::find(amounts.begin(), amounts.end(), amount) == amounts.end())) {
        read.emplace_back(-1, std::move(posting));
        continue;
      }
      std::int64_t row = 0;
      const std::string_view digits = std::string_view(id).substr(kUnreadPosting.size());
      std::from_chars(digits.data(), digits.data() + digits.size(), row);
      auto known = ctx.read_postings.find(row);
      if (known == ctx.read_postings.end()) {
        ASSIGN_OR_RETURN(std::optional<ReadPosting> found,
                         ctx.db.query_opt("SELECT id, seq, transaction_id FROM postings WHERE rowid = ?1",
                                          [](const db::Statement& r) -> Result<ReadPosting> {
                                            ReadPosting p;
                                            ASSIGN_OR_RETURN(p.id, r.text(0));
                                            ASSIGN_OR_RETURN(p.seq, r.integer(1));
                                            ASSIGN_OR_RETURN(p.transaction_id, r.text(2));
                                            return p;
                                          },
                                          row));
        known = ctx.read_postings.emplace(row, found.value_or(ReadPosting{})).first;
      }
      any = true;
      // A posting gone since the ledger was read, or moved to another transaction, is none of
      // this candidate's.
      if (known->second.transaction_id != c.transaction_id) continue;
      read.emplace_back(known->second.seq, std::make_pair(known->second.id, amount));
    }
    if (!any) {
      for (std::size_t i = 0; i < read.size(); ++i) c.postings[i] = std::move(read[i].second);
      continue;
    }
    // Read from the index in rowid order; a transaction's postings count in seq order, which the
    // reading gave when it read them all.
    if (std::none_of(read.begin(), read.end(), [](const auto& r) { return r.first < 0; })) {
      std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    c.postings.clear();
    for (auto& r : read) c.postings.push_back(std::move(r.second));
  }
  return Ok();
}void TEST_set_whole_file_limit(std::size_t transactions) {
  whole_file_limit = transactions ? transactions : kWholeFileLimit;
}

Result<std::size_t> pending_limit_for(QifImportContext& ctx, const QifFile& file) {
  if (rebuild_rule != IndexRebuildRule::kByCounts) {
    ctx.defer_indexes = rebuild_rule == IndexRebuildRule::kAlways;
    return rebuild_rule == IndexRebuildRule::kAlways ? whole_file_limit : kPendingLimit;
  }
  ASSIGN_OR_RETURN(bool whole, outnumber_the_table(ctx, "transactions", records_of(file)));
  ctx.defer_indexes = whole && records_of(file) > whole_file_limit;
  return whole ? whole_file_limit : kPendingLimit;
}

void reserve_pending(QifImportContext& ctx, const QifFile& file) {
  const std::size_t all = records_of(file);
  std::size_t postings = 2 * all;
  for (const QifAccount& a : file.accounts) {
    for (const QifTransaction& t : a.transactions) postings += t.splits.size();
  }
  const std::size_t records = std::min(all, ctx.pending_limit);
  ctx.pending_transactions.reserve(records);
  ctx.pending_postings.reserve(std::min(postings, 3 * records));
}

Result<std::string> next_id(QifImportContext& ctx) {
  if (ctx.spare_ids.empty()) {
    ctx.id_draw = std::clamp(ctx.id_draw * 2, kFirstIdDraw, kLargestIdDraw);
    ASSIGN_OR_RETURN(ctx.spare_ids, ledger::new_ids(ctx.id_draw));
    // Handed out in ascending order (from the back): the rows of a flush then go into the id
    // indexes, and their transaction ids into the postings' index of them, side by side instead
    // of each at a random place of a large index. Each id stays random.
    std::sort(ctx.spare_ids.begin(), ctx.spare_ids.end(), std::greater<>());
  }
  std::string id = std::move(ctx.spare_ids.back());
  ctx.spare_ids.pop_back();
  return id;
}

Result<std::string> book_transaction(QifImportContext& ctx, ledger::TransactionRecord txn,
                                     const std::optional<std::string>& fingerprint) {
  ASSIGN_OR_RETURN(std::vector<ledger::HomeValue> homes,
                   ledger::check_postings_with(
                       ctx.home_currency,
                       [&](const std::string& account_id) { return account_currency_cached(ctx, account_id); },
                       txn.postings));
  for (std::size_t i = 0; i < txn.postings.size(); ++i) {
    TRY(ledger::check_posting_in_range(ctx.db, txn.postings[i].account_id, txn.postings[i].amount,
                                       homes[i].home_amount));
  }
  std::optional<std::string> payee_id;
  if (const std::optional<std::string> payee = ledger::trimmed_or_none(txn.payee)) {
    if (auto found = ctx.payee_ids.find(*payee); found != ctx.payee_ids.end()) {
      payee_id = found->second;
    } else {
      ASSIGN_OR_RETURN(std::string id, ledger::payee_id_for_name(ctx.db, *payee));
      payee_id = ctx.payee_ids.emplace(*payee, std::move(id)).first->second;
    }
  }
  PendingTransaction row;
  ASSIGN_OR_RETURN(row.id, next_id(ctx));
  row.date = ledger::format_date(txn.date);
  row.num = ledger::trimmed_or_none(txn.num);
  row.payee_id = std::move(payee_id);
  row.memo = ledger::trimmed_or_none(txn.memo);
  row.source = txn.source;
  row.external_id = txn.external_id;
  row.stamp = ledger::now_stamp();
  row.modified_at = row.stamp;
  row.action = ledger::trimmed_or_none(txn.action);
  row.first_posting = ctx.pending_postings.size();
  row.posting_count = txn.postings.size();
  const std::size_t at = ctx.pending_transactions.size();
  for (std::size_t i = 0; i < txn.postings.size(); ++i) {
    std::vector<std::size_t>& in_account = ctx.pending_by_account[txn.postings[i].account_id];
    if (in_account.empty() || in_account.back() != at) in_account.push_back(at);
    PendingPosting p;
    ASSIGN_OR_RETURN(p.id, next_id(ctx));
    p.transaction_id = row.id;
    p.seq = static_cast<std::int64_t>(i);
    p.date = row.date;
    p.home_amount = homes[i].home_amount;
    p.rate_kind = homes[i].rate_kind;
    if (i == 0) p.fingerprint = fingerprint;
    p.posting = std::move(txn.postings[i]);
    ctx.pending_postings.push_back(std::move(p));
  }
  std::string id = row.id;
  ctx.pending_transaction_at.emplace(id, at);
  ctx.pending_transactions.push_back(std::move(row));
  if (ctx.pending_transactions.size() >= std::max(ctx.pending_limit, std::size_t{1})) TRY(flush_bulk_bookings(ctx));
  return id;
}

void note_written_side(QifImportContext& ctx, const std::string& transaction_id,
                       const std::vector<std::string>& posting_ids, const std::optional<std::string>& status,
                       const std::string& fingerprint, const std::optional<std::string>& num,
                       const std::optional<std::string>& memo) {
  for (const std::string& id : posting_ids) {
    WrittenPostingChange& change = ctx.written_posting_changes[id];
    if (status) change.status = status;
    if (id == posting_ids.front()) change.fingerprint = fingerprint;
  }
  WrittenBlanks& blanks = ctx.written_blanks[transaction_id];
  if (!blanks.num) blanks.num = ledger::trimmed_or_none(num);
  if (!blanks.memo) blanks.memo = ledger::trimmed_or_none(memo);
  blanks.modified_at = ledger::now_stamp();
}

Result<void> apply_written_changes(QifImportContext& ctx) {
  if (ctx.written_posting_changes.empty() && ctx.written_blanks.empty()) return Ok();
  TRY(ctx.db.exec_batch(
      "CREATE TEMP TABLE IF NOT EXISTS qif_posting_changes(id TEXT PRIMARY KEY, status TEXT, fingerprint TEXT); "
      "CREATE TEMP TABLE IF NOT EXISTS qif_transaction_changes(id TEXT PRIMARY KEY, num TEXT, memo TEXT, "
      "modified_at TEXT NOT NULL)"));
  {
    ASSIGN_OR_RETURN(db::Statement st, ctx.db.cached("INSERT INTO temp.qif_posting_changes VALUES (?1, ?2, ?3)"));
    for (const auto& [id, change] : ctx.written_posting_changes) {
      st.bind_all(id, change.status, change.fingerprint);
      TRY(st.run());
    }
  }
  {
    ASSIGN_OR_RETURN(db::Statement st,
                     ctx.db.cached("INSERT INTO temp.qif_transaction_changes VALUES (?1, ?2, ?3, ?4)"));
    for (const auto& [id, blanks] : ctx.written_blanks) {
      st.bind_all(id, blanks.num, blanks.memo, blanks.modified_at);
      TRY(st.run());
    }
  }
  // Each statement walks the changes and finds its rows by key. The texts' memos watch the num and
  // memo columns: only a transaction whose blank is filled names them.
  const std::string change = "(SELECT c.{} FROM temp.qif_transaction_changes c WHERE c.id = transactions.id)";
  auto changed = [&](std::string_view column) {
    std::string text = change;
    return text.replace(text.find("{}"), 2, column);
  };
  const std::string fills_blank = "((num IS NULL AND " + changed("num") + " IS NOT NULL) OR (memo IS NULL AND " +
                                  changed("memo") + " IS NOT NULL))";
  const std::string changed_rows = "WHERE id IN (SELECT id FROM temp.qif_transaction_changes) AND ";
  TRY(ctx.db.exec_batch(
      "UPDATE main.postings SET "
      "status = COALESCE((SELECT c.status FROM temp.qif_posting_changes c WHERE c.id = postings.id), status), "
      "fingerprint = COALESCE((SELECT c.fingerprint FROM temp.qif_posting_changes c WHERE c.id = postings.id), "
      "fingerprint) WHERE id IN (SELECT id FROM temp.qif_posting_changes); "
      "UPDATE main.transactions SET num = COALESCE(num, " + changed("num") + "), memo = COALESCE(memo, " +
      changed("memo") + "), modified_at = " + changed("modified_at") + " " + changed_rows + fills_blank + "; " +
      "UPDATE main.transactions SET modified_at = " + changed("modified_at") + " " + changed_rows + "NOT " +
      fills_blank + "; DELETE FROM temp.qif_posting_changes; DELETE FROM temp.qif_transaction_changes"));
  ctx.written_posting_changes.clear();
  ctx.written_blanks.clear();
  return Ok();
}

namespace {

// Adds the kept transactions, just written after the ledger's last transaction `before` (its
// rowid), with postings in two or more balance-sheet accounts to the written transfers, once those
// are read (note 8). The one INSERT gives them the rowids that follow, in order. Db.
Result<void> note_ledger_transfers(QifImportContext& ctx, std::int64_t before) {
  if (!ctx.ledger_transfers_read) return Ok();
  ASSIGN_OR_RETURN(const std::unordered_set<std::string> sheet, balance_sheet_ids(ctx.db));
  for (std::size_t at = 0; at < ctx.pending_transactions.size(); ++at) {
    const PendingTransaction& kept = ctx.pending_transactions[at];
    LedgerTransfer t{kept.date, before + 1 + static_cast<std::int64_t>(at), {}};
    for (std::size_t i = kept.first_posting; i < kept.first_posting + kept.posting_count; ++i) {
      const PendingPosting& p = ctx.pending_postings[i];
      if (sheet.count(p.posting.account_id)) t.postings.push_back({p.posting.account_id, p.posting.amount, 0, p.id});
    }
    if (distinct_accounts(t) >= 2) ctx.ledger_transfers[kept.id] = std::move(t);
  }
  return Ok();
}

// Writes the kept rows; `bulk` as for write_rows. `last`: the file's records are all booked, so no
// section reads this write's transfers.
Result<void> write_kept_rows(QifImportContext& ctx, bool bulk, bool last) {
  TRY(apply_written_changes(ctx));
  if (ctx.pending_transactions.empty()) return Ok();
  TRY(make_staging(ctx.db));
  TRY(stage_transactions(ctx.db, ctx.pending_transactions));
  std::int64_t last_before = 0;
  if (ctx.ledger_transfers_read) {
    ASSIGN_OR_RETURN(last_before, ctx.db.query_one("SELECT COALESCE(MAX(rowid), 0) FROM main.transactions", db::read_int0));
  }
  const bool dropped_before = !ctx.dropped_indexes.empty();
  TRY(stage_postings(ctx.db, ctx.pending_postings));
  // In staging order, so that the transactions keep the order in which they were booked.
  TRY(write_rows(ctx, "transactions", "temp.qif_staged_transactions", ctx.pending_transactions.size(), bulk,
                 [&]() -> Result<void> {
    return ctx.db.exec_batch(std::string("INSERT INTO main.transactions(") + kTransactionColumns + ") SELECT " +
                             kTransactionColumns + " FROM temp.qif_staged_transactions ORDER BY rowid");
  }));
  // The postings' moves of the connection's memo of sums are added up here, once per account and
  // day, instead of by a trigger per row.
  std::vector<ledger::internal::PostingMoveRow> moves;
  moves.reserve(ctx.pending_postings.size());
  for (const PendingPosting& p : ctx.pending_postings) {
    moves.push_back({p.posting.account_id, p.date, p.posting.amount, p.home_amount,
                     ledger::status_text(p.posting.status)});
  }
  TRY(ledger::internal::insert_postings_counting_moves(ctx.db, moves, [&]() -> Result<void> {
    return write_rows(ctx, "postings", "temp.qif_staged_postings", ctx.pending_postings.size(), bulk,
                      [&]() -> Result<void> {
      return ctx.db.exec_batch(std::string("INSERT INTO main.postings(") + kPostingColumns + ") SELECT " +
                               kPostingColumns + " FROM temp.qif_staged_postings ORDER BY rowid");
    });
  }));
  TRY(ctx.db.exec_batch("DELETE FROM temp.qif_staged_transactions; DELETE FROM temp.qif_staged_postings"));
  TRY(note_ledger_transfers(ctx, last_before));
  // The transfers of a part written with the indexes dropped (the ledger's own were read before
  // the drop, when this part was not yet written).
  if (!last && (dropped_before || !ctx.dropped_indexes.empty())) TRY(keep_kept_transfers(ctx));
  for (const PendingPosting& p : ctx.pending_postings) ctx.unchecked_accounts.insert(p.posting.account_id);
  ctx.pending_transactions.clear();
  ctx.pending_postings.clear();
  ctx.pending_transaction_at.clear();
  ctx.pending_by_account.clear();
  return Ok();
}

}  // namespace

Result<void> flush_bookings(QifImportContext& ctx) {
  TRY(create_dropped_indexes(ctx));
  return write_kept_rows(ctx, false, false);
}

Result<void> flush_bulk_bookings(QifImportContext& ctx) { return write_kept_rows(ctx, true, false); }

Result<void> finish_bookings(QifImportContext& ctx) {
  TRY(write_kept_rows(ctx, true, true));
  return create_dropped_indexes(ctx);
}

Result<void> check_written_balances(QifImportContext& ctx) {
  std::vector<std::string> accounts(ctx.unchecked_accounts.begin(), ctx.unchecked_accounts.end());
  ctx.unchecked_accounts.clear();
  return ledger::check_balances_in_range(ctx.db, accounts);
}

Result<void> write_if_pending(QifImportContext& ctx, const std::string& transaction_id) {
  TRY(create_dropped_indexes(ctx));
  TRY(apply_written_changes(ctx));
  if (!ctx.pending_transaction_at.count(transaction_id)) return Ok();
  return flush_bookings(ctx);
}

Result<void> balance_joined_transfer(QifImportContext& ctx, const std::string& transaction_id) {
  struct Row {
    std::string id, currency, kind, name;
    std::int64_t amount = 0;
    std::optional<std::int64_t> home_amount;
    std::optional<std::string> rate_kind;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   ctx.db.query_all("SELECT po.id, po.amount, po.home_amount, po.rate_kind, a.currency, a.kind, a.name "
                                    "FROM postings po JOIN accounts a ON a.id = po.account_id "
                                    "WHERE po.transaction_id = ?1 ORDER BY po.seq",
                                    [](const db::Statement& r) -> Result<Row> {
                                      Row row;
                                      ASSIGN_OR_RETURN(row.id, r.text(0));
                                      ASSIGN_OR_RETURN(row.amount, r.integer(1));
                                      ASSIGN_OR_RETURN(row.home_amount, r.opt_integer(2));
                                      ASSIGN_OR_RETURN(row.rate_kind, r.opt_text(3));
                                      ASSIGN_OR_RETURN(row.currency, r.text(4));
                                      ASSIGN_OR_RETURN(row.kind, r.text(5));
                                      ASSIGN_OR_RETURN(row.name, r.text(6));
                                      return row;
                                    },
                                    transaction_id));
  std::int64_t left_over = 0;
  std::optional<std::string> exchange_id;
  for (const Row& row : rows) {
    std::int64_t counted = row.amount;
    if (row.kind == "equity" && row.name == rates::kCurrencyExchange) {
      exchange_id = row.id;
      continue;
    }
    if (row.currency != ctx.home_currency) {
      if (row.rate_kind == "fixed") {
        counted = row.home_amount.value_or(row.amount);
      } else {
        TRY(ctx.db.execute("UPDATE postings SET home_amount = ?2, rate_kind = 'lookup' WHERE id = ?1", row.id,
                           row.amount));
      }
    }
    if (__builtin_add_overflow(left_over, counted, &left_over)) {
      return CoreError::invalid("postings do not balance (the amounts are too large)");
    }
  }
  if (left_over == 0) {
    if (exchange_id) TRY(ctx.db.execute("DELETE FROM postings WHERE id = ?1", *exchange_id));
  } else if (exchange_id) {
    TRY(ctx.db.execute("UPDATE postings SET amount = ?2 WHERE id = ?1", *exchange_id, -left_over));
  } else {
    ledger::PostingRecord exchange;
    ASSIGN_OR_RETURN(exchange.account_id,
                     ensure_named_account(ctx, rates::kCurrencyExchange, ledger::AccountKind::Equity));
    exchange.amount = -left_over;
    TRY(ledger::add_posting(ctx.db, transaction_id, {}, {exchange}, std::nullopt));
  }
  return ledger::check_transaction_in_range(ctx.db, transaction_id);
}

namespace {

// Gathers into ctx.section_transfers, from the ledger, the written transactions with a posting in
// `account_id` dated from `from` to `to` (both included) and one in another balance-sheet account,
// in date, then entry order. Db.
Result<void> load_written_section_transfers(QifImportContext& ctx, const std::string& account_id,
                                            const std::string& from, const std::string& to);

}  // namespace

Result<void> load_section_transfers(QifImportContext& ctx, const std::string& account_id, const QifAccount& section) {
  // A bank download's look-ups of look-alikes read the register, the file's earlier bookings
  // included.
  if (ctx.options.skip_duplicates) TRY(flush_bookings(ctx));
  ctx.section_transfers.clear();
  std::optional<Date> first, last;
  auto widen = [&](const Date& d) {
    if (!first || d < *first) first = d;
    if (!last || d > *last) last = d;
  };
  for (const QifTransaction& t : section.transactions) widen(t.date);
  for (const QifInvestTransaction& t : section.invest_transactions) widen(t.date);
  if (!first) return Ok();
  const auto window = static_cast<std::int64_t>(ctx.options.duplicate_window_days);
  const std::string from = ledger::format_date(shifted(*first, -window));
  const std::string to = ledger::format_date(shifted(*last, window));
  std::unordered_set<std::string> balance_sheet;
  if (!ctx.pending_transactions.empty() || !ctx.dropped_indexes.empty()) {
    ASSIGN_OR_RETURN(balance_sheet, balance_sheet_ids(ctx.db));
  }
  // A kept or written transaction of the file: a candidate for each other balance-sheet account it
  // has a posting in, holding its postings in the section's account.
  const auto add_booked = [&](const std::string& transaction_id, const std::string& date, std::size_t postings,
                              const auto& posting_at) -> Result<void> {
    if (date < from || date > to) return Ok();
    ledger::DuplicateCandidate c;
    std::vector<std::string> others;
    for (std::size_t i = 0; i < postings; ++i) {
      const auto [posting_account, posting_id, amount] = posting_at(i);
      if (posting_account == account_id) {
        c.postings.emplace_back(posting_id, amount);
      } else if (std::find(others.begin(), others.end(), posting_account) == others.end() &&
                 balance_sheet.count(posting_account)) {
        others.push_back(posting_account);
      }
    }
    if (others.empty() || c.postings.empty()) return Ok();
    c.transaction_id = transaction_id;
    ASSIGN_OR_RETURN(c.date, ledger::parse_date(date));
    for (const std::string& other : others) ctx.section_transfers[other].push_back(c);
    return Ok();
  };
  std::unordered_map<std::string, std::size_t> written;  // other account -> its candidates in date order
  if (!ctx.dropped_indexes.empty()) {
    // The written rows' candidates are kept in entry order (note 6); the query below orders by
    // date, then entry.
    if (const auto found = ctx.written_transfers_by_account.find(account_id);
        found != ctx.written_transfers_by_account.end()) {
      for (const std::size_t at : found->second) {
        const WrittenTransfer& t = ctx.written_transfers[at];
        TRY(add_booked(t.transaction_id, t.date, t.posting_ids.size(), [&](std::size_t i) {
          return std::tuple<const std::string&, const std::string&, std::int64_t>(t.account_ids[i], t.posting_ids[i],
                                                                                   t.amounts[i]);
        }));
      }
    }
  } else {
    TRY(load_written_section_transfers(ctx, account_id, from, to));
    for (const auto& [other, list] : ctx.section_transfers) written.emplace(other, list.size());
  }
  if (const auto kept = ctx.pending_by_account.find(account_id); kept != ctx.pending_by_account.end()) {
    // The kept transactions, in entry order after every written one: the same rows the query finds
    // once they are written.
    for (const std::size_t at : kept->second) {
      const PendingTransaction& t = ctx.pending_transactions[at];
      TRY(add_booked(t.id, t.date, t.posting_count, [&](std::size_t i) {
        const PendingPosting& p = ctx.pending_postings[t.first_posting + i];
        return std::tuple<const std::string&, const std::string&, std::int64_t>(p.posting.account_id, p.id,
                                                                                 p.posting.amount);
      }));
    }
  }
  // The booked transactions come in entry order, not by date: each list is put in date order, with
  // the ones the query found first among equal dates, as it orders by date and then entry.
  for (auto& [other, list] : ctx.section_transfers) {
    const auto found = written.find(other);
    const std::size_t split = found == written.end() ? 0 : found->second;
    if (split == list.size()) continue;
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(split), list.end(),
                     [](const ledger::DuplicateCandidate& a, const ledger::DuplicateCandidate& b) {
                       return a.date < b.date;
                     });
    std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(split), list.end(),
                       [](const ledger::DuplicateCandidate& a, const ledger::DuplicateCandidate& b) {
                         return a.date < b.date;
                       });
  }
  return Ok();
}

namespace {

// Appends one found candidate row: transaction `transaction_id` of `date` with its posting
// (`posting_id`, `amount`) in the section's account, for the other balance-sheet account `other`.
// Rows come in date, then entry, then posting order, so that a transaction's postings follow
// each other.
Result<void> add_written_candidate(QifImportContext& ctx, const std::string& other, const std::string& transaction_id,
                                   const std::string& date, const std::string& posting_id, std::int64_t amount) {
  std::vector<ledger::DuplicateCandidate>& list = ctx.section_transfers[other];
  if (list.empty() || list.back().transaction_id != transaction_id) {
    ledger::DuplicateCandidate c;
    c.transaction_id = transaction_id;
    ASSIGN_OR_RETURN(c.date, ledger::parse_date(date));
    list.push_back(std::move(c));
  }
  list.back().postings.emplace_back(posting_id, amount);
  return Ok();
}

// The plain form of load_written_section_transfers, joining every posting of the account in the
// window to its transaction's other postings; the tests compare the two.
Result<void> load_written_section_transfers_by_join(QifImportContext& ctx, const std::string& account_id,
                                                    const std::string& from, const std::string& to) {
  struct Row {
    std::string transaction_id, date, posting_id, other_account_id;
    std::int64_t amount = 0;
  };
  // Both legs are found through the account-date index: a posting's date is its transaction's.
  ASSIGN_OR_RETURN(
      std::vector<Row> rows,
      ctx.db.query_all(
          "SELECT t.id, t.date, pa.id, pa.amount, o.account_id FROM postings pa "
          "JOIN transactions t ON t.id = pa.transaction_id "
          "JOIN postings o ON o.transaction_id = pa.transaction_id AND o.account_id <> pa.account_id "
          "JOIN accounts oa ON oa.id = o.account_id AND oa.kind NOT IN ('income', 'expense', 'equity') "
          "WHERE pa.account_id = ?1 AND pa.date BETWEEN ?2 AND ?3 "
          "GROUP BY pa.id, o.account_id ORDER BY t.date, t.rowid, pa.seq",
          [](const db::Statement& r) -> Result<Row> {
            Row row;
            ASSIGN_OR_RETURN(row.transaction_id, r.text(0));
            ASSIGN_OR_RETURN(row.date, r.text(1));
            ASSIGN_OR_RETURN(row.posting_id, r.text(2));
            ASSIGN_OR_RETURN(row.amount, r.integer(3));
            ASSIGN_OR_RETURN(row.other_account_id, r.text(4));
            return row;
          },
          account_id, from, to));
  for (const Row& row : rows) {
    TRY(add_written_candidate(ctx, row.other_account_id, row.transaction_id, row.date, row.posting_id, row.amount));
  }
  return Ok();
}

// `text` as a JSON string.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Reads the ledger's written transfers (note 8): every posting in a balance-sheet account the file
// names (a transfer between accounts it does not both name is no candidate of any of its records),
// dated within the duplicate window of the file's records, from the index of postings by account,
// which holds its transaction, date, amount and rowid; then the rowids of the transactions with
// such postings in two or more accounts. Db.
Result<void> read_ledger_transfers(QifImportContext& ctx) {
  ctx.ledger_transfers_read = true;
  if (!ctx.record_dates) return Ok();
  std::vector<std::string> sheet;
  for (const std::string& name : ctx.named_accounts) {
    ASSIGN_OR_RETURN(std::optional<ledger::LedgerAccount> account, ledger::find_account_by_alias(ctx.db, name));
    if (!account || ledger::is_category(account->kind) || account->kind == ledger::AccountKind::Equity) continue;
    if (std::find(sheet.begin(), sheet.end(), account->id) == sheet.end()) sheet.push_back(account->id);
  }
  if (sheet.size() < 2) return Ok();
  const auto window = static_cast<std::int64_t>(ctx.options.duplicate_window_days);
  const std::string from = ledger::format_date(shifted(ctx.record_dates->first, -window));
  const std::string to = ledger::format_date(shifted(ctx.record_dates->second, window));
  // Most transactions have one such posting and are let go: while reading, a posting keeps only
  // its account's place in `sheet`.
  struct Read {
    std::uint32_t account = 0;
    std::int64_t amount = 0, row = 0;
  };
  struct Seen {
    std::string date;
    std::vector<Read> postings;
  };
  std::unordered_map<std::string, Seen> seen;
  ASSIGN_OR_RETURN(db::Statement st, ctx.db.prepare("SELECT transaction_id, date, amount, rowid FROM postings "
                                                    "WHERE account_id = ?1 AND date BETWEEN ?2 AND ?3"));
  for (std::uint32_t account = 0; account < sheet.size(); ++account) {
    st.reset();
    st.bind(1, sheet[account]).bind(2, from).bind(3, to);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::string transaction_id, st.text(0));
      auto [at, fresh] = seen.try_emplace(std::move(transaction_id));
      if (fresh) {
        ASSIGN_OR_RETURN(at->second.date, st.text(1));
      }
      Read posting;
      posting.account = account;
      ASSIGN_OR_RETURN(posting.amount, st.integer(2));
      ASSIGN_OR_RETURN(posting.row, st.integer(3));
      at->second.postings.push_back(posting);
    }
  }
  std::string ids = "[";
  for (auto& [id, found] : seen) {
    const std::uint32_t first = found.postings.front().account;
    const bool several = std::any_of(found.postings.begin(), found.postings.end(),
                                     [first](const Read& p) { return p.account != first; });
    if (!several) continue;
    std::sort(found.postings.begin(), found.postings.end(), [](const Read& a, const Read& b) { return a.row < b.row; });
    LedgerTransfer t{std::move(found.date), 0, {}};
    for (const Read& p : found.postings) t.postings.push_back({sheet[p.account], p.amount, p.row, {}});
    if (ids.size() > 1) ids += ',';
    append_json_string(ids, id);
    ctx.ledger_transfers.emplace(id, std::move(t));
  }
  seen = {};
  if (ctx.ledger_transfers.empty()) return Ok();
  ids += ']';
  ASSIGN_OR_RETURN(db::Statement rows, ctx.db.prepare("SELECT c.value, t.rowid FROM json_each(?1) c "
                                                      "CROSS JOIN transactions t ON t.id = c.value"));
  rows.bind(1, ids);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, rows.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, rows.text(0));
    ASSIGN_OR_RETURN(ctx.ledger_transfers.at(id).row, rows.integer(1));
  }
  return Ok();
}

Result<void> load_written_section_transfers(QifImportContext& ctx, const std::string& account_id,
                                            const std::string& from, const std::string& to) {
  if (section_candidates_by_join) return load_written_section_transfers_by_join(ctx, account_id, from, to);
  if (!ctx.ledger_transfers_read) TRY(read_ledger_transfers(ctx));
  std::vector<std::pair<const std::string*, const LedgerTransfer*>> found;
  for (const auto& [id, t] : ctx.ledger_transfers) {
    if (t.date < from || t.date > to) continue;
    if (std::none_of(t.postings.begin(), t.postings.end(),
                     [&](const TransferPosting& p) { return p.account_id == account_id; })) {
      continue;
    }
    found.emplace_back(&id, &t);
  }
  // In date, then entry order, as the ledger's own reading of them gives them.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second->date, a.second->row) < std::tie(b.second->date, b.second->row);
  });
  for (const auto& [id, t] : found) {
    std::vector<const std::string*> others;
    for (const TransferPosting& p : t->postings) {
      if (p.account_id == account_id) continue;
      if (std::none_of(others.begin(), others.end(), [&](const std::string* o) { return *o == p.account_id; })) {
        others.push_back(&p.account_id);
      }
    }
    for (const TransferPosting& p : t->postings) {
      if (p.account_id != account_id) continue;
      const std::string posting_id = p.id.empty() ? std::string(kUnreadPosting) + std::to_string(p.row) : p.id;
      for (const std::string* other : others) {
        TRY(add_written_candidate(ctx, *other, *id, t->date, posting_id, p.amount));
      }
    }
  }
  return Ok();
}

}  // namespace

std::vector<ledger::DuplicateCandidate> section_transfer_candidates(const QifImportContext& ctx,
                                                                    const std::string& other_account_id,
                                                                    const Date& date) {
  std::vector<ledger::DuplicateCandidate> found;
  const auto list = ctx.section_transfers.find(other_account_id);
  if (list == ctx.section_transfers.end()) return found;
  const std::int64_t day = day_number(date);
  const auto window = static_cast<std::int64_t>(ctx.options.duplicate_window_days);
  const auto from = std::lower_bound(list->second.begin(), list->second.end(), shifted(date, -window),
                                     [](const ledger::DuplicateCandidate& c, const Date& d) { return c.date < d; });
  for (auto it = from; it != list->second.end(); ++it) {
    const std::int64_t d = day_number(it->date) - day;
    if (d > window) break;
    ledger::DuplicateCandidate c = *it;
    c.days = d < 0 ? -d : d;
    found.push_back(std::move(c));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ledger::DuplicateCandidate& a, const ledger::DuplicateCandidate& b) {
                     return a.days < b.days;
                   });
  return found;
}

}  // namespace tessary::qif
