// Statement downloads against a fake Plaid on 127.0.0.1: the listing throttle, the daily refresh
// and its window, product errors, the cross-checks that count a month as present, the content
// hash, the copy refusal and the failures that leave no file behind.
#include "core/connect/statements/fetch.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "core/ledger_sync/locks.h"
#include "tests/core/connect/statements/fixture.h"
#include "tests/support/https_server.h"

namespace tessary::connect::statements {
namespace {

using nlohmann::json;
using testing::read_bytes;
using testing::statement_pdf;
using testing::write_bytes;

// A fake Plaid answering the three statement calls from what the test set; every call is kept as
// "{path} {access token} {extra}".
class FakePlaid {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::optional<std::string> hash{};  // the "Plaid-Content-Hash" header
  };

  FakePlaid() {
    server_.routes().Post(R"(/statements/(list|refresh|download))", [this](const httplib::Request& req,
                                                                           httplib::Response& res) {
      std::lock_guard<std::mutex> hold(mutex_);
      const json body = json::parse(req.body, nullptr, false);
      const std::string token = body.value("access_token", "");
      std::string key;
      if (req.path == "/statements/download") {
        key = body.value("statement_id", "");
      } else if (req.path == "/statements/refresh") {
        key = token;
        calls_.push_back(req.path + " " + token + " " + body.value("start_date", "") + ".." +
                         body.value("end_date", ""));
      } else {
        key = token;
      }
      if (req.path != "/statements/refresh") calls_.push_back(req.path + " " + token + " " + key);
      const auto& table = req.path == "/statements/list"      ? lists
                          : req.path == "/statements/refresh" ? refreshes
                                                              : downloads;
      auto it = table.find(key);
      const Answer a = it == table.end() ? Answer{req.path == "/statements/refresh" ? 200 : 404,
                                                  req.path == "/statements/refresh" ? "{}" : "{}"}
                                         : it->second;
      res.status = a.status;
      if (a.hash) res.set_header("Plaid-Content-Hash", *a.hash);
      res.set_content(a.body, req.path == "/statements/download" && a.status == 200 ? "application/pdf"
                                                                                     : "application/json");
    });
    server_.start();
  }

