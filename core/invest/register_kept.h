// The investment register answered from what the connection keeps (invest/register_memo.h): a
// page and a row's place from the kept rows, in any order and under any filter, and the
// account's days that place a date-order page under dates alone without reading its rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/register.h"
#include "core/invest/register_memo.h"

namespace tessary::invest::internal {

// The account's days, one per date with a posting, from the account-date index alone: how many
// transactions and how much cash each holds (design note 6). Db.
Result<internal::RegisterDays> read_register_days(db::LedgerDb& db, const std::string& account_id);

// The account's days: those kept on the connection when `kept`, else read afresh.
Result<std::shared_ptr<const internal::RegisterDays>> days_of(db::LedgerDb& db, const std::string& account_id,
                                                             bool kept);

// A page from the kept rows: the rows the filter keeps are walked in the sort's order, and only
// the page's rows are read.
Result<InvestRegisterPage> kept_page(db::LedgerDb& db, const std::string& account_id,
                                     const internal::RegisterKeys& keys, std::string_view sort, bool desc,
                                     std::int64_t limit, std::int64_t offset, const InvestFilterClause& c,
                                     const InvestFilter& filter);

// Where a transaction stands among the kept rows the filter keeps: how many come before it.
std::optional<std::int64_t> kept_index(const internal::RegisterKeys& keys, const std::string& transaction_id,
                                       std::string_view sort, bool desc, const InvestFilterClause& c,
                                       const InvestFilter& filter);

// The kept rows, read afresh when worth it; null otherwise (the relation then answers). Db.
Result<std::shared_ptr<const internal::RegisterKeys>> serving_keys(db::LedgerDb& db, const std::string& account_id,
                                                                 std::string_view sort, bool desc,
                                                                 const InvestFilterClause& c,
                                                                 const InvestFilter& filter);

}  // namespace tessary::invest::internal
