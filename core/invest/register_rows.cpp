// The investment register's page rows; see invest/register_rows.h.
#include "core/invest/register_rows.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "core/ledger/accounts.h"
#include "core/ledger/fill_time.h"

namespace tessary::invest {

namespace internal {

ledger::ClearedStatus status_of(const std::string& s) {
  return s == "c" ? ledger::ClearedStatus::Cleared
         : s == "R" ? ledger::ClearedStatus::Reconciled
                    : ledger::ClearedStatus::None;
}

Result<RawRow> read_raw(const db::Statement& st) {
  RawRow raw;
  InvestRegisterRow& r = raw.row;
  ASSIGN_OR_RETURN(r.transaction_id, st.text(0));
  ASSIGN_OR_RETURN(r.posting_id, st.text(1));
  ASSIGN_OR_RETURN(r.date, ledger::internal::row_date(st, 2));
  ASSIGN_OR_RETURN(raw.stored_action, st.opt_text(3));
  ASSIGN_OR_RETURN(r.memo, st.opt_text(4));
  ASSIGN_OR_RETURN(r.payee, st.opt_text(5));
  ASSIGN_OR_RETURN(r.cash, st.integer(6));
  ASSIGN_OR_RETURN(r.share_value, st.integer(7));
  ASSIGN_OR_RETURN(raw.qty, st.integer(8));
  ASSIGN_OR_RETURN(r.security, st.opt_text(9));
  ASSIGN_OR_RETURN(r.price_e6, st.opt_integer(10));
  ASSIGN_OR_RETURN(std::optional<std::string> status, st.opt_text(11));
  r.status = status_of(status.value_or(""));
  ASSIGN_OR_RETURN(r.cash_balance, st.integer(12));
  ASSIGN_OR_RETURN(raw.share_postings, st.integer(13));
  ASSIGN_OR_RETURN(r.symbol, st.opt_text(14));
  ASSIGN_OR_RETURN(raw.contracts, st.opt_integer(15));
  ASSIGN_OR_RETURN(r.flagged, st.flag(16));
  ASSIGN_OR_RETURN(r.shares_before, st.opt_integer(17));
  ASSIGN_OR_RETURN(raw.total, st.integer(18));
  return raw;
}

}  // namespace internal

namespace {

bool is_category_or_equity(const std::string& kind) {
  return kind == "income" || kind == "expense" || kind == "equity";
}

// A row with shares: the one other account (by name) that is neither a category nor equity, the
// account the shares or their money came from or went to; none when there is none or several.
ledger::SplitKind share_row_other(const std::vector<ledger::internal::SidePosting>& postings,
                                  const std::string& account_id) {
  std::vector<std::string> names;
  for (const auto& p : postings) {
    if (p.account_id == account_id || is_category_or_equity(p.kind)) continue;
    if (std::find(names.begin(), names.end(), p.account_name) == names.end()) names.push_back(p.account_name);
  }
  if (names.size() == 1) return ledger::SplitKind::transfer(names.front());
  return ledger::SplitKind::none();
}

// The other side a row shows: for a row with share postings the account its shares or their money
// came from or went to, else the ledger register's label of the row's own posting. Errors of
// ledger::internal::other_side_from.
Result<ledger::SplitKind> row_other_side(ledger::OtherSideContext& ctx, db::LedgerDb& db,
                                         const std::vector<ledger::internal::SidePosting>& postings,
                                         const std::string& account_id, std::int64_t share_postings,
                                         const std::string& posting_id) {
  if (share_postings > 0) return share_row_other(postings, account_id);
  return ledger::internal::other_side_from(ctx, db, postings, posting_id);
}

// The action a row shows: the stored word, even an empty one, else the one derived.
std::string row_action(const std::optional<std::string>& stored, const ledger::SplitKind& other, std::int64_t qty,
                       std::int64_t cash, std::int64_t share_value) {
  return stored ? *stored : internal::derived_action(other, qty, cash, share_value);
}

// Runs `head` + "(?, ?, ...)" + `tail` over `tids` a few hundred at a time, the ids bound after
// `leading` (bound to ?1 when given), and hands every row to `on_row`. Db, or on_row's error.
Result<void> each_row_of_transactions(db::LedgerDb& db, const std::string& head, const std::string& tail,
                                      const std::optional<std::string>& leading, const std::vector<std::string>& tids,
                                      const std::function<Result<void>(const db::Statement&)>& on_row) {
  // A few hundred ids a statement keeps well inside the database's limit on parameters.
  constexpr std::size_t kChunk = 500;
  const int first = leading ? 2 : 1;
  for (std::size_t from = 0; from < tids.size(); from += kChunk) {
    const std::size_t n = std::min(kChunk, tids.size() - from);
    std::string sql = head + "(";
    for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
    sql += ")" + tail;
    ASSIGN_OR_RETURN(db::Statement st, db.prepare(sql));
    if (leading) st.bind(1, *leading);
    for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i) + first, tids[from + i]);
    while (true) {
      ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) break;
      TRY(on_row(st));
    }
  }
  return Ok();
}