  connect::plaid::PlaidClient client() const {
    return {"client-1", "secret-1", server_.base_url(), server_.ca_file()};
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

  std::map<std::string, Answer> lists;      // by access token
  std::map<std::string, Answer> refreshes;  // by access token; none: success
  std::map<std::string, Answer> downloads;  // by statement id

 private:
  tessary::testing::FakeServer server_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

std::string error_body(const std::string& code, const std::string& message) {
  return json{{"error_code", code}, {"error_message", message}}.dump();
}

// One account with one statement per listed id, all of month 2026-06.
std::string listing(const std::string& account_id, const std::string& name, const std::optional<std::string>& mask,
                    const std::vector<std::string>& ids) {
  json statements = json::array();
  for (const auto& id : ids) statements.push_back({{"statement_id", id}, {"year", 2026}, {"month", 6}});
  json account{{"account_id", account_id}, {"account_name", name}, {"statements", statements}};
  if (mask) account["account_mask"] = *mask;
  return json{{"accounts", json::array({account})}}.dump();
}

std::string sha256_of(const std::string& bytes) { return digest_text({bytes.begin(), bytes.end()}); }

class StatementFetch : public testing::StatementsTest {
 protected:
  void SetUp() override {
    StatementsTest::SetUp();
    items_ = {{"Bank", "tok-bank"}};
    plaid_.lists["tok-bank"] = {200, listing("acc-1", "Checking", "1234", {"st-1"})};
    plaid_.downloads["st-1"] = {200, pdf_, sha256_of(pdf_)};
  }

  StatementFetchReport fetch(bool force = false) {
    auto r = fetch_statements(db_, plaid_.client(), items_, folder_, korvo_, force, clock_, testing::real_helper(),
                              rename_);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : StatementFetchReport{};
  }
  std::optional<std::string> meta(const std::string& key) {
    auto v = db::meta_get(db_, key);
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : std::nullopt;
  }
  void set_meta(const std::string& key, const std::string& value) { ASSERT_TRUE(db::meta_set(db_, key, value).ok()); }
  // Each row as "id item path error" ("-" for null), in id order.
  std::vector<std::string> bank_rows() {
    auto r = db_.query_all("SELECT statement_id, item_label, path, error, account_id FROM statements ORDER BY 1",
                           [](const db::Statement& s) -> Result<std::string> {
                             ASSIGN_OR_RETURN(auto id, s.text(0));
                             ASSIGN_OR_RETURN(auto item, s.text(1));
                             ASSIGN_OR_RETURN(auto path, s.opt_text(2));
                             ASSIGN_OR_RETURN(auto error, s.opt_text(3));
                             ASSIGN_OR_RETURN(auto account, s.opt_text(4));
                             return id + " " + item + " " + path.value_or("-") + " " + error.value_or("-") + " " +
                                    account.value_or("-");
                           });
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<std::string>{};
  }
  void add_bank_row(const std::string& id, const std::string& item, const std::optional<std::string>& path,
                    const std::optional<std::string>& error = std::nullopt,
                    const std::optional<std::string>& downloaded_at = std::string("2026-06-02T00:00:00.000Z"),
                    const std::string& source_account = "acc-1") {
    ASSERT_TRUE(db_.execute("INSERT INTO statements(statement_id, source, item_label, source_account_id, account_name, "
                            "account_mask, period, path, downloaded_at, error) "
                            "VALUES (?1, 'plaid', ?2, ?3, 'Checking', '1234', '2026-06', ?4, ?5, ?6)",
                            id, item, source_account, path, downloaded_at, error)
                    .ok());
  }

  const std::string pdf_ = statement_pdf("First Bank June");
  fs::path target() const { return folder_ / "checking-1234" / "2026-06.pdf"; }
  fs::path part() const { return folder_ / "checking-1234" / "2026-06.pdf.part"; }
  FakePlaid plaid_;
  RenameFile rename_ = rename_file;
  std::map<std::string, std::string> items_;
  std::map<std::string, std::string> korvo_;
  FetchClock clock_{*ledger_sync::parse_instant("2026-07-01T14:00:00Z"),
                    Date{std::chrono::year(2026), std::chrono::July, std::chrono::day(1)}};
};

// A fresh fixture per scenario row, its parts open to the row's arrangement.
class Scenario : public StatementFetch {
 public:
  using StatementFetch::add_bank_row;
  using StatementFetch::bank_rows;
  using StatementFetch::fetch;
  using StatementFetch::items_;
  using StatementFetch::korvo_;
  using StatementFetch::part;
  using StatementFetch::pdf_;
  using StatementFetch::plaid_;
  using StatementFetch::rename_;
  using StatementFetch::set_meta;
  using StatementFetch::SetUp;
  using StatementFetch::target;
  using StatementsTest::add_account;
  using StatementsTest::add_link_account;
  using StatementsTest::db_;
  using StatementsTest::folder_;
  void TestBody() override {}
};

// What a scenario expects beside its own checks.
struct Counts {
  std::uint64_t listed, downloaded, present;
  std::vector<std::string> warnings{};
  std::vector<std::string> errors{};
};

// A rename that fails as a full or broken disk would.
std::error_code failing_rename(const fs::path&, const fs::path&) { return std::make_error_code(std::errc::io_error); }

TEST(StatementFetchScenarios, OneTable) {
  const std::string rename_failure =
      "Checking 2026-06: cannot move into place: " + std::make_error_code(std::errc::io_error).message();
  const std::string target = "checking-1234/2026-06.pdf";
  const std::string refresh_call = "/statements/refresh tok-bank 2025-05-27..2026-07-01";
  // A month already filed for the link moves the window's start to 35 days before it.
  const std::string refresh_after_june = "/statements/refresh tok-bank 2026-04-27..2026-07-01";
  const std::string list_call = "/statements/list tok-bank tok-bank";
  const std::string download_call = "/statements/download tok-bank st-1";
  struct Row {
    const char* name;
    std::function<void(Scenario&)> arrange;
    bool force;
    Counts want;
    std::vector<std::string> calls;
    std::vector<std::string> rows;
    bool file_at_target;
    bool part_left = false;  // the downloaded bytes stay in "2026-06.pdf.part"
  };
  auto fresh = [](Scenario&) {};
  const Row rows[] = {
      {"a new month is refreshed, listed, downloaded and recorded", fresh, false, {1, 1, 0},
       {refresh_call, list_call, download_call}, {"st-1 Bank " + target + " - -"}, true},
      {"listed 23 h 59 min ago: skipped whole",
       [](Scenario& t) { t.set_meta("statements.listed.Bank", "2026-06-30T14:01:00+00:00"); }, false, {0, 0, 0},
       {}, {}, false},
      {"listed in the future: skipped whole",
       [](Scenario& t) { t.set_meta("statements.listed.Bank", "2027-01-01T00:00:00+00:00"); }, false, {0, 0, 0},
       {}, {}, false},
      {"an unreadable listing time does not skip",
       [](Scenario& t) { t.set_meta("statements.listed.Bank", "yesterday"); }, false, {1, 1, 0},
       {refresh_call, list_call, download_call}, {"st-1 Bank " + target + " - -"}, true},
      {"forced: listed although recent, not refreshed twice a day",
       [](Scenario& t) {
         t.set_meta("statements.listed.Bank", "2026-07-01T13:00:00+00:00");
         t.set_meta("statements.refreshed.Bank", "2026-07-01");
       },
       true, {1, 1, 0}, {list_call, download_call}, {"st-1 Bank " + target + " - -"}, true},
      {"the refresh window starts 35 days before the newest filed month",
       [](Scenario& t) {
         t.add_bank_row("st-0", "Bank", "checking-1234/2026-05.pdf", std::nullopt, std::string("x"), "acc-0");
         t.db_.execute("UPDATE statements SET period = '2026-05' WHERE statement_id = 'st-0'").ignore_error();
       },
       false, {1, 1, 0},
       {"/statements/refresh tok-bank 2026-03-27..2026-07-01", list_call, download_call},
       {"st-0 Bank checking-1234/2026-05.pdf - -", "st-1 Bank " + target + " - -"}, true},
      {"a product error on refresh and listing is marked, not reported",
       [](Scenario& t) {
         t.plaid_.refreshes["tok-bank"] = {400, error_body("PRODUCT_NOT_ENABLED", "no")};
         t.plaid_.lists["tok-bank"] = {400, error_body("PRODUCTS_NOT_SUPPORTED", "no")};
       },
       false, {0, 0, 0}, {refresh_call, list_call}, {}, false},
      {"CONSENT_REQUIRED is an ordinary failure",
       [](Scenario& t) {
         t.plaid_.refreshes["tok-bank"] = {400, error_body("CONSENT_REQUIRED", "ask again")};
         t.plaid_.lists["tok-bank"] = {400, error_body("CONSENT_REQUIRED", "ask again")};
       },
       false, {0, 0, 0, {"Bank: statements refresh: ask again (CONSENT_REQUIRED)"}, {"Bank: ask again (CONSENT_REQUIRED)"}},
       {refresh_call, list_call}, {}, false},
      {"a statements: label is shown without its prefix",
       [](Scenario& t) {
         t.items_ = {{"statements:Old Bank", "tok-old"}};
         t.plaid_.lists["tok-old"] = {400, error_body("ITEM_LOCKED", "locked")};
       },
       false, {0, 0, 0, {}, {"Old Bank: locked (ITEM_LOCKED)"}},
       {"/statements/refresh tok-old 2025-05-27..2026-07-01", "/statements/list tok-old tok-old"}, {}, false},
      {"the month filed under another link is present, no row here",
       [](Scenario& t) {
         t.add_bank_row("st-9", "Other", "other/2026-06.pdf");
         write_bytes(t.folder_ / "other" / "2026-06.pdf", "x");
       },
       false, {1, 0, 1}, {refresh_call, list_call}, {"st-9 Other other/2026-06.pdf - -"}, false},
      {"without a mask no other link matches",
       [](Scenario& t) {
         t.plaid_.lists["tok-bank"] = {200, listing("acc-1", "Checking", std::nullopt, {"st-1"})};
         t.add_bank_row("st-9", "Other", "other/2026-06.pdf", std::nullopt, std::string("x"), "acc-9");
         t.db_.execute("UPDATE statements SET account_mask = NULL").ignore_error();
         write_bytes(t.folder_ / "other" / "2026-06.pdf", "x");
       },
       false, {1, 1, 0}, {refresh_call, list_call, download_call},
       {"st-1 Bank checking/2026-06.pdf - -", "st-9 Other other/2026-06.pdf - -"}, false},
      {"a new id takes over the older row that has the file",
       [](Scenario& t) {
         t.add_bank_row("st-old", "Bank", "old/2026-06.pdf");
         write_bytes(t.folder_ / "old" / "2026-06.pdf", "x");
       },
       false, {1, 0, 1}, {refresh_after_june, list_call}, {"st-1 Bank old/2026-06.pdf - -"}, false},
      {"when both ids have rows the older one goes",
       [](Scenario& t) {
         t.add_bank_row("st-old", "Bank", "old/2026-06.pdf");
         t.add_bank_row("st-1", "Bank", std::nullopt, std::nullopt, std::nullopt);
         write_bytes(t.folder_ / "old" / "2026-06.pdf", "x");
       },
       false, {1, 0, 1}, {refresh_after_june, list_call}, {"st-1 Bank - - -"}, false},
      {"removed by the user: listed, never downloaded",
       [](Scenario& t) { t.add_bank_row("st-1", "Bank", std::nullopt, std::string("removed by user")); }, false,
       {1, 0, 0}, {refresh_call, list_call}, {"st-1 Bank - removed by user -"}, false},
      {"a file already at the target is taken as it is",
       [](Scenario& t) {
         t.add_bank_row("st-1", "Bank", std::nullopt, std::string("old failure"));
         write_bytes(t.target(), "already here");
       },
       false, {1, 0, 1}, {refresh_call, list_call}, {"st-1 Bank " + target + " - -"}, true},
      {"a hash mismatch writes nothing",
       [](Scenario& t) { t.plaid_.downloads["st-1"].hash = std::string(64, 'a'); }, false,
       {1, 0, 0, {}, {"Checking 2026-06: checksum mismatch, not saved"}}, {refresh_call, list_call, download_call},
       {"st-1 Bank - Checking 2026-06: checksum mismatch, not saved -"}, false},
      {"an upper-case hash with white space agrees",
       [](Scenario& t) {
         std::string upper = sha256_of(t.pdf_);
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         t.plaid_.downloads["st-1"].hash = " " + upper + "\t";
       },
       false, {1, 1, 0}, {refresh_call, list_call, download_call}, {"st-1 Bank " + target + " - -"}, true},
      {"no hash header: no comparison",
       [](Scenario& t) { t.plaid_.downloads["st-1"].hash.reset(); }, false, {1, 1, 0},
       {refresh_call, list_call, download_call}, {"st-1 Bank " + target + " - -"}, true},
      {"a copy of another account's month is refused",
       [](Scenario& t) { write_bytes(t.folder_ / "savings-9999" / "2026-06.pdf", t.pdf_); }, false,
       {1, 0, 0, {"Checking 2026-06: Plaid served a copy of savings-9999's statement; not filed"}},
       {refresh_call, list_call, download_call},
       {"st-1 Bank - Checking 2026-06: Plaid served a copy of savings-9999's statement; not filed -"}, false},
      {"the same text in other bytes is a copy too",
       [](Scenario& t) { write_bytes(t.folder_ / "savings-9999" / "2026-06.pdf", statement_pdf("First Bank June", 5)); },
       false, {1, 0, 0, {"Checking 2026-06: Plaid served a copy of savings-9999's statement; not filed"}},
       {refresh_call, list_call, download_call},
       {"st-1 Bank - Checking 2026-06: Plaid served a copy of savings-9999's statement; not filed -"}, false},
      {"another month of another account is no copy",
       [](Scenario& t) { write_bytes(t.folder_ / "savings-9999" / "2026-05.pdf", t.pdf_); }, false, {1, 1, 0},
       {refresh_call, list_call, download_call}, {"st-1 Bank " + target + " - -"}, true},
      {"a failed download keeps the row's path and stores the failure",
       [](Scenario& t) {
         t.add_bank_row("st-1", "Bank", "gone/2026-06.pdf");
         t.plaid_.downloads["st-1"] = {400, error_body("PRODUCT_NOT_READY", "not ready")};
       },
       false, {1, 0, 0, {}, {"Checking 2026-06: not ready (PRODUCT_NOT_READY)"}},
       {refresh_after_june, list_call, download_call},
       {"st-1 Bank gone/2026-06.pdf Checking 2026-06: not ready (PRODUCT_NOT_READY) -"}, false},
      {"the korvo name names the folder",
       [](Scenario& t) { t.korvo_ = {{"acc-1", "Joint Checking"}}; }, false, {1, 1, 0},
       {refresh_call, list_call, download_call}, {"st-1 Bank joint-checking-1234/2026-06.pdf - -"}, false},
      {"a failed rename leaves the part file and stores the failure",
       [](Scenario& t) { t.rename_ = failing_rename; }, false, {1, 0, 0, {}, {rename_failure}},
       {refresh_call, list_call, download_call}, {"st-1 Bank - " + rename_failure + " -"}, false, true},
      {"a linked ledger account names the folder and is recorded",
       [](Scenario& t) {
         t.add_account("a1", "Everyday");
         t.add_link_account("acc-1", "1234", "a1");
       },
       false, {1, 1, 0}, {refresh_call, list_call, download_call}, {"st-1 Bank everyday-1234/2026-06.pdf - a1"},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario t;
    t.SetUp();
    row.arrange(t);
    const StatementFetchReport got = t.fetch(row.force);
    EXPECT_EQ(got.listed, row.want.listed);
    EXPECT_EQ(got.downloaded, row.want.downloaded);
    EXPECT_EQ(got.present, row.want.present);
    EXPECT_EQ(got.warnings, row.want.warnings);
    EXPECT_EQ(got.errors, row.want.errors);
    EXPECT_EQ(t.plaid_.calls(), row.calls);
    EXPECT_EQ(t.bank_rows(), row.rows);
    EXPECT_EQ(fs::exists(t.target()), row.file_at_target);
    EXPECT_EQ(fs::exists(t.part()), row.part_left);
    if (row.part_left) {
      EXPECT_EQ(read_bytes(t.part()), t.pdf_);
    }
  }
}

TEST_F(StatementFetch, KeysMarkListingAndRefreshOnlyAfterSuccessOrProductErrors) {
  fetch();
  EXPECT_EQ(meta("statements.listed.Bank"), "2026-07-01T14:00:00+00:00");
  EXPECT_EQ(meta("statements.refreshed.Bank"), "2026-07-01");
  EXPECT_EQ(read_bytes(target()), pdf_);

  plaid_.refreshes["tok-bank"] = {400, error_body("ADDITIONAL_CONSENT_REQUIRED", "no")};
  plaid_.lists["tok-bank"] = {400, error_body("INVALID_PRODUCT", "no")};
  clock_.now += std::chrono::hours(48);
  clock_.today = Date{std::chrono::year(2026), std::chrono::July, std::chrono::day(3)};
  fetch();
  EXPECT_EQ(meta("statements.listed.Bank"), "2026-07-03T14:00:00+00:00");
  EXPECT_EQ(meta("statements.refreshed.Bank"), "2026-07-03");

  plaid_.refreshes["tok-bank"] = {400, error_body("CONSENT_REQUIRED", "no")};
  plaid_.lists["tok-bank"] = {500, error_body("INTERNAL", "down")};
  clock_.now += std::chrono::hours(48);
  clock_.today = Date{std::chrono::year(2026), std::chrono::July, std::chrono::day(5)};
  fetch();
  EXPECT_EQ(meta("statements.listed.Bank"), "2026-07-03T14:00:00+00:00");
  EXPECT_EQ(meta("statements.refreshed.Bank"), "2026-07-03");
}

TEST_F(StatementFetch, FailuresToPutTheFileInPlaceAreReportedPerStatement) {
  // A plain file where the account folder belongs: the folder cannot be made.
  write_bytes(folder_ / "checking-1234", "in the way");
  StatementFetchReport got = fetch(true);
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0].rfind("Checking 2026-06: cannot create " + (folder_ / "checking-1234").string() + ": ", 0),
            0u)
      << got.errors[0];
  fs::remove(folder_ / "checking-1234");

  // A folder where the part file belongs: the write fails, nothing is in place.
  fs::create_directories(folder_ / "checking-1234" / "2026-06.pdf.part");
  got = fetch(true);
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0].rfind("Checking 2026-06: cannot write " + (folder_ / "checking-1234" / "2026-06.pdf.part").string() + ": ", 0), 0u)
      << got.errors[0];
  EXPECT_FALSE(fs::exists(target()));
  fs::remove(part());

