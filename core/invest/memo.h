// What the investment views read, kept on the connection until something they read changes.
//
// An account's trades are spread over the whole ledger file: reading them costs about a second
// for a brokerage with 40,000 trades, and the account list values every investment account after
// each change anywhere. So each connection keeps the trades and holdings it has read, and temporary
// triggers count the changes that can move them: postings of securities or of commission
// categories, transactions that hold such postings, and accounts move both; securities and
// currencies move only the holdings, so that they value the kept trades again rather than reading
// them afresh.
// A price moves only the holdings of its own security: the triggers note the security, and the
// next read values those holdings again from what the memo kept of their trades (the other
// holdings stay as they are). Inside a transaction that changed a price nothing is kept or served,
// since the change may still be rolled back.
// An entry in another account's register leaves them in place; a commit of another connection or
// a change of the schema drops them all.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/db/counted_memo.h"
#include "core/invest/holdings.h"
#include "core/invest/lots.h"
#include "core/invest/scale.h"

namespace tessary::invest::internal {

// What valuing a holding takes from its trades besides the stored prices, kept beside it so that a
// new price of its security values it again without them.
struct PriceInputs {
  PriceScale scale;                             // the security's price multiplier
  std::optional<std::int64_t> last_fill_price;  // latest usable fill price, for want of a stored one
  std::optional<std::int64_t> entry_price_e6;   // futures with shares open: their average price
};

// One account's holdings on one day, each with what it needs to be valued again.
struct ValuedHoldings {
  std::uint32_t minor = 0;          // decimals of the account's currency
  Date today;                       // the day they were valued for
  std::vector<Holding> held;        // as invest::holdings answers them
  std::vector<PriceInputs> inputs;  // one per holding, in the same order
};

struct InvestMemo {
  std::map<std::pair<std::string, std::string>, ValuedHoldings> holdings;  // by account, day
};

struct TradeMemo {
  std::unordered_map<std::string, std::shared_ptr<const std::vector<TradeRow>>> trades;  // by account
};

// The connection's memos, each emptied when something it holds may have changed since it was
// filled (the rules of db/counted_memo.h); null where it cannot serve. Db.
Result<InvestMemo*> investment_memo(db::LedgerDb& db);
Result<TradeMemo*> trade_memo(db::LedgerDb& db);
// The state the trade memo is in now (brought up to date as trade_memo does), so that rows read on
// another connection can be handed to it later (lots.h, adopt_trade_rows); none inside a
// transaction or where the memo cannot serve. Db.
Result<std::optional<db::internal::CountedState>> trade_memo_state(db::LedgerDb& db);

// The securities whose stored prices this connection changed since forget_repriced last ran,
// each once. REQUIRES: investment_memo gave a memo (its triggers note the changes). Db.
Result<std::vector<std::string>> repriced_securities(db::LedgerDb& db);
// Forgets those changes. REQUIRES: outside a transaction. Db.
Result<void> forget_repriced(db::LedgerDb& db);

}  // namespace tessary::invest::internal
