// Prices of US Treasury securities for the price update runs: an I bond valued from the rates
// TreasuryDirect announces each May and November (table ibond_rates), a marketable security from
// the FedInvest price table, and a TIPS price times its index ratio from the consumer price index
// and the reference CPI (table tips_ref, read once per CUSIP from the securities search).
//
// Scales: I bond rates in hundredths of a percent; a $25 bond's value in cents, priced per dollar
// of face value (price_e6 = cents x 400); reference CPIs and index ratios times 10^5.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/cpi/series.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"
#include "core/treasury/requests.h"
#include "core/treasury/symbols.h"

namespace tessary::treasury {

// A Treasury security's price.
struct TreasuryQuote {
  std::string label;          // "I bond Nov 2026", "FedInvest 912828ZQ6"
  Date date;                  // the day the price is for
  std::int64_t price_e6 = 0;  // price per unit of face value times 10^6
};

// The rates announced for one six-month period.
struct IBondRates {
  std::int64_t fixed_bps = 0;      // fixed rate of bonds issued in the period
  std::int64_t inflation_bps = 0;  // semiannual inflation rate of periods starting in it
};

// One outcome per id, in order; the call itself never fails. The FedInvest table is fetched and
// the I bond rates refreshed at most once per call, when first needed.
std::vector<Result<TreasuryQuote>> price_treasuries(db::LedgerDb& db, const std::vector<TreasuryId>& ids, Date today,
                                                    const TreasuryService& service = treasury_service(),
                                                    const cpi::BlsService& bls = cpi::bls_service());

// ---- I bonds ----

// Fetches the rates page and stores the period it announces, unless a stored row covers `today`.
// Invalid "TreasuryDirect's I bond rates page has changed" and the request texts; Db.
Result<void> refresh_ibond_rates(db::LedgerDb& db, Date today, const TreasuryService& service = treasury_service());
// (fixed_bps, first day of the period, inflation_bps) announced by the rates page; none when the
// page does not read.
struct AnnouncedRates {
  std::int64_t fixed_bps = 0;
  Date start;
  std::int64_t inflation_bps = 0;
};
std::optional<AnnouncedRates> parse_ibond_rates_page(std::string_view html);
// The rates of the stored period covering `day` (from its start to six months later); none. Db.
Result<std::optional<IBondRates>> ibond_rates_on(db::LedgerDb& db, Date day);
// A $25 bond issued in the month of `issued`, after `months` months, in cents.
// Invalid "I bond rates for {Mon YYYY} are not known yet"; Db.
Result<std::int64_t> ibond_value_cents(db::LedgerDb& db, Date issued, std::int64_t months);
// "0.0140" -> 140, "0.03" -> 300, "0.00485" -> 48; none unless "0." and digits.
std::optional<std::int64_t> parse_rate_bps(std::string_view text);
// Whether `text` is the full English name of month 1..12, letter case included.
bool is_month_name(std::string_view text, unsigned month);

// ---- TIPS ----

// The reference CPI of `day` times 10^5 from the stored months three and two before it; none when
// either is missing. Db.
Result<std::optional<std::int64_t>> tips_reference_cpi(db::LedgerDb& db, Date day);
// r / r0 times 10^5, rounded half up. REQUIRES: r0 > 0.
std::int64_t index_ratio_e5(std::int64_t r, std::int64_t r0);
// The reference CPI on its dated date, times 10^5: stored, else read from the securities
// search and stored. Invalid "TreasuryDirect: {}", "TreasuryDirect has no reference CPI for {}",
// "bad reference CPI {}" (also for a value not above 0, which is never stored); Db.
Result<std::int64_t> dated_reference_cpi(db::LedgerDb& db, const std::string& cusip,
                                         const TreasuryService& service = treasury_service());

}  // namespace tessary::treasury
