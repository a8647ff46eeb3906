// Posting rows: the one INSERT every road into the ledger goes through, and the small list
// operations of the payee defaults and the duplicate check.
#include "core/ledger/postings.h"

#include <charconv>

#include "core/ledger/amount_range.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

namespace {

// Seventeen columns, sixteen parameters: a new posting never carries a fingerprint (only the QIF
// import sets one, afterwards, once it has booked or matched an entry).
const std::string kInsertPostingSql =
    "INSERT INTO postings (id, transaction_id, account_id, seq, date, amount, home_amount, rate_kind, "
    "memo, status, class, fingerprint, security_id, quantity_e8, price_e6, entered_amount, "
    "entered_currency) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL, ?12, ?13, ?14, ?15, ?16)";

// The exchange leg of a foreign-currency entry, which a payee's defaults never propose.
bool is_currency_exchange(const DefaultSplitRow& row) {
  return row.kind == "equity" && row.name == "Currency Exchange";
}

}  // namespace

Result<std::string> insert_postings(db::LedgerDb& db, std::string_view transaction_id, std::int64_t seq,
                                    std::string_view date, const PostingRecord& posting,
                                    std::optional<std::int64_t> home_amount,
                                    std::optional<std::string_view> rate_kind) {
  TRY(check_posting_in_range(db, posting.account_id, posting.amount, home_amount));
  ASSIGN_OR_RETURN(std::string id, new_id());
  ASSIGN_OR_RETURN(db::Statement st, db.cached(kInsertPostingSql));
  st.bind_all(id, transaction_id, posting.account_id, seq, date, posting.amount, home_amount, rate_kind,
              trimmed_or_none(posting.memo), status_text(posting.status), trimmed_or_none(posting.class_),
              posting.security_id, posting.quantity_e8, posting.price_e6, posting.entered_amount,
              posting.entered_currency);
  // One row or a failure; the count of changed rows has nothing to add.
  ASSIGN_OR_RETURN([[maybe_unused]] std::int64_t changed, st.run());
  TRY(check_balances_in_range(db, {posting.account_id}));
  return id;
}

std::vector<DefaultSplitRow> other_postings(const std::vector<DefaultSplitRow>& rows,
                                            std::string_view account_id) {
  std::vector<DefaultSplitRow> kept;
  for (const DefaultSplitRow& row : rows) {
    if (row.account_id != account_id && !is_currency_exchange(row)) kept.push_back(row);
  }
  return kept;
}

std::vector<DefaultSplitRow> copy_default_splits(const std::vector<DefaultSplitRow>& kept) {
  return std::vector<DefaultSplitRow>(kept.begin(), kept.end());
}

std::vector<std::pair<std::string, std::int64_t>> parse_posting_amounts(std::string_view grouped) {
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  std::size_t start = 0;
  while (start <= grouped.size()) {
    std::size_t end = grouped.find(',', start);
    if (end == std::string_view::npos) end = grouped.size();
    const std::string_view item = grouped.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    const std::optional<std::int64_t> amount = money::parse_plain_integer(item.substr(colon + 1));
    if (!amount) continue;
    pairs.emplace_back(std::string(item.substr(0, colon)), *amount);
  }
  return pairs;
}

}  // namespace tessary::ledger
