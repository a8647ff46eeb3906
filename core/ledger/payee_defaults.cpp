// Payee defaults for a new entry. At most six queries per call: the payee's ids, the recent
// entries in the account, the fallback entry elsewhere (only when there are none), the model's
// postings, and up to three amount reads; all from the statement cache.
//
// A payee name nearly always has one row, and then its entries are walked newest first through
// the (payee_id, date) index, each tested against the account through the (account_id, date,
// transaction_id) index alone, stopping at the third hit; a busy payee no longer costs a sort of
// its whole history with a posting-row read per entry. Two rows of one spelling take the general
// form. Entries of the same day and creation stamp come in the order they were stored.
#include "core/ledger/payee_defaults.h"

#include "core/ledger/postings.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

namespace {

// The payee's entries are found by name through lower() on both sides: ASCII case is ignored, and
// every payee spelled that way counts. A posting carries its transaction's date, so the account
// test is one probe of the index that holds (account_id, date, transaction_id); it is preceded by
// a test of the day alone, which the engine answers from the payee index's date before it reads
// the entry's row, so an entry on a day without a posting in the account costs no row read.
constexpr const char* kPayeeIdsSql = "SELECT id FROM payees WHERE lower(name) = lower(?1)";
constexpr const char* kInAccountTest =
    "EXISTS (SELECT 1 FROM postings pd WHERE pd.account_id = ?2 AND pd.date = t.date) AND "
    "EXISTS (SELECT 1 FROM postings po WHERE po.account_id = ?2 AND po.date = t.date AND po.transaction_id = t.id)";
constexpr const char* kNewestFirst = " ORDER BY t.date DESC, t.created_at DESC, t.rowid";
const std::string kRecentInAccountOneSql =
    std::string("SELECT t.id, t.date, t.memo FROM transactions t WHERE t.payee_id = ?1 AND ") + kInAccountTest +
    kNewestFirst + " LIMIT 3";
const std::string kRecentInAccountSql =
    std::string("SELECT t.id, t.date, t.memo FROM transactions t JOIN payees p ON p.id = t.payee_id "
                "WHERE lower(p.name) = lower(?1) AND ") +
    kInAccountTest + kNewestFirst + " LIMIT 3";
const std::string kNewestAnywhereOneSql =
    std::string("SELECT t.id, t.date, t.memo FROM transactions t WHERE t.payee_id = ?1") + kNewestFirst + " LIMIT 1";
const std::string kNewestAnywhereSql =
    std::string("SELECT t.id, t.date, t.memo FROM transactions t JOIN payees p ON p.id = t.payee_id "
                "WHERE lower(p.name) = lower(?1)") +
    kNewestFirst + " LIMIT 1";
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

  ASSIGN_OR_RETURN(std::vector<std::string> ids, db.query_all(kPayeeIdsSql, db::read_text0, name));
  if (ids.empty()) return PayeeDefaults{};
  const bool one = ids.size() == 1;
  const std::string& key = one ? ids.front() : std::string(name);
  ASSIGN_OR_RETURN(std::vector<PayeeHistoryRow> recent,
                   db.query_all(one ? kRecentInAccountOneSql : kRecentInAccountSql, read_payee_entry_row, key,
                                account_id));
  std::optional<PayeeHistoryRow> model;
  if (!recent.empty()) {
    model = recent.front();
  } else {
    ASSIGN_OR_RETURN(model, db.query_opt(one ? kNewestAnywhereOneSql : kNewestAnywhereSql, read_payee_entry_row, key));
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
