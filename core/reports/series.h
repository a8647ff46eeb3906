// Values of accounts over a grid of dates: net worth (assets, liabilities and each account's
// value at month ends) and the portfolio series (per period: start and end value, money brought
// in or taken out, the gain net of it, the part due to exchange rates, and a money-weighted
// return by the modified Dietz method).
//
// Both value the accounts with account_values_by_date (reports/valuation.h) in one pass. "Today"
// is a parameter of the forms that take it, so that a series is repeatable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"
#include "core/reports/filter.h"
#include "core/reports/side_reads.h"
#include "core/reports/valuation.h"

namespace tessary::reports {

// One account's home value on a date, and in the portfolio series its gain over the period.
struct AccountValue {
  std::string account_id;           // the account
  std::string name;                 // its name
  std::int64_t value = 0;           // home minor units
  std::optional<std::int64_t> gain;  // portfolio series only: value change less its share of flows
  bool operator==(const AccountValue&) const = default;
};

// Net worth on one grid date.
struct NetWorthPoint {
  Date date;                             // a month end, or the series' end date
  std::int64_t assets = 0;               // sum of the positive home values
  std::int64_t liabilities = 0;          // sum of the negated negative home values (positive)
  std::int64_t net = 0;                  // assets - liabilities
  std::vector<AccountValue> by_account;  // one per selected account, in account order; no gain
};

// One period of the portfolio series.
struct PortfolioPeriod {
  Date from;                             // first day (the day after the previous period's end)
  Date date;                             // last day
  std::int64_t start_value = 0;          // home value of the accounts the day before `from`
  std::int64_t end_value = 0;            // home value on `date`
  std::int64_t flows = 0;                // money brought in (+) or taken out (-)
  std::int64_t gain = 0;                 // end - start - flows
  std::int64_t currency_gain = 0;        // the part of the value change due to exchange rates
  std::optional<std::int64_t> return_bps;  // basis points; none when the denominator is below 1
  std::vector<AccountValue> by_account;  // value on `date` and gain, per account
};

// Which money counts as brought in or taken out.
enum class FlowRule {
  Plain,   // what entered or left the accounts, less their own investment income and expenses
  Liquid,  // money that crossed the border of the accounts: their postings balanced by any other
           //   account or category but their own investment income and expenses; else
           //   contributions and withdrawals (investment_posting_is_return says which are their own)
};

// The home-amount sums of one transaction that decide its flow.
struct TransactionSums {
  std::int64_t inside = 0;      // its postings in the accounts
  std::int64_t external = 0;    // its external postings (what is external depends on the rule)
  bool has_external = false;    // it has an external posting
  std::int64_t investment = 0;  // its postings to investment categories that are return
};

// ---- the date grid ----

// Month ends from the month of `start` to `end`, then `end` itself (not repeated). A step that
// divides 12 (2, 3, 4, 6, 12) keeps the months divisible by it (quarters end in March, June ...);
// any other step (0 counts as 1) takes every step-th month from the start month. Never empty:
// `start` after `end` gives just `end`.
std::vector<Date> month_end_dates(Date start, Date end, unsigned step);

// The earliest posting date of the accounts; none without postings. Date for a stored date that
// does not read; Db.
Result<std::optional<Date>> first_posting_date(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts);

// ---- net worth ----

// The filter's balance-sheet accounts on the grid from their first posting (aligned to the step's
// period; a later `from` replaces it) to `to`, else `today`. Without `from`, leading dates where
// every value is 0 are left out. No accounts or no postings: empty. `to` before `from`: one point
// on `to`. Errors of the account selection, the first posting date and the valuation.
Result<std::vector<NetWorthPoint>> net_worth_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                    Date today);
Result<std::vector<NetWorthPoint>> net_worth_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step);

// ---- portfolio series ----

// The periods of the filter's investment accounts (its brokerage and retirement accounts, and
// every account it lists), step months each (0: one period), from `from` (else the first
// posting, aligned like net worth for steps of 2 or more) to `to` (else `today`). Without `from`,
// leading periods with no value and no flow are left out. Errors of the selection, the dates, the
// valuation, the currencies and the queries; no partial series.
Result<std::vector<PortfolioPeriod>> portfolio_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                      FlowRule rule, Date today);

// What a transaction's action is to the liquid rule.
enum class FlowAction : std::uint8_t {
  Plain,     // none, or empty: a plain entry
  ContribX,  // "ContribX": cash brought in from outside
  WithdrwX,  // "WithdrwX": cash taken out
  Other,     // any other action
};

// The kind of a stored action (none: Plain).
FlowAction flow_action(const std::optional<std::string>& action);

// Where a date text falls among the calendar's dates, as an integer that orders as the texts do
// against every date that reads: twice its day number (days since 1970-01-01) when it reads as a
// date; else one more than twice the day number of the last date, from 0000-01-01 on, whose text
// sorts before it (one less than twice that of 0000-01-01 when there is none). Two texts that do
// not read and have no date between them share a key.
std::int32_t date_key(std::string_view text);

