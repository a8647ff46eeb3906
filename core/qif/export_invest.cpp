// The investment register's QIF records: the action word each transaction is written with,
// chosen from what moved in the account (cash, shares, their value) and outside it (commission, a
// transfer account, an income or expense category), its T value, and the records written apart:
// the two legs of an option exercise or assignment and a plain cash transfer. One record per
// transaction, oldest first.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/invest/holdings.h"
#include "core/invest/register.h"
#include "core/prices/symbols.h"
#include "core/qif/export.h"
#include "core/qif/export_internal.h"

namespace tessary::qif {
namespace {

using ledger::AccountKind;
using ledger::is_category;
using ledger::LedgerAccount;
using ledger::PostingDetail;
using namespace internal;  // the pieces both halves of the writer share (export_internal.h)

bool equals_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool is_reinv(std::string_view action) { return action.size() >= 5 && action.substr(0, 5) == "Reinv"; }

// What one transaction moved, seen from the investment account.
struct InvestView {
  std::vector<const PostingDetail*> own;         // postings in the account
  std::vector<const PostingDetail*> others;      // elsewhere, "Currency Exchange" left out
  std::int64_t cash = 0;                         // own postings without shares
  std::int64_t shares = 0;                       // own quantities
  std::int64_t value = 0;                        // own postings with shares
  ledger::ClearedStatus status = ledger::ClearedStatus::None;
  std::int64_t commission = 0;                   // categories whose path holds "Commission"
  const PostingDetail* transfer = nullptr;       // first other balance-sheet posting
  const PostingDetail* category = nullptr;       // first other non-commission category posting
  std::string category_path;
  bool category_income = false;
};

InvestView view_of(db::LedgerDb& db, PathCache& cache, const ledger::TransactionDetail& txn,
                   const LedgerAccount& account) {
  InvestView v;
  for (const PostingDetail& p : txn.postings) {
    if (p.account_id == account.id) {
      v.own.push_back(&p);
      if (p.quantity_e8) {
        v.shares += *p.quantity_e8;
        v.value += p.amount;
      } else {
        v.cash += p.amount;
      }
    } else if (!is_exchange(p)) {
      v.others.push_back(&p);
    }
  }
  if (!v.own.empty()) v.status = v.own.front()->status;
  for (const PostingDetail* p : v.others) {
    if (is_category(p->account_kind)) {
      const std::string path = cached_category_path(cache, db, p->account_id);
      if (path.find("Commission") != std::string::npos) {
        v.commission += amount_in(*p, account.currency).value_or(p->amount);
      } else if (!v.category) {
        v.category = p;
        v.category_path = path;
        v.category_income = p->account_kind == AccountKind::Income;
      }
    } else if (is_balance_sheet(p->account_kind) && !v.transfer) {
      v.transfer = p;
    }
  }
  return v;
}

std::string choose_action(const std::string& a, const InvestView& v) {
  if (a == "StkSplit" && v.value == 0 && v.shares != 0) return "StkSplit";
  if (v.shares != 0 && v.transfer && v.transfer->quantity_e8) return v.shares > 0 ? "ShrsIn" : "ShrsOut";
  if (v.shares < 0) {
    if (v.cash > 0) return a == "ShtSell" ? "ShtSell" : "Sell";
    if (v.cash == 0 && v.transfer && v.value != 0) return a.rfind("Exercis", 0) == 0 ? "ExercisX" : "SellX";
    return equals_folded(a, "expire") ? "Expire" : "ShrsOut";
  }
  if (v.shares == 0) {
    if (equals_folded(a, "grant")) return "Grant";
    // A return of capital lowers the shares' cost, not the cash: read back as cash, that is lost.
    if (a == "RtrnCap" || a == "RtrnCapX") return v.transfer ? "RtrnCapX" : "RtrnCap";
    if (v.transfer) {
      if (a == "ContribX" || a == "WithdrwX") return v.cash < 0 ? "WithdrwX" : "ContribX";
      return v.cash < 0 ? "XOut" : "XIn";
    }
    if (!v.category) return "Cash";
    for (std::string_view listed : {"CGShort", "MiscInc", "RtrnCap", "MiscExp", "MargInt", "IntInc", "CGLong", "Div",
                                    "CGMid"}) {
      if (a == listed) return a;
    }
    return v.category_income ? "Div" : "MiscExp";
  }
  if (v.cash < 0) return a == "CvrShrt" ? "CvrShrt" : "Buy";
  if (v.cash == 0 && v.transfer) return "BuyX";
  if (v.value == 0 || !v.category) return equals_folded(a, "vest") ? "Vest" : "ShrsIn";
  return is_reinv(a) ? a : "ReinvDiv";
}

// The T value of an action in the account's currency, none for no T line.
std::optional<std::int64_t> t_value(const std::string& action, const InvestView& v, const LedgerAccount& account) {
  if (action == "Buy" || action == "Sell" || action == "CvrShrt" || action == "ShtSell") return abs64(v.cash);
  if (action == "BuyX" || action == "SellX" || action == "ExercisX") {
    if (!v.transfer) return abs64(v.value);
    // The transfer's amount is in its account's currency; held in another one, the trade is told in
    // this account's own (the $ line carries the other side).
    if (v.transfer->currency != account.currency) return abs64(v.value + v.commission);
    return abs64(v.transfer->amount);
  }
  if (action == "XOut" || action == "WithdrwX" || action == "MiscExp" || action == "MargInt") return -v.cash;
  if (action == "RtrnCapX") return -v.value;  // its cash went to the transfer account
  if (action == "ShrsIn" || action == "ShrsOut" || is_reinv(action)) return abs64(v.value);
  if (action == "Vest" || action == "Grant" || action == "Expire" || action == "StkSplit") return std::nullopt;
  return v.cash;
}

std::string price_text(std::int64_t price_e6) { return money::format_grouped_export(price_e6, 6); }
std::string quantity_text(std::int64_t quantity_e8) { return money::format_grouped_export(quantity_e8, 8); }

// The two records of an option exercise or assignment; false when the transaction is not one.
bool write_two_legs(std::string& out, const invest::RegisterLine& row, const ledger::TransactionDetail& txn,
                    const InvestView& v, const LedgerAccount& account, std::uint32_t decimals,
                    std::string_view date_format) {
  if (row.action != "Exercise" && row.action != "Assign") return false;
  std::vector<const PostingDetail*> legs;
  for (const PostingDetail* p : v.own) {
    if (!p->quantity_e8) continue;
    if (!legs.empty() && legs.back()->security_id == p->security_id) continue;
    legs.push_back(p);
  }
  if (legs.size() != 2) return false;
  std::int64_t category_sum = 0;
  for (const PostingDetail* p : v.others) {
    if (is_category(p->account_kind)) category_sum += amount_in(*p, account.currency).value_or(p->amount);
  }
  for (const PostingDetail* leg : legs) {
    const bool option = (leg->security_name && prices::parse_option_contract(*leg->security_name)) ||
                        (leg->price_e6 && *leg->price_e6 == 0);
    const std::int64_t quantity = leg->quantity_e8.value_or(0);
    const bool arriving = quantity >= 100'000'000;
    line(out, "D", format_qif_date(txn.date, date_format));
    line(out, "N", option ? (arriving ? "ShrsIn" : "ShrsOut") : (arriving ? "Buy" : "Sell"));
    if (leg->security_name) line(out, "Y", *leg->security_name);
    if (!option && leg->price_e6) line(out, "I", price_text(*leg->price_e6));
    line(out, "Q", quantity_text(abs64(quantity)));
    if (!option) {
      line(out, "T", amount_text(abs64(v.cash), decimals));
      if (category_sum != 0) line(out, "O", amount_text(abs64(category_sum), decimals));
    }
    if (txn.memo) line(out, "M", *txn.memo);
    out += "^\n";
  }
  return true;
}

// A cash move to or from another balance-sheet account; false when the transaction is not one.
bool write_plain_transfer(std::string& out, const ledger::TransactionDetail& txn, const InvestView& v,
                          const LedgerAccount& account, std::uint32_t decimals, std::string_view date_format) {
  if (v.shares != 0 || txn.postings.empty()) return false;
  const PostingDetail& first = txn.postings.front();
  if (!is_balance_sheet(first.account_kind)) return false;
  const bool others_hold_shares = std::any_of(v.others.begin(), v.others.end(),
                                              [](const PostingDetail* p) { return p->quantity_e8.has_value(); });
  if (first.account_id == account.id && !others_hold_shares) return false;
  // When the first posting is the account's own, the record names the transfer account instead,
  // so that it reads back as a transfer rather than as an opening balance.
  const std::string& target =
      first.account_id == account.id && v.transfer ? v.transfer->account_name : first.account_name;
  line(out, "D", format_qif_date(txn.date, date_format));
  line(out, "N", v.cash >= 0 ? "XIn" : "XOut");
  line(out, "T", amount_text(abs64(v.cash), decimals));
  status_line(out, v.status);
  if (txn.payee) line(out, "P", *txn.payee);
  if (txn.memo) line(out, "M", *txn.memo);
  line(out, "L", "[" + target + "]");
  line(out, "$", amount_text(abs64(v.cash), decimals));
  out += "^\n";
  return true;
}

Result<void> write_regular(db::LedgerDb& db, std::string& out, const invest::RegisterLine& row,
                           const ledger::TransactionDetail& txn, const InvestView& v, const LedgerAccount& account,
                           std::uint32_t decimals, std::string_view date_format) {
  const std::string action = choose_action(row.action, v);
  line(out, "D", format_qif_date(txn.date, date_format));
  line(out, "N", action);
  if (row.security) line(out, "Y", *row.security);
  if (row.price_e6 && *row.price_e6 > 0) {
    line(out, "I", price_text(*row.price_e6));
  } else if (v.shares != 0) {
    __int128 scale = 1;
    for (std::uint32_t i = 0; i < decimals; ++i) scale *= 10;
    const __int128 p = static_cast<__int128>(abs64(v.value)) * 100'000'000'000'000 /
                       (static_cast<__int128>(abs64(v.shares)) * scale);
    if (p >= 1 && p <= std::numeric_limits<std::int64_t>::max()) {
      line(out, "I", price_text(static_cast<std::int64_t>(p)));
    }
  }
  if (action == "StkSplit") {
    const auto first_shares = std::find_if(v.own.begin(), v.own.end(),
                                           [](const PostingDetail* p) { return p->quantity_e8.has_value(); });
    if (first_shares != v.own.end() && (*first_shares)->security_id) {
      ASSIGN_OR_RETURN(std::int64_t before,
                       invest::shares_before(db, account.id, *(*first_shares)->security_id, txn.id));
      if (before > 0) {
        const __int128 q = (static_cast<__int128>(v.shares) + before) * 1'000'000'000 / before;
        if (q <= std::numeric_limits<std::int64_t>::max() && q >= std::numeric_limits<std::int64_t>::min()) {
          line(out, "Q", quantity_text(static_cast<std::int64_t>(q)));
        }
      }
    }
  } else if (v.shares != 0) {
    line(out, "Q", quantity_text(abs64(v.shares)));
  }
  if (const std::optional<std::int64_t> t = t_value(action, v, account); t && (*t != 0 || action == "Cash")) {
    line(out, "T", amount_text(*t, decimals));
  }
  status_line(out, v.status);
  if (txn.payee) line(out, "P", *txn.payee);
  if (txn.memo) line(out, "M", *txn.memo);
  if (v.commission != 0) line(out, "O", amount_text(abs64(v.commission), decimals));
  if (v.transfer) {
    // A cash transfer reads back with $ as the cash it moved in this account; the other account's
    // amount is in that account's currency, which need not be this one's.
    const bool cash_moved = action == "XIn" || action == "XOut" || action == "ContribX" || action == "WithdrwX";
    const std::int64_t moved =
        cash_moved && v.transfer->currency != account.currency ? v.cash : v.transfer->amount;
    line(out, "L", "[" + v.transfer->account_name + "]");
    line(out, "$", amount_text(abs64(moved), decimals));
  } else if (v.category) {
    line(out, "L", v.category_path);
  }
  out += "^\n";
  return Ok();
}

}  // namespace

namespace internal {

Result<void> write_invest_records(db::LedgerDb& db, std::string& out, const LedgerAccount& account,
                                  std::uint32_t decimals, std::string_view date_format,
                                  const std::vector<invest::RegisterLine>& rows) {
  PathCache cache;
  for (const invest::RegisterLine& row : rows) {
    const ledger::TransactionDetail& txn = *row.transaction;
    const InvestView v = view_of(db, cache, txn, account);
    if (write_two_legs(out, row, txn, v, account, decimals, date_format)) continue;
    if (write_plain_transfer(out, txn, v, account, decimals, date_format)) continue;
    TRY(write_regular(db, out, row, txn, v, account, decimals, date_format));
  }
  return Ok();
}

}  // namespace internal

Result<void> write_invest_register(db::LedgerDb& db, std::string& out, const LedgerAccount& account,
                                   std::uint32_t decimals, std::string_view date_format) {
  ASSIGN_OR_RETURN(const auto transactions, account_transactions(db, account.id));
  ASSIGN_OR_RETURN(invest::InvestRegisterPage page,
                   invest::register_page(db, account.id, "date", true, std::numeric_limits<std::int64_t>::max(), 0,
                                         invest::InvestFilter{}));
  std::vector<invest::RegisterLine> rows;
  rows.reserve(page.rows.size());
  for (auto it = page.rows.rbegin(); it != page.rows.rend(); ++it) {
    const auto found = transactions.find(it->transaction_id);
    if (found == transactions.end()) return CoreError::not_found("transaction " + it->transaction_id);
    rows.push_back(invest::RegisterLine{&found->second, std::move(it->action), std::move(it->security), it->price_e6});
  }
  return write_invest_records(db, out, account, decimals, date_format, rows);
}
}  // namespace tessary::qif
