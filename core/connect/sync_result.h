// SyncItemResult: what one download source did in one run (a Plaid link, the Flex query,
// SimpleFIN). A source's failure travels in `error` instead of failing the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessary::connect {

struct SyncItemResult {
  std::string label;                    // the Plaid link's label; "ibkr"; "SimpleFIN"
  std::uint64_t added = 0;              // downloads taken in: queued for review or matched
  std::uint64_t already = 0;            // already imported or already waiting
  std::uint64_t older = 0;              // too old by the source's rules: seen, not queued
  std::uint64_t unmapped = 0;           // of bank accounts that feed no ledger account
  std::uint64_t pending_at_bank = 0;    // still pending at the bank
  std::optional<std::string> error;     // the failure that ended this source's download
  bool needs_relink = false;            // the user must sign in to the bank again
  std::optional<std::string> error_code;  // the service's code of that failure
  std::optional<std::string> notice;    // a note for the user about the link
  bool operator==(const SyncItemResult&) const = default;
};

// What one run did to the queue and the register, over every source.
struct SyncTotals {
  std::uint64_t new_rows = 0;  // rows queued in a state other than "unsure" (written as "new")
  std::uint64_t cleared = 0;   // register postings confirmed by a download
  std::uint64_t unsure = 0;    // rows queued as "unsure"
  bool operator==(const SyncTotals&) const = default;
};

}  // namespace tessary::connect
