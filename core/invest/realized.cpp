// Realized gains of invest/realized.h.
#include "core/invest/realized.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "core/db/counted_memo.h"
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

// The whole list of one account, with each trade's date as stored.
struct KeptRealized {
  std::shared_ptr<const std::vector<internal::TradeRow>> from;  // the trade rows it was walked from
  std::vector<RealizedTrade> trades;                            // in the list's order
  std::vector<std::string> dates;                               // trades[i]'s stored date
};

// The lists a connection keeps, by account. A list stays right while its trade rows are the ones
// the connection keeps (invest/memo.h: they are read again after any change they count) and no
// security has changed, since a security's kind and multiplier leave futures out.
struct RealizedMemo {
  std::unordered_map<std::string, std::shared_ptr<const KeptRealized>> accounts;
};

constexpr std::string_view kSecurityTriggers = R"sql(
CREATE TEMP TRIGGER IF NOT EXISTS invest_realized_changes_insert AFTER INSERT ON main.securities
  BEGIN UPDATE invest_realized_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_realized_changes_update AFTER UPDATE ON main.securities
  BEGIN UPDATE invest_realized_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS invest_realized_changes_delete AFTER DELETE ON main.securities
  BEGIN UPDATE invest_realized_changes SET n = n + 1; END;
)sql";

constexpr db::ChangeCounter kRealizedCounter{"tessary.invest.realized", "invest_realized_changes", kSecurityTriggers};

// Walks every trade of the account through its lots. NotFound "security {}"; Date; Db.
Result<std::shared_ptr<KeptRealized>> walk_trades(db::LedgerDb& db, std::string_view account_id,
                                                  std::shared_ptr<const std::vector<internal::TradeRow>> shared_rows) {
  auto kept = std::make_shared<KeptRealized>();
  const std::vector<internal::TradeRow>& rows = *shared_rows;
  kept->from = std::move(shared_rows);
  std::vector<std::pair<RealizedTrade, std::string>> out;
  std::size_t i = 0;
  while (i < rows.size()) {
    std::size_t end = i;
    while (end < rows.size() && rows[end].security_id == rows[i].security_id) ++end;
    ASSIGN_OR_RETURN(Security security, load_security(db, rows[i].security_id));
    if (!is_futures(security)) {
      internal::LotLedger lots;
      for (std::size_t k = i; k < end; ++k) {
        const internal::TradeRow& row = rows[k];
        const __int128 before = lots.realized();
        const internal::LotRule rule =
            lots.apply(LotMove{row.quantity_e8, row.amount, internal::kind_of_action(row.action)});
        const std::int64_t change = static_cast<std::int64_t>(lots.realized() - before);
        if (rule != internal::LotRule::Trade || change == 0) continue;
        auto date = ledger::parse_date(row.date);
        if (!date) continue;  // a stored date that does not read drops only its own row
        out.emplace_back(RealizedTrade{std::string(account_id), row.security_id, row.transaction_id, *date, change},
                         row.date);
      }
    }
    i = end;
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first.date < b.first.date; });
  kept->trades.reserve(out.size());
  kept->dates.reserve(out.size());
  for (auto& [trade, date] : out) {
    kept->trades.push_back(std::move(trade));
    kept->dates.push_back(std::move(date));
  }
  return kept;
}

// The account's whole list, from the connection's memo while it holds. Errors as the walk.
Result<std::shared_ptr<const KeptRealized>> whole_list(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(const auto rows, internal::trade_rows(db, account_id));
  ASSIGN_OR_RETURN(RealizedMemo * memo, db::counted_memo<RealizedMemo>(db, kRealizedCounter));
  const std::string key(account_id);
  if (memo) {
    if (const auto found = memo->accounts.find(key); found != memo->accounts.end() && found->second->from == rows) {
      return found->second;
    }
  }
  ASSIGN_OR_RETURN(std::shared_ptr<KeptRealized> kept, walk_trades(db, account_id, rows));
  // Inside a transaction what was walked may yet be rolled back: it is used, not kept.
  if (memo && !db::internal::in_transaction(db)) memo->accounts.insert_or_assign(key, kept);
  return std::shared_ptr<const KeptRealized>(std::move(kept));
}

}  // namespace

Result<std::vector<RealizedTrade>> realized_by_trade(db::LedgerDb& db, std::string_view account_id) {
  return realized_by_trade(db, account_id, std::nullopt, std::nullopt);
}

Result<std::vector<RealizedTrade>> realized_by_trade(db::LedgerDb& db, std::string_view account_id,
                                                     const std::optional<Date>& from, const std::optional<Date>& to) {
  ASSIGN_OR_RETURN(std::shared_ptr<const KeptRealized> kept, whole_list(db, account_id));
  // Stored dates that read are "YYYY-MM-DD", so they compare with the bounds as text, as the walk
  // over the trades takes them.
  const std::optional<std::string> from_text = from ? std::optional(ledger::format_date(*from)) : std::nullopt;
  const std::optional<std::string> to_text = to ? std::optional(ledger::format_date(*to)) : std::nullopt;
  std::vector<RealizedTrade> out;
  for (std::size_t i = 0; i < kept->trades.size(); ++i) {
    const std::string& date = kept->dates[i];
    if ((from_text && date < *from_text) || (to_text && date > *to_text)) continue;
    out.push_back(kept->trades[i]);
  }
  return out;
}

}  // namespace tessary::invest
