// The review queue's reads and writes; see connect/queue.h.
#include "core/connect/queue.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/invest/entry.h"
#include "core/money/amounts.h"

namespace tessary::connect {
namespace {

// The pending query: 29 columns, read by read_pending_row. The counterpart account is the one of
// the counterpart posting when it exists, else the one of the counterpart row.
const std::string kPendingSelect =
    "SELECT p.id, p.source, p.native_id, p.source_account_id, p.account_id, a.name, p.date, p.amount, "
    "p.description, p.payee, p.category_id, p.memo, p.state, p.match_posting_id, p.match_note, p.fetched_at, "
    "(SELECT mp.transaction_id FROM postings mp WHERE mp.id = p.match_posting_id), "
    "p.kind, p.action, p.security, p.symbol, p.quantity_e8, p.price_e6, p.fees, "
    "p.counterpart_posting_id, p.counterpart_pending_id, "
    "(SELECT cp.transaction_id FROM postings cp WHERE cp.id = p.counterpart_posting_id), "
    "COALESCE((SELECT ca.name FROM postings cp JOIN accounts ca ON ca.id = cp.account_id "
    "          WHERE cp.id = p.counterpart_posting_id), "
    "         (SELECT ra.name FROM pending_txns r JOIN accounts ra ON ra.id = r.account_id "
    "          WHERE r.id = p.counterpart_pending_id)), "
    "COALESCE((SELECT cp.account_id FROM postings cp WHERE cp.id = p.counterpart_posting_id), "
    "         (SELECT r.account_id FROM pending_txns r JOIN accounts ra ON ra.id = r.account_id "
    "          WHERE r.id = p.counterpart_pending_id)) "
    "FROM pending_txns p JOIN accounts a ON a.id = p.account_id";

// A walk up the parents that has not reached the top after this many steps has looped (real
// category trees are a few levels deep).
constexpr int kMaxDepth = 64;

// category_path by the rule of load_pending, looking labels up through `label`.
template <typename Label>
Result<void> fill_category_path(PendingTxn& row, Label&& label) {
  if (row.category_id) {
    ASSIGN_OR_RETURN(row.category_path, label(*row.category_id));
  } else if (row.kind == "invest" && row.action) {
    row.category_path = invest::income_category_for_action(*row.action);
  }
  return Ok();
}

}  // namespace

Result<PendingTxn> read_pending_row(const db::Statement& r) {
  PendingTxn t;
  ASSIGN_OR_RETURN(t.id, r.text(0));
  ASSIGN_OR_RETURN(t.source, r.text(1));
  ASSIGN_OR_RETURN(t.native_id, r.text(2));
  ASSIGN_OR_RETURN(t.source_account_id, r.text(3));
  ASSIGN_OR_RETURN(t.account_id, r.text(4));
  ASSIGN_OR_RETURN(t.account_name, r.text(5));
  ASSIGN_OR_RETURN(t.date, r.text(6));
  ASSIGN_OR_RETURN(t.amount, r.integer(7));
  ASSIGN_OR_RETURN(t.description, r.text(8));
  ASSIGN_OR_RETURN(t.payee, r.opt_text(9));
  ASSIGN_OR_RETURN(t.category_id, r.opt_text(10));
  ASSIGN_OR_RETURN(t.memo, r.opt_text(11));
  ASSIGN_OR_RETURN(t.state, r.text(12));
  ASSIGN_OR_RETURN(t.match_posting_id, r.opt_text(13));
  ASSIGN_OR_RETURN(t.match_note, r.opt_text(14));
  ASSIGN_OR_RETURN(t.fetched_at, r.text(15));
  ASSIGN_OR_RETURN(t.match_transaction_id, r.opt_text(16));
  ASSIGN_OR_RETURN(t.kind, r.text(17));
  ASSIGN_OR_RETURN(t.action, r.opt_text(18));
  ASSIGN_OR_RETURN(t.security, r.opt_text(19));
  ASSIGN_OR_RETURN(t.symbol, r.opt_text(20));
  ASSIGN_OR_RETURN(t.quantity_e8, r.opt_integer(21));
  ASSIGN_OR_RETURN(t.price_e6, r.opt_integer(22));
  ASSIGN_OR_RETURN(t.fees, r.opt_integer(23));
  ASSIGN_OR_RETURN(t.counterpart_posting_id, r.opt_text(24));
  ASSIGN_OR_RETURN(t.counterpart_pending_id, r.opt_text(25));
  ASSIGN_OR_RETURN(t.counterpart_transaction_id, r.opt_text(26));
  ASSIGN_OR_RETURN(t.counterpart_account, r.opt_text(27));
  ASSIGN_OR_RETURN(t.counterpart_account_id, r.opt_text(28));
  return t;
}

Result<PendingTxn> load_pending(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(std::optional<PendingTxn> row,
                   db.query_opt(kPendingSelect + " WHERE p.id = ?1", read_pending_row, id));
  if (!row) return CoreError::not_found("pending transaction " + std::string(id));
  TRY(fill_category_path(*row, [&](const std::string& cat) { return category_label(db, cat); }));
  return std::move(*row);
}

Result<std::vector<PendingTxn>> list_pending(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<PendingTxn> rows,
                   db.query_all(kPendingSelect + " ORDER BY a.name, p.date DESC, p.description", read_pending_row));
  std::unordered_map<std::string, std::optional<std::string>> labels;
  auto label = [&](const std::string& cat) -> Result<std::optional<std::string>> {
    if (auto hit = labels.find(cat); hit != labels.end()) return hit->second;
    ASSIGN_OR_RETURN(std::optional<std::string> found, category_label(db, cat));
    labels.emplace(cat, found);
    return found;
  };
  for (PendingTxn& row : rows) TRY(fill_category_path(row, label));
  return rows;
}

