// Treasury prices against a fake TreasuryDirect (and a fake BLS for the CPI a TIPS needs): the
// FedInvest form exchange, the readers of its pages, I bond values, and TIPS index ratios.
#include "core/treasury/prices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/https_server.h"
#include "tests/support/rate_services.h"
#include "tests/support/treasury_service.h"

namespace tessary::treasury {
namespace {

using testing::TreasuryDirect;

Date day(const char* text) { return *ledger::parse_date(text); }

// Two dated CUSIPs: a TIPS at 99.5 (the sixth field, the later two being 0) and a note at 100.25.
constexpr const char* kCsv =
    "CUSIP,SECURITY TYPE,RATE,MATURITY DATE,CALL DATE,BUY,SELL,END OF DAY\r\n"
    "912810FD5,TIPS,3.375,04/15/2032,,99.5,0,0\r\n"
    "912828zq6,MARKET BASED NOTE,0.625,05/15/2030,,100.1,100.2,100.25\r\n";

class TreasuryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok());
    db_ = std::move(*opened);
    td_.install(server_.routes());
    bls_.install(server_.routes());
    server_.start();
    service_ = TreasuryService{server_.base_url(), server_.ca_file(), std::chrono::seconds(10)};
    bls_service_ = cpi::BlsService{server_.base_url(), server_.ca_file(), std::chrono::seconds(10)};
  }

  // "label date price" or the failure text, one per id.
  std::vector<std::string> price(const std::vector<TreasuryId>& ids, Date today) {
    std::vector<std::string> out;
    for (const auto& r : price_treasuries(db_, ids, today, service_, bls_service_)) {
      out.push_back(r.ok() ? r->label + " " + ledger::format_date(r->date) + " " + std::to_string(r->price_e6)
                           : r.error().display());
    }
    return out;
  }
  void cpi_month(int year, unsigned month, std::int64_t value) {
    ASSERT_TRUE(cpi::store_series(db_, {cpi::CpiRow{year, month, value}}).ok());
  }

  db::LedgerDb db_;
  testing::FakeServer server_;
  TreasuryDirect td_;
  testing::BlsService bls_;
  TreasuryService service_;
  cpi::BlsService bls_service_;
};

TEST(TreasuryReaders, DecimalsScaleBySixDigitsCutNotRounded) {
  const struct {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"99.96875", 99968750}, {"100", 100000000},      {"1.1234567", 1123456}, {"-1.5", -1500000},
      {"7.", 7000000},        {"+2.25", 2250000},       {"", std::nullopt},     {"-", std::nullopt},
      {".5", std::nullopt},   {"1.2x", std::nullopt},   {"1e3", std::nullopt},  {" 1", std::nullopt},
      {"9223372036854", 9223372036854000000},           {"9223372036855", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal_e6(c.text), c.want);
  }
}

