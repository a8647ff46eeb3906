// The amount-range rule over single postings and account totals.
#include "core/ledger/amount_range.h"

#include <algorithm>

#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"

namespace tessary::ledger {

namespace {

bool in_range(std::int64_t v) { return v >= -kMaxBalance && v <= kMaxBalance; }

constexpr std::string_view kRefusalStart = "the amount is too large: the balance of ";

// The refusal, naming the account as the user knows it; its id when the name cannot be read.
CoreError too_large(db::LedgerDb& db, std::string_view account_id) {
  auto name = account_path(db, account_id);
  return CoreError::invalid(std::string(kRefusalStart) +
                            (name.ok() ? *name : std::string(account_id)) +
                            " would leave the range the ledger can hold");
}

}  // namespace

Result<void> prepare_amount_checks(db::LedgerDb& db) { return internal::track_posting_moves(db); }

bool is_range_refusal(const CoreError& e) { return e.is_invalid() && e.text().starts_with(kRefusalStart); }

Result<void> check_posting_in_range(db::LedgerDb& db, std::string_view account_id, std::int64_t amount,
                                    std::optional<std::int64_t> home_amount) {
  if (!in_range(amount) || (home_amount && !in_range(*home_amount))) return too_large(db, account_id);
  return Ok();
}

Result<void> check_balances_in_range(db::LedgerDb& db, const std::vector<std::string>& account_ids) {
  std::vector<std::string> ids = account_ids;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (const std::string& id : ids) {
    ASSIGN_OR_RETURN(std::optional<internal::TotalAndHome> sums, internal::sums_as_written(db, id));
    if (!sums || !in_range(sums->total) || !in_range(sums->home)) return too_large(db, id);
  }
  return Ok();
}

Result<void> check_transaction_in_range(db::LedgerDb& db, std::string_view transaction_id) {
  struct Row {
    std::string account_id;
    std::int64_t amount = 0;
    std::optional<std::int64_t> home_amount;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   db.query_all("SELECT account_id, amount, home_amount FROM postings WHERE transaction_id = ?1",
                                [](const db::Statement& st) -> Result<Row> {
                                  Row r;
                                  ASSIGN_OR_RETURN(r.account_id, st.text(0));
                                  ASSIGN_OR_RETURN(r.amount, st.integer(1));
                                  ASSIGN_OR_RETURN(r.home_amount, st.opt_integer(2));
                                  return r;
                                },
                                transaction_id));
  std::vector<std::string> ids;
  for (Row& r : rows) {
    TRY(check_posting_in_range(db, r.account_id, r.amount, r.home_amount));
    ids.push_back(std::move(r.account_id));
  }
  return check_balances_in_range(db, ids);
}

}  // namespace tessary::ledger
