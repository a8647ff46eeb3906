// The payee vocabulary: bank descriptions cleaned into words, and every text the ledger already
// ties to a payee, cleaned the same way, for the bank downloads to match against.
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <unordered_map>

#include "core/qif/import.h"

namespace tessary::qif {
namespace {

// The code point at `at` (U+FFFD for a broken sequence) and its length in `len`.
UChar32 next_code_point(std::string_view s, std::size_t at, std::size_t& len) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  len = static_cast<std::size_t>(i) - at;
  return c < 0 ? 0xFFFD : c;
}

bool is_word_char(UChar32 c) {
  return c == 0x27 || c == 0x2019 || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_ascii_letters(std::string_view s) {
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

CleanedPayeeText clean_payee_text(std::string_view input) {
  // Tokens at white space, without bank reference tokens ("ID:12345").
  std::string joined;
  std::size_t at = 0;
  std::size_t token_start = std::string_view::npos;
  auto end_token = [&](std::size_t end) {
    if (token_start == std::string_view::npos) return;
    const std::string_view token = input.substr(token_start, end - token_start);
    token_start = std::string_view::npos;
    if (token.substr(0, 3) == "ID:") return;
    if (!joined.empty()) joined += ' ';
    joined += token;
  };
  while (at < input.size()) {
    std::size_t len = 0;
    const UChar32 c = next_code_point(input, at, len);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      end_token(at);
    } else if (token_start == std::string_view::npos) {
      token_start = at;
    }
    at += len;
  }
  end_token(input.size());

  // Card processors' short prefixes: "SQ *SHOP", "TST* SHOP", "TST SHOP".
  std::string_view text = joined;
  const std::size_t star = text.find('*');
  bool prefixed = false;
  if (star != std::string_view::npos) {
    const std::string_view before = ledger::trim_text(text.substr(0, star));
    if (before.size() >= 2 && before.size() <= 7 && is_ascii_letters(before)) {
      text = text.substr(star + 1);
      prefixed = true;
    }
  }
  if (!prefixed && text.size() >= 4) {
    std::string head(text.substr(0, 4));
    for (char& c : head) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (head == "tst ") text = text.substr(4);
  }

  CleanedPayeeText out;
  std::string word;
  auto end_word = [&] {
    if (word.empty()) return;
    out.text += lower_text(word);
    out.word_ends.push_back(out.text.size());
    word.clear();
  };
  at = 0;
  while (at < text.size()) {
    std::size_t len = 0;
    const UChar32 c = next_code_point(text, at, len);
    if (!is_word_char(c)) {
      end_word();
    } else if (c != 0x27 && c != 0x2019) {
      word.append(text.substr(at, len));
    }
    at += len;
  }
  end_word();
  return out;
}

Result<std::vector<PayeeVocabularyEntry>> load_payee_vocabulary(db::LedgerDb& db) {
  using Pair = std::pair<std::string, std::string>;
  auto read_pair = [](const db::Statement& r) -> Result<Pair> {
    ASSIGN_OR_RETURN(std::string a, r.text(0));
    ASSIGN_OR_RETURN(std::string b, r.text(1));
    return Pair{std::move(a), std::move(b)};
  };
  using Count = std::pair<std::string, std::int64_t>;
  ASSIGN_OR_RETURN(std::vector<Count> counts,
                   db.query_all("SELECT payee_id, COUNT(*) FROM transactions WHERE payee_id IS NOT NULL "
                                "GROUP BY payee_id",
                                [](const db::Statement& r) -> Result<Count> {
                                  ASSIGN_OR_RETURN(std::string id, r.text(0));
                                  ASSIGN_OR_RETURN(std::int64_t n, r.integer(1));
                                  return Count{std::move(id), n};
                                }));
  std::unordered_map<std::string, std::uint64_t> use;
  for (const auto& [id, n] : counts) use[id] = static_cast<std::uint64_t>(n);
  ASSIGN_OR_RETURN(std::vector<Pair> texts,
                   db.query_all("SELECT id, name FROM payees "
                                "UNION SELECT DISTINCT payee_id, memo FROM transactions WHERE payee_id IS NOT NULL "
                                "AND source IN ('ofx', 'plaid', 'simplefin', 'csv') AND memo IS NOT NULL AND "
                                "memo <> '' "
                                "UNION SELECT payee_id, alias FROM payee_aliases pa WHERE NOT EXISTS (SELECT 1 FROM "
                                "payees p WHERE p.name = pa.alias COLLATE NOCASE)",
                                read_pair));
  std::vector<PayeeVocabularyEntry> out;
  for (auto& [payee_id, text] : texts) {
    CleanedPayeeText cleaned = clean_payee_text(text);
    if (cleaned.text.size() <= 3) continue;
    const auto n = use.find(payee_id);
    out.push_back(PayeeVocabularyEntry{std::move(cleaned), payee_id, std::move(text), n == use.end() ? 0 : n->second});
  }
  return out;
}

}  // namespace tessary::qif
