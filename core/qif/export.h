// Writing the ledger, or one account of it, as QIF text for other personal-finance programs. Only
// reads the ledger. The text is built whole in memory and returned; the caller picks line ends
// and writes the file. Reading QIF is qif/parse.h.
//
// The surprising rule: a ledger transaction is one QIF record per posting in the exported account,
// and what the record names as its other side (its L and S lines) is worked out from the other
// postings: a transfer names the balance-sheet account, an equity posting (an opening balance)
// names the exported account itself, and "Currency Exchange" postings are never named. A text
// value holding a line break is written with blanks in its place, so that it cannot end a field,
// a record or a section when the file is read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/ledger/rows.h"

namespace tessary::qif {

// Account id -> full category path ("Auto:Fuel"), filled as registers meet their categories and
// dropped after the export (the whole ledger's bank-like registers share one). A failed lookup is
// stored as "".
using PathCache = std::unordered_map<std::string, std::string>;

// ---- whole texts ----

// The category list, the account list, the securities and every balance-sheet account's register.
// `date_format` holds strftime-style directives ("%m/%d/%Y"). Lines end in LF.
// Errors: NotFound for an account currency missing from the currency table; Db; errors of
// ledger::load_transaction, ledger::account_path, invest::register_page and invest::shares_before.
Result<std::string> export_all(db::LedgerDb& db, std::string_view date_format);

// One account's block and register, any kind (income, expense and equity come out as "Oth A").
// NotFound "account {id}" for an id that names no account; the errors of export_all.
Result<std::string> export_account(db::LedgerDb& db, std::string_view account_id, std::string_view date_format);

// ---- pieces, each appending to `out` ----

// "Bank", "CCard", "Cash", "Invst", "Oth A" or "Oth L".
std::string_view qif_type_of(ledger::AccountKind kind);

// "!Account", N, T, D when present, "^".
void write_account_header(std::string& out, const ledger::LedgerAccount& account);

// One record per posting of the account, oldest first.
Result<void> write_bank_register(db::LedgerDb& db, std::string& out, const ledger::LedgerAccount& account,
                                 std::uint32_t decimals, std::string_view date_format);

// One record per transaction of the investment account, oldest first (two for an option exercise
// or assignment that moves two securities).
Result<void> write_invest_register(db::LedgerDb& db, std::string& out, const ledger::LedgerAccount& account,
                                   std::uint32_t decimals, std::string_view date_format);

// What an L or S line names for `counterpart` in the register of `exported`, with "/" and the
// class when it is given and not empty. Errors of ledger::account_path for a category.
Result<std::string> counterpart_text(db::LedgerDb& db, PathCache& cache, const ledger::PostingDetail& counterpart,
                                     const ledger::LedgerAccount& exported, const std::optional<std::string>& class_);

// The account's full path from the cache, else from ledger::account_path (then kept); "" when the
// lookup fails, which is kept too.
std::string cached_category_path(PathCache& cache, db::LedgerDb& db, const std::string& account_id);

// The date written with strftime-style directives.
std::string format_qif_date(const Date& date, std::string_view date_format);

}  // namespace tessary::qif