// What the liquid rule reads of the ledger for one span of dates, kept by a caller that asks for
// the series of a set of accounts and then of parts of it over the same dates: the later calls
// take their flows from it and read no posting twice. A call whose span differs, or whose
// accounts are not all among those the memo was read for, reads for itself and leaves the memo as
// it was. Valid for one state of the ledger: keep it no longer than the calls that share it.
struct FlowMemo {
  struct Posting {
    std::uint32_t slot = 0;   // the account's place in slot_kind
    std::int64_t amount = 0;  // home amount (else the amount)
  };
  struct Transaction {
    std::int32_t date = 0;                  // date_key of its date, as stored
    FlowAction action = FlowAction::Plain;  // its action, as stored
    std::uint32_t first_posting = 0;        // its postings to accounts that have a row: `posting_count`
    std::uint32_t posting_count = 0;        //   of `postings` from `first_posting` on
  };
  std::string from, end;                          // the span: after `from`, on or before `end`
  std::unordered_set<std::string> accounts;       // the accounts whose transactions are held
  std::unordered_map<std::string, std::uint32_t> slot_of;  // account id -> slot
  std::vector<ledger::AccountKind> slot_kind;     // per slot: the account's kind (an unknown one: asset)
  std::vector<Transaction> transactions;          // the held transactions, by date (as read within one)
  std::vector<Posting> postings;                  // their postings, each transaction's together
  std::vector<std::vector<std::uint32_t>> transactions_of_slot;  // per slot: its transactions, ascending

  std::span<const Posting> postings_of(const Transaction& t) const {
    return {postings.data() + t.first_posting, t.posting_count};
  }
};

// The same with a memo of the liquid rule's reads (null: none); the plain rule does not use it.
Result<std::vector<PortfolioPeriod>> portfolio_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                      FlowRule rule, Date today, FlowMemo* memo);
Result<std::vector<PortfolioPeriod>> portfolio_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                      FlowRule rule);

// The liquid-rule series of the filter's accounts together, and of each of them alone.
struct PortfolioParts {
  std::vector<PortfolioPeriod> whole;  // as portfolio_series gives it
  // Per account of the set, in its order: the periods that portfolio_series gives with
  // `account_ids` naming that account alone; an account whose series is empty is left out.
  std::vector<std::pair<std::string, std::vector<PortfolioPeriod>>> parts;
};

// The series of the set and of each of its accounts under the liquid rule, as the planner's
// history shows them. With a `from` the parts share the set's dates, its one read of the flows
// and its values (an account holding something valued at a trade price is valued again alone:
// that price is the latest trade in any account of the set). Without one each part starts at its
// own first posting and is read as a series of its own. With a `from` and `side`'s connections
// (side_reads.h) the span is read in parts of consecutive dates side by side, a few for each
// connection, and each part finds its share of the set's flows and of each account's where it was
// read; the walks of the accounts are then spread over as many threads. Errors as
// portfolio_series.
Result<PortfolioParts> portfolio_series_with_parts(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                   Date today, const SideReaders& side = {});

// The flow of one transaction: plain, inside + investment; liquid, -external when it has an
// external posting, else inside for the actions "ContribX" and "WithdrwX", else 0.
std::int64_t transaction_flow(FlowRule rule, FlowAction action, const TransactionSums& sums);
std::int64_t transaction_flow(FlowRule rule, const std::optional<std::string>& action, const TransactionSums& sums);

// What a transaction touches that decides whether its investment categories are return.
struct InvestmentTouch {
  bool investment_account = false;  // a posting in a brokerage or retirement account of the series
  bool debt = false;                // a posting in a card, a loan or another liability, in the series or not
};

// Whether a transaction's posting to an investment category is what the accounts' own money
// earned or cost, and so stays in the gain under either rule. The category test goes by name, so
// a mortgage's or a card's interest passes it too. Never where the transaction touches a debt:
// interest on a debt is money spent. Else where it touches a brokerage or retirement account of
// the series, or where the category is an income one (interest or a dividend paid into a bank
// account); an investment expense paid from a bank account is money spent.
bool investment_posting_is_return(ledger::AccountKind category, const InvestmentTouch& touch);

// A card, a loan or another liability.
bool is_debt_kind(ledger::AccountKind kind);
// A brokerage or retirement account.
bool is_investment_account_kind(ledger::AccountKind kind);

// ---- helpers of the series ----

// The positions of the accounts whose currency differs (byte for byte) from `home`, in order.
std::vector<std::size_t> foreign_account_positions(const std::vector<ledger::LedgerAccount>& accounts,
                                                   const std::string& home);
// The ids of the accounts at `positions`, in the order given.
std::vector<std::string> account_ids_at(const std::vector<std::size_t>& positions,
                                        const std::vector<ledger::LedgerAccount>& accounts);
// Per account: value at date index k, gain = that - value at k - 1 - its share of the flows.
// REQUIRES: 1 <= k < values.size(); shares.size() == accounts.size().
std::vector<AccountValue> period_account_values(const std::vector<ledger::LedgerAccount>& accounts,
                                                const std::vector<std::vector<AccountValuation>>& values,
                                                std::size_t k, const std::vector<std::int64_t>& shares);

}  // namespace tessary::reports
