// Exchange rates and revaluation.
#include "core/rates.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tessary::rates {

namespace {
struct EnteredRow {
  std::string id;
  std::int64_t amount = 0;
  std::optional<std::int64_t> entered_amount;
  std::optional<std::string> entered_currency;
  std::string account_currency;
  std::string account_kind;
};

Result<EnteredRow> read_entered_row(const db::Statement& r) {
  EnteredRow row;
  ASSIGN_OR_RETURN(row.id, r.text(0));
  ASSIGN_OR_RETURN(row.amount, r.integer(1));
  ASSIGN_OR_RETURN(row.entered_amount, r.opt_integer(2));
  ASSIGN_OR_RETURN(row.entered_currency, r.opt_text(3));
  ASSIGN_OR_RETURN(row.account_currency, r.text(4));
  ASSIGN_OR_RETURN(row.account_kind, r.text(5));
  return row;
}

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }
}  // namespace

Result<std::int64_t> repair_entered_amounts(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<std::string> txns,
                   db.query_all("SELECT DISTINCT transaction_id FROM postings WHERE entered_amount IS NOT NULL",
                                db::read_text0));
  std::int64_t changed = 0;
  for (const std::string& txn : txns) {
    ASSIGN_OR_RETURN(std::vector<EnteredRow> rows,
                     db.query_all("SELECT po.id, po.amount, po.entered_amount, po.entered_currency, "
                                  "a.currency, a.kind FROM postings po JOIN accounts a ON a.id = po.account_id "
                                  "WHERE po.transaction_id = ?1",
                                  read_entered_row, txn));
    std::optional<std::string> currency;
    for (const EnteredRow& row : rows) {
      if (row.entered_currency) { currency = row.entered_currency; break; }
    }
    if (!currency) continue;
    std::int64_t sum = 0;
    const EnteredRow* kept = nullptr;
    bool leave_alone = false;
    for (const EnteredRow& row : rows) {
      if (row.entered_amount) {
        sum += *row.entered_amount;
        if (!kept || magnitude(*row.entered_amount) > magnitude(*kept->entered_amount)) kept = &row;
        continue;
      }
      const bool category_or_equity =
          row.account_kind == "income" || row.account_kind == "expense" || row.account_kind == "equity";
      if (row.account_currency != *currency || category_or_equity) { leave_alone = true; break; }
      sum += row.amount;
    }
    if (leave_alone || sum == 0 || !kept) continue;
    TRY(db.execute("UPDATE postings SET entered_amount = ?2 WHERE id = ?1", kept->id,
                   *kept->entered_amount - sum));
    ++changed;
  }
  return changed;
}

}  // namespace tessary::rates
