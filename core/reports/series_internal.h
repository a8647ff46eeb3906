// The flows of the portfolio series (reports/series.h), shared by its three files: the flow
// transactions a series walks, the liquid rule that sums them (series_flow_rule.cpp) and the reads
// that find them, through the flow memo or the plain rule's own query (series_flow_memo.cpp).
// Internal to core/reports; series.h is the public part.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/invest/wide.h"
#include "core/reports/series.h"

namespace tessary::reports::internal {

using invest::internal::i128;

// The place of an account in a series, or of the one account a flow transaction goes to wholly:
// kNoPosition when there is none.
constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

// One transaction of a series' flows.
struct FlowTransaction {
  std::int64_t flow = 0;  // transaction_flow of its sums, once they are all in
  std::int32_t date = 0;  // date_key of its date
  // The position of the one account of the series it touches, which takes the whole flow (its
  // sum and the rest of the flow, as listed sums would give it); kNoPosition when it touches
  // several or its sums are listed.
  std::uint32_t sole = kNoPosition;
  // Its sums per account of the series: `sum_count` of its list's `sums` from `first_sum` on.
  // None in a series of one account, which takes the whole flow, and when `sole` is set.
  std::uint32_t first_sum = 0;
  std::uint32_t sum_count = 0;
};

// A stretch of a series' flow transactions; a series walks its stretches one after another.
struct FlowList {
  std::vector<FlowTransaction> transactions;  // by date
  // The listed sums (position, sum), each transaction's together, in the order of the accounts'
  // ids, as the largest of equal sums is the last one.
  std::vector<std::pair<std::size_t, i128>> sums;
};

// Puts one transaction's accounts in the order of their ids.
inline void order_account_sums(std::span<std::pair<std::size_t, i128>> sums, const std::vector<ledger::LedgerAccount>& accounts) {
  if (sums.size() < 2) return;
  std::sort(sums.begin(), sums.end(),
            [&](const auto& a, const auto& b) { return accounts[a.first].id < accounts[b.first].id; });
}

// The flows of a set of accounts under the liquid rule, and of each of its accounts alone.
struct SetFlows {
  std::vector<FlowList> whole;              // the set's, stretch after stretch
  std::vector<std::vector<FlowList>> each;  // per account of the set, in its order: its own, stretch after stretch
};

// ---- the liquid rule (series_flow_rule.cpp) ----

// What the liquid rule needs to know of each slot of a memo for the accounts of one series.
struct SlotRoles {
  std::vector<std::uint32_t> position;     // the account's first place in the series; kNoPosition: not in it
  std::vector<char> investment_category;   // one of the investment categories
  std::vector<ledger::AccountKind> kind;    // the account's kind
};

SlotRoles slot_roles(const FlowMemo& memo, const std::vector<ledger::LedgerAccount>& accounts,
                     const std::vector<std::string>& investment);

// The flows of the series of `accounts` (roles: theirs) from `rows`, in date order: of the
// transactions that touch the accounts, or of every one when `every` (the rows were read for
// these accounts). In `stretches` lists of about as many transactions (at least one), each but
// the first summed on a thread of its own.
std::vector<FlowList> set_flows(const FlowMemo& rows, const std::vector<ledger::LedgerAccount>& accounts,
                                const SlotRoles& roles, bool every, std::size_t stretches);

// Each account's flows alone under the liquid rule from `rows`, in one pass over its
// transactions: per account of the series (`accounts` of them, all among the rows'), its
// transactions in date order with the sums they have for that account as a set of its own.
std::vector<FlowList> each_flows(const FlowMemo& rows, const SlotRoles& roles, std::size_t accounts);

// ---- the reads (series_flow_memo.cpp) ----

// The set's flows and each account's from one read on the caller's connection; with `side`'s
// connections the set's long lists are summed in as many stretches on threads, and each
// account's are found on one more. Db.
Result<SetFlows> read_flows_once(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                 const std::vector<std::string>& investment, const std::string& from,
                                 const std::string& end, const SideReaders& side);

// The set's flows and each account's, read in parts of consecutive dates side by side on `side`'s
// connections (side_reads.h), each part summed where it was read. A transaction's postings all
// carry its date, so each transaction is read whole in one part; a part puts its rows in date
// order (the order one read finds them within a date), and dates order as their keys do, so the
// parts one after another are in the single read's order. Part 0, on the caller's connection,
// whose cache is warm, first reads the actions for every part (the others wait for them once
// their rows are in order), then runs `on_caller` there, so that what the caller reads besides the
// flows goes on beside the other parts. None when the set has no posting in the span, the span is
// too short to cut, or the parts did not read one state of the ledger: the caller then reads once
// (and `on_caller` may not have run). Errors of `on_caller`, then of the reads on the caller's
// connection.
Result<std::optional<SetFlows>> read_flows_in_parts(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                                    const std::vector<std::string>& investment,
                                                    const std::string& from, const std::string& end,
                                                    const SideReaders& side,
                                                    const std::function<Result<void>(db::LedgerDb&)>& on_caller);

// The transactions that touch the accounts after `from` and up to `end`, oldest first, with their
// sums under the liquid rule; from `memo` when it holds the span for a set that includes the
// accounts, else read (into `memo` when it is still empty, so that a later part of the set reads
// nothing).
Result<std::vector<FlowList>> read_liquid_flows(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                                const std::vector<std::string>& investment, const std::string& from,
                                                const std::string& end, FlowMemo* memo);

// Steps 8 and 9 of portfolio_series (series.cpp) under the plain rule. A transaction's flow needs
// only the accounts' own postings, its investment categories and whether it touches a debt: the
// per-account sums give the transactions, their dates (a posting carries its transaction's date)
// and inside sums, one small query adds the investment categories, and, where one of those is in
// a transaction the accounts' postings show no debt in, one pass over the debts' postings of the
// span tells which transactions touch one. No transaction is looked up one by one.
Result<FlowList> read_plain_flows(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                  const std::vector<std::string>& investment, const std::string& first_text,
                                  const std::string& end_text);

}  // namespace tessary::reports::internal