TEST(TreasuryReaders, CsvTakesTheEighthSeventhThenSixthPrice) {
  const auto got = parse_fedinvest_csv(std::string(kCsv) +
                                       "912828AA1,MARKET BASED BILL,0,01/01/2025,,0,,0\n"
                                       "912828AB9,BILL,0,01/01/2025,,1,2\n"
                                       "912828ZQ6,MARKET BASED NOTE,0.625,05/15/2030,,1,97.5,0\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at("912810FD5").type, "TIPS");
  EXPECT_EQ(got.at("912810FD5").price_e6, 99500000);
  EXPECT_EQ(got.at("912828ZQ6").price_e6, 97500000);  // the later line of the CUSIP
}

TEST(TreasuryReaders, EveryRequestOfASessionCarriesTheCookieHeader) {
  TreasuryService service{"https://127.0.0.1:1", "", std::chrono::seconds(1)};
  CookieSession session{&service, {}};
  // The first request: an empty header, no cookie text.
  http::Request first = with_session_cookies(session, http::Request{});
  EXPECT_EQ(first.cookies, "");
  ASSERT_EQ(first.headers.size(), 1u);
  EXPECT_EQ(first.headers[0].name, "Cookie");
  EXPECT_EQ(first.headers[0].value, "");
  session.cookies["JSESSIONID"] = "s1";
  http::Request later = with_session_cookies(session, http::Request{});
  EXPECT_EQ(later.cookies, "JSESSIONID=s1");
  EXPECT_TRUE(later.headers.empty());
}

TEST(TreasuryReaders, FormTokenAndCookies) {
  EXPECT_EQ(form_token(R"(<input name="_csrf" value="abc-1"/>)"), "abc-1");
  EXPECT_EQ(form_token(R"(<input name="_csrf" value="open)"), "open");
  EXPECT_EQ(form_token(R"(<input name="csrf" value="x"/>)"), std::nullopt);

  TreasuryService service;
  CookieSession session{&service, {}};
  http::Response first;
  first.headers = {{"Set-Cookie", "a=1; Path=/"}};
  http::Response second;
  second.headers = {{"Set-Cookie", " b = 2 "}, {"Set-Cookie", "a=3"}, {"Set-Cookie", "flag; Secure"}};
  store_set_cookies(session, first);
  store_set_cookies(session, second);
  EXPECT_EQ(cookie_header(session), "a=3; b=2");
}

TEST_F(TreasuryTest, FedInvestFallsBackDayByDayWithAFreshSession) {
  td_.prices("2024-06-14", kCsv);
  auto table = fetch_fedinvest_prices(service_, day("2024-06-16"));
  ASSERT_TRUE(table.ok()) << table.error().display();
  EXPECT_EQ(table->date, day("2024-06-14"));
  EXPECT_EQ(table->prices.size(), 2u);
  // Three days, each its own session: the selection GET of every day sends no cookie.
  std::vector<std::string> selection_cookies;
  for (const auto& r : td_.requests()) {
    if (r.method == "GET" && r.target == "/GA-FI/FedInvest/selectSecurityPriceDate") selection_cookies.push_back(r.cookie);
  }
  EXPECT_EQ(selection_cookies, (std::vector<std::string>{"", "", ""}));
  const auto last = td_.requests().back();
  EXPECT_EQ(last.body, "priceDateDay=14&priceDateMonth=6&priceDateYear=2024&fileType=csv&csv=CSV+FORMAT&_csrf=detail-s3");
  EXPECT_EQ(last.cookie, "JSESSIONID=s3; chosen=2024-06-14");
}

TEST_F(TreasuryTest, FedInvestStopsAtTheFirstFailure) {
  auto none = fetch_fedinvest_prices(service_, day("2024-06-16"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().display(), "FedInvest has no prices for the past week");
  EXPECT_EQ(td_.targets("GET /GA-FI/FedInvest/selectSecurityPriceDate").size(), 8u);  // eight days

  td_.drop_select_token();
  const std::size_t before = td_.requests().size();
  auto changed = fetch_fedinvest_prices(service_, day("2024-06-16"));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().display(), "FedInvest page has changed (no form token)");
  EXPECT_EQ(td_.requests().size(), before + 1);

  td_.fail_with(503);
  auto busy = fetch_fedinvest_prices(service_, day("2024-06-16"));
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().display(), "TreasuryDirect answered HTTP 503");
  EXPECT_EQ(td_.requests().size(), before + 2);
}

TEST_F(TreasuryTest, IBondsAreValuedFromTheStoredRates) {
  const TreasuryId bond = IBond{day("2026-11-01")};
  // Three months held, less the three forfeited: the bond as bought.
  EXPECT_EQ(price({bond}, day("2027-02-15")), (std::vector<std::string>{"I bond Nov 2026 2027-02-15 1000000"}));
  // Six months, less three: half a period at composite 551.
  EXPECT_EQ(price({bond}, day("2027-05-10")), (std::vector<std::string>{"I bond Nov 2026 2027-05-10 1013600"}));
  EXPECT_EQ(price({IBond{day("2020-05-01")}}, day("2027-02-15")),
            (std::vector<std::string>{"I bond rates for May 2020 are not known yet"}));
}

TEST_F(TreasuryTest, IBondsHeldFiveYearsKeepEveryMonthAndDeflationEarnsNothing) {
  ASSERT_TRUE(db_.exec_batch("DELETE FROM ibond_rates; INSERT INTO ibond_rates(start, fixed_bps, inflation_bps) VALUES "
                             "('2020-05-01', 0, 100), ('2020-11-01', 0, -300), ('2021-05-01', 0, 100), "
                             "('2021-11-01', 0, 100), ('2022-05-01', 0, 100), ('2022-11-01', 0, 100), "
                             "('2023-05-01', 0, 100), ('2023-11-01', 0, 100), ('2024-05-01', 0, 100), "
                             "('2024-11-01', 0, 100), ('2025-05-01', 0, 100)")
                  .ok());
  // 2500 x 1.01, then the deflation period leaves it as it is.
  EXPECT_EQ(*ibond_value_cents(db_, day("2020-05-01"), 6), 2525);
  EXPECT_EQ(*ibond_value_cents(db_, day("2020-05-01"), 12), 2525);
  // Sixty months held: every month counts.
  const std::int64_t sixty = *ibond_value_cents(db_, day("2020-05-01"), 60);
  EXPECT_GT(sixty, *ibond_value_cents(db_, day("2020-05-01"), 57));
  EXPECT_EQ(price({IBond{day("2020-05-01")}}, day("2025-05-20")),
            (std::vector<std::string>{"I bond May 2020 2025-05-20 " + std::to_string(sixty * 400)}));
}

TEST_F(TreasuryTest, TipsPricesTakeTheIndexRatioAndTheCpiIsFetchedWhenMissing) {
  td_.prices("2024-06-16", kCsv);
  td_.search("912810FD5", R"([{"cusip":"912810FD5"},{"cusip":"912810FD5","datedDate":"2002-07-15T00:00:00",)"
                          R"("referenceCpiOnOriginalDatedDate":"250.00000"}])");
  bls_.push({200, testing::BlsService::series_json({{"2024", "M03", "300"}, {"2024", "M04", "301.5"}})});
  const std::vector<TreasuryId> ids{Cusip{"912810FD5"}, Cusip{"912828ZQ6"}, Cusip{"912828ZZ9"}};
  const std::vector<std::string> want{"FedInvest 912810FD5 2024-06-16 119698500",
                                      "FedInvest 912828ZQ6 2024-06-16 100250000",
                                      "FedInvest does not list 912828ZZ9"};
  EXPECT_EQ(price(ids, day("2024-06-16")), want);
  ASSERT_EQ(bls_.requests().size(), 1u);
  EXPECT_EQ(bls_.requests()[0].body, R"({"seriesid":["CUUR0000SA0"],"startyear":"2023","endyear":"2024"})");
  auto stored = db_.query_one("SELECT dated || ' ' || ref_cpi_e5 FROM tips_ref WHERE cusip = '912810FD5'", db::read_text0);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, "2002-07-15 25000000");

  // Again: the reference CPI and the months are stored, so neither search nor download is asked.
  EXPECT_EQ(price(ids, day("2024-06-16")), want);
  EXPECT_EQ(td_.targets("GET /TA_WS/").size(), 1u);
  EXPECT_EQ(bls_.requests().size(), 1u);
  // One table per call.
  EXPECT_EQ(td_.targets("GET /GA-FI/FedInvest/selectSecurityPriceDate").size(), 2u);
}

