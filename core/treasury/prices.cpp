// Treasury prices of treasury/prices.h.
#include "core/treasury/prices.h"

namespace tessary::treasury {

std::vector<Result<TreasuryQuote>> price_treasuries(db::LedgerDb& db, const std::vector<TreasuryId>& ids, Date today) {
  (void)db;
  (void)today;
  std::vector<Result<TreasuryQuote>> out;
  out.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out.emplace_back(CoreError::invalid("Treasury prices are not part of this build yet"));
  }
  return out;
}

}  // namespace tessary::treasury
