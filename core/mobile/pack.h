// The phone pack: one JSON file, "from-desktop.json" in a folder "Phone" beside a ledger that lives
// in a synced folder, from which the companion phone app shows the ledger without opening it.
// This header holds the pack's top-level record and the records of its own sections (accounts,
// categories, transactions, bills, the phone's queue, payee icons, payee hints, group totals),
// the builder that fills them from the ledger and the writer that puts the file in place. The
// figure sections (monthly, reports, portfolio, retirement, home, budget) are in figures.h; the
// JSON text is the desktop's payload writer's, handed to write_pack() as an encoder.
//
// The records are a wire format: members are declared in the order of their JSON keys and carry
// the keys' names; an optional member is written as null, never left out (only the top level's
// `payee_icons` and `monthly` are left out when empty). Money is minor units of the account's
// currency where a field belongs to one account, of the home currency where it adds up several.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/mobile/categories.h"
#include "core/mobile/figures.h"
#include "core/money/amounts.h"

namespace tessary::mobile {

// ---- records ----

// The picture of an account's badge.
struct PackAccountBadgeLogo {
  std::string mime;  // the picture's MIME type; "image/png" when the icon gives none
  std::string b64;   // the picture's bytes in Base64
};

// The bank's figure for an account against the ledger's (verdict.h's BankVerdict, field for field).
struct PackAccountBankVerdict {
  std::string measure;    // "balance", "total" or "cash"
  std::int64_t bank = 0;  // the bank's figure
  std::int64_t ours = 0;  // the ledger's figure
  std::int64_t gap = 0;   // bank - ours
  bool agrees = false;    // the two figures agree
};

// One balance-sheet account (closed and hidden ones included).
struct PackAccount {
  std::string id;
  std::string name;
  std::string kind;                  // "checking" ... "loan"
  std::string currency;              // the account's currency code
  std::string symbol;                // its display symbol; the code when it has none
  std::uint32_t minor_units = 0;     // the currency's minor-unit digits
  std::int64_t balance = 0;          // the account's balance
  std::int64_t cleared_balance = 0;  // of its cleared and reconciled postings
  std::int64_t home_balance = 0;     // the balance in home-currency minor units
  bool closed = false;
  bool hidden = false;
  std::optional<std::string> badge_color;              // absent without one and when closed or hidden
  std::optional<PackAccountBadgeLogo> badge_logo;      // absent likewise
  std::optional<std::string> reconciled_through;       // "YYYY-MM-DD"; absent when never reconciled
  std::optional<std::string> bank_as_of;               // latest stamp over the account's enabled links
  std::optional<std::int64_t> bank_balance;            // the bank's current balance, when reported
  std::optional<PackAccountBankVerdict> bank_verdict;  // absent when no verdict can be given
  std::optional<std::string> group;                    // "Banking" ... "Separate"; absent when closed
  std::optional<std::int64_t> cash_balance;            // brokerage and retirement only: the cash part
};

// One income or expense category: id, full path and kind.
using PackCategory = CategoryPath;

// One recent row of an account's register, newest first within its account.
struct PackTransaction {
  std::string id;                    // the transaction's id
  std::string account_id;            // the account whose register holds the row
  std::string date;                  // "YYYY-MM-DD"
  std::optional<std::string> payee;  // investment rows without a payee: the security's name
  std::optional<std::string> memo;   // the posting's memo, else the transaction's
  std::int64_t amount = 0;           // the posting's amount (investment rows: the cash moved)
  std::string status;                // "" open, "c" cleared, "R" reconciled
  std::optional<std::string> other;  // "~split", a category path, "[account]", an investment
                                     //   action; absent when the entry has no other posting
};

// One schedule due within the bill horizon (overdue ones included).
struct PackBill {
  std::string name;                        // the schedule's name
  std::string account_id;                  // the account it is paid from or into
  std::string account_name;                // that account's name
  std::string next_date;                   // "YYYY-MM-DD"
  std::int64_t amount = 0;                 // the account's side
  std::optional<std::string> payee;        // the payee's name
  std::optional<std::string> remind_from;  // next date less the lead days (none below 0); absent
                                           //   when that day falls outside the calendar
};

// The icon of a payee that occurs in the pack's transactions.
struct PackPayeeIcon {
  std::string payee;  // the payee's name
  std::string mime;   // "image/png" when the icon gives none
  std::string b64;    // the picture in Base64
};

// What the phone proposes when its user picks a payee.
struct PackPayeeDefault {
  std::string payee;                      // trimmed
  std::optional<std::string> account_id;  // absent: a hint for any account
  std::optional<std::string> category;    // the category path to propose
  std::optional<std::int64_t> amount;     // the amount to propose (per-account hints only)
};

// One account group with at least one account in the pack.
struct PackGroupTotal {
  std::string group;          // the label, as PackAccount::group
  std::int64_t total = 0;     // sum of the group's home balances
  std::int64_t accounts = 0;  // how many accounts it has
};

// The whole pack, members in the order of the file's keys.
struct PhonePack {
  std::uint32_t version = 1;                     // always 1
  std::string written_at;                        // RFC 3339 UTC with milliseconds and "Z"
  std::string computer;                          // the writing computer's name
  std::string home_currency;                     // the ledger's home currency code
  std::string home_symbol;                       // its symbol; the code when it has none
  std::vector<PackAccount> accounts;             // balance-sheet accounts, in list order
  std::vector<PackCategory> categories;          // by lower-cased path
  std::vector<std::string> payees;               // every payee name, NOCASE order
  std::vector<PackTransaction> transactions;     // grouped by account, newest first
  std::vector<PackBill> bills;                   // by next date, then name
  std::vector<std::string> phone_taken;          // phone ids taken in over the last 90 days
  std::vector<std::string> phone_waiting;        // phone ids still waiting for review
  std::vector<PackPayeeIcon> payee_icons;        // left out of the file when empty
  std::vector<PackMonthly> monthly;              // left out of the file when empty
  std::vector<std::string> groups;               // the five group labels, always
  std::vector<PackReport> reports;               // figures.h
  std::vector<PackPayeeDefault> payee_defaults;  // per-account hints, then any-account hints
  std::vector<PackGroupTotal> group_totals;      // in the order of `groups`
  std::optional<std::int64_t> net_worth;         // home balances of the non-separate accounts
  std::optional<PackPortfolio> portfolio;        // figures.h
  std::optional<PackRetirement> retirement;      // figures.h
  std::optional<PackHome> home;                  // figures.h
  std::optional<PackBudget> budget;              // figures.h
};

// ---- names and limits ----

inline constexpr std::string_view kPackFolder = "Phone";            // beside the ledger file
inline constexpr std::string_view kPackFile = "from-desktop.json";  // in kPackFolder
inline constexpr std::string_view kOldPackFolder = "mobile";        // an earlier place, cleared away
inline constexpr std::string_view kOldPackFile = "pack.json";       // in kOldPackFolder
inline constexpr int kRecentDays = 120;                             // rows on or after today - 120 days are recent
inline constexpr std::int64_t kRowsAtLeast = 30;                    // per account, however old
inline constexpr std::int64_t kRowsAtMost = 150;                    // per account
inline constexpr int kBillHorizonDays = 45;                         // bills due up to today + 45 days
inline constexpr int kTakenSinceDays = 90;                          // phone entries taken in since today - 90 days
// The group labels, in the order the phone shows them (ledger::account_group's texts).
inline constexpr std::string_view kGroupLabels[] = {"Banking", "Credit cards", "Investing", "Assets & loans",
                                                    "Separate"};

// ---- building and writing ----

// Assembles the pack from the ledger; reads only. `computer` is written as given; `today` is the
// local calendar date every dated section works from. Any failing query or section fails the
// whole build with its CoreError unchanged (Db; NotFound "currency {code}" for an account
// currency without a row; ...). A home currency without a symbol or row gives its code as symbol.
Result<PhonePack> build_phone_pack(db::LedgerDb& db, std::string_view computer, Date today);

// Turns a pack into the file's text (the desktop's payload writer supplies it).
using PackEncoder = std::function<Result<std::string>(const PhonePack&)>;

// Builds the pack and writes it as "from-desktop.json" in "Phone" under `folder`, replacing the
// previous file by one rename (the phone sees the old pack or the new one, never part of one);
// then deletes "pack.json" in "mobile" and that folder when empty. One write runs at a time in the
// process. Outcomes:
//   (a) the pack file's path: written, or left as it was because the pack has no accounts and a
//       pack is already there (an empty pack never replaces one);
//   (b) the build's error, unchanged, with no file touched;
//   (c) Invalid "the ledger is encrypted" for a password-protected ledger: no pack leaves it;
//   (d) Invalid with the encoder's text when the pack cannot be written as JSON;
//   (e) Io with the system's message when the folder, the ".part" file or the rename fails (the
//       previous pack then stays in place).
Result<std::filesystem::path> write_pack(db::LedgerDb& db, const std::filesystem::path& folder,
                                         std::string_view computer, Date today, const PackEncoder& encode);

// ---- sections, for the builder and for tests ----

// Category id -> full path, as the pack's categories give it.
using CategoryLookup = std::unordered_map<std::string, std::string>;

// The payee hints for the pack's transactions (see PackPayeeDefault): one per distinct trimmed,
// lower-cased payee and account among `transactions` for which the ledger has defaults, then one
// per payee whose newest entry has exactly one category and one other side. Db.
Result<std::vector<PackPayeeDefault>> payee_defaults_section(db::LedgerDb& db,
                                                             const std::vector<PackTransaction>& transactions,
                                                             const CategoryLookup& categories);

// The day from which a bill is reminded of: `next` less `lead_days` (a negative lead counts as 0);
// none when that day falls before 0001-01-01.
std::optional<Date> remind_from(Date next, std::int64_t lead_days);

// Whether the connection is keyed (a password-protected ledger). Db when the engine cannot say.
Result<bool> is_encrypted(db::LedgerDb& db);

}  // namespace tessary::mobile
