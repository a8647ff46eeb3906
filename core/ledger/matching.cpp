// Import matching and duplicate lookups.
#include "core/ledger/matching.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>

#include "core/ledger/postings.h"
#include "core/ledger/rows.h"

namespace tessary::ledger {

namespace {

// The window's ends as stored date texts. Dates are kept within the four-digit years that the
// ledger stores, so that a wide window still compares correctly as text.
std::pair<std::string, std::string> window_ends(const Date& date, std::int64_t window) {
  using std::chrono::sys_days;
  const sys_days lowest = sys_days(std::chrono::year{1} / 1 / 1);
  const sys_days highest = sys_days(std::chrono::year{9999} / 12 / 31);
  const std::int64_t centre = sys_days(date).time_since_epoch().count();
  const auto clamp = [&](std::int64_t days) {
    days = std::clamp<std::int64_t>(days, lowest.time_since_epoch().count(), highest.time_since_epoch().count());
    return format_date(Date(sys_days(std::chrono::days(days))));
  };
  // A window of billions of days only widens to the whole calendar.
  const std::int64_t reach = std::clamp<std::int64_t>(window, -4'000'000, 4'000'000);
  return {clamp(centre - reach), clamp(centre + reach)};
}

std::int64_t days_between(const Date& from, const Date& to) {
  return (std::chrono::sys_days(to) - std::chrono::sys_days(from)).count();
}

// Keys agree when either is empty, or both have at least 4 bytes and the shorter begins the longer.
bool payees_agree(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return true;
  if (a.size() < 4 || b.size() < 4) return false;
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  return longer.compare(0, shorter.size(), shorter) == 0;
}

// The rank of a candidate (0 best), or none when it is no candidate at all.
std::optional<int> rank_of(bool agree, std::int64_t distance, bool is_transfer) {
  if (agree) return distance == 0 ? 0 : 1;
  if (distance == 0) return 2;
  if (distance == 1) return 3;
  if (is_transfer) return 4;
  return std::nullopt;
}

bool is_numeric(UChar32 c) {
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Appends the full lower case of one code point (which may be several code points) as UTF-8.
void append_lower(UChar32 c, std::string& out) {
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, c);  // c is a valid code point: U8_NEXT checked it
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t lower_length = u_strToLower(lower, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) return;  // no single character lower-cases to more than 3 units
  for (int32_t i = 0; i < lower_length;) {
    UChar32 code_point;
    U16_NEXT(lower, i, lower_length, code_point);
    char bytes[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, code_point);
    out.append(bytes, static_cast<std::size_t>(n));
  }
}

struct DuplicateRow {
  std::string transaction_id;  // t.id
  std::string date;            // t.date
  std::string postings;        // "id:amount,id:amount..."
};

Result<DuplicateRow> read_duplicate_row(const db::Statement& row) {
  DuplicateRow out;
  ASSIGN_OR_RETURN(out.transaction_id, row.text(0));
  ASSIGN_OR_RETURN(out.date, row.text(1));
  ASSIGN_OR_RETURN(out.postings, row.text(2));
  return out;
}

}  // namespace

Result<std::optional<MatchedPosting>> match_candidates(db::LedgerDb& db, std::string_view account_id,
                                                       const Date& date, std::int64_t amount,
                                                       const std::optional<std::string>& payee, std::int64_t window,
                                                       const std::unordered_set<std::string>& skip_postings,
                                                       const std::unordered_set<std::string>& skip_transactions) {
  const auto [first, last] = window_ends(date, window);
  // Candidates by date and, within a day, in the order they were entered: of equal ones the first
  // entered stays.
  ASSIGN_OR_RETURN(std::vector<MatchCandidate> rows,
                   db.query_all("SELECT po.id, po.date, py.name, po.status, t.id, "
                                "EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
                                "WHERE o.transaction_id = t.id AND o.id <> po.id "
                                "AND oa.kind NOT IN ('income', 'expense', 'equity')) "
                                "FROM postings po JOIN transactions t ON t.id = po.transaction_id "
                                "LEFT JOIN payees py ON py.id = t.payee_id "
                                "WHERE po.account_id = ?1 AND po.amount = ?2 AND po.date BETWEEN ?3 AND ?4 "
                                "ORDER BY po.date, po.rowid",
                                read_match_row, account_id, amount, first, last));
  const std::string entry_key = payee ? payee_match_key(*payee) : std::string();

  const MatchCandidate* best = nullptr;
  int best_rank = 0;
  std::int64_t best_distance = 0;
  for (const MatchCandidate& row : rows) {
    if (!skip_postings.empty() && skip_postings.count(row.posting_id)) continue;
    if (!skip_transactions.empty() && skip_transactions.count(row.transaction_id)) continue;
    ASSIGN_OR_RETURN(Date row_date, parse_date(row.date));
    const std::int64_t d = days_between(date, row_date);
    const std::int64_t distance = d < 0 ? -d : d;
    const std::string row_key = row.payee ? payee_match_key(*row.payee) : std::string();
    const std::optional<int> rank = rank_of(payees_agree(entry_key, row_key), distance, row.is_transfer);
    if (!rank) continue;
    if (!best || *rank < best_rank || (*rank == best_rank && distance < best_distance)) {
      best = &row;
      best_rank = *rank;
      best_distance = distance;
    }
  }
  if (!best) return std::optional<MatchedPosting>();
  return std::optional<MatchedPosting>(MatchedPosting{best->posting_id, status_from_text(best->status)});
}

Result<std::vector<DuplicateCandidate>> find_duplicates(db::LedgerDb& db, std::string_view account_id,
                                                        std::string_view other_account_id, const Date& date,
                                                        std::int64_t window) {
  const auto [first, last] = window_ends(date, window);
  ASSIGN_OR_RETURN(std::vector<DuplicateRow> rows,
                   db.query_all("SELECT t.id, t.date, GROUP_CONCAT(pa.id || ':' || pa.amount, ',') "
                                "FROM postings pa JOIN transactions t ON t.id = pa.transaction_id "
                                "WHERE pa.account_id = ?1 AND pa.date BETWEEN ?2 AND ?3 "
                                // "+" keeps the other account's index out of the look-up, which
                                // would scan all of that account's postings for each candidate.
                                "AND EXISTS (SELECT 1 FROM postings o WHERE o.transaction_id = t.id "
                                "AND +o.account_id = ?4) "
                                "GROUP BY t.id ORDER BY t.date, t.rowid",
                                read_duplicate_row, account_id, first, last, other_account_id));
  std::vector<DuplicateCandidate> found;
  found.reserve(rows.size());
  for (const DuplicateRow& row : rows) {
    DuplicateCandidate candidate;
    candidate.transaction_id = row.transaction_id;
    ASSIGN_OR_RETURN(candidate.date, parse_date(row.date));
    candidate.postings = parse_posting_amounts(row.postings);
    const std::int64_t d = days_between(date, candidate.date);
    candidate.days = d < 0 ? -d : d;
    found.push_back(std::move(candidate));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const DuplicateCandidate& a, const DuplicateCandidate& b) { return a.days < b.days; });
  return found;
}

Result<bool> fingerprint_exists(db::LedgerDb& db, std::string_view fingerprint) {
  ASSIGN_OR_RETURN(std::optional<std::int64_t> row,
                   db.query_opt("SELECT 1 FROM postings WHERE fingerprint = ?1 LIMIT 1", db::read_int0, fingerprint));
  return row.has_value();
}

Result<std::vector<std::pair<std::string, std::string>>> postings_by_fingerprint(db::LedgerDb& db,
                                                                                 std::string_view fingerprint) {
  return db.query_all("SELECT id, transaction_id FROM postings WHERE fingerprint = ?1", read_id_pair_row,
                      fingerprint);
}

std::string payee_match_key(std::string_view name) {
  std::string key;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // a broken sequence is dropped like punctuation
    if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !is_numeric(c)) continue;
    append_lower(c, key);
  }
  return key;
}

}  // namespace tessary::ledger
