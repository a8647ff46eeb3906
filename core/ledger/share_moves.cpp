// Share-move repairs of ledger/share_moves.h.
#include "core/ledger/share_moves.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/invest/lots.h"
#include "core/ledger/transactions.h"
#include "core/rates/exchange.h"

namespace tessary::ledger {

namespace {

// One posting of a candidate transaction.
struct Candidate {
  std::string transaction_id;
  std::string date;
  std::string account_id;
  std::string security_id;
};

Result<Candidate> read_candidate(const db::Statement& row) {
  Candidate c;
  ASSIGN_OR_RETURN(c.transaction_id, row.text(0));
  ASSIGN_OR_RETURN(c.date, row.text(1));
  ASSIGN_OR_RETURN(c.account_id, row.text(2));
  ASSIGN_OR_RETURN(c.security_id, row.text(3));
  return c;
}

struct MoveOut {
  std::string transaction_id;
  std::string security_id;
  std::int64_t quantity_e8 = 0;
};

// Every posting of the transaction but one, as ids.
Result<std::vector<std::string>> other_postings(db::LedgerDb& db, const std::string& transaction_id,
                                                const std::string& posting_id) {
  return db.query_all("SELECT id FROM postings WHERE transaction_id = ?1 AND id <> ?2 ORDER BY seq", db::read_text0,
                      transaction_id, posting_id);
}

// Folds one split pair into the move out. REQUIRES: inside the caller's savepoint.
Result<void> merge_pair(db::LedgerDb& db, const std::string& out_id, const std::pair<std::string, std::int64_t>& out,
                        const std::string& in_id, std::int64_t in_quantity) {
  const auto& [posting_id, out_quantity] = out;
  TRY(set_posting_amount(db, posting_id, 0));
  TRY(db.execute("UPDATE postings SET quantity_e8 = ?2, price_e6 = NULL WHERE id = ?1", posting_id,
                 out_quantity + in_quantity));
  ASSIGN_OR_RETURN(std::vector<std::string> others, other_postings(db, out_id, posting_id));
  for (const std::string& other : others) TRY(set_posting_amount(db, other, 0));
  TRY(db.execute("UPDATE transactions SET action = 'StkSplit', modified_at = ?2 WHERE id = ?1", out_id, now_stamp()));
  TRY(db.execute("UPDATE imported_ids SET transaction_id = ?2 WHERE transaction_id = ?1", in_id, out_id));
  return delete_transaction(db, in_id);
}

// The open quantity and cost of a security in the account just before a transaction's rows.
Result<std::pair<std::int64_t, std::int64_t>> open_before(db::LedgerDb& db, const std::string& account_id,
                                                          const std::string& security_id,
                                                          const std::string& transaction_id) {
  ASSIGN_OR_RETURN(std::vector<invest::InvestTrade> trades, invest::load_trades(db, account_id, true));
  std::vector<invest::LotMove> moves;
  for (const invest::InvestTrade& t : trades) {
    if (t.security_id != security_id) continue;
    if (t.transaction_id == transaction_id) break;
    moves.push_back(invest::lot_move(t));
  }
  const invest::LotTotals totals = invest::fifo_lots(moves);
  return std::make_pair(totals.quantity_e8, totals.cost_basis);
}

}  // namespace

Result<std::optional<std::pair<std::string, std::int64_t>>> share_move_posting(db::LedgerDb& db,
                                                                               std::string_view transaction_id) {
  struct Row {
    std::string id;
    std::optional<std::int64_t> quantity_e8;
    std::string kind;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   db.query_all("SELECT po.id, po.quantity_e8, a.kind FROM postings po "
                                "JOIN accounts a ON a.id = po.account_id WHERE po.transaction_id = ?1",
                                [](const db::Statement& row) -> Result<Row> {
                                  Row r;
                                  ASSIGN_OR_RETURN(r.id, row.text(0));
                                  ASSIGN_OR_RETURN(r.quantity_e8, row.opt_integer(1));
                                  ASSIGN_OR_RETURN(r.kind, row.text(2));
                                  return r;
                                },
                                transaction_id));
  using Answer = std::optional<std::pair<std::string, std::int64_t>>;
  const Row* with_quantity = nullptr;
  std::size_t quantities = 0, others = 0;
  for (const Row& r : rows) {
    if (r.quantity_e8) {
      ++quantities;
      with_quantity = &r;
    } else {
      ++others;
      if (r.kind != "equity") return Answer();
    }
  }
  if (quantities != 1 || others > 1) return Answer();
  return Answer(std::make_pair(with_quantity->id, *with_quantity->quantity_e8));
}

Result<std::uint64_t> repair_split_pairs(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<Candidate> candidates,
                   db.query_all("SELECT t.id, t.date, po.account_id, po.security_id "
                                "FROM transactions t "
                                "CROSS JOIN postings po ON po.transaction_id = t.id "  // as below
                                "WHERE t.action = 'ShrsOut' AND t.memo LIKE '%SPLIT%' AND po.security_id IS NOT NULL "
                                "AND po.quantity_e8 < 0 ORDER BY t.date",
                                read_candidate));
  std::uint64_t merged = 0;
  for (const Candidate& c : candidates) {
    ASSIGN_OR_RETURN(std::optional<std::string> partner,
                     db.query_opt("SELECT t.id FROM transactions t "
                                  "JOIN postings po ON po.transaction_id = t.id "
                                  "WHERE t.action = 'ShrsIn' AND t.memo LIKE '%SPLIT%' AND t.id <> ?1 "
                                  "AND po.account_id = ?2 AND po.security_id = ?3 AND po.quantity_e8 > 0 "
                                  "AND abs(julianday(t.date) - julianday(?4)) <= 15 "
                                  "ORDER BY abs(julianday(t.date) - julianday(?4)), t.date LIMIT 1",
                                  db::read_text0, c.transaction_id, c.account_id, c.security_id, c.date));
    if (!partner) continue;
    ASSIGN_OR_RETURN(auto out, share_move_posting(db, c.transaction_id));
    ASSIGN_OR_RETURN(auto in, share_move_posting(db, *partner));
    if (!out || !in) continue;
    TRY(db::with_savepoint(db, "split_pair", [&]() {
      return merge_pair(db, c.transaction_id, *out, *partner, in->second);
    }));
    ++merged;
  }
  return merged;
}