TEST_F(TreasuryTest, OneTableAndOneRefreshPerCallWhateverFails) {
  td_.rates_page("<p>The composite rate for I bonds issued from May 2027 through October 2027 is 3.11%.</p>"
                 "<p>[0.0120 + (2 x 0.0095) + (0.0120 x 0.0095)]</p>");
  td_.fail_with(0);
  const TreasuryId bond = IBond{day("2026-11-01")};
  // No table this week: both CUSIPs carry the one failure; the bonds are still valued.
  const auto got = price({Cusip{"912810FD5"}, bond, Cusip{"912828ZQ6"}, bond}, day("2027-05-10"));
  EXPECT_EQ(got, (std::vector<std::string>{"FedInvest has no prices for the past week", "I bond Nov 2026 2027-05-10 1013600",
                                           "FedInvest has no prices for the past week", "I bond Nov 2026 2027-05-10 1013600"}));
  EXPECT_EQ(td_.targets("GET /savings-bonds/").size(), 1u);
  EXPECT_EQ(td_.targets("GET /GA-FI/FedInvest/selectSecurityPriceDate").size(), 8u);  // one fetch of eight days
  auto rates = ibond_rates_on(db_, day("2027-06-01"));
  ASSERT_TRUE(rates.ok() && rates->has_value());
  EXPECT_EQ((*rates)->fixed_bps, 120);
  EXPECT_EQ((*rates)->inflation_bps, 95);
}