Result<std::int64_t> count_pending(db::LedgerDb& db) {
  return db.query_one("SELECT COUNT(*) FROM pending_txns WHERE state <> 'skipped'", db::read_int0);
}

Result<std::vector<std::pair<std::string, std::int64_t>>> pending_counts_by_account(db::LedgerDb& db) {
  return db.query_all(
      "SELECT account_id, COUNT(*) FROM pending_txns WHERE state <> 'skipped' GROUP BY account_id",
      [](const db::Statement& r) -> Result<std::pair<std::string, std::int64_t>> {
        ASSIGN_OR_RETURN(std::string id, r.text(0));
        ASSIGN_OR_RETURN(std::int64_t n, r.integer(1));
        return std::make_pair(std::move(id), n);
      });
}

Result<std::optional<PendingFlags>> read_pending_flags(db::LedgerDb& db, std::string_view id) {
  return db.query_opt("SELECT counterpart_declined, kept_new FROM pending_txns WHERE id = ?1",
                      [](const db::Statement& r) -> Result<PendingFlags> {
                        ASSIGN_OR_RETURN(std::int64_t declined, r.integer(0));
                        ASSIGN_OR_RETURN(std::int64_t kept, r.integer(1));
                        return PendingFlags{declined != 0, kept != 0};
                      },
                      id);
}

Result<void> ensure_match_indexes(db::LedgerDb& db) {
  // Each statement stays prepared in the connection's cache: once its index exists, running it
  // again only checks the schema, so the matchers can call this for every row they look at.
  static const std::string kIndexes[] = {
      "CREATE INDEX IF NOT EXISTS imported_ids_transaction ON imported_ids (transaction_id) "
      "WHERE transaction_id IS NOT NULL",
      "CREATE INDEX IF NOT EXISTS pending_txns_match_posting ON pending_txns (match_posting_id) "
      "WHERE match_posting_id IS NOT NULL",
      "CREATE INDEX IF NOT EXISTS pending_txns_counterpart_posting ON pending_txns (counterpart_posting_id) "
      "WHERE counterpart_posting_id IS NOT NULL",
      // The transfer search looks for a queued row of the same amount near a date in any other
      // account: without this it reads the whole queue for every new row.
      "CREATE INDEX IF NOT EXISTS pending_txns_amount_date ON pending_txns (amount, date)",
  };
  for (const std::string& sql : kIndexes) TRY(db.execute(sql));
  return Ok();
}

