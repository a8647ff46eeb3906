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
#include <optional>

#include "core/db/counted_memo.h"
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

namespace {

// What the vocabulary reads: a transaction's payee, memo and source (its use counts and the
// downloads' memos), the payees' names and the aliases. Transactions without a payee are read by
// none of it.
constexpr std::string_view kVocabularyTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_transaction_insert AFTER INSERT ON main.transactions "
    "WHEN new.payee_id IS NOT NULL BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_transaction_delete AFTER DELETE ON main.transactions "
    "WHEN old.payee_id IS NOT NULL BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_transaction_update AFTER UPDATE OF payee_id, memo, "
    "source ON main.transactions WHEN old.payee_id IS NOT NULL OR new.payee_id IS NOT NULL "
    "BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_payee_insert AFTER INSERT ON main.payees "
    "BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_payee_delete AFTER DELETE ON main.payees "
    "BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_payee_update AFTER UPDATE OF id, name ON main.payees "
    "BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_alias_insert AFTER INSERT ON main.payee_aliases "
    "BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_alias_delete AFTER DELETE ON main.payee_aliases "
    "BEGIN UPDATE vocabulary_changes SET n = n + 1; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vocabulary_changes_alias_update AFTER UPDATE ON main.payee_aliases "
    "BEGIN UPDATE vocabulary_changes SET n = n + 1; END;";

constexpr db::ChangeCounter kVocabularyCounter{"tessary.connect.vocabulary", "vocabulary_changes",
                                               kVocabularyTriggers};

// The vocabulary as this connection last read it (db/counted_memo.h); none until then.
struct VocabularyMemo {
  std::optional<std::vector<PayeeVocabularyEntry>> entries;
};

// The downloads' memos are read through the source index while downloads are few, and by a scan
// of the table otherwise. Through the index each memo costs a look-up of its row, several times
// the cost of reading that row in a scan. Measured on a ledger of 1M transactions: none
// downloaded, 14 ms through the index against 0.4-0.9 s for the scan; 60,000 downloaded, 0.16 s
// against 0.73 s; all downloaded, 6.5 s against 0.8 s. The table's statistics cannot tell these
// apart (they hold one average per source), so the downloads are counted through the index,
// which reads no row and stops at a sixteenth of the table's rows (its largest rowid, at least
// its count); below that the index is read. Counting that far took 15 ms.
constexpr std::int64_t kScanShare = 16;

// Whether the ledger holds fewer downloads than the bound above. Db.
Result<bool> downloads_are_few(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::int64_t last_row, db.query_one("SELECT COALESCE(MAX(rowid), 0) FROM transactions", db::read_int0));
  const std::int64_t bound = last_row / kScanShare + 1;
  ASSIGN_OR_RETURN(std::int64_t downloads,
                   db.query_one("SELECT COUNT(*) FROM (SELECT 1 FROM transactions INDEXED BY transactions_external "
                                "WHERE source IN ('ofx', 'plaid', 'simplefin', 'csv') LIMIT ?1)",
                                db::read_int0, bound));
  return downloads < bound;
}

// The vocabulary as the ledger holds it now. Db.
Result<std::vector<PayeeVocabularyEntry>> read_payee_vocabulary(db::LedgerDb& db) {
  std::map<std::string, std::uint64_t> uses;
  ASSIGN_OR_RETURN(auto counts,
                   db.query_all("SELECT payee_id, COUNT(*) FROM transactions WHERE payee_id IS NOT NULL GROUP BY payee_id",
                                [](const db::Statement& r) -> Result<std::pair<std::string, std::int64_t>> {
                                  ASSIGN_OR_RETURN(std::string id, r.text(0));
                                  ASSIGN_OR_RETURN(std::int64_t n, r.integer(1));
                                  return std::make_pair(std::move(id), n);
                                }));
  for (auto& [id, n] : counts) uses[id] = static_cast<std::uint64_t>(n);
  ASSIGN_OR_RETURN(const bool few, downloads_are_few(db));
  const std::string downloads = few ? "transactions INDEXED BY transactions_external" : "transactions NOT INDEXED";
  ASSIGN_OR_RETURN(auto pairs,
                   db.query_all("SELECT id, name FROM payees "
                                "UNION SELECT payee_id, memo FROM " + downloads + " WHERE payee_id IS NOT NULL "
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

}  // namespace

Result<std::vector<PayeeVocabularyEntry>> load_payee_vocabulary(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(VocabularyMemo * memo, db::counted_memo<VocabularyMemo>(db, kVocabularyCounter));
  if (memo && memo->entries) return *memo->entries;
  ASSIGN_OR_RETURN(std::vector<PayeeVocabularyEntry> entries, read_payee_vocabulary(db));
  // Kept even inside a transaction: the memo is handed out there only while nothing it counts
  // has changed since its state was taken outside one, so what was just read is what that state
  // names, and a later change in the transaction moves the count before the memo is asked again.
  if (memo) memo->entries = entries;
  return entries;
}

}  // namespace tessary::connect
