// The import of investment register records: an action word becomes the postings of one balanced
// transaction, which is booked new or joined with the other side of a transfer already booked.
//
// Design notes.
//   1. Every value of the record is read before any rule runs (RecordValues); a field that does
//      not read fails the file, a price that does not read only leaves the shares unpriced.
//   2. The security and the bracketed transfer account are found or made before the rule, so a
//      record that is then left out may still add them.
//   3. The rule is chosen by the base action: the upper-cased word with trailing "X" removed,
//      except for the cash words XIn, XOut, ContribX and WithdrwX, whose X is part of the name.
//      A removed X puts the record in X-form: its cash goes to the transfer account, not to the
//      register's own cash.
//   4. A record with a transfer leg tries to join an existing transaction before it is booked:
//      first a posting of the same amount, then several postings that add up to it (the other
//      side split into lines to this account), then (only across currencies) a single posting of
//      the same sign at most three days away, which gains a "Currency Exchange" posting. A joined
//      record drops its leg, since the other account's side is already there.
//   5. Arithmetic on the file's values is checked: what leaves the 64-bit integers fails the file
//      with "amount out of range".
//   6. A record whose transfer amount ($) differs from its total leaves its postings unbalanced;
//      it is booked with the difference on "Imbalance" and a note, as a bank record whose splits
//      do not add up is, rather than failing the whole file. With the transfer account held in
//      another currency the two need not agree: the total is the register's side in its own
//      currency, the transfer amount the other account's, and what they leave over is the
//      exchange, a "Currency Exchange" posting like the one of a transfer joined across
//      currencies (note 4).
#include <algorithm>
#include <array>
#include <limits>

#include "core/category_tree/tree.h"
#include "core/foreign_split/split.h"
#include "core/invest/holdings.h"
#include "core/invest/scale.h"
#include "core/invest/securities.h"
#include "core/ledger/transactions.h"
#include "core/ledger/moves.h"
#include "core/money/amounts.h"
#include "core/prices/symbols.h"
#include "core/qif/import.h"
#include "core/rates/exchange.h"

