// The revaluation call point after a save or a move, and the multiplying conversion.
#include <cassert>

#include "core/rates.h"

namespace tessary::rates {

Result<RevalueSummary> revalue_one(db::LedgerDb& db, const std::string& transaction_id) {
  // Nothing to revalue for home-currency postings; the rate-driven revaluation of foreign
  // postings replaces this body when exchange rates are built.
  (void)db;
  (void)transaction_id;
  return RevalueSummary{};
}

std::int64_t convert_mul(std::int64_t amount, std::uint32_t from_decimals, std::uint32_t to_decimals,
                         std::int64_t rate_e9) {
  if (rate_e9 < 1) return 0;
  __int128 product = static_cast<__int128>(amount) * rate_e9;
  __int128 divisor = 1000000000;
  for (std::uint32_t i = from_decimals; i < to_decimals; ++i) product *= 10;
  for (std::uint32_t i = to_decimals; i < from_decimals; ++i) divisor *= 10;
  const __int128 half = divisor / 2;
  product += product < 0 ? -half : half;
  return static_cast<std::int64_t>(product / divisor);
}

}  // namespace tessary::rates
