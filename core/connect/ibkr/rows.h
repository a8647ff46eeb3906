// What the two broker imports (Flex statements and activity files) share: the queue-row insert,
// the "already waiting" check, the category of a cash line, the source account id of an account
// and currency, the ledger account linked to it, a security's name by symbol, and the conversion
// of the broker's floating-point numbers to whole units. Every row here has the source "ibkr".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/connect/queue.h"
#include "core/db/connection.h"

namespace tessary::connect {

// Whether a queue row of source "ibkr" with `native_id` exists, in any state ("skipped" too). Db.
Result<bool> pending_row_exists(db::LedgerDb& db, std::string_view native_id);
// The ledger account of the enabled "ibkr" link of `account_id`:`currency`; none when there is no
// such link or it has no account. Db.
Result<std::optional<std::string>> linked_account_id(db::LedgerDb& db, std::string_view account_id,
                                                     std::string_view currency);

}  // namespace tessary::connect

namespace tessary::connect::ibkr {

inline constexpr std::string_view kSource = "ibkr";
inline constexpr std::string_view kPayee = "Interactive Brokers";

// "U1234567" and "USD" -> "U1234567:USD".
std::string source_account_id(std::string_view account_id, std::string_view currency);

// `value` times `scale`, rounded half away from zero, saturated to 64 bits; NaN gives 0.
std::int64_t to_units(double value, double scale);
inline constexpr double kQuantityScale = 1e8;
inline constexpr double kPriceScale = 1e6;
// 10 to the power of `minor_units`.
double money_scale(std::uint32_t minor_units);

// Inserts the row's 22 stored columns (id ... fees); a plain insert, so a (source, native id)
// already queued fails with Db. Callers check pending_row_exists and is_imported first.
Result<void> insert_flex_pending_row(db::LedgerDb& db, const PendingTxn& row);

// The category of a broker cash line by the words of its type, created when missing: tax
// withheld, interest income, margin interest, fees, commissions; none for anything else.
// Errors of the category services.
Result<std::optional<std::string>> category_for_cash_type(db::LedgerDb& db, std::string_view type);

// The name of the ledger's security of `symbol`; `fallback` when the symbol is blank, unknown or
// its lookup fails.
std::string security_name_for(db::LedgerDb& db, std::string_view symbol, std::string_view fallback);

// The scale of money for a ledger account: 10^minor units of its currency. NotFound; Db.
Result<double> account_money_scale(db::LedgerDb& db, std::string_view account_id);

// The shortest decimal form that reads back as `value`, without exponent: 100, 0.5, -3.25.
std::string plain_number(double value);

}  // namespace tessary::connect::ibkr
