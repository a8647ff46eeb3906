// The statement tests' ledger: in memory, with a statements folder on disk, accounts, bank-link
// accounts and statement rows written directly, and the real PDF text helper.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "core/db/connection.h"
#include "core/connect/statements/folder.h"
#include "core/connect/stmtfile/pdf_text.h"
#include "tests/core/connect/stmtfile/pdf_maker.h"
#include "tests/support/temp_dir.h"

namespace tessary::testing {

namespace fs = std::filesystem;

inline connect::stmtfile::PdfTextHelper real_helper() {
  connect::stmtfile::PdfTextHelper helper;
  helper.program = TESSARY_PDFTEXT_BIN;
  return helper;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A statement whose text names the issuer, the ending and the month; `extra` changes the bytes
// (not the text) so that two files read the same.
inline std::string statement_pdf(const std::string& words, int extra = 0) {
  std::string content = helvetica_lines({words, "Account ending in 1234", "Statement Period: 01/05/2024 - 02/04/2024",
                                         "Beginning balance 100.00 New balance 200.00"});
  content += std::string(static_cast<std::size_t>(extra), ' ');
  return make_pdf({{content, false}});
}

class StatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::open_in_memory();
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    db_ = std::move(*opened);
    folder_ = dir_.path() / "Statements";
    fs::create_directories(folder_);
  }

  std::string add_account(const std::string& id, const std::string& name, const std::string& kind = "checking",
                          bool closed = false) {
    auto done = db_.execute("INSERT INTO accounts(id, name, kind, currency, closed, created_at, modified_at) "
                            "VALUES (?1, ?2, ?3, 'USD', ?4, 'x', 'x')",
                            id, name, kind, closed);
    EXPECT_TRUE(done.ok()) << done.error().display();
    return id;
  }
  void add_link_account(const std::string& source_id, const std::string& mask, const std::string& account_id) {
    auto done = db_.execute("INSERT INTO link_accounts(source, item_label, source_account_id, name, mask, account_id) "
                            "VALUES ('plaid', 'Bank', ?1, 'Linked', ?2, ?3)",
                            source_id, mask, account_id);
    EXPECT_TRUE(done.ok()) << done.error().display();
  }
  struct Row {
    std::string id;
    std::string source = "file";
    std::optional<std::string> account_id{};
    std::string period = "2024-02";
    std::optional<std::string> path{};
    std::optional<std::string> error{};
    std::optional<std::string> opened_at{};
    std::optional<std::string> mask{};
    std::string account_name = "Stored name";
    std::optional<std::string> downloaded_at = std::string("2024-03-01T00:00:00.000Z");
  };
  void add_row(const Row& r) {
    auto done = db_.execute("INSERT INTO statements(statement_id, source, item_label, source_account_id, account_name, "
                            "account_mask, account_id, period, path, downloaded_at, error, opened_at) "
                            "VALUES (?1, ?2, ?2, '', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                            r.id, r.source, r.account_name, r.mask, r.account_id, r.period, r.path, r.downloaded_at,
                            r.error, r.opened_at);
    EXPECT_TRUE(done.ok()) << done.error().display();
  }
  // Each row as "id path opened_at" ("-" for null), in id order.
  std::vector<std::string> rows() {
    auto r = db_.query_all("SELECT statement_id, path, opened_at FROM statements ORDER BY statement_id",
                           [](const db::Statement& s) -> Result<std::string> {
                             ASSIGN_OR_RETURN(auto id, s.text(0));
                             ASSIGN_OR_RETURN(auto path, s.opt_text(1));
                             ASSIGN_OR_RETURN(auto opened, s.opt_text(2));
                             return id + " " + path.value_or("-") + " " + opened.value_or("-");
                           });
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<std::string>{};
  }

  TempDir dir_;
  std::filesystem::path folder_;
  db::LedgerDb db_;
};

}  // namespace tessary::testing
