// The fill matcher; see connect/fill_match.h.
//
// An entry that itself came from a download is never proposed as a fill: it would be the same
// download again, which the import records already keep out.
#include "core/connect/fill_match.h"

#include <array>
#include <chrono>
#include <cstdlib>

#include "core/invest/securities.h"
#include "core/money/amounts.h"

namespace tessary::connect {
namespace {

constexpr std::array<std::string_view, 8> kFillActions = {"Buy",     "Sell",    "ShrsIn",   "ShrsOut",
                                                          "ShtSell", "CvrShrt", "ReinvDiv", "FutFill"};

bool is_fill_action(const std::optional<std::string>& action) {
  if (!action) return false;
  for (std::string_view a : kFillActions) {
    if (a == *action) return true;
  }
  return false;
}

struct Candidate {
  std::string posting_id;
  std::int64_t quantity = 0;
  std::string status;
  std::string date;
};

}  // namespace

Result<MatchResult> match_queued_row(db::LedgerDb& db, const PendingTxn& row, const Date& date) {
  if (row.source == "phone") return MatchResult{};
  if (row.kind == "invest") return match_investment_fills(db, row, date);
  return match_cash_pending(db, row.account_id, date, row.amount, row.description);
}

Result<MatchResult> match_investment_fills(db::LedgerDb& db, const PendingTxn& row, const Date& date) {
  if (!is_fill_action(row.action) || !row.quantity_e8 || *row.quantity_e8 == 0 || !row.security) {
    return match_cash_pending(db, row.account_id, date, row.amount, row.description);
  }
  TRY(ensure_match_indexes(db));
  ASSIGN_OR_RETURN(std::optional<invest::Security> security, invest::find_security_by_name(db, *row.security));
  if (!security && row.symbol && !ledger::trim_text(*row.symbol).empty()) {
    ASSIGN_OR_RETURN(security, invest::find_security_by_symbol(db, *row.symbol));
  }
  MatchResult out;
  if (!security) return out;
  const std::string& action = *row.action;
  const bool outward = action == "Sell" || action == "ShtSell" || action == "ShrsOut" ||
                       (action == "FutFill" && *row.quantity_e8 < 0);
  const std::chrono::sys_days day{date};
  const std::string from = ledger::format_date(Date{day - std::chrono::days{kMatchWindowDays}});
  const std::string to = ledger::format_date(Date{day + std::chrono::days{kMatchWindowDays}});
  ASSIGN_OR_RETURN(std::vector<Candidate> candidates,
                   db.query_all("SELECT po.id, po.quantity_e8, po.status, t.date FROM postings po "
                                "JOIN transactions t ON t.id = po.transaction_id "
                                "WHERE po.account_id = ?1 AND po.security_id = ?2 AND po.quantity_e8 IS NOT NULL "
                                "AND t.date BETWEEN ?3 AND ?4 "
                                "AND NOT EXISTS (SELECT 1 FROM pending_txns q WHERE q.match_posting_id = po.id "
                                "  AND q.id <> ?5) "
                                "AND NOT EXISTS (SELECT 1 FROM imported_ids i WHERE i.transaction_id = po.transaction_id)",
                                [](const db::Statement& r) -> Result<Candidate> {
                                  Candidate c;
                                  ASSIGN_OR_RETURN(c.posting_id, r.text(0));
                                  ASSIGN_OR_RETURN(c.quantity, r.integer(1));
                                  ASSIGN_OR_RETURN(c.status, r.text(2));
                                  ASSIGN_OR_RETURN(c.date, r.text(3));
                                  return c;
                                },
                                row.account_id, security->id, from, to, row.id));
  const __int128 wanted = *row.quantity_e8 < 0 ? -static_cast<__int128>(*row.quantity_e8) : *row.quantity_e8;
  const Candidate* kept = nullptr;
  long kept_days = 0;
  for (const Candidate& c : candidates) {
    if (c.quantity == 0 || (c.quantity < 0) != outward) continue;
    const __int128 have = c.quantity < 0 ? -static_cast<__int128>(c.quantity) : c.quantity;
    const __int128 diff = have > wanted ? have - wanted : wanted - have;
    if (diff * 100 > wanted * kShareTolerancePercent) continue;
    auto posted = ledger::parse_date(c.date);
    if (!posted) continue;  // an unreadable date is no candidate
    const long days = std::labs((std::chrono::sys_days{*posted} - day).count());
    if (!kept || days < kept_days) {
      kept = &c;
      kept_days = days;
    }
  }
  if (!kept) return out;
  out.posting_id = kept->posting_id;
  if (kept_days == 0) {
    out.state = "matched";
    out.note = "same shares in the register";
  } else if (kept_days < kUnsureFromDays) {
    out.state = "matched";
    out.note = "same shares in the register, " + std::to_string(kept_days) + " day(s) apart";
  } else {
    out.state = "unsure";
    out.note = "same shares " + std::to_string(kept_days) + " days apart";
  }
  out.cleared = out.state == "matched" && !kept->status.empty();
  return out;
}

}  // namespace tessary::connect