namespace tessary::qif {
namespace {

using ledger::AccountKind;
using ledger::LedgerAccount;
using ledger::PostingData;

// The action words of investment records in their canonical spelling.
constexpr std::array<std::string_view, 42> kActions = {
    "Buy",      "BuyX",     "Sell",     "SellX",    "ShtSell",  "CvrShrt",  "Div",      "DivX",     "IntInc",
    "IntIncX",  "CGLong",   "CGLongX",  "CGShort",  "CGShortX", "CGMid",    "CGMidX",   "ReinvDiv", "ReinvInt",
    "ReinvLg",  "ReinvSh",  "ReinvMd",  "XIn",      "XOut",     "MiscExp",  "MiscExpX", "MiscInc",  "MiscIncX",
    "MargInt",  "MargIntX", "RtrnCap",  "RtrnCapX", "StkSplit", "ShrsIn",   "ShrsOut",  "Cash",     "ContribX",
    "WithdrwX", "Exercise", "ExercisX", "Vest",     "Expire",   "Grant"};

// Default income categories of the actions that book income.
struct IncomeDefault {
  std::string_view base;  // base action
  std::string_view path;  // category path
};
constexpr IncomeDefault kIncomeDefaults[] = {
    {"DIV", "Dividend Income"},          {"REINVDIV", "Dividend Income"},
    {"INTINC", "Interest Income"},       {"REINVINT", "Interest Income"},
    {"CGLONG", "Capital Gains:Long Term"}, {"REINVLG", "Capital Gains:Long Term"},
    {"CGMID", "Capital Gains:Mid Term"}, {"REINVMD", "Capital Gains:Mid Term"},
    {"CGSHORT", "Capital Gains:Short Term"}, {"REINVSH", "Capital Gains:Short Term"},
    {"MISCINC", "Other Income"},
};

CoreError out_of_range(std::size_t line) { return CoreError::qif(line, "amount out of range"); }

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool blank(const std::optional<std::string>& field) { return !field || ledger::trim_text(*field).empty(); }

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

ledger::ClearedStatus status_of(QifStatus s) {
  switch (s) {
    case QifStatus::Cleared: return ledger::ClearedStatus::Cleared;
    case QifStatus::Reconciled: return ledger::ClearedStatus::Reconciled;
    case QifStatus::None: break;
  }
  return ledger::ClearedStatus::None;
}

// |value|, none for the one value whose magnitude has no 64-bit form.
std::optional<std::int64_t> magnitude(std::int64_t value) {
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return value < 0 ? -value : value;
}

// The values a record's rule works from (amounts in the register's minor units, quantities in
// 1e-8 shares, prices in millionths).
struct RecordValues {
  std::string action;                       // A: trimmed, ASCII upper case
  std::int64_t amount = 0;                  // T, signed; 0 without an amount
  std::optional<std::int64_t> transfer;     // D: |$|, when the record has one
  std::int64_t commission = 0;              // C: |O|
  std::int64_t quantity = 0;                // Q: |Q|
  std::optional<std::int64_t> price;        // from a "PR:" memo tag, else the I field when above 0
  std::int64_t magnitude = 0;               // M: |T|
  std::int64_t cash = 0;                    // D when present, else M
  std::int64_t signed_cash = 0;             // cash with the sign of T
};

Result<RecordValues> read_values(const QifImportContext& ctx, std::uint32_t minor_units,
                                 const QifInvestTransaction& record) {
  const std::size_t line = record.line;
  RecordValues v;
  v.action = ascii_upper(ledger::trim_text(record.action));
  ASSIGN_OR_RETURN(v.amount, parse_record_amount(ctx, record.amount, minor_units, line));
  if (!blank(record.transfer_amount)) {
    ASSIGN_OR_RETURN(std::int64_t d, parse_record_amount(ctx, record.transfer_amount, minor_units, line));
    v.transfer = magnitude(d);
    if (!v.transfer) return out_of_range(line);
  }
  ASSIGN_OR_RETURN(std::int64_t c, parse_record_amount(ctx, record.commission, minor_units, line));
  const std::optional<std::int64_t> commission = magnitude(c);
  if (!commission) return out_of_range(line);
  v.commission = *commission;
  if (!blank(record.quantity)) {
    auto q = money::parse_mixed_number(ledger::trim_text(*record.quantity), 8);
    if (!q) return CoreError::qif(line, q.error().display());
    const std::optional<std::int64_t> quantity = magnitude(*q);
    if (!quantity) return out_of_range(line);
    v.quantity = *quantity;
  }
  if (record.memo && record.memo->find("PR:") != std::string::npos) {
    v.price = prices::price_after_pr_tag(*record.memo);
  } else if (record.price) {
    auto p = money::parse_mixed_number(ledger::trim_text(*record.price), 6);
    if (p && *p > 0) v.price = *p;
  }
  // A trade without an amount books its shares at nothing, so it books no commission either.
  if (blank(record.amount) && is_one_of(v.action, {"BUY", "SELL", "SHTSELL", "CVRSHRT"})) v.commission = 0;
  const std::optional<std::int64_t> m = magnitude(v.amount);
  if (!m) return out_of_range(line);
  v.magnitude = *m;
  v.cash = v.transfer ? *v.transfer : v.magnitude;
  v.signed_cash = v.amount >= 0 ? v.cash : -v.cash;
  return v;
}

// What a rule hands to the booking step.
struct Booking {
  std::vector<PostingData> own;             // the record's own postings, in the rule's order
  std::optional<PostingData> leg;           // the transfer leg, when the rule made one
};

PostingData cash_posting(const std::string& account_id, std::int64_t amount) {
  PostingData p;
  p.account_id = account_id;
  p.amount = amount;
  return p;
}

PostingData share_posting(const std::string& account_id, const std::string& security_id, std::int64_t quantity,
                          std::int64_t amount, std::optional<std::int64_t> price) {
  PostingData p = cash_posting(account_id, amount);
  p.security_id = security_id;
  p.quantity_e8 = quantity;
  p.price_e6 = price;
  return p;
}

std::string fingerprint(const LedgerAccount& account, const QifInvestTransaction& record, const RecordValues& v,
                        const std::optional<invest::Security>& security) {
  return "inv|" + account.id + "|" + ledger::format_date(record.date) + "|" + v.action + "|" +
         (security ? security->id : std::string()) + "|" + std::to_string(v.quantity) + "|" +
         std::to_string(v.amount);
}

// `exchange`: what the postings leave over when the leg is in another currency, which a "Currency
// Exchange" posting takes up.
Result<void> book_new(QifImportContext& ctx, const LedgerAccount& account, const QifInvestTransaction& record,
                      const RecordValues& v, const std::optional<invest::Security>& security, Booking booking,
                      std::int64_t exchange) {
  ledger::TransactionData txn;
  txn.date = record.date;
  txn.payee = record.payee;
  txn.memo = record.memo;
  txn.action = canonical_action(v.action);
  txn.source = ctx.options.source;
  txn.postings = std::move(booking.own);
  if (booking.leg) txn.postings.push_back(std::move(*booking.leg));
  if (exchange != 0) {
    ASSIGN_OR_RETURN(std::string id, ensure_named_account(ctx, rates::kCurrencyExchange, AccountKind::Equity));
    txn.postings.push_back(cash_posting(id, -exchange));
  }
  ASSIGN_OR_RETURN(std::string transaction_id, book_transaction(ctx, std::move(txn), fingerprint(account, record, v, security)));
  ctx.booked_in_account.insert(transaction_id);
  ++ctx.result.transactions_added;
  ++ctx.result.added_by_account[account.name];
  return Ok();
}

// Joins the record with an existing transaction holding the other side of its transfer; true when
// it did.
Result<bool> join_existing(QifImportContext& ctx, const LedgerAccount& account, const QifInvestTransaction& record,
                           const RecordValues& v, const Booking& booking) {
  const std::string& transfer_id = booking.leg->account_id;
  std::int64_t net = 0;
  for (const PostingData& p : booking.own) {
    if (__builtin_add_overflow(net, p.amount, &net)) return out_of_range(record.line);
  }
  ASSIGN_OR_RETURN(std::string own_currency, account_currency_cached(ctx, account.id));
  ASSIGN_OR_RETURN(std::string other_currency, account_currency_cached(ctx, transfer_id));
  std::vector<ledger::DuplicateCandidate> rows = section_transfer_candidates(ctx, transfer_id, record.date);
  TRY(read_candidate_postings(ctx, rows, {net}, own_currency != other_currency));
  const std::string action = canonical_action(v.action);
  std::optional<std::pair<std::string, std::vector<std::string>>> joined;  // (transaction id, posting ids)
  for (const ledger::DuplicateCandidate& c : rows) {
    if (ctx.booked_in_account.count(c.transaction_id)) continue;
    for (const auto& [posting_id, amount] : c.postings) {
      if (amount != net || ctx.claimed_postings.count(posting_id)) continue;
      TRY(write_if_pending(ctx, c.transaction_id));
      TRY(refuse_unread_postings({posting_id}));
      TRY(ledger::replace_postings(ctx.db, c.transaction_id, {posting_id}, booking.own, action));
      joined.emplace(c.transaction_id, std::vector<std::string>{posting_id});
      break;
    }
    if (joined) break;
  }
  // Second pass: the other side split into several lines to this account, which add up to the
  // record's amount; the record's postings take the place of all of them.
  for (const TransferCandidate& c : unclaimed_transfer_candidates(ctx, rows)) {
    if (joined) break;
    std::optional<std::vector<std::string>> ids = postings_adding_up_to(c, net);
    if (!ids) continue;
    TRY(write_if_pending(ctx, c.transaction_id));
    TRY(refuse_unread_postings(*ids));
    TRY(ledger::replace_postings(ctx.db, c.transaction_id, *ids, booking.own, action));
    joined.emplace(c.transaction_id, std::move(*ids));
  }
  if (!joined) {
    if (own_currency == other_currency || net == 0) return false;
    for (const ledger::DuplicateCandidate& c : rows) {
      if (c.days > 3 || ctx.booked_in_account.count(c.transaction_id) || c.postings.size() != 1) continue;
      const auto& [posting_id, amount] = c.postings.front();
      if (ctx.claimed_postings.count(posting_id) || amount == 0 || (amount > 0) != (net > 0)) continue;
      TRY(write_if_pending(ctx, c.transaction_id));
      TRY(refuse_unread_postings({posting_id}));
      TRY(ledger::add_posting(ctx.db, c.transaction_id, {posting_id}, booking.own, action));
      TRY(balance_joined_transfer(ctx, c.transaction_id));
      TRY(foreign_split::split_or_queue(ctx.db, c.transaction_id));
      joined.emplace(c.transaction_id, std::vector<std::string>{posting_id});
      break;
    }
    if (!joined) return false;
  }
  const auto& [transaction_id, posting_ids] = *joined;
  TRY(refresh_ledger_transfer(ctx, transaction_id));
  ASSIGN_OR_RETURN(std::vector<ledger::PostingDetail> postings, ledger::load_postings(ctx.db, transaction_id));
  for (const ledger::PostingDetail& p : postings) {
    if (p.account_id != account.id) continue;
    if (record.status != QifStatus::None) TRY(ledger::set_posting_status(ctx.db, p.id, status_of(record.status)));
    // The record's own postings took the joined posting's place under new ids: they are this
    // record's side now, and an equal record later in the file must not take them again.
    ctx.claimed_postings.insert(p.id);
  }
  TRY(ledger::fill_transaction_blanks(ctx.db, transaction_id, std::nullopt, record.memo));
  for (const std::string& id : posting_ids) ctx.claimed_postings.insert(id);
  ++ctx.result.transfers_merged;
  ++ctx.result.added_by_account[account.name];
  return true;
}

Result<void> book(QifImportContext& ctx, const LedgerAccount& account, const QifInvestTransaction& record,
                  const RecordValues& v, const std::optional<invest::Security>& security, Booking booking) {
  // Design note 6: a transfer amount apart from the total goes to "Imbalance", or, with the
  // transfer account in another currency, is the exchange.
  std::int64_t sum = 0;
  for (const PostingData& p : booking.own) {
    if (__builtin_add_overflow(sum, p.amount, &sum)) return out_of_range(record.line);
  }
  if (booking.leg && __builtin_add_overflow(sum, booking.leg->amount, &sum)) return out_of_range(record.line);
  bool across = false;
  if (booking.leg) {
    ASSIGN_OR_RETURN(std::string own_currency, account_currency_cached(ctx, account.id));
    ASSIGN_OR_RETURN(std::string leg_currency, account_currency_cached(ctx, booking.leg->account_id));
    across = own_currency != leg_currency;
  }
  if (sum == std::numeric_limits<std::int64_t>::min()) return out_of_range(record.line);
  if (sum != 0 && !across) {
    ASSIGN_OR_RETURN(std::string imbalance, ensure_named_account(ctx, "Imbalance", AccountKind::Equity));
    booking.own.push_back(cash_posting(imbalance, -sum));
    ctx.result.warnings.push_back("line " + std::to_string(record.line) + ": transfer amount is " +
                                  std::to_string(v.cash) + " but total is " + std::to_string(v.magnitude) +
                                  "; difference posted to Imbalance");
  }
  const ledger::ClearedStatus status = status_of(record.status);
  for (PostingData& p : booking.own) p.status = status;
  if (booking.leg) {
    ASSIGN_OR_RETURN(bool joined, join_existing(ctx, account, record, v, booking));
    if (joined) return Ok();
  }
  return book_new(ctx, account, record, v, security, std::move(booking), across ? sum : 0);
}

Result<std::string> category_of(QifImportContext& ctx, const std::optional<std::string>& l_text,
                                std::string_view default_path, AccountKind kind) {
  std::string_view path = default_path;
  if (!blank(l_text)) {
    std::string_view text = ledger::trim_text(*l_text);
    if (text.front() != '[') {
      const std::string_view name = ledger::trim_text(text.substr(0, text.find('/')));
      // "/Acme" names a class without a category: the default category takes it.
      if (!name.empty()) path = name;
    }
  }
  std::string key = kind == AccountKind::Income ? "i\n" : "e\n";
  key += path;
  if (auto cached = ctx.category_ids.find(key); cached != ctx.category_ids.end()) return cached->second;
  ASSIGN_OR_RETURN(std::string id, ledger::ensure_category_path(ctx.db, path, kind));
  ctx.category_ids.emplace(std::move(key), id);
  return id;
}

std::string_view income_default(std::string_view base) {
  for (const IncomeDefault& d : kIncomeDefaults) {
    if (d.base == base) return d.path;
  }
  return "Other Income";
}

}  // namespace

std::string canonical_action(std::string_view action) {
  const std::string key = ascii_upper(action);
  for (std::string_view name : kActions) {
    if (ascii_upper(name) == key) return std::string(name);
  }
  return std::string(action);
}

Result<std::int64_t> parse_record_amount(const QifImportContext& ctx, const std::optional<std::string>& field,
                                         std::uint32_t minor_units, std::size_t line) {
  if (blank(field)) return std::int64_t{0};
  auto amount = money::parse_amount(ledger::trim_text(*field), minor_units, ctx.options.decimal_separator);
  if (!amount) return CoreError::qif(line, amount.error().display());
  return *amount;
}

std::optional<std::int64_t> share_value(std::int64_t quantity_e8, std::uint32_t minor_units, std::int64_t price_e6) {
  if (minor_units > 18) return std::nullopt;
  __int128 scale = 1;
  for (std::uint32_t i = 0; i < minor_units; ++i) scale *= 10;
  // |quantity x price| < 2^126; times 10^18 it may pass 128 bits, so check before scaling.
  const __int128 product = static_cast<__int128>(quantity_e8) * price_e6;
  const __int128 limit = (static_cast<__int128>(1) << 126) / scale;
  if (product > limit || product < -limit) return std::nullopt;
  const __int128 scaled = product * scale;
  constexpr __int128 kDivisor = static_cast<__int128>(100'000'000) * 1'000'000;
  const __int128 half = kDivisor / 2;
  const __int128 rounded = scaled >= 0 ? (scaled + half) / kDivisor : (scaled - half) / kDivisor;
  if (rounded > std::numeric_limits<std::int64_t>::max() || rounded < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(rounded);
}

Result<std::string> income_category(QifImportContext& ctx, const std::optional<std::string>& l_text,
                                    std::string_view default_path) {
  return category_of(ctx, l_text, default_path, AccountKind::Income);
}

Result<std::string> expense_category(QifImportContext& ctx, const std::optional<std::string>& l_text,
                                     std::string_view default_path) {
  return category_of(ctx, l_text, default_path, AccountKind::Expense);
}

Result<std::optional<std::string>> import_investment_section(QifImportContext& ctx, const LedgerAccount& account,
                                                             std::uint32_t minor_units,
                                                             const QifInvestTransaction& record) {
  using None = std::optional<std::string>;
  const std::size_t line = record.line;
  ASSIGN_OR_RETURN(RecordValues v, read_values(ctx, minor_units, record));

  std::optional<invest::Security> security;
  if (!blank(record.security)) {
    ASSIGN_OR_RETURN(security, invest::ensure_security(ctx.db, ledger::trim_text(*record.security), std::nullopt,
                                                       std::nullopt));
  }
  std::optional<std::string> transfer_id;
  if (!blank(record.category)) {
    const CategoryText l = read_category_text(*record.category);
    if (const std::optional<std::string_view> bracketed = bracketed_account(l.category)) {
      const std::string_view name = *bracketed;
      const auto type = ctx.account_types.find(lower_text(name));
      ASSIGN_OR_RETURN(LedgerAccount other,
                       find_or_create_account(ctx, name, type == ctx.account_types.end() ? "" : type->second));
      transfer_id = other.id;
    }
  }

  std::string base = v.action;
  bool x_form = false;
  if (!base.empty() && base.back() == 'X' && !is_one_of(base, {"XIN", "XOUT", "CONTRIBX", "WITHDRWX"})) {
    while (!base.empty() && base.back() == 'X') base.pop_back();
    x_form = true;
  }
  const bool to_transfer = x_form && transfer_id.has_value();

  const bool needs_security =
      is_one_of(base, {"BUY", "CVRSHRT", "SELL", "SHTSELL", "EXERCISE", "EXERCIS", "REINVDIV", "REINVINT", "REINVLG",
                       "REINVSH", "REINVMD", "RTRNCAP", "SHRSIN", "SHRSOUT", "VEST", "EXPIRE", "GRANT", "STKSPLIT"});
  if (needs_security && !security) return None(v.action + " (no security)");
  const std::string security_id = security ? security->id : std::string();

  // A category line of a register held in another currency than the home one keeps its figure
  // in the register's currency, as the ledger's own entries in such an account do, so that the
  // revaluation gives the category its home value rather than the foreign figure.
  ASSIGN_OR_RETURN(const std::string own_currency, account_currency_cached(ctx, account.id));
  auto category_posting = [&](const std::string& category_id, std::int64_t amount) {
    PostingData p = cash_posting(category_id, amount);
    if (own_currency != ctx.home_currency) {
      p.entered_amount = amount;
      p.entered_currency = own_currency;
    }
    return p;
  };
  Booking b;
  auto own_share = [&](std::int64_t quantity, std::int64_t amount, std::optional<std::int64_t> price) {
    b.own.push_back(share_posting(account.id, security_id, quantity, amount, price));
  };
  auto shares_transferred = [&]() -> Result<void> {
    ASSIGN_OR_RETURN(std::string id, ensure_named_account(ctx, "Shares Transferred", AccountKind::Equity));
    b.own.push_back(cash_posting(id, 0));
    return Ok();
  };

  if (is_one_of(base, {"BUY", "CVRSHRT", "SELL", "SHTSELL", "EXERCISE", "EXERCIS"})) {
    const bool buy = base == "BUY" || base == "CVRSHRT";
    std::int64_t value = 0;
    if (buy ? __builtin_sub_overflow(v.magnitude, v.commission, &value)
            : __builtin_add_overflow(v.magnitude, v.commission, &value)) {
      return out_of_range(line);
    }
    own_share(buy ? v.quantity : -v.quantity, buy ? value : -value, v.price);
    if (v.commission > 0) {
      ASSIGN_OR_RETURN(std::string id, category_tree::ensure_commissions_category(ctx.db));
      b.own.push_back(category_posting(id, v.commission));
    }
    if (to_transfer) {
      b.leg = cash_posting(*transfer_id, buy ? -v.cash : v.cash);
    } else {
      b.own.push_back(cash_posting(account.id, buy ? -v.magnitude : v.magnitude));
    }
  } else if (is_one_of(base, {"DIV", "INTINC", "CGLONG", "CGMID", "CGSHORT", "MISCINC"})) {
    ASSIGN_OR_RETURN(std::string category, income_category(ctx, record.category, income_default(base)));
    b.own.push_back(category_posting(category, -v.amount));
    if (to_transfer) {
      b.leg = cash_posting(*transfer_id, v.signed_cash);
    } else {
      PostingData cash = cash_posting(account.id, v.amount);
      if (security) cash.security_id = security_id;
      b.own.push_back(std::move(cash));
    }
  } else if (is_one_of(base, {"REINVDIV", "REINVINT", "REINVLG", "REINVSH", "REINVMD"})) {
    own_share(v.quantity, v.magnitude, v.price);
    ASSIGN_OR_RETURN(std::string category, income_category(ctx, record.category, income_default(base)));
    b.own.push_back(category_posting(category, -v.magnitude));
  } else if (base == "MISCEXP" || base == "MARGINT") {
    std::string category;
    if (!blank(record.category) && ledger::trim_text(*record.category).front() != '[') {
      ASSIGN_OR_RETURN(category, expense_category(ctx, record.category, "Investment Expenses"));
    } else {
      ASSIGN_OR_RETURN(category, category_tree::ensure_invest_category(
                                     ctx.db, base == "MARGINT" ? category_tree::InvestCategory::MarginInterest
                                                               : category_tree::InvestCategory::Expenses));
    }
    b.own.push_back(category_posting(category, v.amount));
    if (to_transfer) {
      b.leg = cash_posting(*transfer_id, -v.signed_cash);
    } else {
      b.own.push_back(cash_posting(account.id, -v.amount));
    }
  } else if (base == "RTRNCAP") {
    own_share(0, -v.amount, std::nullopt);
    if (to_transfer) {
      b.leg = cash_posting(*transfer_id, v.signed_cash);
    } else {
      b.own.push_back(cash_posting(account.id, v.amount));
    }
  } else if (is_one_of(base, {"CASH", "XIN", "XOUT", "CONTRIBX", "WITHDRWX"})) {
    std::int64_t m = v.transfer ? v.signed_cash : v.amount;
    if (base == "XOUT" || base == "WITHDRWX") m = -m;  // |m| has a 64-bit form: read_values checked it
    b.own.push_back(cash_posting(account.id, m));
    if (transfer_id) {
      b.leg = cash_posting(*transfer_id, -m);
    } else if (!blank(record.category)) {
      std::string category;
      if (m >= 0) {
        ASSIGN_OR_RETURN(category, income_category(ctx, record.category, "Other Income"));
      } else {
        ASSIGN_OR_RETURN(category, expense_category(ctx, record.category, "Uncategorized"));
      }
      b.own.push_back(category_posting(category, -m));
    } else {
      ASSIGN_OR_RETURN(std::string id, ensure_named_account(ctx, "Opening Balances", AccountKind::Equity));
      b.own.push_back(cash_posting(id, -m));
    }
  } else if (base == "SHRSIN" || base == "SHRSOUT") {
    const std::int64_t s = base == "SHRSIN" ? 1 : -1;
    std::int64_t value = 0;
    if (v.magnitude > 0) {
      value = v.magnitude;
    } else if (v.price) {
      const std::optional<std::int64_t> computed = share_value(v.quantity, minor_units, *v.price);
      if (!computed) return out_of_range(line);
      value = *computed;
    }
    own_share(s * v.quantity, s * value, v.price);
    if (transfer_id) {
      b.leg = share_posting(*transfer_id, security_id, -s * v.quantity, -s * value, v.price);
    } else {
      ASSIGN_OR_RETURN(std::string id, ensure_named_account(ctx, "Shares Transferred", AccountKind::Equity));
      b.own.push_back(cash_posting(id, -s * value));
    }
  } else if (base == "VEST") {
    if (v.quantity == 0) return None();
    own_share(v.quantity, 0, v.price);
    TRY(shares_transferred());
  } else if (base == "EXPIRE") {
    TRY(flush_bookings(ctx));
    ASSIGN_OR_RETURN(std::int64_t held, invest::shares_on(ctx.db, account.id, security_id, record.date));
    held = std::max<std::int64_t>(held, 0);
    const std::int64_t removed = v.quantity > 0 ? std::min(v.quantity, held) : held;
    if (removed == 0) return None();
    own_share(-removed, 0, v.price);
    TRY(shares_transferred());
  } else if (base == "GRANT") {
    own_share(0, 0, v.price);
    TRY(shares_transferred());
  } else if (base == "STKSPLIT") {
    TRY(flush_bookings(ctx));
    ASSIGN_OR_RETURN(std::int64_t held, invest::shares_on(ctx.db, account.id, security_id, record.date));
    if (held == 0 || v.quantity == 0) return None("StkSplit (no position)");
    // scale_by_ratio saturates; a holding that the ratio takes past the range is the file's fault.
    const __int128 exact = static_cast<__int128>(held) * v.quantity / 1'000'000'000;
    if (exact > std::numeric_limits<std::int64_t>::max() / 2 || exact < std::numeric_limits<std::int64_t>::min() / 2) {
      return out_of_range(line);
    }
    const std::int64_t change = invest::scale_by_ratio(held, v.quantity) - held;
    if (change == 0) return None();
    own_share(change, 0, std::nullopt);
    TRY(shares_transferred());
  } else {
    return None(skip_investment_record(ctx, account, record));
  }

  TRY(book(ctx, account, record, v, security, std::move(b)));
  return None();
}

}  // namespace tessary::qif