Result<std::optional<std::string>> account_path(db::LedgerDb& db, std::string_view account_id) {
  struct Node {
    std::string name;
    std::optional<std::string> parent;
  };
  auto read = [](const db::Statement& r) -> Result<Node> {
    ASSIGN_OR_RETURN(std::string name, r.text(0));
    ASSIGN_OR_RETURN(std::optional<std::string> parent, r.opt_text(1));
    return Node{std::move(name), std::move(parent)};
  };
  const std::string sql = "SELECT name, parent_id FROM accounts WHERE id = ?1";
  ASSIGN_OR_RETURN(std::optional<Node> node, db.query_opt(sql, read, account_id));
  if (!node) return std::optional<std::string>();
  std::string path = node->name;
  std::unordered_set<std::string> seen{std::string(account_id)};
  std::optional<std::string> parent = node->parent;
  for (int depth = 0; parent; ++depth) {
    // A parent chain that comes back to an account already walked, or never ends, has no path.
    if (depth >= kMaxDepth || !seen.insert(*parent).second) return std::optional<std::string>();
    ASSIGN_OR_RETURN(std::optional<Node> up, db.query_opt(sql, read, *parent));
    if (!up) return std::optional<std::string>();
    path = up->name + ":" + path;
    parent = up->parent;
  }
  return std::optional<std::string>(std::move(path));
}

Result<std::optional<std::string>> category_label(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT kind, name FROM accounts WHERE id = ?1",
                                          [](const db::Statement& r) -> Result<std::pair<std::string, std::string>> {
                                            ASSIGN_OR_RETURN(std::string kind, r.text(0));
                                            ASSIGN_OR_RETURN(std::string name, r.text(1));
                                            return std::make_pair(std::move(kind), std::move(name));
                                          },
                                          account_id));
  if (!row) return std::optional<std::string>();
  if (row->first == "income" || row->first == "expense") return account_path(db, account_id);
  return std::optional<std::string>("[" + row->second + "]");
}

Result<std::int64_t> upsert_pending_row(db::LedgerDb& db, const PendingTxn& t) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("INSERT OR REPLACE INTO pending_txns (id, source, native_id, source_account_id, "
                             "account_id, date, amount, description, payee, category_id, memo, state, "
                             "match_posting_id, match_note, fetched_at, kind, action, security, symbol, "
                             "quantity_e8, price_e6, fees, counterpart_posting_id, counterpart_pending_id) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                             "?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24)"));
  st.bind_all(t.id, t.source, t.native_id, t.source_account_id, t.account_id, t.date, t.amount, t.description,
              t.payee, t.category_id, t.memo, t.state, t.match_posting_id, t.match_note, t.fetched_at, t.kind,
              t.action, t.security, t.symbol, t.quantity_e8, t.price_e6, t.fees, t.counterpart_posting_id,
              t.counterpart_pending_id);
  return st.run();
}

Result<void> write_pending_flags(db::LedgerDb& db, std::string_view id, const PendingFlags& flags) {
  TRY(db.execute("UPDATE pending_txns SET counterpart_declined = ?2, kept_new = ?3 WHERE id = ?1", id,
                 flags.counterpart_declined, flags.kept_new));
  return Ok();
}

Result<void> record_imported_id(db::LedgerDb& db, std::string_view source, std::string_view native_id,
                                const std::optional<std::string>& transaction_id) {
  TRY(db.execute("INSERT INTO imported_ids (source, native_id, transaction_id, imported_at) "
                 "VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT (source, native_id) DO UPDATE SET transaction_id = excluded.transaction_id",
                 source, native_id, transaction_id, ledger::now_stamp()));
  return Ok();
}