Result<std::uint64_t> repair_exchange_moves(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<Candidate> candidates,
                   db.query_all("SELECT t.id, t.date, po.account_id, po.security_id "
                                "FROM transactions t "
                                // CROSS JOIN keeps the few actions found by their index outside:
                                // left to itself the planner scans every posting of amount 0.
                                "CROSS JOIN postings po ON po.transaction_id = t.id "
                                "WHERE t.action = 'ShrsIn' AND t.memo LIKE '%EXCHANGE%' AND po.security_id IS NOT NULL "
                                "AND po.quantity_e8 > 0 AND po.amount = 0",
                                read_candidate));
  std::uint64_t repaired = 0;
  for (const Candidate& c : candidates) {
    ASSIGN_OR_RETURN(std::optional<MoveOut> out,
                     db.query_opt("SELECT t.id, po.security_id, po.quantity_e8 FROM transactions t "
                                  "JOIN postings po ON po.transaction_id = t.id "
                                  "WHERE t.action = 'ShrsOut' AND t.memo LIKE '%EXCHANGE%' AND t.date = ?1 "
                                  "AND po.account_id = ?2 AND po.security_id IS NOT NULL AND po.security_id <> ?3 "
                                  "AND po.quantity_e8 < 0 LIMIT 1",
                                  [](const db::Statement& row) -> Result<MoveOut> {
                                    MoveOut m;
                                    ASSIGN_OR_RETURN(m.transaction_id, row.text(0));
                                    ASSIGN_OR_RETURN(m.security_id, row.text(1));
                                    ASSIGN_OR_RETURN(m.quantity_e8, row.integer(2));
                                    return m;
                                  },
                                  c.date, c.account_id, c.security_id));
    if (!out) continue;
    ASSIGN_OR_RETURN(auto incoming, share_move_posting(db, c.transaction_id));
    if (!incoming) continue;
    ASSIGN_OR_RETURN(auto open, open_before(db, c.account_id, out->security_id, out->transaction_id));
    const auto [open_qty, open_cost] = open;
    if (open_qty <= 0 || out->quantity_e8 >= 0) continue;
    const std::int64_t out_qty = out->quantity_e8 == std::numeric_limits<std::int64_t>::min()
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : -out->quantity_e8;
    const std::int64_t moved = std::min(open_qty, out_qty);
    const std::int64_t cost = static_cast<std::int64_t>(static_cast<__int128>(open_cost) * moved / open_qty);
    if (cost == 0) continue;
    // The incoming shares' cost and its balancing equity posting stand or fall together, and a
    // foreign account's home figures follow the new cost.
    TRY(db::with_savepoint(db, "exchange_move", [&]() -> Result<void> {
      TRY(set_posting_amount(db, incoming->first, cost));
      ASSIGN_OR_RETURN(std::vector<std::string> others, other_postings(db, c.transaction_id, incoming->first));
      for (const std::string& other : others) TRY(set_posting_amount(db, other, -cost));
      TRY(db.execute("UPDATE transactions SET modified_at = ?2 WHERE id = ?1", c.transaction_id, now_stamp()));
      TRY(rates::revalue_one(db, c.transaction_id));
      return Ok();
    }));
    ++repaired;
  }
  return repaired;
}

Result<std::pair<std::uint64_t, std::uint64_t>> repair_share_moves(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::uint64_t pairs, repair_split_pairs(db));
  ASSIGN_OR_RETURN(std::uint64_t exchanges, repair_exchange_moves(db));
  return std::make_pair(pairs, exchanges);
}

}  // namespace tessary::ledger
