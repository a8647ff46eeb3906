// The other side of a register line: the category, transfer account or split its transaction
// shows beside it, one line at a time or for a page of lines in a few reads.
#include <span>

#include "core/ledger/accounts.h"
#include "core/ledger/register.h"
#include "core/ledger/rows.h"

namespace tessary::ledger {

namespace internal {

Result<SplitKind> other_side_of(OtherSideContext& ctx, db::LedgerDb& db, std::span<const SideView> sides) {
  // A split seen from one of its later lines shows the real account that opens it.
  if (sides.size() >= 3 && !sides.front().is_this_posting) {
    const std::optional<AccountKind> first_kind = parse_account_kind(sides.front().kind);
    const bool first_is_real = !first_kind || (!is_category(*first_kind) &&
                                               *first_kind != AccountKind::Equity);
    if (first_is_real) {
      std::string_view own_account;
      for (const SideView& s : sides) {
        if (s.is_this_posting) {
          own_account = s.account_id;
          break;
        }
      }
      if (own_account != sides.front().account_id)
        return SplitKind::transfer(std::string(sides.front().account_name));
    }
  }
  const SideView* other = nullptr;  // the first posting that is not the line's
  std::uint64_t others = 0;
  for (const SideView& s : sides) {
    if (s.is_this_posting) continue;
    if (!other) other = &s;
    ++others;
  }
  if (others == 0) return SplitKind::none();
  if (others > 1) return SplitKind::split(others);
  const AccountKind kind = kind_or_asset(other->kind);
  if (is_category(kind)) {
    auto found = ctx.category_paths.find(other->account_id);
    if (found == ctx.category_paths.end()) {
      ASSIGN_OR_RETURN(std::string path, account_path(db, other->account_id));
      found = ctx.category_paths.emplace(std::string(other->account_id), std::move(path)).first;
    }
    return SplitKind::category(found->second);
  }
  if (kind == AccountKind::Equity) return SplitKind::category(std::string(other->account_name));
  return SplitKind::transfer(std::string(other->account_name));
}

}  // namespace internal

Result<SplitKind> other_side_label(OtherSideContext& ctx, db::LedgerDb& db,
                                   const std::string& transaction_id,
                                   const std::string& posting_id) {
  ASSIGN_OR_RETURN(std::vector<OtherSideRow> sides,
                   db.query_all("SELECT a.id, a.name, a.kind, po.id = ?2 FROM postings po "
                                "JOIN accounts a ON a.id = po.account_id "
                                "WHERE po.transaction_id = ?1 ORDER BY po.seq, po.rowid",
                                next_posting_side, transaction_id, posting_id));
  std::vector<internal::SideView> views;
  views.reserve(sides.size());
  for (const OtherSideRow& s : sides) views.push_back({s.account_id, s.account_name, s.kind, s.is_this_posting});
  return internal::other_side_of(ctx, db, views);
}

Result<void> fill_other_sides(db::LedgerDb& db, const std::vector<RegisterRow*>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const RegisterRow* row : rows) ids.push_back(row->transaction_id);
  ASSIGN_OR_RETURN(internal::PostingsByTransaction postings, internal::read_postings_of(db, ids));
  OtherSideContext ctx;
  for (RegisterRow* row : rows) {
    ASSIGN_OR_RETURN(row->other, internal::other_side_from(ctx, db, postings[row->transaction_id],
                                                           row->posting_id));
  }
  return Ok();
}

namespace internal {

namespace {

// Transactions per query: one cached statement with this many slots, unused slots NULL.
constexpr std::size_t kBatchSlots = 200;

Result<SidePosting> read_side_posting(const db::Statement& st) {
  SidePosting p;
  ASSIGN_OR_RETURN(p.posting_id, st.text(1));
  ASSIGN_OR_RETURN(p.account_id, st.text(2));
  ASSIGN_OR_RETURN(p.security_id, st.opt_text(3));
  ASSIGN_OR_RETURN(p.quantity_e8, st.opt_integer(4));
  return p;
}


// Appends the postings of the transactions in `ids` (at most kBatchSlots) to `out`. A posting
// whose account has no row is left out, as the join to the accounts would leave it.
Result<void> read_batch(db::LedgerDb& db, const std::vector<std::string>& ids, const AccountLabels& accounts,
                        PostingsByTransaction& out) {
  static const std::string sql = [] {
    std::string slots;
    for (std::size_t i = 1; i <= kBatchSlots; ++i) slots += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return "SELECT po.transaction_id, po.id, po.account_id, po.security_id, po.quantity_e8 "
           "FROM postings po WHERE po.transaction_id IN (" +
           slots + ") ORDER BY po.transaction_id, po.seq, po.rowid";
  }();
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  for (std::size_t i = 0; i < kBatchSlots; ++i) {
    if (i < ids.size()) {
      st.bind(static_cast<int>(i + 1), ids[i]);
    } else {
      st.bind(static_cast<int>(i + 1), std::nullopt);
    }
  }
  std::string transaction_id;
  std::vector<SidePosting>* postings = nullptr;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string tid, st.text(0));
    ASSIGN_OR_RETURN(SidePosting p, read_side_posting(st));
    const auto account = accounts.find(p.account_id);
    if (account == accounts.end()) continue;
    p.account_name = account->second.name;
    p.kind = account->second.kind;
    if (!postings || tid != transaction_id) {
      postings = &out[tid];
      transaction_id = std::move(tid);
    }
    postings->push_back(std::move(p));
  }
  return Ok();
}

}  // namespace

Result<AccountLabels> read_account_labels(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, name, kind FROM accounts"));
  AccountLabels out;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, st.text(0));
    AccountLabel label;
    ASSIGN_OR_RETURN(label.name, st.text(1));
    ASSIGN_OR_RETURN(label.kind, st.text(2));
    out.emplace(std::move(id), std::move(label));
  }
  return out;
}

Result<PostingsByTransaction> read_postings_of(db::LedgerDb& db,
                                               const std::vector<std::string>& transaction_ids) {
  PostingsByTransaction out;
  out.reserve(transaction_ids.size());
  ASSIGN_OR_RETURN(AccountLabels accounts, read_account_labels(db));
  std::vector<std::string> batch;
  for (const std::string& id : transaction_ids) {
    if (!out.try_emplace(id).second) continue;  // already asked for
    batch.push_back(id);
    if (batch.size() == kBatchSlots) {
      TRY(read_batch(db, batch, accounts, out));
      batch.clear();
    }
  }
  if (!batch.empty()) TRY(read_batch(db, batch, accounts, out));
  return out;
}

Result<SplitKind> other_side_from(OtherSideContext& ctx, db::LedgerDb& db,
                                  const std::vector<SidePosting>& postings,
                                  const std::string& posting_id) {
  std::vector<SideView> sides;
  sides.reserve(postings.size());
  for (const SidePosting& p : postings)
    sides.push_back({p.account_id, p.account_name, p.kind, p.posting_id == posting_id});
  return other_side_of(ctx, db, sides);
}

}  // namespace internal

}  // namespace tessary::ledger
