// The cash matcher; see connect/cash_match.h.
//
// Candidate order, first wins:
//   1. entries not entered from a download of this same account, before those that were
//      (a repeat of our own download is the weakest signal);
//   2. fewer days from the item;
//   3. the earlier posting date.
// An import record under "phone" does not count as a download: phone entries are typed by hand.
#include "core/connect/cash_match.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/connect/queue.h"
#include "core/ledger/types.h"

namespace tessary::connect {
namespace {

struct Candidate {
  std::string posting_id;
  std::string date;
  std::string status;
  std::string payee;
  bool imported = false;
  std::string first_account_id;
  std::string first_account_name;
  int days = 0;
};

// The postings in the window; the account-date index that carries the amount finds them and
// tests the amount without reading a table row for each posting of a busy account's days.
const std::string kCandidatesSql =
    "SELECT po.id, po.date, COALESCE(po.status, ''), COALESCE(py.name, ''), "
    "EXISTS (SELECT 1 FROM imported_ids i WHERE i.transaction_id = po.transaction_id AND i.source <> 'phone'), "
    "fa.id, fa.name "
    "FROM postings po INDEXED BY postings_account_date_cash JOIN transactions t ON t.id = po.transaction_id "
    "LEFT JOIN payees py ON py.id = t.payee_id "
    "JOIN postings fp ON fp.id = (SELECT f.id FROM postings f WHERE f.transaction_id = po.transaction_id "
    "                              ORDER BY f.seq LIMIT 1) "
    "JOIN accounts fa ON fa.id = fp.account_id "
    "WHERE po.account_id = ?1 AND po.amount = ?2 AND po.date BETWEEN ?3 AND ?4 "
    "AND NOT EXISTS (SELECT 1 FROM pending_txns q WHERE q.match_posting_id = po.id)";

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

// True when `a` should come before `b`.
bool better(const Candidate& a, const Candidate& b, std::string_view account_id) {
  const bool a_own = a.imported && a.first_account_id == account_id;
  const bool b_own = b.imported && b.first_account_id == account_id;
  if (a_own != b_own) return !a_own;
  if (a.days != b.days) return a.days < b.days;
  return a.date < b.date;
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
  ASSIGN_OR_RETURN(std::vector<Candidate> rows,
                   db.query_all(kCandidatesSql,
                                [](const db::Statement& r) -> Result<Candidate> {
                                  Candidate c;
                                  ASSIGN_OR_RETURN(c.posting_id, r.text(0));
                                  ASSIGN_OR_RETURN(c.date, r.text(1));
                                  ASSIGN_OR_RETURN(c.status, r.text(2));
                                  ASSIGN_OR_RETURN(c.payee, r.text(3));
                                  ASSIGN_OR_RETURN(c.imported, r.flag(4));
                                  ASSIGN_OR_RETURN(c.first_account_id, r.text(5));
                                  ASSIGN_OR_RETURN(c.first_account_name, r.text(6));
                                  return c;
                                },
                                account_id, amount, from, to));
  const Candidate* best = nullptr;
  for (Candidate& c : rows) {
    ASSIGN_OR_RETURN(Date posted, ledger::parse_date(c.date));
    c.days = static_cast<int>(std::abs((std::chrono::sys_days{posted} - day).count()));
    if (!best || better(c, *best, account_id)) best = &c;
  }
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
    out.state = best->days < kUnsureFromDays ? "matched" : "unsure";
    out.cleared = out.state == "matched" && !best->status.empty();
  }
  out.posting_id = best->posting_id;
  out.note = std::move(note);
  return out;
}

}  // namespace tessary::connect
