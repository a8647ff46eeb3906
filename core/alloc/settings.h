// The three settings that steer the asset-allocation view: the target mix (one per ledger, JSON in
// `meta` "alloc.target"), the mix the user chose for a security (table `security_mix`) and the mix
// of an account's cash (one JSON object in `meta` "alloc.account_mix").
//
// Stored texts are read strictly: text that is not exactly one JSON object of the right shape (a
// key given twice, trailing text, a value of the wrong type) reads as the defaults and is never
// reported; the next successful write replaces it. The view itself is in alloc/view.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::alloc {

// ---- records ----

// What a holding or an account's cash is made of, in basis points (10000 = 100 %). A mix the
// user sets has four shares of 0 or more adding up to 10000.
struct Mix {
  std::int64_t stocks_bps = 0;  // share counted as stocks
  std::int64_t bonds_bps = 0;   // share counted as bonds
  std::int64_t cash_bps = 0;    // share counted as cash
  std::int64_t other_bps = 0;   // share counted as other
  bool operator==(const Mix&) const = default;
};

// The four one-class mixes.
inline constexpr Mix kAllStocks{10000, 0, 0, 0};
inline constexpr Mix kAllBonds{0, 10000, 0, 0};
inline constexpr Mix kAllCash{0, 0, 10000, 0};

// The allocation the user aims at. The defaults are the target of a fresh ledger.
struct Target {
  std::string mode = "age";       // "age": stocks follow the user's age; "fixed": the shares below
  std::int64_t age_rule = 110;    // in mode "age": stock percent = age_rule minus the age
  std::int64_t stocks_bps = 6000;  // fixed stocks; also mode "age" while no birth date is known
  std::int64_t bonds_bps = 3500;   // fixed bonds (same)
  std::int64_t cash_bps = 500;     // fixed cash; in mode "age" the cash reserve, before bonds
  std::int64_t band_bps = 500;     // a class within this many points of its target needs no move
  bool include_bank = false;       // count checking, savings and cash accounts as cash
  bool operator==(const Target&) const = default;
};

// ---- reading and changing ----

// The stored target; the default target when there is none or its text does not read. Db.
Result<Target> load_target(db::LedgerDb& db);

// Checks the target and stores it. The checks, in order, each failing before anything is written:
//   mode "fixed": shares of 0 or more adding up to 10000, else "the target must add up to 100%";
//   mode "age": shares stored unchecked; any other mode: "target mode must be age or fixed";
//   "the age rule should be between 20 and 200"      age_rule outside 20..200
//   "the band should be between 0 and 50 points"     band_bps outside 0..5000
// All Invalid. Db when the write fails.
Result<void> set_target(db::LedgerDb& db, const Target& target);

// Security id -> the mix the user chose. Db.
Result<std::map<std::string, Mix>> load_security_mixes(db::LedgerDb& db);

// Stores the user's mix of a security, or forgets it (none), so that the view guesses it again.
// NotFound "security {id}"; Invalid "the mix must add up to 100%"; Db.
Result<void> set_security_mix(db::LedgerDb& db, std::string_view security_id, const std::optional<Mix>& mix);

// Account id -> the mix of its cash the user chose; empty when none is stored or the text does
// not read. Db.
Result<std::map<std::string, Mix>> load_account_mixes(db::LedgerDb& db);

// Stores or forgets the mix of an account's cash (any kind of account). NotFound "account {id}";
// Invalid "the mix must add up to 100%"; Db. Entries of removed accounts stay until forgotten.
Result<void> set_account_mix(db::LedgerDb& db, std::string_view account_id, const std::optional<Mix>& mix);

// ---- the stored texts (also used by tests) ----

// The compact JSON form of a target, keys in field order.
std::string target_text(const Target& target);
// A stored target text read strictly; none when it does not read.
std::optional<Target> parse_target_text(std::string_view text);

}  // namespace tessary::alloc