Result<bool> is_imported(db::LedgerDb& db, std::string_view source, std::string_view native_id) {
  ASSIGN_OR_RETURN(std::int64_t n, db.query_one("SELECT COUNT(*) FROM imported_ids WHERE source = ?1 AND native_id = ?2",
                                                db::read_int0, source, native_id));
  return n > 0;
}

Result<std::optional<ImportedRecord>> read_imported(db::LedgerDb& db, std::string_view source,
                                                    std::string_view native_id) {
  return db.query_opt("SELECT transaction_id, imported_at FROM imported_ids WHERE source = ?1 AND native_id = ?2",
                      [](const db::Statement& r) -> Result<ImportedRecord> {
                        ImportedRecord rec;
                        ASSIGN_OR_RETURN(rec.transaction_id, r.opt_text(0));
                        ASSIGN_OR_RETURN(rec.imported_at, r.text(1));
                        return rec;
                      },
                      source, native_id);
}

Result<void> restore_imported(db::LedgerDb& db, std::string_view source, std::string_view native_id,
                              const std::optional<ImportedRecord>& record) {
  if (!record) {
    TRY(db.execute("DELETE FROM imported_ids WHERE source = ?1 AND native_id = ?2", source, native_id));
    return Ok();
  }
  TRY(db.execute("INSERT OR REPLACE INTO imported_ids (source, native_id, transaction_id, imported_at) "
                 "VALUES (?1, ?2, ?3, ?4)",
                 source, native_id, record->transaction_id, record->imported_at));
  return Ok();
}

namespace {

// The row counts of the insert statements, largest first. A full statement of 2,048 rows of 15
// values (30,720) stays below the engine's limit on parameters (32,766). Its size is what makes an
// import fast: the engine copies every page a statement changes aside once, for the statement's
// own undo, and the rows of a file land all over the queue's random-keyed indexes, so a larger
// statement finds more of its pages copied already. A remainder is written with the smaller
// sizes, so that only these few statement texts are ever cached.
constexpr std::size_t kInsertSizes[] = {2048, 256, 32, 4, 1};
constexpr int kInsertColumns = 15;

// "INSERT INTO pending_txns (...) VALUES (?1, ... ?15), (?16, ...)" for `rows` rows.
std::string insert_sql(std::size_t rows) {
  std::string sql =
      "INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, description, "
      "payee, category_id, memo, state, match_posting_id, match_note, fetched_at) VALUES ";
  int n = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r == 0 ? "(" : ", (";
    for (int c = 0; c < kInsertColumns; ++c) sql += (c == 0 ? "?" : ", ?") + std::to_string(++n);
    sql += ")";
  }
  return sql;
}

// Writes rows [begin, end) with one statement. The texts are read where they lie: the rows
// outlive the statement, which lets its bindings go when it is released here.
Result<void> insert_rows(db::LedgerDb& db, const std::string& sql, std::vector<NewQueueRow>::const_iterator begin,
                         std::vector<NewQueueRow>::const_iterator end) {
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  int n = 0;
  // One binding a statement: chained calls with ++n in each argument read as unsequenced.
  const auto put = [&](const auto& value) { st.bind_in_place(++n, value); };
  for (auto r = begin; r != end; ++r) {
    put(r->id), put(r->source), put(r->native_id), put(r->source_account_id), put(r->account_id), put(r->date);
    st.bind(++n, r->amount);
    put(r->description), put(r->payee), put(r->category_id), put(r->memo), put(r->state);
    put(r->match_posting_id), put(r->match_note), put(r->fetched_at);
  }
  TRY(st.run());
  return Ok();
}

}  // namespace

