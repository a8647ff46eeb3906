// The two ways one request covers many payees: the sweep, which looks every payee whose name says
// where to look up once (a row without a logo marks one that found nothing, so it is not retried),
// and the payees of the same shop that a fresh icon may be copied to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::icons {

// One payee the sweep will look up.
struct SweepCandidate {
  std::string payee_id;
  std::string name;    // the payee's name
  std::string domain;  // guess_payee_domain of the name
};

// What one sweep call did.
struct IconSweepResult {
  std::uint64_t looked = 0;  // payees looked up by this call
  std::uint64_t found = 0;   // of them, those that got a logo
  std::uint64_t left = 0;    // payees still to sweep afterwards
};

// The payees without an icon row whose names give a guess, latest used first (never used last,
// then by name without case), at most `limit` of them (0: all). Names past the limit are not
// guessed. Db errors only.
Result<std::vector<SweepCandidate>> payees_to_sweep(db::LedgerDb& db, std::uint64_t limit);

// How many payees payees_to_sweep would give without a limit. Db errors only.
Result<std::uint64_t> count_payees_to_sweep(db::LedgerDb& db);

// The other payees without a logo whose shop word is the payee's (shop_word), as (id, name) by
// name in byte order; empty when the payee's name has no shop word. Db "Query returned no rows"
// when `payee_id` names no payee.
Result<std::vector<std::pair<std::string, std::string>>> same_shop_payees(db::LedgerDb& db, std::string_view payee_id);

}  // namespace tessary::icons