// The price of each transaction in `tids` (as kPrice gives it), one query for all of them.
Result<std::unordered_map<std::string, std::int64_t>> read_prices(db::LedgerDb& db,
                                                                   const std::vector<std::string>& tids) {
  std::unordered_map<std::string, std::int64_t> prices;
  TRY(each_row_of_transactions(
      db,
      "SELECT transaction_id, price_e6 FROM postings WHERE quantity_e8 IS NOT NULL AND price_e6 IS NOT NULL "
      "AND transaction_id IN ",
      " ORDER BY transaction_id, seq", std::nullopt, tids, [&](const db::Statement& st) -> Result<void> {
        ASSIGN_OR_RETURN(std::string tid, st.text(0));
        ASSIGN_OR_RETURN(std::int64_t price, st.integer(1));
        prices[tid] = price;  // rows come in seq order: the last one stays
        return Ok();
      }));
  return prices;
}

}  // namespace

namespace internal {

Result<void> read_marks(db::LedgerDb& db, const std::string& account_id, std::vector<RawRow>& raws) {
  struct Marks {
    std::string status, pid;
  };
  std::vector<std::string> tids;
  tids.reserve(raws.size());
  for (const RawRow& raw : raws) tids.push_back(raw.row.transaction_id);
  std::unordered_map<std::string, Marks> by_tid;
  TRY(each_row_of_transactions(
      db,
      "SELECT transaction_id, MIN(status), COALESCE(MIN(CASE WHEN quantity_e8 IS NULL THEN id END), MIN(id)) "
      "FROM postings WHERE account_id = ?1 AND transaction_id IN ",
      " GROUP BY transaction_id", account_id, tids, [&](const db::Statement& st) -> Result<void> {
        ASSIGN_OR_RETURN(std::string tid, st.text(0));
        Marks m;
        ASSIGN_OR_RETURN(m.status, st.text(1));
        ASSIGN_OR_RETURN(m.pid, st.text(2));
        by_tid.emplace(std::move(tid), std::move(m));
        return Ok();
      }));
  for (RawRow& raw : raws) {
    auto found = by_tid.find(raw.row.transaction_id);
    if (found == by_tid.end()) continue;  // every row has a posting in the account; kept as read otherwise
    raw.row.posting_id = found->second.pid;
    raw.row.status = status_of(found->second.status);
  }
  return Ok();
}

Result<std::vector<InvestRegisterRow>> assemble(db::LedgerDb& db, const std::string& account_id,
                                                std::vector<RawRow>& raws) {
  std::vector<std::string> tids;
  tids.reserve(raws.size());
  for (const RawRow& raw : raws) tids.push_back(raw.row.transaction_id);
  ASSIGN_OR_RETURN(ledger::internal::PostingsByTransaction postings, ledger::internal::read_postings_of(db, tids));
  ASSIGN_OR_RETURN(auto prices, read_prices(db, tids));
  ledger::OtherSideContext ctx;
  std::vector<InvestRegisterRow> rows;
  rows.reserve(raws.size());
  for (RawRow& raw : raws) {
    InvestRegisterRow& r = raw.row;
    const auto& own = postings[r.transaction_id];
    if (auto price = prices.find(r.transaction_id); price != prices.end()) r.price_e6 = price->second;
    ASSIGN_OR_RETURN(r.other, row_other_side(ctx, db, own, account_id, raw.share_postings, r.posting_id));
    r.action = row_action(raw.stored_action, r.other, raw.qty, r.cash, r.share_value);
    if (raw.qty != 0) {
      r.quantity_e8 = raw.qty;
    } else if (raw.stored_action && *raw.stored_action == "FutTrade" && raw.contracts && *raw.contracts != 0) {
      // A futures round trip's share postings cancel; the row shows how many contracts it moved.
      r.quantity_e8 = *raw.contracts;
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string derived_action(const ledger::SplitKind& other, std::int64_t qty, std::int64_t cash,
                           std::int64_t share_value) {
  if (qty == 0) {
    if (other.tag == ledger::SplitKind::Tag::Category) return cash >= 0 ? "MiscInc" : "MiscExp";
    if (cash > 0) return "XIn";
    if (cash < 0) return "XOut";
    return "";
  }
  if (qty > 0) {
    if (cash == 0) return share_value > 0 ? "ReinvDiv" : "ShrsIn";
    if (cash < 0) return "Buy";
    return "";  // shares in and cash in: no single action reads so
  }
  if (cash == 0) return "ShrsOut";
  if (cash > 0) return "Sell";
  return "";  // shares out and cash out
}

}  // namespace internal

namespace {

// The relation's at_time of a memo: the time of a broker fill, else none.
std::optional<std::string_view> fill_time(const std::optional<std::string>& memo) {
  return memo ? ledger::fill_time_of(*memo) : std::nullopt;
}

// A held transaction's postings in the account summed as kGrouped sums them, with the price kPrice
// gives it.
struct HeldSums {
  std::int64_t cash = 0;
  std::int64_t share_value = 0;
  std::int64_t qty = 0;
  std::int64_t share_postings = 0;
  const ledger::PostingDetail* security = nullptr;  // the posting with the greatest security id
  const std::string* pid = nullptr;                 // the smallest posting id: the row's own posting
                                                    //   where it counts (no share postings)
  std::optional<std::int64_t> price_e6;             // of the last priced share posting, any account
};

HeldSums sums_of(const ledger::TransactionDetail& txn, const std::string& account_id) {
  HeldSums s;
  for (const ledger::PostingDetail& p : txn.postings) {
    if (p.quantity_e8 && p.price_e6) s.price_e6 = p.price_e6;
    if (p.account_id != account_id) continue;
    if (p.quantity_e8) {
      s.share_value += p.amount;
      s.qty += *p.quantity_e8;
      ++s.share_postings;
    } else {
      s.cash += p.amount;
    }
    if (!s.pid || p.id < *s.pid) s.pid = &p.id;
    if (p.security_id && (!s.security || *p.security_id > *s.security->security_id)) s.security = &p;
  }
  return s;
}

// The postings of a held transaction as the batched reader gives them.
std::vector<ledger::internal::SidePosting> side_postings_of(const ledger::TransactionDetail& txn) {
  std::vector<ledger::internal::SidePosting> out;
  out.reserve(txn.postings.size());
  for (const ledger::PostingDetail& p : txn.postings) {
    out.push_back(ledger::internal::SidePosting{p.id, p.account_id, p.account_name,
                                                std::string(ledger::account_kind_name(p.account_kind)),
                                                p.security_id, p.quantity_e8});
  }
  return out;
}

}  // namespace

Result<std::vector<RegisterLine>> register_lines_of(db::LedgerDb& db, const std::string& account_id,
                                                    std::vector<HeldTransaction> transactions) {
  struct Placed {
    HeldTransaction held;
    std::optional<std::string_view> at_time;
  };
  std::vector<Placed> placed;
  placed.reserve(transactions.size());
  for (const HeldTransaction& h : transactions) placed.push_back(Placed{h, fill_time(h.transaction->memo)});
  // The running balance's order: date, time of day (untimed first), creation.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    const Date& x = a.held.transaction->date;
    const Date& y = b.held.transaction->date;
    if (x != y) return x < y;
    if (a.at_time != b.at_time) return a.at_time < b.at_time;
    return a.held.created_at < b.held.created_at;
  });
  ledger::OtherSideContext ctx;
  std::vector<RegisterLine> lines;
  lines.reserve(placed.size());
  for (const Placed& p : placed) {
    const ledger::TransactionDetail& txn = *p.held.transaction;
    const HeldSums s = sums_of(txn, account_id);
    RegisterLine line{&txn, {}, std::nullopt, s.price_e6};
    if (s.security) line.security = s.security->security_name;
    // As assemble: the other side of a row without shares is worked out, and can fail, whether or
    // not the action needs it.
    ledger::SplitKind other;
    if (s.share_postings == 0 || !txn.action) {
      ASSIGN_OR_RETURN(other, row_other_side(ctx, db, side_postings_of(txn), account_id, s.share_postings,
                                             s.pid ? *s.pid : std::string()));
    }
    line.action = row_action(txn.action, other, s.qty, s.cash, s.share_value);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tessary::invest
