// Statement recognition: from a PDF's text (and, failing that, its file name) tell the issuer,
// the account-number endings and the statement month. Recognition knows nothing of the ledger and
// never fails: what it cannot find stays empty and a note tells the user what to check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connect/stmtfile/pdf_text.h"

namespace tessary::connect::stmtfile {

// What one file turned out to be.
struct StatementInspection {
  std::string name;                       // the file name, trimmed of white space
  std::uint64_t size = 0;                 // bytes of the file
  std::string sha256;                     // digest text of the file's bytes; empty when unread
  std::optional<std::string> bank;        // the issuer's display name
  std::vector<std::string> masks;         // four-digit account endings, the most likely first
  std::optional<std::string> period;      // "YYYY-MM"
  std::optional<std::string> period_end;  // "YYYY-MM-DD", only when the month came from the text
  std::uint32_t periods_seen = 0;         // distinct statement months in the text; 0: none from it
  bool looks_like_statement = false;      // an ending was found and the text has statement wording
  std::uint64_t text_chars = 0;           // characters of the extracted text; 0 without text
  std::vector<std::string> notes;         // what the user should check
};

// The web domains that name three issuers in the issuer table. Built-in values, each replaced by
// its environment variable when set and not empty: TESSARY_SCHWAB_DOMAIN, TESSARY_CHASE_DOMAIN,
// TESSARY_USBANK_DOMAIN.
struct IssuerDomains {
  std::string schwab;
  std::string chase;
  std::string us_bank;
};
IssuerDomains issuer_domains();

// The record of a file: the text comes from extract_pdf_text. Never fails.
StatementInspection inspect_text(std::string_view name, const std::vector<std::uint8_t>& bytes,
                                 const PdfTextHelper& helper = default_pdf_text_helper());
// The same with the text already extracted (nothing: no readable text).
StatementInspection inspect_extracted(std::string_view name, const std::vector<std::uint8_t>& bytes,
                                      const std::optional<std::string>& text, const IssuerDomains& domains);
// The record of a file when recognition itself failed: only the note "could not read this file".
StatementInspection unreadable_inspection(std::string_view name, const std::vector<std::uint8_t>& bytes);

// The statement month a file name shows, "YYYY-MM" (years 1990 to 2099), or nothing.
std::optional<std::string> month_from_file_name(std::string_view name);

// ---- the parts of recognition, for tests ----

// The issuer whose phrase occurs first in the lower-cased text (table order on a tie).
std::optional<std::string> find_issuer(std::string_view text, const IssuerDomains& domains);
// The account endings, by how often they were given, then where first.
std::vector<std::string> find_masks(std::string_view text);

// The statement's closing day and how many months the text's periods cover.
struct ClosingDay {
  std::optional<std::string> day;  // "YYYY-MM-DD"; nothing when the text gives none
  std::uint32_t periods_seen = 0;  // 0 without a closing day
};
ClosingDay find_closing_day(std::string_view text);

}  // namespace tessary::connect::stmtfile