TEST(TreasuryReaders, RatesPageAndRateTexts) {
  const std::string page =
      "<div>The <b>composite rate for I bonds issued from November 2026 through April 2027</b>\n is 3.45%.</div>"
      "<p>Formula: [0.0140 + (2 x 0.0102) + (0.0140 x 0.0102)]</p>";
  auto got = parse_ibond_rates_page(page);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->fixed_bps, 140);
  EXPECT_EQ(got->inflation_bps, 102);
  EXPECT_EQ(got->start, day("2026-11-01"));
  std::string lower = page;
  lower.replace(lower.find("November"), 8, "november");
  EXPECT_FALSE(parse_ibond_rates_page(lower).has_value());
  EXPECT_FALSE(parse_ibond_rates_page("<p>composite rate for I bonds issued from May 2027 through").has_value());

  EXPECT_EQ(parse_rate_bps("0.0140"), 140);
  EXPECT_EQ(parse_rate_bps(" 0.03 "), 300);
  EXPECT_EQ(parse_rate_bps("0.00485"), 48);
  EXPECT_EQ(parse_rate_bps("1.05"), std::nullopt);
  EXPECT_EQ(parse_rate_bps("-0.01"), std::nullopt);
  EXPECT_EQ(parse_rate_bps("0"), std::nullopt);
  EXPECT_TRUE(is_month_name("May", 5));
  EXPECT_FALSE(is_month_name("may", 5));
}

TEST_F(TreasuryTest, ReferenceCpiOfADayAndTheIndexRatio) {
  cpi_month(2024, 3, 300000);
  cpi_month(2024, 4, 301500);
  EXPECT_EQ(*tips_reference_cpi(db_, day("2024-06-16")), 30075000);
  EXPECT_EQ(*tips_reference_cpi(db_, day("2024-06-01")), 30000000);
  EXPECT_EQ(*tips_reference_cpi(db_, day("2024-07-16")), std::nullopt);  // May not stored
  EXPECT_EQ(index_ratio_e5(30075000, 25000000), 120300);
}

TEST_F(TreasuryTest, AReferenceCpiOfZeroIsRefusedAndNeverStored) {
  td_.search("912810AA1", R"([{"referenceCpiOnOriginalDatedDate":"0.0000"}])");
  td_.search("912810AB9", R"([{"referenceCpiOnOriginalDatedDate":"abc"}])");
  td_.search("912810AC7", R"({"not":"a list"})");
  EXPECT_EQ(dated_reference_cpi(db_, "912810AA1", service_).error().display(), "bad reference CPI 0.0000");
  EXPECT_EQ(dated_reference_cpi(db_, "912810AB9", service_).error().display(), "bad reference CPI abc");
  EXPECT_TRUE(dated_reference_cpi(db_, "912810AC7", service_).error().display().starts_with("TreasuryDirect: "));
  EXPECT_EQ(dated_reference_cpi(db_, "912810ZZ9", service_).error().display(),
            "TreasuryDirect has no reference CPI for 912810ZZ9");
  EXPECT_EQ(*db_.query_one("SELECT COUNT(*) FROM tips_ref", db::read_int0), 0);
  ASSERT_TRUE(db_.exec_batch("INSERT INTO tips_ref(cusip, dated, ref_cpi_e5) VALUES ('912810AD5', '', 0)").ok());
  EXPECT_EQ(dated_reference_cpi(db_, "912810AD5", service_).error().display(), "bad reference CPI 0");
}

}  // namespace
}  // namespace tessary::treasury