  // The rename fails: the part file stays, with the whole download in it.
  rename_ = failing_rename;
  got = fetch(true);
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0].rfind("Checking 2026-06: cannot move into place: ", 0), 0u) << got.errors[0];
  EXPECT_EQ(read_bytes(part()), pdf_);
  EXPECT_FALSE(fs::exists(target()));

  // The next fetch writes the part again and puts it in place.
  rename_ = rename_file;
  got = fetch(true);
  EXPECT_EQ(got.downloaded, 1u);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(read_bytes(target()), pdf_);
  EXPECT_FALSE(fs::exists(part()));
}

TEST(StatementFetchRules, RefreshWindowStampsAndLabels) {
  const Date today{std::chrono::year(2026), std::chrono::July, std::chrono::day(1)};
  const Date may_start{std::chrono::year(2026), std::chrono::March, std::chrono::day(27)};
  const Date far_back{std::chrono::year(2025), std::chrono::May, std::chrono::day(27)};
  EXPECT_EQ(refresh_window_start(std::string("2026-05"), today), may_start);
  EXPECT_EQ(refresh_window_start(std::nullopt, today), far_back);
  EXPECT_EQ(refresh_window_start(std::string("2026-13"), today), far_back);
  EXPECT_EQ(refresh_window_start(std::string("May"), today), far_back);

  EXPECT_EQ(listed_stamp(*ledger_sync::parse_instant("2026-07-01T14:03:27.5120003Z")),
            "2026-07-01T14:03:27.512000300+00:00");
  EXPECT_EQ(listed_stamp(*ledger_sync::parse_instant("2026-07-01T14:03:27Z")), "2026-07-01T14:03:27+00:00");
  EXPECT_EQ(listed_stamp(*ledger_sync::parse_instant("2026-07-01T14:03:27.5Z")), "2026-07-01T14:03:27.500+00:00");

  EXPECT_EQ(shown_label("statements:Old Bank"), "Old Bank");
  EXPECT_EQ(shown_label("Bank statements:"), "Bank statements:");
  EXPECT_TRUE(is_product_error("PRODUCT_NOT_ENABLED"));
  EXPECT_FALSE(is_product_error("product_not_enabled"));
  EXPECT_FALSE(is_product_error("CONSENT_REQUIRED"));
}

}  // namespace
}  // namespace tessary::connect::statements
