// What the files of the register's kept lines share (register_memo.cpp: the memo on the
// connection, its triggers and the entry points; register_memo_read.cpp: the reads of an account's
// lines; register_memo_orders.cpp: the orders by sort key and the filtered lists;
// register_memo_patch.cpp: the merge of the lines a write changed). The sort values and the filter
// are read per line in the orders, the lists and the merges alike, so they are defined here, where
// each file can inline them. Not for other callers: ledger/register_memo.h is the interface.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/register_memo.h"

namespace tessary::ledger::internal::register_memo {

// The sort keys kept as orders.
enum class SortKey { Num, Payee, Memo, Category, Amount, Status, Balance };

inline std::optional<SortKey> sort_key(std::string_view key) {
  static constexpr std::pair<std::string_view, SortKey> kKeys[] = {
      {"num", SortKey::Num},       {"payee", SortKey::Payee},   {"memo", SortKey::Memo},
      {"category", SortKey::Category}, {"amount", SortKey::Amount}, {"status", SortKey::Status},
      {"balance", SortKey::Balance}};
  for (const auto& [name, k] : kKeys)
    if (name == key) return k;
  return std::nullopt;
}

// The other-side label's text id of line `i` (the register statement's other_label).
inline std::uint32_t other_label(const KeptLines& kept, std::size_t i) {
  const std::uint32_t n = kept.other_count(i);
  if (n == 0) return kNoText;
  if (n > 1) return kept.split_label;
  return kept.other_names[kept.lines[i].others];
}

// The value line `i` sorts by under `key`; NULL as kNull, after every value.
inline constexpr std::uint64_t kNull = db::kKeptNull;
inline std::uint64_t sort_value(const KeptLines& kept, SortKey key, std::size_t i) {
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

// Whether line `a` comes before line `b` in `key`'s ascending order (ties: the newer line first).
inline bool sorts_before(const KeptLines& kept, SortKey key, std::uint32_t a, std::uint32_t b) {
  const std::uint64_t va = sort_value(kept, key, a), vb = sort_value(kept, key, b);
  return va < vb || (va == vb && a > b);
}

// The status words a filter knows.
enum class StatusWord { None, Open, Cleared, Reconciled, Unreconciled, Flagged, Uncategorized };

inline StatusWord status_word(std::string_view s) {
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
inline bool list_before(const KeptLines& kept, std::optional<SortKey> key, bool desc, std::uint32_t a, std::uint32_t b) {
  if (!key) return desc ? a > b : a < b;
  const std::uint64_t va = sort_value(kept, *key, a), vb = sort_value(kept, *key, b);
  if (va == vb) return a > b;
  if (va == kNull || vb == kNull) return vb == kNull;
  return desc ? va > vb : va < vb;
}

// Makes the text ranks `key` reads, for every text.
void ensure_ranks(const KeptLines& kept, SortKey key);

// The ascending order of a sort key, made the first time it is asked for.
const KeptOrder& ascending_order(const KeptLines& kept, SortKey key, const std::string& name);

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
  db::visit_kept_order(ascending_order(kept, *key, q.sort), q.desc, visit);
}

// Lines as read, before they are placed among the kept ones.
struct ReadLines {
  std::vector<KeptLine> lines;            // `date` indexes `dates`; `others` indexes `other_names`
  std::vector<std::string> dates;         // their distinct dates, ascending
  std::vector<std::uint32_t> other_names; // text ids
};

// The order lines are read in: the register's (date, transaction rowid, seq).
inline constexpr const char* kLinesOrder = " ORDER BY po.date, t.rowid, po.seq, po.rowid";

// The register lines' select (one row per other posting of a line, rows of a line together)
// reading `from`, which joins the line's posting "po" and its transaction "t".
std::string lines_select(std::string_view from);

// Reads the rows of `st` (lines_select) into `out`, texts into `kept`'s table. False when a value
// cannot be compared as the statement compares it (note 4). Db.
Result<bool> read_rows(db::Statement& st, KeptLines& kept, ReadLines& out);

// Notes the text ids of "~split" and "Uncategorized", which the labels and filters read.
void note_special_texts(KeptLines& kept);

// Every line of the account, read by `way`; null when the memo cannot keep them (note 4). Db.
Result<std::shared_ptr<KeptLines>> read_lines(db::LedgerDb& db, const std::string& account_id, LinesRead way);

// How the account's lines are best read: by scans when it holds a good part of the ledger. Db.
Result<LinesRead> lines_read_for(db::LedgerDb& db, const std::string& account_id);

// Reads the kept account's lines of the noted transactions `noted` (ascending) and merges them
// in (note 2); false when the memo must be read afresh instead. Db.
Result<bool> patch_lines(db::LedgerDb& db, const std::string& account_id, KeptLines& kept,
                         const std::vector<std::int64_t>& noted);

}  // namespace tessary::ledger::internal::register_memo
