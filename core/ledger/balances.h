// Balances behind the account list: each account's balance, its value in the home currency, its
// cleared and reconciled sums and the date through which it is reconciled; and the single-account
// sums (the balance on a date, the plain total). Accounts themselves are in ledger/accounts.h.
//
// Amounts are summed as stored, with the postings' own signs, in minor units of the account's
// currency unless a field says home currency.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// One entry of the account list.
struct AccountBalance {
  LedgerAccount account;                          // the row itself
  std::int64_t balance = 0;                       // all postings; investment accounts: cash + holdings
  std::int64_t home_balance = 0;                  // the balance in minor units of the home currency
  std::int64_t cleared_balance = 0;               // postings with status "c" or "R"
  std::int64_t reconciled_balance = 0;            // postings with status "R"
  std::optional<std::string> reconciled_through;  // "YYYY-MM-DD"; absent when never reconciled
  std::int64_t postings = 0;                      // number of postings on the account
  std::optional<std::int64_t> cash_balance;       // brokerage/retirement: postings without shares;
                                                  // absent for other kinds
  std::optional<std::int64_t> cash_cleared;       // brokerage/retirement: those of them cleared or
                                                  // reconciled; absent for other kinds
  std::optional<std::string> error;               // set when the account's sums leave the range
                                                  // the ledger can add up (kBeyondRangeMark); its
                                                  // figures are then 0 and count in no total
};

// The mark of an account whose postings add up beyond the 64-bit integers (written before the
// amount-range rule, or by another program).
inline constexpr std::string_view kBeyondRangeMark =
    "the amounts of this account add up beyond the range the ledger can hold";

// Every account of list_accounts, in its order, with its figures. A balance-sheet account in
// another currency is valued at today's rate (on or before today) when its pair has any rate,
// else by its postings' home amounts. An account whose sums leave the 64-bit integers is listed
// with `error` set and its figures 0; the others are unaffected. Fails whole, with no partial
// list: Db; NotFound "currency
// {code}" for a home currency without a row, or an account currency without a row that has a
// rate; any failure of the investment figures or the rate look-up.
Result<std::vector<AccountBalance>> account_balances(db::LedgerDb& db);
// The same with `today` given, for callers (and tests) that pin the day of valuation.
Result<std::vector<AccountBalance>> account_balances_as_of(db::LedgerDb& db, Date today);

// Account id -> "YYYY-MM-DD" through which that balance-sheet account counts as reconciled: the
// last reconciled posting before its oldest open non-zero posting, capped by its last statement
// date. Accounts with neither have no entry. Db on failure.
Result<std::map<std::string, std::string>> reconcile_dates(db::LedgerDb& db);
// The date of the account's oldest posting not yet reconciled with a non-zero amount; none when
// every posting is reconciled. Reads the open postings alone.
Result<std::optional<std::string>> oldest_open_date(db::LedgerDb& db, std::string_view account_id);

// Sum of the account's postings dated on or before `day`; with `cash_only`, postings that move a
// non-zero share quantity are left out. Db on failure.
Result<std::int64_t> balance_on(db::LedgerDb& db, std::string_view account_id, Date day, bool cash_only);
// Sum of all the account's postings; 0 for an id without postings or without a row. Db on failure.
Result<std::int64_t> account_total(db::LedgerDb& db, std::string_view account_id);
// The cash of an investment account: the sum of invest::cash_balance, kept by the connection's
// memo of sums (as the account list keeps it) until one of the account's postings changes. Db on
// failure ("integer overflow" when the sum leaves the 64-bit range).
Result<std::int64_t> investment_cash(db::LedgerDb& db, std::string_view account_id);

// Fills the connection's memo of posting sums ahead of the first screens: the account list's
// figures, and the days of every account with at least `min_register_lines` postings (what a jump
// into the middle of its register counts). Errors of the reads (Db, and those of
// account_balances) are returned; the memo keeps what was read before.
Result<void> warm_sums_memo(db::LedgerDb& db, std::int64_t min_register_lines);

