// The rows behind a report figure: the category postings a filter selects, one page at a time,
// newest first; and the realized gains of trades, which are no postings of their own but the
// result of the lots a sale closed, shown under the pseudo-category "realized-gain".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/reports/filter.h"

namespace tessary::reports {

// The pseudo-category of gains realized by selling securities, and how it is shown.
inline constexpr std::string_view kRealizedGainId = "realized-gain";
inline constexpr std::string_view kRealizedGainLabel = "Realized gain";

// One category posting of a report.
struct ReportRow {
  std::string transaction_id;       // the transaction
  std::string account_id;           // its first balance-sheet posting's account (by seq); "" if none
  std::string account_name;         // that account's name; "" if none
  Date date;                        // the category posting's date
  std::optional<std::string> payee;  // the transaction's payee name
  std::optional<std::string> memo;   // the posting's memo, else the transaction's
  std::string category_id;          // the category posted to ("realized-gain" for a gain row)
  std::string category_path;        // its full name, root first, joined with ":"
  std::int64_t amount = 0;          // home minor units, ledger sign: income negative
};

// A page of rows and the number of rows without paging.
struct ReportPage {
  std::int64_t total = 0;       // rows the filter selects
  std::vector<ReportRow> rows;  // the page asked for
};

// One trade that realized a gain or loss in a selected account.
struct RealizedGainItem {
  std::string account_id;      // the selected account
  std::string security_id;     // the security sold or covered
  std::string transaction_id;  // the closing trade
  Date date;                   // its date
  std::int64_t gain = 0;       // home minor units, a gain positive
};

// The filter's rows, newest date first, within a date the transaction entered last first, and
// within a transaction by category id, then in stored order (so a split's rows keep one order
// from page to page): `limit` rows after skipping `offset`. A filter whose only category is
// "realized-gain" pages the realized gains instead (sign turned: a gain reads as income,
// negative).
// Db; Date for a stored date that does not read; NotFound for a category whose path breaks.
// No partial page.
Result<ReportPage> report_rows(db::LedgerDb& db, const ReportFilter& filter, std::int64_t limit, std::int64_t offset);

// The realized gains of the filter's accounts within its period, oldest first (same-date items in
// account order, then trade order). Empty when the filter names any category but "realized-gain".
// Payee, memo, amount, status and security narrowing apply; memo and payee are plain "contains"
// tests on lower-cased text. A gain in another currency is converted at the rate of its date;
// without any stored rate it is taken as it stands.
// NotFound "currency {}"; NotFound "security {}"; Date; Db.
Result<std::vector<RealizedGainItem>> realized_gain_rows(db::LedgerDb& db, const ReportFilter& filter);

// ---- shared with the other reports ----

// Category id -> full path, built on first use for one call.
class PathCache {
 public:
  explicit PathCache(db::LedgerDb& db) : db_(db) {}
  // The path; NotFound / Invalid from ledger::account_path.
  Result<std::string> path(const std::string& id);

 private:
  db::LedgerDb& db_;
  std::unordered_map<std::string, std::string> paths_;
};

// Converts an amount of `from_minor` decimals into the home currency at `rate_e9` (account units
// per home unit x 10^9) in 128 bits, rounded half away from zero, saturated; 0 for a rate below 1.
std::int64_t to_home(std::int64_t amount, std::uint32_t from_minor, std::uint32_t home_minor, std::int64_t rate_e9);

}  // namespace tessary::reports
