// Bank texts as matching keys; see connect/bank_text.h.
//
// The cleaning, in order:
//   1. split at Unicode white space; drop tokens starting with "ID:" (case kept) of 3+ bytes
//   2. join with single blanks
//   3. "XX *rest": 2 to 7 ASCII letters before the first "*" are a processor's prefix: dropped
//   4. otherwise a leading "tst " (any case) is dropped
//   5. words are runs of letters, digits and the two apostrophes; their letters and digits,
//      lower-cased, make the key
#include "core/connect/bank_text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>

#include "core/money/amounts.h"

namespace tessary::connect {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> out;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString token;
  auto flush = [&] {
    if (token.isEmpty()) return;
    std::string t;
    token.toUTF8String(t);
    out.push_back(std::move(t));
    token.remove();
  };
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    const UChar32 c = s.char32At(i);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      flush();
    } else {
      token.append(c);
    }
  }
  flush();
  return out;
}

}  // namespace

CleanedPayeeText clean_payee_text(std::string_view input) {
  std::string joined;
  for (const std::string& token : split_white(input)) {
    if (token.size() >= 3 && token.compare(0, 3, "ID:") == 0) continue;
    if (!joined.empty()) joined += ' ';
    joined += token;
  }
  std::string_view text = joined;
  bool prefixed = false;
  if (std::size_t star = text.find('*'); star != std::string_view::npos) {
    std::string_view before = ledger::trim_text(text.substr(0, star));
    bool letters = before.size() >= 2 && before.size() <= 7;
    for (char c : before) letters = letters && is_ascii_letter(c);
    if (letters) {
      text = ledger::trim_text(text.substr(star + 1));
      prefixed = true;
    }
  }
  if (!prefixed && text.size() >= 4) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[0]) == 't' && lower(text[1]) == 's' && lower(text[2]) == 't' && text[3] == ' ') {
      text = ledger::trim_text(text.substr(4));
    }
  }

  CleanedPayeeText out;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString word;
  auto flush = [&] {
    if (word.isEmpty()) return;
    std::string w;
    word.toLower().toUTF8String(w);
    word.remove();
    if (w.empty()) return;
    out.text += w;
    out.word_ends.push_back(out.text.size());
  };
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    const UChar32 c = s.char32At(i);
    const bool apostrophe = c == 0x27 || c == 0x2019;
    const bool letter_or_digit = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
                                 u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    if (letter_or_digit) {
      word.append(c);
    } else if (!apostrophe) {
      flush();
    }
  }
  flush();
  return out;
}

Result<std::vector<PayeeVocabularyEntry>> load_payee_vocabulary(db::LedgerDb& db) {
  std::map<std::string, std::uint64_t> uses;
  ASSIGN_OR_RETURN(auto counts,
                   db.query_all("SELECT payee_id, COUNT(*) FROM transactions WHERE payee_id IS NOT NULL GROUP BY payee_id",
                                [](const db::Statement& r) -> Result<std::pair<std::string, std::int64_t>> {
                                  ASSIGN_OR_RETURN(std::string id, r.text(0));
                                  ASSIGN_OR_RETURN(std::int64_t n, r.integer(1));
                                  return std::make_pair(std::move(id), n);
                                }));
  for (auto& [id, n] : counts) uses[id] = static_cast<std::uint64_t>(n);
  ASSIGN_OR_RETURN(auto pairs,
                   db.query_all("SELECT id, name FROM payees "
                                "UNION SELECT payee_id, memo FROM transactions WHERE payee_id IS NOT NULL "
                                "  AND source IN ('ofx', 'plaid', 'simplefin', 'csv') AND memo IS NOT NULL AND memo <> '' "
                                "UNION SELECT payee_id, alias FROM payee_aliases a WHERE NOT EXISTS "
                                "  (SELECT 1 FROM payees p WHERE p.name = a.alias COLLATE NOCASE)",
                                [](const db::Statement& r) -> Result<std::pair<std::string, std::string>> {
                                  ASSIGN_OR_RETURN(std::string id, r.text(0));
                                  ASSIGN_OR_RETURN(std::string text, r.text(1));
                                  return std::make_pair(std::move(id), std::move(text));
                                }));
  std::vector<PayeeVocabularyEntry> out;
  for (auto& [id, text] : pairs) {
    PayeeVocabularyEntry e;
    e.cleaned = clean_payee_text(text);
    if (e.cleaned.text.size() <= 3) continue;
    auto found = uses.find(id);
    e.use_count = found == uses.end() ? 0 : found->second;
    e.payee_id = std::move(id);
    e.text = std::move(text);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tessary::connect
