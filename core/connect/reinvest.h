// Reinvested dividends told twice: a bank link may send one reinvested dividend as the dividend,
// the reinvestment that bought shares with it, and at times a share-less copy of the purchase.
// `settle_pending` tidies such items while they wait in the review queue; `repair_transactions`
// mends those already booked in the doubled form. Both run at every opening of a ledger (the
// repair first); the investment sync settles the queue after each download.
//
// A date's window is the five days on either side of it, both ends included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect::reinvest {

// What one run changed.
struct ReinvestCounts {
  std::uint64_t purchases = 0;  // reinvestments turned into plain purchases ('Buy')
  std::uint64_t removed = 0;    // share-less copies deleted (queued items, or booked transactions)
  bool operator==(const ReinvestCounts&) const = default;
};

// One queued investment purchase or reinvestment as the settling reads it.
struct PendingInvestRow {
  std::string id;                          // the queued item
  std::string source;                      // source tag of the download ("plaid", "ibkr", ...)
  std::string native_id;                   // the sender's own id of the item
  std::string account_id;                  // the register it waits for
  std::string date;                        // as stored; normally "YYYY-MM-DD"
  std::int64_t amount = 0;                 // minor units, the register's sign
  std::optional<std::string> security;     // security name as sent
  std::optional<std::string> symbol;       // ticker as sent
  std::optional<std::int64_t> quantity_e8; // shares × 10^8; none or 0: a share-less item
  std::string action;                      // 'ReinvDiv' or 'Buy'
};

// The text left on a queued reinvestment that became a purchase.
inline constexpr std::string_view kPurchaseNote = "the dividend came as its own row; this is the purchase it paid for";

// (date − 5 days, date + 5 days) as "YYYY-MM-DD" texts, from the first ten bytes of `date` (a
// timestamp is cut to its day). None when those do not read as a calendar date, when the text is
// shorter or cut inside a character, or when the window leaves the years 0000–9999.
std::optional<std::pair<std::string, std::string>> date_window(std::string_view date);

// Whether two queued items name one instrument: by symbol (trimmed, ASCII case ignored) when both
// have one, else by security name when both have one.
bool same_instrument(const PendingInvestRow& a, const PendingInvestRow& b);

// The ledger security an item names: by its trimmed name first, then by its trimmed symbol; none
// when neither finds one. The look-ups' failures (Db) come back unchanged.
Result<std::optional<std::string>> resolve_security(db::LedgerDb& db, const std::optional<std::string>& name,
                                                    const std::optional<std::string>& symbol);

// Whether a 'Div' transaction within the date's window has a posting in the account and security
// without shares, `leave_out` (a transaction id) not counting. False without a window. Db.
Result<bool> dividend_booked_near(db::LedgerDb& db, std::string_view account_id, std::string_view security_id,
                                  std::string_view date, const std::optional<std::string>& leave_out);

// Tidies the queue's investment items (skipped ones are never looked at):
//  1. a share-less purchase or reinvestment is deleted, and its id recorded as imported, when the
//     same purchase waits with shares (same account, day, amount and instrument) or is booked;
//  2. a 'ReinvDiv' whose dividend waits or is booked within its window becomes a 'Buy', with
//     kPurchaseNote unless the item already carries a note.
// Opens no savepoint: the changes belong to the caller's transaction, if any. Db, or a security
// look-up's failure, ends the run with what it did so far kept.
Result<ReinvestCounts> settle_pending(db::LedgerDb& db);

// Mends booked Plaid reinvestments, none with a reconciled posting, in one savepoint:
//  1. one with shares whose dividend is booked on its own within the window becomes a 'Buy' paid
//     from the account's cash: its income and expense postings move into the investment account;
//  2. one whose share posting holds no shares, while the same purchase is booked with shares the
//     same day, is deleted, and the downloads that named it name no transaction.
// A transaction is changed at most once per run, however many share postings it has. Any failure
// rolls the whole run back and is returned (the range refusal of a moved posting among them).
Result<ReinvestCounts> repair_transactions(db::LedgerDb& db);

}  // namespace tessary::connect::reinvest
