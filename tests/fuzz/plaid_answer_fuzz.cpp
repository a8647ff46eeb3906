// Plaid's answers through every reader: readers never fail, and each list holds at most as many
// records as the answer's array has elements, each with its required texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/connect/plaid/records.h"

using namespace tessary::connect::plaid;

namespace {
std::size_t size_of(const nlohmann::json& answer, const char* key) {
  if (!answer.is_object() || !answer.contains(key) || !answer[key].is_array()) return 0;
  return answer[key].size();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json answer = nlohmann::json::parse(data, data + size, nullptr, false);
  if (answer.is_discarded()) return 0;
  const PlaidSyncPage page = read_sync_page(answer);
  if (page.added.size() > size_of(answer, "added")) std::abort();
  for (const PlaidTransaction& t : page.added) {
    if (t.merchant_name && t.merchant_name->empty()) std::abort();  // a blank merchant is none
  }
  const PlaidInvestmentPage invest = read_investment_transactions(answer);
  if (invest.transactions.size() > size_of(answer, "investment_transactions")) std::abort();
  const PlaidHoldings holdings = read_holdings(answer);
  if (holdings.holdings.size() > size_of(answer, "holdings")) std::abort();
  for (const PlaidSecurity& s : holdings.securities) {
    if (s.name && s.name->empty()) std::abort();  // a blank name is no name
  }
  (void)read_institution(answer);
  for (const PlaidStatement& s : read_statements(answer)) {
    if (s.period.find('-') == std::string::npos || s.account_name.empty()) std::abort();
  }
  if (answer.is_array()) (void)read_accounts(answer);
  return 0;
}