namespace {

// Sorts pointers by their texts. The first eight bytes read big-endian, zero-padded: a smaller
// number means a smaller text, and only equal numbers need the texts compared.
template <typename TextPointer>
void sort_by_texts(std::vector<TextPointer>& texts) {
  std::vector<std::pair<std::uint64_t, TextPointer>> keyed;
  keyed.reserve(texts.size());
  for (const TextPointer t : texts) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      key = (key << 8) | (i < t->size() ? static_cast<unsigned char>((*t)[i]) : 0u);
    }
    keyed.emplace_back(key, t);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) texts[i] = keyed[i].second;
}

}  // namespace

void sort_texts(std::vector<const std::string*>& texts) { sort_by_texts(texts); }

void sort_texts(std::vector<std::string>& texts) {
  std::vector<std::string*> order;
  order.reserve(texts.size());
  for (std::string& t : texts) order.push_back(&t);
  sort_by_texts(order);
  std::vector<std::string> sorted;
  sorted.reserve(texts.size());
  for (std::string* t : order) sorted.push_back(std::move(*t));
  texts = std::move(sorted);
}

Result<void> QueuedRows::add(db::LedgerDb& db, NewQueueRow row) {
  waiting_.push_back(std::move(row));
  if (waiting_.size() < kInsertSizes[0]) return Ok();
  return write_waiting(db);
}

Result<void> QueuedRows::write_waiting(db::LedgerDb& db) {
  static const std::vector<std::string> kSql = [] {
    std::vector<std::string> sql;
    for (const std::size_t rows : kInsertSizes) sql.push_back(insert_sql(rows));
    return sql;
  }();
  auto at = waiting_.cbegin();
  for (std::size_t size = 0; size < std::size(kInsertSizes); ++size) {
    const auto rows = static_cast<std::ptrdiff_t>(kInsertSizes[size]);
    for (; waiting_.cend() - at >= rows; at += rows) TRY(insert_rows(db, kSql[size], at, at + rows));
  }
  waiting_.clear();
  return Ok();
}

Result<std::vector<CounterpartLink>> links_to(db::LedgerDb& db, std::string_view row_id) {
  return db.query_all(
      "SELECT id, counterpart_pending_id, match_note, counterpart_declined, category_id FROM pending_txns "
      "WHERE counterpart_pending_id = ?1 AND id <> ?1 ORDER BY id",
      [](const db::Statement& r) -> Result<CounterpartLink> {
        CounterpartLink l;
        ASSIGN_OR_RETURN(l.row_id, r.text(0));
        ASSIGN_OR_RETURN(l.counterpart_pending_id, r.opt_text(1));
        ASSIGN_OR_RETURN(l.match_note, r.opt_text(2));
        ASSIGN_OR_RETURN(std::int64_t declined, r.integer(3));
        l.counterpart_declined = declined != 0;
        ASSIGN_OR_RETURN(l.category_id, r.opt_text(4));
        return l;
      },
      row_id);
}

Result<void> restore_links(db::LedgerDb& db, const std::vector<CounterpartLink>& links) {
  for (const CounterpartLink& l : links) {
    TRY(db.execute("UPDATE pending_txns SET counterpart_pending_id = ?2, match_note = ?3, "
                   "counterpart_declined = ?4, category_id = ?5 WHERE id = ?1",
                   l.row_id, l.counterpart_pending_id, l.match_note, l.counterpart_declined, l.category_id));
  }
  return Ok();
}

Result<void> clear_counterpart_refs(db::LedgerDb& db, std::string_view row_id) {
  TRY(db.execute("UPDATE pending_txns SET counterpart_pending_id = NULL, match_note = NULL "
                 "WHERE counterpart_pending_id = ?1",
                 row_id));
  return Ok();
}

Result<void> decline_counterpart(db::LedgerDb& db, std::string_view row_id, std::string_view account_id) {
  TRY(db.execute("UPDATE pending_txns SET counterpart_declined = 1, counterpart_pending_id = NULL, "
                 "match_note = NULL, category_id = CASE WHEN category_id = ?2 THEN NULL ELSE category_id END "
                 "WHERE counterpart_pending_id = ?1",
                 row_id, account_id));
  return Ok();
}

}  // namespace tessary::connect
