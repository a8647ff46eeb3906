// Payee defaults for a new entry. At most five queries per call: the recent entries in the
// account, the fallback entry elsewhere (only when there are none), the model's postings, and up
// to three amount reads; all from the statement cache, served by the indexes payees_lower_name
// and transactions_payee.
#include "core/ledger/payee_defaults.h"

#include "core/ledger/postings.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

namespace {

// The payee's entries are found by name through lower() on both sides: ASCII case is ignored, and
// every payee spelled that way counts.
constexpr const char* kRecentInAccountSql =
    "SELECT t.id, t.date, t.memo FROM transactions t JOIN payees p ON p.id = t.payee_id "
    "WHERE lower(p.name) = lower(?1) "
    "AND EXISTS (SELECT 1 FROM postings po WHERE po.transaction_id = t.id AND po.account_id = ?2) "
    "ORDER BY t.date DESC, t.created_at DESC LIMIT 3";
constexpr const char* kNewestAnywhereSql =
    "SELECT t.id, t.date, t.memo FROM transactions t JOIN payees p ON p.id = t.payee_id "
    "WHERE lower(p.name) = lower(?1) "
    "ORDER BY t.date DESC, t.created_at DESC LIMIT 1";
constexpr const char* kModelPostingsSql =
    "SELECT po.account_id, a.kind, a.name, po.amount, po.memo FROM postings po "
    "JOIN accounts a ON a.id = po.account_id WHERE po.transaction_id = ?1 ORDER BY po.seq";
constexpr const char* kAmountInAccountSql =
    "SELECT amount FROM postings WHERE transaction_id = ?1 AND account_id = ?2 LIMIT 1";

// The amount the recent entries agree on, when at least two of them posted one in the account
// and all of those are equal.
Result<std::optional<std::int64_t>> steady_amount(db::LedgerDb& db, const std::vector<PayeeHistoryRow>& recent,
                                                  std::string_view account_id) {
  std::vector<std::int64_t> amounts;
  for (const PayeeHistoryRow& entry : recent) {
    ASSIGN_OR_RETURN(std::optional<std::int64_t> amount,
                     db.query_opt(kAmountInAccountSql, db::read_int0, entry.id, account_id));
    if (amount) amounts.push_back(*amount);
  }
  if (amounts.size() < 2) return std::optional<std::int64_t>();
  for (std::int64_t amount : amounts) {
    if (amount != amounts.front()) return std::optional<std::int64_t>();
  }
  return std::optional<std::int64_t>(amounts.front());
}

}  // namespace

Result<PayeeDefaults> payee_defaults(db::LedgerDb& db, std::string_view payee, std::string_view account_id) {
  const std::string_view name = trim_text(payee);
  if (name.empty()) return PayeeDefaults{};

  ASSIGN_OR_RETURN(std::vector<PayeeHistoryRow> recent,
                   db.query_all(kRecentInAccountSql, read_payee_entry_row, name, account_id));
  std::optional<PayeeHistoryRow> model;
  if (!recent.empty()) {
    model = recent.front();
  } else {
    ASSIGN_OR_RETURN(model, db.query_opt(kNewestAnywhereSql, read_payee_entry_row, name));
  }
  if (!model) return PayeeDefaults{};

  ASSIGN_OR_RETURN(std::vector<DefaultSplitRow> postings,
                   db.query_all(kModelPostingsSql, read_payee_leg_row, model->id));
  const DefaultSplitRow* own = nullptr;
  for (const DefaultSplitRow& posting : postings) {
    if (posting.account_id == account_id) {
      own = &posting;
      break;
    }
  }
  const std::vector<DefaultSplitRow> other_side = other_postings(postings, account_id);

  PayeeDefaults defaults;
  defaults.found = true;
  defaults.memo = model->memo;
  defaults.last_date = model->date;
  if (other_side.size() == 1) {
    const DefaultSplitRow& other = other_side.front();
    defaults.other_account_id = other.account_id;
    defaults.other_kind = other.kind;
    defaults.other_name = other.name;
    // Only a missing memo gives way; an entry memo deliberately left empty stays empty.
    if (!defaults.memo && other.memo) defaults.memo = other.memo;
  } else if (other_side.size() >= 2) {
    defaults.is_split = true;
    defaults.legs = copy_default_splits(other_side);
    if (own) defaults.amount = own->amount;
  }

  if (recent.size() >= 2) {
    ASSIGN_OR_RETURN(std::optional<std::int64_t> steady, steady_amount(db, recent, account_id));
    if (steady) defaults.amount = steady;
  }
  return defaults;
}

}  // namespace tessary::ledger
