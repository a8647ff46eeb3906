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

// Note 2. Each trigger notes the transactions' rowids while the notes are few, and counts a change
// once they are many.
#define TESSARY_NOTE(rowids)                                                                      \
  "INSERT OR IGNORE INTO register_lines_noted SELECT rowid FROM main.transactions WHERE " rowids \
  " AND (SELECT COUNT(*) FROM register_lines_noted) < 2000; "                                    \
  "UPDATE register_lines_changes SET n = n + 1 WHERE (SELECT COUNT(*) FROM register_lines_noted) >= 2000;"
constexpr std::string_view kTriggers =
    "CREATE TEMP TABLE IF NOT EXISTS register_lines_noted (ord INTEGER PRIMARY KEY);"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_posting_insert AFTER INSERT ON main.postings BEGIN "
    TESSARY_NOTE("id = new.transaction_id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_posting_delete AFTER DELETE ON main.postings BEGIN "
    TESSARY_NOTE("id = old.transaction_id") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_posting_update AFTER UPDATE ON main.postings BEGIN "
    TESSARY_NOTE("id IN (old.transaction_id, new.transaction_id)") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_transaction_update "
    "AFTER UPDATE OF id, date, num, payee_id, memo, flagged ON main.transactions BEGIN "
    TESSARY_NOTE("rowid IN (old.rowid, new.rowid)") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_transaction_delete BEFORE DELETE ON main.transactions BEGIN "
    TESSARY_NOTE("rowid = old.rowid") " END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_payee_update AFTER UPDATE OF id, name ON main.payees "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_payee_delete AFTER DELETE ON main.payees "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_account_update AFTER UPDATE OF id, name ON main.accounts "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS register_lines_account_delete AFTER DELETE ON main.accounts "
    "BEGIN UPDATE register_lines_changes SET n = n + 1; END;";
#undef TESSARY_NOTE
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

// The other-side label's text id of line `i` (the register statement's other_label).
std::uint32_t other_label(const KeptLines& kept, std::size_t i) {
  const std::uint32_t n = kept.other_count(i);
  if (n == 0) return kNoText;
  if (n > 1) return kept.split_label;
  return kept.other_names[kept.lines[i].others];
}

// The id of `text`, added when new.
std::uint32_t text_id(KeptLines& kept, std::string_view text) {
  auto [at, added] = kept.text_ids.try_emplace(std::string(text), static_cast<std::uint32_t>(kept.texts.size()));
  if (added) kept.texts.emplace_back(text);
  return at->second;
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

// Every line of the account; null when the memo cannot keep them (note 4). Db.
Result<std::shared_ptr<KeptLines>> read_lines(db::LedgerDb& db, const std::string& account_id) {
  auto kept = std::make_shared<KeptLines>();
  ASSIGN_OR_RETURN(db::Statement st, db.cached(lines_select("postings po JOIN transactions t ON t.id = po.transaction_id") +
                                                      "WHERE po.account_id = ?1" + kLinesOrder));
  st.bind(1, account_id);
  ReadLines read;
  ASSIGN_OR_RETURN(bool usable, read_rows(st, *kept, read));
  if (!usable) return std::shared_ptr<KeptLines>();
  kept->lines = std::move(read.lines);
  kept->dates = std::move(read.dates);
  kept->other_names = std::move(read.other_names);
  if (!sum_balances(*kept)) return std::shared_ptr<KeptLines>();
  note_special_texts(*kept);
  return kept;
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

// Makes the text ranks `key` reads, where they are missing.
void ensure_ranks(const KeptLines& kept, SortKey key) {
  if (key == SortKey::Status) {
    if (kept.binary_rank.size() != kept.texts.size())
      kept.binary_rank = ranks_of(kept.texts, [](std::string_view a, std::string_view b) { return a.compare(b); });
  } else if (key != SortKey::Amount && key != SortKey::Balance) {
    if (kept.nocase_rank.size() != kept.texts.size()) kept.nocase_rank = ranks_of(kept.texts, nocase_compare);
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

// Merges the lines of the noted transactions `noted` (ascending) into `kept`: the kept lines of
// those transactions give way to `fresh`, read afresh (in line order); balances are summed again
// from the first place that changed, and the orders get the new lines merged in (the balance
// order, whose values move, is made again when next asked for). False when the lines cannot be
// kept (a sum leaves 64 bits).
bool merge_lines(KeptLines& kept, const std::vector<std::int64_t>& noted, const ReadLines& fresh) {
  // New dates are placed among the kept ones; the lines' date indexes move only when one is new.
  std::vector<std::string> dates = kept.dates;
  bool new_dates = false;
  for (const std::string& d : fresh.dates) {
    auto at = std::lower_bound(dates.begin(), dates.end(), d);
    if (at == dates.end() || *at != d) {
      dates.insert(at, d);
      new_dates = true;
    }
  }
  auto date_index = [&](const std::string& d) {
    return static_cast<std::uint32_t>(std::lower_bound(dates.begin(), dates.end(), d) - dates.begin());
  };
  if (new_dates) {
    std::vector<std::uint32_t> moved(kept.dates.size());
    for (std::size_t i = 0; i < kept.dates.size(); ++i) moved[i] = date_index(kept.dates[i]);
    for (KeptLine& l : kept.lines) l.date = moved[l.date];
    kept.dates = dates;  // a copy: the fresh lines are placed by `dates` below
  }
  std::vector<KeptLine> adding = fresh.lines;
  for (KeptLine& l : adding) {
    l.date = date_index(fresh.dates[l.date]);
    const std::uint32_t at = static_cast<std::uint32_t>(kept.other_names.size());
    kept.other_names.insert(kept.other_names.end(), fresh.other_names.begin() + l.others,
                            fresh.other_names.begin() + l.others + l.other_count);
    l.others = at;
  }

  // Drop the noted transactions' lines and put the fresh ones in their places, in place: a write
  // changes a few lines of many, and a copy of them all would cost more than the rest of a page.
  auto is_noted = [&](std::int64_t ord) { return std::binary_search(noted.begin(), noted.end(), ord); };
  auto key_of = [](const KeptLine& l) { return std::tuple(l.date, l.ord, l.seq, l.posting_rowid); };
  std::vector<std::uint32_t> removed;  // old places of the dropped lines, ascending
  for (std::uint32_t i = 0; i < kept.lines.size(); ++i)
    if (is_noted(kept.lines[i].ord)) removed.push_back(i);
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
  // Where each fresh line goes among the remaining ones, then their places once all are in.
  std::vector<std::uint32_t> points;
  for (const KeptLine& l : adding)
    points.push_back(static_cast<std::uint32_t>(
        std::lower_bound(kept.lines.begin(), kept.lines.end(), l,
                         [&](const KeptLine& x, const KeptLine& y) { return key_of(x) < key_of(y); }) -
        kept.lines.begin()));
  std::vector<std::uint32_t> added(adding.size());
  for (std::size_t k = 0; k < adding.size(); ++k) added[k] = points[k] + static_cast<std::uint32_t>(k);
  if (adding.size() > 16) {
    std::vector<KeptLine> lines;
    lines.reserve(kept.lines.size() + adding.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < kept.lines.size(); ++i) {
      while (k < adding.size() && points[k] <= i) lines.push_back(adding[k++]);
      lines.push_back(kept.lines[i]);
    }
    while (k < adding.size()) lines.push_back(adding[k++]);
    kept.lines = std::move(lines);
  } else {
    for (std::size_t k = adding.size(); k-- > 0;)
      kept.lines.insert(kept.lines.begin() + static_cast<std::ptrdiff_t>(points[k]), adding[k]);
  }
  // An old place's new one: less the dropped lines before it, plus the fresh lines put before it.
  constexpr std::uint32_t kGone = UINT32_MAX;
  auto moved_to = [&](std::uint32_t old) -> std::uint32_t {
    const auto r = std::lower_bound(removed.begin(), removed.end(), old);
    if (r != removed.end() && *r == old) return kGone;
    const std::uint32_t mid = old - static_cast<std::uint32_t>(r - removed.begin());
    return mid + static_cast<std::uint32_t>(std::upper_bound(points.begin(), points.end(), mid) - points.begin());
  };
  std::size_t first_change = kept.lines.size();
  if (!removed.empty()) first_change = removed.front();
  if (!added.empty()) first_change = std::min<std::size_t>(first_change, added.front());
  std::int64_t balance = first_change == 0 ? 0 : kept.lines[first_change - 1].balance;
  for (std::size_t i = first_change; i < kept.lines.size(); ++i) {
    if (__builtin_add_overflow(balance, kept.lines[i].amount, &balance)) return false;
    kept.lines[i].balance = balance;
  }
  note_special_texts(kept);
  kept.last_list_key.clear();
  kept.last_list.clear();

  kept.orders.erase("balance");
  for (auto& [name, order] : kept.orders) {
    const SortKey key = *sort_key(name);
    ensure_ranks(kept, key);
    auto before = [&](std::uint32_t a, std::uint32_t b) { return sorts_before(kept, key, a, b); };
    std::vector<std::uint32_t>& places = order.places;
    std::size_t out = 0;
    for (std::uint32_t old : places) {
      const std::uint32_t now = moved_to(old);
      if (now != kGone) places[out++] = now;
    }
    places.resize(out);
    std::vector<std::uint32_t> fresh_places = added;
    std::sort(fresh_places.begin(), fresh_places.end(), before);
    for (std::uint32_t p : fresh_places) places.insert(std::upper_bound(places.begin(), places.end(), p, before), p);
    mark_runs(kept, key, order);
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
// (notes 2 to 4). Db.
Result<std::shared_ptr<KeptLines>> account_lines(db::LedgerDb& db, const std::string& account_id) {
  using Kept = std::shared_ptr<KeptLines>;
  ASSIGN_OR_RETURN(LinesMemo * memo, db::counted_memo<LinesMemo>(db, kCounter));
  if (!memo) return Kept();
  ASSIGN_OR_RETURN(std::vector<std::int64_t> noted,
                   db.query_all("SELECT ord FROM temp.register_lines_noted ORDER BY ord", db::read_int0));
  const bool in_transaction = db::internal::in_transaction(db);
  if (noted.empty() && memo->account == account_id && memo->lines) return memo->lines;
  // Inside a transaction a noted change may yet be rolled back: nothing is patched or read then.
  if (in_transaction) return Kept();
  if (memo->account == account_id && memo->lines && !noted.empty()) {
    ASSIGN_OR_RETURN(bool patched, patch_lines(db, account_id, *memo->lines, noted));
    if (!patched) memo->lines.reset();  // read afresh below
  } else if (memo->account == account_id && !noted.empty()) {
    memo->unkeepable = false;  // a change may have made the lines keepable
  } else if (memo->account != account_id) {
    *memo = LinesMemo{account_id, nullptr, false};
  }
  // The notes name changes since the lines were read or patched; they are cleared only here,
  // outside a transaction, with the lines brought up to date or about to be read.
  if (!noted.empty()) TRY(db.execute("DELETE FROM temp.register_lines_noted"));
  if (!memo->lines && !memo->unkeepable) {
    ASSIGN_OR_RETURN(memo->lines, read_lines(db, account_id));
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

// Whether the text of `id` matches the query's pattern; NULL matches nothing. `memo` holds the
// answers found so far (-1: not yet asked).
bool text_matches(const KeptLines& kept, const std::string& pattern, std::vector<std::int8_t>& memo, std::uint32_t id) {
  if (id == kNoText) return false;
  if (memo[id] < 0) memo[id] = sqlite3_strlike(pattern.c_str(), kept.texts[id].c_str(), '\\') == 0 ? 1 : 0;
  return memo[id] == 1;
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
  ASSIGN_OR_RETURN(std::shared_ptr<KeptLines> lines, account_lines(db, account_id));
  return std::shared_ptr<const KeptLines>(std::move(lines));
}

const std::vector<std::uint32_t>& kept_list(const KeptLines& kept, const KeptQuery& q) {
  std::string key = q.sort + (q.desc ? "\x1f-" : "\x1f+") + "\x1f" + q.from.value_or("\x01") + "\x1f" +
                    q.to.value_or("\x01") + "\x1f" + q.pattern.value_or("\x01") + "\x1f" +
                    (q.amount ? std::to_string(*q.amount) : "") + "\x1f" + q.status;
  if (key == kept.last_list_key) return kept.last_list;
  // The window as places [lo, hi) in the date order.
  std::uint32_t lo = 0, hi = static_cast<std::uint32_t>(kept.lines.size());
  if (q.from || q.to) {
    const auto first_day = static_cast<std::uint32_t>(
        q.from ? std::lower_bound(kept.dates.begin(), kept.dates.end(), *q.from) - kept.dates.begin() : 0);
    const auto past_day = static_cast<std::uint32_t>(
        q.to ? std::upper_bound(kept.dates.begin(), kept.dates.end(), *q.to) - kept.dates.begin()
             : static_cast<std::ptrdiff_t>(kept.dates.size()));
    lo = static_cast<std::uint32_t>(std::lower_bound(kept.lines.begin(), kept.lines.end(), first_day,
                                                     [](const KeptLine& l, std::uint32_t d) { return l.date < d; }) -
                                    kept.lines.begin());
    hi = std::max(lo, static_cast<std::uint32_t>(std::lower_bound(kept.lines.begin(), kept.lines.end(), past_day,
                                                                  [](const KeptLine& l, std::uint32_t d) { return l.date < d; }) -
                                                 kept.lines.begin()));
  }
  std::vector<std::int8_t> matched;
  if (q.pattern) matched.assign(kept.texts.size(), -1);
  auto keeps = [&](std::uint32_t i) {
    if (i < lo || i >= hi) return false;
    const KeptLine& l = kept.lines[i];
    if (q.pattern) {
      bool found = text_matches(kept, *q.pattern, matched, l.payee) || text_matches(kept, *q.pattern, matched, l.memo) ||
                   text_matches(kept, *q.pattern, matched, l.num) ||
                   (q.amount && (l.amount == *q.amount || l.amount == -*q.amount));
      for (std::uint32_t k = 0, n = kept.other_count(i); !found && k < n; ++k)
        found = text_matches(kept, *q.pattern, matched, kept.other_names[l.others + k]);
      if (!found) return false;
    }
    const std::string_view status = kept.texts[l.status];
    if (q.status == "open") return status.empty();
    if (q.status == "cleared") return status == "c";
    if (q.status == "reconciled") return status == "R";
    if (q.status == "unreconciled") return status != "R";
    if (q.status == "flagged") return l.flagged;
    if (q.status == "uncategorized") return kept.uncategorized != kNoText && other_label(kept, i) == kept.uncategorized;
    return true;
  };
  kept.last_list.clear();  // its room is kept for the next list
  // What the filter keeps is found in line order, and then looked up in the sort's order: the
  // sort's places jump about the lines, and a jump into a table an eightieth of their size stays
  // in the cache.
  const bool filtered = q.from || q.to || q.pattern || !q.status.empty();
  std::vector<std::uint8_t> kept_line;
  if (filtered) {
    kept_line.resize(kept.lines.size());
    for (std::uint32_t i = 0; i < kept_line.size(); ++i) kept_line[i] = keeps(i) ? 1 : 0;
  }
  visit_ordered(kept, q, [&](std::uint32_t i) {
    if (!filtered || kept_line[i]) kept.last_list.push_back(i);
  });
  kept.last_list_key = std::move(key);
  return kept.last_list;
}

}  // namespace tessary::ledger::internal
