// Where the money that entered or left a set of investment accounts came from or went to: for
// every other account and category on the far side of those movements, the net amount and the
// number of transactions. Moves between two selected accounts, trades inside an account and the
// accounts' own investment income and expense (dividends, interest, commissions) are no sources;
// interest paid on a debt and an investment cost paid from a bank account are, as the portfolio
// series counts them as flows (investment_posting_is_return), so the sources add up to its flows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/reports/filter.h"

namespace tessary::reports {

// One source of money for the selected accounts.
struct FlowSource {
  std::string name;              // a category's full path, any other account's name
  std::int64_t amount = 0;       // home minor units brought in (+) or sent out (-)
  std::int64_t transactions = 0;  // distinct transactions moving money with it
  bool operator==(const FlowSource&) const = default;
};

// The sources for the filter's accounts (the listed ones, else its brokerage and retirement
// accounts) over its period (compared with the transaction's date), largest |amount| first; a
// source that nets to 0 is left out. Only the period and the account selection of the filter
// count. Db. No partial list.
Result<std::vector<FlowSource>> flow_sources(db::LedgerDb& db, const ReportFilter& filter);

}  // namespace tessary::reports
