// The investment register's kept rows; see invest/register_memo.h.
#include "core/invest/register_memo.h"

#include <sqlite3.h>

#include <algorithm>
#include <tuple>

#include "core/db/counted_memo.h"

namespace tessary::invest::internal {

namespace {

// At most this many (transaction, account) notes are kept for a patch; one more drops the memo
// instead, so that a large import neither grows the notes without bound nor is merged row by row.
constexpr int kMaxNoted = 2000;

// Note 2. Each trigger notes the transactions' rowids with the accounts of the postings changed
// while the notes are few, and counts a change once they are many.
#define TESSARY_NOTE(select)                                                                        \
  "INSERT OR IGNORE INTO invest_register_noted " select                                           \
  " AND (SELECT COUNT(*) FROM invest_register_noted) < 2000; "                                    \
  "UPDATE invest_register_changes SET n = n + 1 WHERE (SELECT COUNT(*) FROM invest_register_noted) >= 2000;"
constexpr std::string_view kTriggers =
    "CREATE TEMP TABLE IF NOT EXISTS invest_register_noted (ord INTEGER NOT NULL, account, PRIMARY KEY (ord, account));"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_posting_insert AFTER INSERT ON main.postings BEGIN "
    TESSARY_NOTE("SELECT rowid, new.account_id FROM main.transactions WHERE id = new.transaction_id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_posting_delete AFTER DELETE ON main.postings BEGIN "
    TESSARY_NOTE("SELECT rowid, old.account_id FROM main.transactions WHERE id = old.transaction_id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_posting_update AFTER UPDATE ON main.postings BEGIN "
    TESSARY_NOTE("SELECT rowid, old.account_id FROM main.transactions WHERE id = old.transaction_id")
    TESSARY_NOTE("SELECT rowid, new.account_id FROM main.transactions WHERE id = new.transaction_id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_transaction_update "
    "AFTER UPDATE OF id, date, payee_id, memo, action, flagged ON main.transactions BEGIN "
    TESSARY_NOTE("SELECT old.rowid, account_id FROM main.postings WHERE transaction_id IN (old.id, new.id)")
    TESSARY_NOTE("SELECT new.rowid, account_id FROM main.postings WHERE transaction_id IN (old.id, new.id)") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_transaction_delete BEFORE DELETE ON main.transactions BEGIN "
    TESSARY_NOTE("SELECT old.rowid, account_id FROM main.postings WHERE transaction_id = old.id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_payee_update AFTER UPDATE OF id, name ON main.payees "
    "BEGIN UPDATE invest_register_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_payee_delete AFTER DELETE ON main.payees "
    "BEGIN UPDATE invest_register_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_security_update AFTER UPDATE OF id, name, symbol "
    "ON main.securities BEGIN UPDATE invest_register_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_security_delete AFTER DELETE ON main.securities "
    "BEGIN UPDATE invest_register_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_account_update AFTER UPDATE OF id, name, kind ON main.accounts "
    "BEGIN UPDATE invest_register_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS invest_register_account_delete AFTER DELETE ON main.accounts "
    "BEGIN UPDATE invest_register_changes SET n = n + 1; END;";
#undef TESSARY_NOTE
static_assert(kMaxNoted == 2000, "the triggers above spell the limit out");

constexpr db::ChangeCounter kCounter{"tessary.invest.register_rows", "invest_register_changes", kTriggers};

// One account's rows at a time (note 1).
struct RegisterMemo {
  std::string account;                        // whose rows and days are kept
  std::shared_ptr<RegisterKeys> keys;         // null when none are kept
  std::shared_ptr<const RegisterDays> days;  // null when none are kept
};

// NOCASE as the engine defines it: ASCII letters folded, bytes compared, then lengths.
int nocase_compare(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int r = n ? sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(n)) : 0;
  if (r != 0) return r;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Makes the texts' NOCASE ranks where they are missing: equal texts share a rank.
void ensure_ranks(const RegisterKeys& keys) {
  if (keys.nocase_rank.size() == keys.texts.size()) return;
  std::vector<std::uint32_t> ids(keys.texts.size());
  for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::sort(ids.begin(), ids.end(),
            [&](std::uint32_t a, std::uint32_t b) { return nocase_compare(keys.texts[a], keys.texts[b]) < 0; });
  keys.nocase_rank.assign(keys.texts.size(), 0);
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0 && nocase_compare(keys.texts[ids[i - 1]], keys.texts[ids[i]]) != 0) ++r;
    keys.nocase_rank[ids[i]] = r;
  }
}

// The value row `i` sorts by under `sort`; NULL as kNull, after every value.
constexpr std::uint64_t kNull = db::kKeptNull;
std::uint64_t sort_value(const RegisterKeys& keys, KeptSort sort, std::size_t i) {
  const RegisterKey& k = keys.rows[i];
  auto text = [&](std::uint32_t id) { return id == kNoText ? kNull : std::uint64_t{keys.nocase_rank[id]}; };
  // A signed figure as an unsigned sort value of the same order.
  auto figure = [](std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); };
  switch (sort) {
    case KeptSort::Action: return text(k.action);
    case KeptSort::Security: return text(k.security);
    case KeptSort::Symbol: return text(k.symbol);
    case KeptSort::Payee: return text(k.payee);
    case KeptSort::Memo: return text(k.memo);
    case KeptSort::Price: return k.price_e6 ? figure(*k.price_e6) : kNull;
    case KeptSort::Quantity: return figure(k.qty);
    case KeptSort::Cash: return figure(k.cash);
    case KeptSort::CashBalance: return figure(k.cash_balance);
    // The stored marks as text compare: '' before "R" before "c".
    case KeptSort::Status: return static_cast<unsigned char>(k.status);
  }
  return kNull;
}

// Sets the runs and the NULL start of `order` from its places.
void mark_runs(const RegisterKeys& keys, KeptSort sort, KeptOrder& order) {
  db::mark_kept_runs(order, [&](std::uint32_t p) { return sort_value(keys, sort, p); });
}

// Whether row `a` comes before row `b` in the ascending order of `sort` (ties: the newer first).
bool sorts_before(const RegisterKeys& keys, KeptSort sort, std::uint32_t a, std::uint32_t b) {
  const std::uint64_t va = sort_value(keys, sort, a), vb = sort_value(keys, sort, b);
  return va < vb || (va == vb && a > b);
}

const char* sort_name(KeptSort sort) {
  switch (sort) {
    case KeptSort::Action: return "action";
    case KeptSort::Security: return "security";
    case KeptSort::Symbol: return "symbol";
    case KeptSort::Payee: return "payee";
    case KeptSort::Memo: return "memo";
    case KeptSort::Price: return "price";
    case KeptSort::Quantity: return "quantity";
    case KeptSort::Cash: return "cash";
    case KeptSort::CashBalance: return "cash_balance";
    case KeptSort::Status: return "status";
  }
  return "";
}

// The ascending order of a sort key, made the first time it is asked for.
const KeptOrder& ascending_order(const RegisterKeys& keys, KeptSort sort) {
  auto [order, added] = db::use_kept_order(keys.orders, sort_name(sort), kKeptOrders, keys.uses);
  if (!added) return *order;
  ensure_ranks(keys);
  std::vector<std::uint64_t> value(keys.rows.size());
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = sort_value(keys, sort, i);
  db::sort_kept_order(*order, value);
  return *order;
}

// Date, time of day (untimed first) and creation: the running balance's order.
auto when_of(const RegisterKeys& keys, const RegisterKey& k) {
  static const std::string kUntimed;
  return std::make_tuple(std::string_view(k.date), k.at_time != kNoText,
                         std::string_view(k.at_time == kNoText ? kUntimed : keys.text(k.at_time)), k.created_at);
}

// Merges `fresh`, the account's rows of the noted transactions `noted` (ascending rowids) read
// afresh, into `keys`: the kept rows of those transactions give way to them; balances are summed
// again from the first place that changed, and the orders get the new rows merged in (the cash
// balance order, whose values move, is made again when next asked for). Returns the places of the
// stock splits, whose shares before are to be read again.
std::vector<std::uint32_t> merge_rows(RegisterKeys& keys, const std::vector<std::int64_t>& noted,
                                      std::vector<RegisterKey> fresh) {
  auto before = [&](const RegisterKey& a, const RegisterKey& b) { return when_of(keys, a) < when_of(keys, b); };
  std::sort(fresh.begin(), fresh.end(), before);
  auto is_noted = [&](std::int64_t ord) { return std::binary_search(noted.begin(), noted.end(), ord); };
  std::vector<std::uint32_t> removed;  // old places of the dropped rows, ascending
  for (std::uint32_t i = 0; i < keys.rows.size(); ++i)
    if (is_noted(keys.rows[i].created_at)) removed.push_back(i);
  if (!removed.empty()) {
    std::size_t out = removed.front();
    for (std::size_t i = removed.front(), r = 0; i < keys.rows.size(); ++i) {
      if (r < removed.size() && removed[r] == i) {
        ++r;
        continue;
      }
      keys.rows[out++] = std::move(keys.rows[i]);
    }
    keys.rows.resize(out);
  }
  // Where each fresh row goes among the remaining ones, then their places once all are in.
  std::vector<std::uint32_t> points;
  points.reserve(fresh.size());
  for (const RegisterKey& k : fresh)
    points.push_back(
        static_cast<std::uint32_t>(std::lower_bound(keys.rows.begin(), keys.rows.end(), k, before) - keys.rows.begin()));
  std::vector<std::uint32_t> added(fresh.size());
  for (std::size_t k = 0; k < fresh.size(); ++k) added[k] = points[k] + static_cast<std::uint32_t>(k);
  if (!fresh.empty()) {
    std::vector<RegisterKey> rows;
    rows.reserve(keys.rows.size() + fresh.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < keys.rows.size(); ++i) {
      while (k < fresh.size() && points[k] <= i) rows.push_back(std::move(fresh[k++]));
      rows.push_back(std::move(keys.rows[i]));
    }
    while (k < fresh.size()) rows.push_back(std::move(fresh[k++]));
    keys.rows = std::move(rows);
  }
  // An old place's new one: less the dropped rows before it, plus the fresh rows put before it.
  constexpr std::uint32_t kGone = UINT32_MAX;
  auto moved_to = [&](std::uint32_t old) -> std::uint32_t {
    const auto r = std::lower_bound(removed.begin(), removed.end(), old);
    if (r != removed.end() && *r == old) return kGone;
    const std::uint32_t mid = old - static_cast<std::uint32_t>(r - removed.begin());
    return mid + static_cast<std::uint32_t>(std::upper_bound(points.begin(), points.end(), mid) - points.begin());
  };
  std::size_t first_change = keys.rows.size();
  if (!removed.empty()) first_change = removed.front();
  if (!added.empty()) first_change = std::min<std::size_t>(first_change, added.front());
  std::int64_t balance = first_change == 0 ? 0 : keys.rows[first_change - 1].cash_balance;
  for (std::size_t i = first_change; i < keys.rows.size(); ++i) {
    // Wraps as the engine's window sum would overflow; no ledger holds such sums.
    balance = static_cast<std::int64_t>(static_cast<std::uint64_t>(balance) +
                                        static_cast<std::uint64_t>(keys.rows[i].cash));
    keys.rows[i].cash_balance = balance;
  }

  keys.orders.erase("cash_balance");
  ensure_ranks(keys);
  for (auto& [name, order] : keys.orders) {
    const KeptSort sort = *kept_sort(name);
    auto earlier = [&](std::uint32_t a, std::uint32_t b) { return sorts_before(keys, sort, a, b); };
    std::vector<std::uint32_t>& places = order.places;
    std::size_t out = 0;
    for (std::uint32_t old : places) {
      const std::uint32_t now = moved_to(old);
      if (now != kGone) places[out++] = now;
    }
    places.resize(out);
    std::vector<std::uint32_t> fresh_places = added;
    std::sort(fresh_places.begin(), fresh_places.end(), earlier);
    for (std::uint32_t p : fresh_places) places.insert(std::upper_bound(places.begin(), places.end(), p, earlier), p);
    mark_runs(keys, sort, order);
  }

  std::vector<std::uint32_t> splits;
  const auto split = keys.text_ids.find("StkSplit");
  if (split != keys.text_ids.end()) {
    for (std::uint32_t i = 0; i < keys.rows.size(); ++i)
      if (keys.rows[i].action == split->second) splits.push_back(i);
  }
  return splits;
}

// Brings the kept rows up to date with the noted transactions (note 2). Db, or a reader's error.
Result<void> patch(db::LedgerDb& db, const std::string& account_id, RegisterKeys& keys,
                   const std::vector<std::int64_t>& noted, const RegisterReaders& read) {
  ASSIGN_OR_RETURN(std::vector<RegisterKey> fresh, read.some(db, account_id, noted, keys));
  const std::vector<std::uint32_t> splits = merge_rows(keys, noted, std::move(fresh));
  if (splits.empty()) return Ok();
  // The shares before a split count every earlier posting of its security in the account, so any
  // write may move them: the splits' rows are read again for them.
  std::vector<std::int64_t> rowids;
  for (std::uint32_t i : splits) rowids.push_back(keys.rows[i].created_at);
  std::sort(rowids.begin(), rowids.end());
  ASSIGN_OR_RETURN(std::vector<RegisterKey> again, read.some(db, account_id, rowids, keys));
  std::unordered_map<std::int64_t, std::optional<std::int64_t>> shares;
  for (const RegisterKey& k : again) shares.emplace(k.created_at, k.shares_before);
  for (std::uint32_t i : splits) {
    if (auto found = shares.find(keys.rows[i].created_at); found != shares.end()) keys.rows[i].shares_before = found->second;
  }
  return Ok();
}

// The notes: transaction rowids (ascending, each once), and whether one names `account_id`.
struct Notes {
  std::vector<std::int64_t> rowids;
  bool names_account = false;
};

Result<Notes> read_notes(db::LedgerDb& db, const std::string& account_id) {
  Notes notes;
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT ord, account IS ?1 FROM temp.invest_register_noted ORDER BY ord"));
  st.bind(1, account_id);
  while (true) {
    ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) break;
    const std::int64_t ord = sqlite3_column_int64(st.raw(), 0);
    if (notes.rowids.empty() || notes.rowids.back() != ord) notes.rowids.push_back(ord);
    if (sqlite3_column_int64(st.raw(), 1) != 0) notes.names_account = true;
  }
  return notes;
}

// The memo as it serves `account_id`, brought up to date, or null where it cannot (note 3). When
// `take`, outside a transaction, a memo of another account is emptied and given to `account_id`,
// for the caller to fill. Db, or a reader's error.
Result<RegisterMemo*> account_memo(db::LedgerDb& db, const std::string& account_id, bool take,
                                   const RegisterReaders& read) {
  ASSIGN_OR_RETURN(RegisterMemo * memo, db::counted_memo<RegisterMemo>(db, kCounter));
  if (!memo) return memo;
  ASSIGN_OR_RETURN(Notes notes, read_notes(db, account_id));
  const bool mine = memo->account == account_id;
  if (notes.rowids.empty() && mine) return memo;
  // Inside a transaction a noted change may yet be rolled back: nothing is patched or taken then.
  if (db::internal::in_transaction(db)) return static_cast<RegisterMemo*>(nullptr);
  if (!mine && !take) return static_cast<RegisterMemo*>(nullptr);
  if (mine) {
    if (memo->keys) TRY(patch(db, account_id, *memo->keys, notes.rowids, read));
    if (notes.names_account) memo->days.reset();
  } else {
    *memo = RegisterMemo{account_id, nullptr, nullptr};
  }
  // The notes name changes since the rows were read or patched; they are cleared only here,
  // outside a transaction, with the rows brought up to date or about to be read.
  if (!notes.rowids.empty()) TRY(db.execute("DELETE FROM temp.invest_register_noted"));
  return memo;
}

}  // namespace

std::uint32_t RegisterKeys::text_id(std::string_view text) {
  auto [at, added] = text_ids.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
  if (added) texts.emplace_back(text);
  return at->second;
}

std::size_t RegisterKeys::bytes() const {
  std::size_t n = rows.capacity() * sizeof(RegisterKey) + nocase_rank.capacity() * sizeof(std::uint32_t);
  auto heap = [](const std::string& s) { return s.size() > 15 ? s.capacity() + 1 : 0; };
  for (const RegisterKey& k : rows) n += heap(k.transaction_id) + heap(k.date);
  for (const std::string& t : texts) n += sizeof(std::string) + heap(t);
  // The texts' index holds a copy of each text in a node with its hash and a link, and a bucket.
  for (const auto& [text, id] : text_ids)
    n += sizeof(std::string) + sizeof(id) + 2 * sizeof(void*) + sizeof(std::size_t) + heap(text);
  for (const auto& [key, order] : orders)
    n += key.size() + order.places.capacity() * sizeof(std::uint32_t) + order.starts.capacity() / 8;
  return n;
}

Result<std::shared_ptr<const RegisterKeys>> register_keys(db::LedgerDb& db, const std::string& account_id,
                                                          bool read_if_missing, const RegisterReaders& read) {
  using Kept = std::shared_ptr<const RegisterKeys>;
  ASSIGN_OR_RETURN(RegisterMemo * memo, account_memo(db, account_id, read_if_missing, read));
  if (!memo) return Kept();
  if (memo->keys) return Kept(memo->keys);
  if (!read_if_missing || db::internal::in_transaction(db)) return Kept();
  ASSIGN_OR_RETURN(RegisterKeys keys, read.all(db, account_id));
  memo->keys = std::make_shared<RegisterKeys>(std::move(keys));
  return Kept(memo->keys);
}

Result<std::shared_ptr<const RegisterDays>> register_days(db::LedgerDb& db, const std::string& account_id,
                                                          const RegisterReaders& read) {
  ASSIGN_OR_RETURN(RegisterMemo * memo, account_memo(db, account_id, true, read));
  if (memo && memo->days) return memo->days;
  ASSIGN_OR_RETURN(RegisterDays days, read.days(db, account_id));
  auto read_days = std::make_shared<const RegisterDays>(std::move(days));
  if (memo && !db::internal::in_transaction(db)) memo->days = read_days;
  return read_days;
}

std::optional<KeptSort> kept_sort(std::string_view sort) {
  static constexpr std::pair<std::string_view, KeptSort> kSorts[] = {
      {"action", KeptSort::Action},     {"security", KeptSort::Security}, {"symbol", KeptSort::Symbol},
      {"payee", KeptSort::Payee},       {"memo", KeptSort::Memo},         {"price", KeptSort::Price},
      {"quantity", KeptSort::Quantity}, {"cash", KeptSort::Cash},         {"cash_balance", KeptSort::CashBalance},
      {"status", KeptSort::Status}};
  for (const auto& [name, k] : kSorts)
    if (name == sort) return k;
  return std::nullopt;
}

void visit_ordered(const RegisterKeys& keys, std::optional<KeptSort> sort, bool desc,
                   const std::function<void(std::uint32_t)>& visit) {
  const std::uint32_t n = static_cast<std::uint32_t>(keys.rows.size());
  if (!sort) {
    for (std::uint32_t i = 0; i < n; ++i) visit(desc ? n - 1 - i : i);
    return;
  }
  db::visit_kept_order(ascending_order(keys, *sort), desc, visit);
}

}  // namespace tessary::invest::internal
