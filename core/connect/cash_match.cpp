// The cash matcher; see connect/cash_match.h.
//
// Candidate order, first wins:
//   1. entries not entered from a download of this same account, before those that were
//      (a repeat of our own download is the weakest signal);
//   2. fewer days from the item;
//   3. the earlier posting date.
// An import record under "phone" does not count as a download: phone entries are typed by hand.
#include "core/connect/cash_match.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/connect/queue.h"
#include "core/ledger/types.h"

namespace tessary::connect {
namespace {

// A candidate's columns and the joins that give them.
const std::string kCandidateFields =
    "SELECT po.id, po.transaction_id, po.date, COALESCE(po.status, ''), COALESCE(py.name, ''), "
    "EXISTS (SELECT 1 FROM imported_ids i WHERE i.transaction_id = po.transaction_id AND i.source <> 'phone'), "
    "fa.id, fa.name, po.amount ";
const std::string kCandidateJoins =
    "JOIN transactions t ON t.id = po.transaction_id "
    "LEFT JOIN payees py ON py.id = t.payee_id "
    "JOIN postings fp ON fp.id = (SELECT f.id FROM postings f WHERE f.transaction_id = po.transaction_id "
    "                              ORDER BY f.seq LIMIT 1) "
    "JOIN accounts fa ON fa.id = fp.account_id ";
const std::string kClaimFree = "AND NOT EXISTS (SELECT 1 FROM pending_txns q WHERE q.match_posting_id = po.id)";
// One item: the postings of the account with exactly its amount, found through the index by
// account, status and amount (a status is one of three values, so that is three look-ups), each
// then tested for the window; a busy account's days are not walked posting by posting.
const std::string kCandidatesSql =
    kCandidateFields + "FROM postings po INDEXED BY postings_account_status_amount " + kCandidateJoins +
    "WHERE po.account_id = ?1 AND po.status IN ('', 'c', 'R') AND po.amount = ?2 AND po.date BETWEEN ?3 AND ?4 " +
    kClaimFree;
// Many items: the file's dates walked once in the account-date index that carries the amount.
const std::string kBatchCandidatesSql =
    kCandidateFields + "FROM postings po INDEXED BY postings_account_date_cash " + kCandidateJoins +
    "WHERE po.account_id = ?1 AND po.date BETWEEN ?2 AND ?3 AND po.amount IN (SELECT value FROM json_each(?4)) " +
    kClaimFree;

// Many items, first step: the postings with one of the file's amounts in its dates, read from the
// account-date index alone, without the joins.
const std::string kNearbySql =
    "SELECT po.rowid, po.date, po.amount FROM postings po INDEXED BY postings_account_date_cash "
    "WHERE po.account_id = ?1 AND po.date BETWEEN ?2 AND ?3 AND po.amount IN (SELECT value FROM json_each(?4))";
// Second step: the candidates among them, in the order the account-date index gives.
const std::string kChosenSql =
    kCandidateFields + "FROM postings po " + kCandidateJoins +
    "WHERE po.rowid IN (SELECT value FROM json_each(?1)) " + kClaimFree +
    " ORDER BY po.date, po.transaction_id, po.amount, po.home_amount, po.quantity_e8, po.rowid";

Result<std::pair<std::int64_t, CashCandidate>> read_candidate(const db::Statement& r) {
  CashCandidate c;
  ASSIGN_OR_RETURN(c.posting_id, r.text(0));
  ASSIGN_OR_RETURN(c.transaction_id, r.text(1));
  ASSIGN_OR_RETURN(c.date, r.text(2));
  ASSIGN_OR_RETURN(c.status, r.text(3));
  ASSIGN_OR_RETURN(c.payee, r.text(4));
  ASSIGN_OR_RETURN(c.imported, r.flag(5));
  ASSIGN_OR_RETURN(c.first_account_id, r.text(6));
  ASSIGN_OR_RETURN(c.first_account_name, r.text(7));
  ASSIGN_OR_RETURN(std::int64_t amount, r.integer(8));
  ASSIGN_OR_RETURN(Date posted, ledger::parse_date(c.date));
  c.day = std::chrono::sys_days{posted};
  return std::make_pair(amount, std::move(c));
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string strip_zeros(std::string_view s) {
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  return std::string(s);
}

// True when `a` (`a_days` from the item) should come before `b`.
bool better(const CashCandidate& a, int a_days, const CashCandidate& b, int b_days, std::string_view account_id) {
  const bool a_own = a.imported && a.first_account_id == account_id;
  const bool b_own = b.imported && b.first_account_id == account_id;
  if (a_own != b_own) return !a_own;
  if (a_days != b_days) return a_days < b_days;
  if (a.date != b.date) return a.date < b.date;
  return a.transaction_id < b.transaction_id;  // the register's own order within a day
}

int days_apart(std::chrono::sys_days a, std::chrono::sys_days b) { return static_cast<int>(std::abs((a - b).count())); }

// The answer for the best candidate, or "new" without one.
MatchResult answer_for(const CashCandidate* best, int days, std::string_view account_id, std::string_view text) {
  MatchResult out;
  if (!best) return out;
  std::string note = "your entry " + short_date(best->date);
  if (!best->payee.empty() && !equal_ignoring_ascii_case(trim_ascii(best->payee), trim_ascii(text))) {
    note += " " + best->payee;
  }
  if (best->status == "c") note += " (already cleared)";
  if (best->status == "R") note += " (reconciled)";
  if (best->imported && best->first_account_id != account_id) {
    note += ", entered from " + best->first_account_name + "'s download: probably the other side of that transfer";
    out.state = "unsure";
  } else if (best->imported) {
    note += ", entered from a download under another id: the bank may have sent it again";
    out.state = "unsure";
  } else {
    out.state = days < kUnsureFromDays ? "matched" : "unsure";
    out.cleared = out.state == "matched" && !best->status.empty();
  }
  out.posting_id = best->posting_id;
  out.note = std::move(note);
  return out;
}

}  // namespace

std::string short_date(std::string_view date) {
  if (date.size() < 10) return std::string(date);
  return strip_zeros(date.substr(5, 2)) + "/" + strip_zeros(date.substr(8, 2));
}

Result<MatchResult> match_cash_pending(db::LedgerDb& db, std::string_view account_id, const Date& date,
                                       std::int64_t amount, std::string_view text) {
  TRY(ensure_match_indexes(db));
  const std::chrono::sys_days day{date};
  const std::string from = ledger::format_date(Date{day - std::chrono::days{kMatchWindowDays}});
  const std::string to = ledger::format_date(Date{day + std::chrono::days{kMatchWindowDays}});
  ASSIGN_OR_RETURN(auto rows, db.query_all(kCandidatesSql, read_candidate, account_id, amount, from, to));
  const CashCandidate* best = nullptr;
  int best_days = 0;
  for (const auto& [ignored, c] : rows) {
    const int days = days_apart(c.day, day);
    if (!best || better(c, days, *best, best_days, account_id)) {
      best = &c;
      best_days = days;
    }
  }
  return answer_for(best, best_days, account_id, text);
}

std::vector<std::pair<Date, Date>> covering_ranges(std::vector<Date> days, int window) {
  // Sorted as day numbers: a file's thousands of dates compare faster so than field by field.
  std::vector<std::chrono::sys_days> sorted;
  sorted.reserve(days.size());
  for (const Date& d : days) sorted.emplace_back(d);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<std::pair<std::chrono::sys_days, std::chrono::sys_days>> spans;
  const std::chrono::days reach{window};
  for (const std::chrono::sys_days d : sorted) {
    if (!spans.empty() && d - reach <= spans.back().second + std::chrono::days{1}) {
      spans.back().second = d + reach;
    } else {
      spans.emplace_back(d - reach, d + reach);
    }
  }
  std::vector<std::pair<Date, Date>> out;
  out.reserve(spans.size());
  for (const auto& [from, to] : spans) out.emplace_back(Date{from}, Date{to});
  return out;
}

std::string json_amounts(const std::vector<std::int64_t>& amounts) {
  std::string list = "[";
  for (std::int64_t a : amounts) list += (list.size() > 1 ? "," : "") + std::to_string(a);
  return list + "]";
}

namespace {

void add_candidates(CashCandidates& out, std::vector<std::pair<std::int64_t, CashCandidate>> rows) {
  for (auto& [amount, c] : rows) {
    std::vector<CashCandidate>& list = out.by_amount[amount];
    out.by_transaction[c.transaction_id].emplace_back(amount, list.size());
    list.push_back(std::move(c));
  }
}

}  // namespace

Result<CashCandidates> load_cash_candidates(db::LedgerDb& db, std::string_view account_id,
                                            const std::vector<Date>& days, const std::vector<std::int64_t>& amounts) {
  TRY(ensure_match_indexes(db));
  CashCandidates out;
  out.account_id = std::string(account_id);
  if (amounts.empty()) return out;
  const std::string list = json_amounts(amounts);
  for (const auto& [from, to] : covering_ranges(days, kMatchWindowDays)) {
    ASSIGN_OR_RETURN(auto rows, db.query_all(kBatchCandidatesSql, read_candidate, account_id, ledger::format_date(from),
                                             ledger::format_date(to), list));
    add_candidates(out, std::move(rows));
  }
  return out;
}

Result<CashCandidates> load_cash_candidates_near(db::LedgerDb& db, std::string_view account_id,
                                                 const std::vector<std::pair<Date, std::int64_t>>& items) {
  TRY(ensure_match_indexes(db));
  CashCandidates out;
  out.account_id = std::string(account_id);
  if (items.empty()) return out;
  std::unordered_map<std::int64_t, std::vector<std::chrono::sys_days>> days_by_amount;
  std::vector<Date> days;
  std::vector<std::int64_t> amounts;
  for (const auto& [date, amount] : items) {
    days_by_amount[amount].push_back(std::chrono::sys_days{date});
    days.push_back(date);
    amounts.push_back(amount);
  }
  for (auto& [amount, near] : days_by_amount) std::sort(near.begin(), near.end());
  std::sort(amounts.begin(), amounts.end());
  amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());
  const std::string list = json_amounts(amounts);
  struct Nearby {
    std::int64_t rowid = 0;
    std::int64_t amount = 0;
    std::chrono::sys_days day;
  };
  std::vector<std::int64_t> chosen;  // rowids of postings within the window of an item of their amount
  const std::chrono::days reach{kMatchWindowDays};
  for (const auto& [from, to] : covering_ranges(days, kMatchWindowDays)) {
    ASSIGN_OR_RETURN(auto rows, db.query_all(
                                    kNearbySql,
                                    [](const db::Statement& r) -> Result<Nearby> {
                                      Nearby n;
                                      ASSIGN_OR_RETURN(n.rowid, r.integer(0));
                                      ASSIGN_OR_RETURN(std::string date, r.text(1));
                                      ASSIGN_OR_RETURN(n.amount, r.integer(2));
                                      ASSIGN_OR_RETURN(Date posted, ledger::parse_date(date));
                                      n.day = std::chrono::sys_days{posted};
                                      return n;
                                    },
                                    account_id, ledger::format_date(from), ledger::format_date(to), list));
    for (const Nearby& n : rows) {
      const auto found = days_by_amount.find(n.amount);
      if (found == days_by_amount.end()) continue;
      const auto first = std::lower_bound(found->second.begin(), found->second.end(), n.day - reach);
      if (first != found->second.end() && *first <= n.day + reach) chosen.push_back(n.rowid);
    }
  }
  if (chosen.empty()) return out;
  ASSIGN_OR_RETURN(auto rows, db.query_all(kChosenSql, read_candidate, json_amounts(chosen)));
  add_candidates(out, std::move(rows));
  return out;
}

MatchResult choose_cash_match(const CashCandidates& candidates, const BatchClaims& claims, const Date& date,
                              std::int64_t amount, std::string_view text) {
  const std::chrono::sys_days day{date};
  const CashCandidate* best = nullptr;
  int best_days = 0;
  if (auto found = candidates.by_amount.find(amount); found != candidates.by_amount.end()) {
    for (const CashCandidate& c : found->second) {
      const int days = days_apart(c.day, day);
      if (days > kMatchWindowDays || claims.matched.contains(c.posting_id)) continue;
      if (!best || better(c, days, *best, best_days, candidates.account_id)) {
        best = &c;
        best_days = days;
      }
    }
  }
  return answer_for(best, best_days, candidates.account_id, text);
}

void note_recorded_download(CashCandidates& candidates, std::string_view transaction_id,
                            std::optional<std::string_view> cleared) {
  const auto found = candidates.by_transaction.find(std::string(transaction_id));
  if (found == candidates.by_transaction.end()) return;
  for (const auto& [amount, index] : found->second) {
    CashCandidate& c = candidates.by_amount.at(amount)[index];
    c.imported = true;
    if (cleared && c.posting_id == *cleared && c.status.empty()) c.status = "c";
  }
}

}  // namespace tessary::connect
