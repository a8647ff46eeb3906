// What the investment views read, kept on the connection until something they read changes.
//
// An account's trades are spread over the whole ledger file: reading them costs about a second
// for a brokerage with 40,000 trades, and the account list values every investment account after
// each change anywhere. So each connection keeps the trades and holdings it has read, and temporary
// triggers count the changes that can move them: postings of securities or of commission
// categories, transactions that hold such postings, and accounts move both; securities, prices and
// currencies move only the holdings, so that a new price values the kept trades again rather than
// reading them afresh.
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
#include "core/invest/holdings.h"
#include "core/invest/lots.h"

namespace tessary::invest::internal {

struct InvestMemo {
  std::map<std::pair<std::string, std::string>, std::vector<Holding>> holdings;  // by account, day
};

struct TradeMemo {
  std::unordered_map<std::string, std::shared_ptr<const std::vector<TradeRow>>> trades;  // by account
};

// The connection's memos, each emptied when something it holds may have changed since it was
// filled (the rules of db/counted_memo.h); null where it cannot serve. Db.
Result<InvestMemo*> investment_memo(db::LedgerDb& db);
Result<TradeMemo*> trade_memo(db::LedgerDb& db);

}  // namespace tessary::invest::internal
