// Account badges: the mark drawn beside an account, its own logo or its linked bank's mark, and
// the accounts whose logo is still to be looked up on the web (once each: the row a look-up
// writes, with or without a logo, keeps it from being asked again).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::icons {

// One account's badge.
struct AccountBadge {
  std::string account_id;
  std::string item_label;                   // the bank link's label; empty without an enabled link
  std::string name;                         // what the mark stands for (its tooltip); may be empty
  std::optional<std::string> logo_png_b64;  // the logo, Base64 (an own logo may be any image type)
  std::optional<std::string> mime;          // the logo's type
  std::optional<std::string> color;         // "#rrggbb" for the initial, as stored
  bool own = false;                         // the account's own logo rather than the bank's mark
};

// The badges of the balance-sheet accounts that have an enabled bank link or a logo of their own,
// in no defined order. An account's link is its smallest enabled item label. Db errors only.
Result<std::vector<AccountBadge>> account_badges(db::LedgerDb& db);

// One account to look up on the web.
struct AccountToLookUp {
  std::string account_id;
  std::string name;
  std::string domain;  // guess_bank_domain of the name
};

// The balance-sheet accounts without any icon row and without an enabled link whose bank has a
// logo, by name, whose names give a bank or broker domain. Db errors only.
Result<std::vector<AccountToLookUp>> accounts_to_look_up(db::LedgerDb& db);

}  // namespace tessary::icons