// ---- shared with the register ----
namespace internal {

// For each of `dates` ("YYYY-MM-DD", any order, repeats allowed), the sum of the account's
// postings dated before it, in the order given. The account's day sums are kept in the
// connection's memo of posting sums until anything changes. Db ("integer overflow" included).
Result<std::vector<std::int64_t>> sums_before_days(db::LedgerDb& db, const std::string& account_id,
                                                   const std::vector<std::string>& dates);

// One day of an account's postings, with the running figures through its end.
struct DayThrough {
  std::string date;        // the stored date text
  std::int64_t sum = 0;    // sum of the account's postings dated up to and including it
  std::int64_t lines = 0;  // number of those postings
};
// An account's days in the database's date order (that of ORDER BY date), one entry per day.
struct AccountDays {
  std::vector<DayThrough> days;
  bool text_dates = true;  // false when some stored date is not text, so that text comparisons
                           // of dates may order them otherwise than the database
};

// Runs `body` with the account's days, kept in the same memo, within one read of the database:
// whatever `body` reads sees the rows the days were counted from. Outside a transaction the read
// is a savepoint that ends with `body`; inside one, the caller's. `body`'s error is returned.
// Db ("integer overflow" included).
Result<void> with_account_days(db::LedgerDb& db, const std::string& account_id,
                               const std::function<Result<void>(const AccountDays&)>& body);

// The number of the account's postings, kept in the same memo. Db.
Result<std::int64_t> count_postings(db::LedgerDb& db, const std::string& account_id);

// The number of the account's postings and their sum, kept in the same memo; one pass over the
// account's index reads both when the memo has neither. Db ("integer overflow" included).
struct LinesAndTotal {
  std::int64_t lines = 0;  // postings
  std::int64_t total = 0;  // sum of their amounts
};
Result<LinesAndTotal> count_and_total(db::LedgerDb& db, const std::string& account_id);

// ---- sums as a write leaves them ----

// An account's total of amounts and of home amounts (each posting's home amount, else its amount).
struct TotalAndHome {
  std::int64_t total = 0;  // minor units of the account's currency
  std::int64_t home = 0;   // minor units of the home currency
};
// The account's sums as this connection sees them now, its own uncommitted rows included, for the
// amount-range rule (ledger/amount_range.h); none when a sum leaves the 64-bit integers. Works
// inside a caller's transaction. Costs no read of the account's postings while the memo holds
// the account list's sums and no other connection has committed since; otherwise one read of
// the account's postings, after which the account's next writes cost none either. Db.
Result<std::optional<TotalAndHome>> sums_as_written(db::LedgerDb& db, const std::string& account_id);
// Has the connection's memo follow this connection's writes, so that sums_as_written can use it:
// writes nothing when it already does and no other connection has committed since; otherwise
// brings it up to date. Does nothing inside a transaction, where the memo is not used. Db.
Result<void> track_posting_moves(db::LedgerDb& db);

// One new posting as the moves of this connection count it (its account, day, amounts and status).
struct PostingMoveRow {
  std::string_view account_id;             // the posting's account
  std::string_view date;                   // its stored date text
  std::int64_t amount = 0;                 // its amount
  std::optional<std::int64_t> home_amount; // its home amount, when set
  std::string_view status;                 // "", "c" or "R"
};
// Runs `insert`, which must insert exactly `rows` into postings, in that order, and change no
// other posting, with the connection's per-row insert trigger of its moves off; then records the
// rows' moves with one statement per account and per account day: the figures the trigger would
// have left. Where a figure could leave the integers on the way (a move or a batch beyond 2^62 in
// size, or one already not an integer), or the connection tracks no moves, `insert` runs with the
// trigger as it is. Runs in a savepoint of its own: on a failure the rows `insert` wrote go back
// with the trigger's removal. Errors of `insert`; Db.
Result<void> insert_postings_counting_moves(db::LedgerDb& db, const std::vector<PostingMoveRow>& rows,
                                            const std::function<Result<void>()>& insert);

// ---- the account list's sums read on another connection ----
// Summing every posting reads the whole postings table; right after an opening it is read on a
// connection of its own, off the ledger connection's lock, and handed to its memo the same way
// as the days below.

// The four sums and the count of one account's postings.
struct AccountPostingSums {
  std::int64_t total = 0;       // all amounts
  std::int64_t cleared = 0;     // status "c" or "R"
  std::int64_t reconciled = 0;  // status "R"
  std::int64_t home = 0;        // home amount where set, else amount
  std::int64_t count = 0;       // number of postings
  bool beyond_range = false;    // a sum left the 64-bit integers; the others are then 0
};
using PostingSumsByAccount = std::unordered_map<std::string, AccountPostingSums>;

// Every account's sums, read afresh on any connection. Db.
Result<PostingSumsByAccount> read_posting_sums(db::LedgerDb& db);
// The reference form: the grouped statement of conditional sums, and account by account when a
// sum leaves the integers. read_posting_sums gives the same figures; tests compare the two.
Result<PostingSumsByAccount> read_posting_sums_reference(db::LedgerDb& db);

// The same sums can be read in parts, side by side on connections of their own: each part is a
// key range of the two indexes the sums read, and the parts' figures are added afterwards. All
// parts must see one state of the ledger; the memo mark taken before them tells (adopt_posting_sums
// refuses sums read across a change).

// A key of the (account, status, amount) index, and one of the (account, date, ...) index.
struct StatusKey {
  std::string account_id;
  std::string status;
  std::int64_t amount = 0;
};
struct DateKey {
  std::string account_id;
  std::string date;
};
// One part: the postings from the `from` keys (included) to the `to` keys (left out) of each
// index; an absent key leaves that end open.
struct SumsRange {
  std::optional<StatusKey> status_from, status_to;
  std::optional<DateKey> date_from, date_to;
};
// What one part read: per account and status the sum and count of the amounts, and per account
// the home amounts' excess over the amounts of the postings that carry one.
struct StatusSum {
  std::string account_id;
  std::string status;
  std::int64_t sum = 0;    // of the amounts
  std::int64_t count = 0;  // postings
};
struct HomeExcess {
  std::string account_id;
  std::int64_t excess = 0;   // sum of home_amount - amount
  std::int64_t count = 0;    // postings with a home amount
  std::int64_t largest = 0;  // the largest |home_amount - amount| among them
};
struct SumsPart {
  std::vector<StatusSum> statuses;
  std::vector<HomeExcess> homes;
};

// Splits the read into at most `parts` ranges of about as many postings each, judged from a
// sample of the postings, that together hold every posting exactly once. REQUIRES: parts >= 1.
// Db.
Result<std::vector<SumsRange>> split_posting_sums(db::LedgerDb& db, std::size_t parts);
// Reads one part. Db (also for a sum that leaves the integers or is not one).
Result<SumsPart> read_posting_sums_part(db::LedgerDb& db, const SumsRange& range);
// Adds the parts, read in the state `db` is in, into every account's sums; reads the smallest
// and largest amount of each account and status to prove that no sum can leave the integers in
// any order of addition. None when it cannot be proved: read_posting_sums then gives the exact
// figures (and marks the accounts beyond range). Db.
Result<std::optional<PostingSumsByAccount>> add_posting_sums(db::LedgerDb& db, const std::vector<SumsPart>& parts);

// ---- days read on another connection ----
// A long register's days cost a read of every one of its postings. They can be read on a
// connection of their own, off the ledger connection's lock, and handed to its memo afterwards:
// the mark taken before the read tells whether anything changed on the ledger meanwhile.

// The identity and state of a connection's memo.
struct MemoMark {
  std::uint64_t serial = 0;          // which memo (a new connection has a new one)
  std::int64_t data_version = -1;    // the state it was in
  std::int64_t total_changes = -1;
  std::int64_t schema_version = -1;
  bool operator==(const MemoMark&) const = default;
};
// Accounts whose days the memo lacks, with the mark to hand them back under.
struct DaysWanted {
  MemoMark mark;                      // the memo and its state when asked
  std::vector<std::string> accounts;  // accounts with enough postings and no days in the memo
};
// The accounts with at least `min_lines` postings whose days the connection's memo lacks: just
// `only` when given, else among the accounts whose counts the memo holds (those of the account
// list). Nothing (nullopt) inside a caller's transaction, where the memo is not used. Db.
Result<std::optional<DaysWanted>> days_wanted(db::LedgerDb& db, std::int64_t min_lines,
                                              const std::optional<std::string>& only);
// An account's days, read afresh on any connection. Db ("integer overflow" included).
Result<AccountDays> read_account_days(db::LedgerDb& db, const std::string& account_id);
// The connection's memo as it stands, brought up to date; nothing (nullopt) inside a caller's
// transaction. Db.
Result<std::optional<MemoMark>> memo_mark(db::LedgerDb& db);
// Puts sums read elsewhere into the connection's memo under the same rule as adopt_account_days.
// Answers whether they were kept. Db.
Result<bool> adopt_posting_sums(db::LedgerDb& db, const MemoMark& mark, PostingSumsByAccount sums);
// An investment account's cash side: the sum of its postings without shares (invest::cash_balance)
// and of those of them cleared or reconciled. It reads every posting row of the account, so it is
// read ahead on another connection too.
struct InvestmentCash {
  std::int64_t cash = 0;     // all cash postings
  std::int64_t cleared = 0;  // cash postings with status "c" or "R"
};
// The account's cash figures, read afresh on any connection. Db ("integer overflow" included).
Result<InvestmentCash> read_investment_cash(db::LedgerDb& db, const std::string& account_id);
// The reference form: one pass over the account's rows. read_investment_cash gives the same
// figures and errors; tests compare the two.
Result<InvestmentCash> read_investment_cash_reference(db::LedgerDb& db, const std::string& account_id);
// Puts cash figures read elsewhere into the connection's memo under the same rule as
// adopt_account_days. Answers whether they were kept. Db.
Result<bool> adopt_investment_cash(db::LedgerDb& db, const MemoMark& mark, const std::string& account_id,
                                   InvestmentCash cash);
// Puts days read elsewhere into the connection's memo when the memo is the one `mark` was taken
// from and nothing has changed since. Answers whether they were kept. Db.
Result<bool> adopt_account_days(db::LedgerDb& db, const MemoMark& mark, const std::string& account_id,
                                AccountDays days);

}  // namespace internal

}  // namespace tessary::ledger
