// Realized gains of invest/realized.h.
#include "core/invest/realized.h"

#include <algorithm>

#include "core/invest/lots.h"
#include "core/invest/round_trips.h"
#include "core/invest/securities.h"

namespace tessary::invest {

namespace {

bool is_futures(const Security& s) {
  if (futures_multiplier(s)) return true;
  if (!s.kind || s.kind->size() != 6) return false;
  std::string k = *s.kind;
  for (char& c : k) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return k == "future";
}

}  // namespace

Result<std::vector<RealizedTrade>> realized_by_trade(db::LedgerDb& db, std::string_view account_id) {
  return realized_by_trade(db, account_id, std::nullopt, std::nullopt);
}

Result<std::vector<RealizedTrade>> realized_by_trade(db::LedgerDb& db, std::string_view account_id,
                                                     const std::optional<Date>& from, const std::optional<Date>& to) {
  ASSIGN_OR_RETURN(const auto shared_rows, internal::trade_rows(db, account_id));
  const std::vector<internal::TradeRow>& rows = *shared_rows;
  // Stored dates that read are "YYYY-MM-DD", so they compare with the bounds as text; one that
  // does not read is dropped below whatever it compares as.
  const std::optional<std::string> from_text = from ? std::optional(ledger::format_date(*from)) : std::nullopt;
  const std::optional<std::string> to_text = to ? std::optional(ledger::format_date(*to)) : std::nullopt;
  std::vector<RealizedTrade> out;
  std::size_t i = 0;
  while (i < rows.size()) {
    std::size_t end = i;
    while (end < rows.size() && rows[end].security_id == rows[i].security_id) ++end;
    ASSIGN_OR_RETURN(Security security, load_security(db, rows[i].security_id));
    if (!is_futures(security)) {
      internal::LotLedger lots;
      for (std::size_t k = i; k < end; ++k) {
        const internal::TradeRow& row = rows[k];
        // A security's rows come by date, so nothing after the cut can realize inside it.
        if (to_text && row.date > *to_text) break;
        const __int128 before = lots.realized();
        const internal::LotRule rule =
            lots.apply(LotMove{row.quantity_e8, row.amount, internal::kind_of_action(row.action)});
        const std::int64_t change = static_cast<std::int64_t>(lots.realized() - before);
        if (rule != internal::LotRule::Trade || change == 0) continue;
        if (from_text && row.date < *from_text) continue;
        auto date = ledger::parse_date(row.date);
        if (!date) continue;  // a stored date that does not read drops only its own row
        out.push_back(RealizedTrade{std::string(account_id), row.security_id, row.transaction_id, *date, change});
      }
    }
    i = end;
  }
  std::stable_sort(out.begin(), out.end(), [](const RealizedTrade& a, const RealizedTrade& b) { return a.date < b.date; });
  return out;
}

}  // namespace tessary::invest
