// The investment register's page rows: a row as the relation gives it, and the page's rows
// settled (their combined status and own posting where the relation left them out, price, other
// side, action and quantity), each read for the page's rows alone, never one query per row; and
// the rows of transactions a caller already holds whole (register_lines_of, invest/register.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/register.h"

namespace tessary::invest::internal {

// A page row before its other side and action are settled.
struct RawRow {
  InvestRegisterRow row;
  std::optional<std::string> stored_action;  // NULL when the entry stored none
  std::int64_t qty = 0;                      // net shares, 0 included
  std::int64_t share_postings = 0;           // share postings of the transaction in the account
  std::optional<std::int64_t> contracts;     // largest absolute share posting
  std::int64_t total = 0;                    // rows the filter keeps, all pages together
};

// Only a combined status of exactly "c" or "R" is a mark; anything else reads as open.
ledger::ClearedStatus status_of(const std::string& s);

// A row of the page's columns (kPageColumns). Date; Db.
Result<RawRow> read_raw(const db::Statement& st);

// The combined status and own posting of each page row, for rows read from the lean relation:
// one grouped query for the page's transactions.
Result<void> read_marks(db::LedgerDb& db, const std::string& account_id, std::vector<RawRow>& raws);

// Fills the other side, action and quantity of the page's rows (design note 4).
Result<std::vector<InvestRegisterRow>> assemble(db::LedgerDb& db, const std::string& account_id,
                                                std::vector<RawRow>& raws);

}  // namespace tessary::invest::internal
