// The pieces the files of the account register share (register.cpp: the public functions and the
// general statement; register_dates.cpp, register_payee.cpp, register_kept.cpp: the faster
// paths). Not for other callers: ledger/register.h is the register's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/register.h"

namespace tessary::ledger::internal::register_paths {

// The parameters ?2..?5 shared by the page, the total and the index.
struct RegParams {
  std::optional<std::string> from;     // ?2
  std::optional<std::string> to;       // ?3
  std::optional<std::string> pattern;  // ?4
  std::optional<std::int64_t> amount;  // ?5
};

// The parameters of `filter`. NotFound or Db from the account's currency (with a text query).
Result<RegParams> reg_params(db::LedgerDb& db, const std::string& account_id, const RegisterFilter& filter);

// Reads one register line from columns tid, pid, date, num, payee, memo, amount, status,
// balance, flagged (the other side is labelled afterwards).
Result<RegisterRow> read_line(const db::Statement& st);

// Sets the other side of every line in `rows`. Errors as fill_other_sides.
Result<void> label_rows(db::LedgerDb& db, std::vector<RegisterRow>& rows);

// The date window as fixed fragments, so that the (account_id, date) index can seek to it.
std::string window_clause(const RegisterFilter& f);

template <typename... A>
Result<std::int64_t> query_int(db::LedgerDb& db, const std::string& sql, A&&... args) {
  return db.query_one(sql, db::read_int0, std::forward<A>(args)...);
}

// A line's place in the account's date order.
struct LineKey {
  std::string date;
  std::int64_t ord = 0;
  std::int64_t seq = 0;
};

// Reads lines of the shape tid .. flagged, ord, seq (as date_order_page's statement) into
// `rows` and `keys`.
Result<void> read_keyed_lines(db::Statement& st, std::vector<RegisterRow>& rows,
                              std::vector<LineKey>& keys);

// A page in the plain date order (design notes 3 and 6 of register.cpp); with `near_end_only`,
// always read from the nearer end. Errors as register_page.
Result<RegisterPage> date_order_page(db::LedgerDb& db, const std::string& account_id,
                                     const RegisterFilter& filter, bool desc, std::int64_t limit,
                                     std::int64_t offset, bool near_end_only = false);

// Whether walking the payees is likely cheaper than sorting the account (design note 5). Db.
Result<bool> payee_walk_pays(db::LedgerDb& db, const std::string& account_id);

// The page from the account's kept lines; nullopt when the memo cannot serve. Errors as
// register_page.
Result<std::optional<RegisterPage>> kept_lines_page(db::LedgerDb& db, const std::string& account_id,
                                                    const RegisterFilter& filter, const RegParams& p,
                                                    std::int64_t limit, std::int64_t offset);

// A date-order page of a date window from the kept lines when the connection holds them;
// nullopt otherwise. Errors as register_page.
Result<std::optional<RegisterPage>> held_window_page(db::LedgerDb& db, const std::string& account_id,
                                                     const RegisterFilter& filter, bool desc, std::int64_t limit,
                                                     std::int64_t offset);

// register_index from the account's kept lines; none inside the outer optional when the memo
// cannot serve. Db.
Result<std::optional<std::optional<std::int64_t>>> kept_lines_index(db::LedgerDb& db, const std::string& account_id,
                                                                    const RegisterFilter& filter, const RegParams& p,
                                                                    const std::string& transaction_id);

}  // namespace tessary::ledger::internal::register_paths
