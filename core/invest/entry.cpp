// The investment entry of invest/entry.h.
//
// The postings of each action, in order ("other or cash": a plain posting in the other account
// when one is given, else a cash posting in the investment account). A is the amount, C the
// commission, Q the quantity and q = |Q|, P the price, V a share move's value.
//
//   action                 postings                                                  stored as
//   Buy, CvrShrt           shares +q at |A|-|C|; commission +|C| if any; other or     Buy/BuyX, CvrShrt
//                          cash -|A|
//   Sell, ShtSell          shares -q at -(|A|+|C|); commission +|C| if any; other or  Sell/SellX, ShtSell
//                          cash +|A|
//   Div ... Cash (income)  income -A; other +A, else cash +A carrying the security    word, X with other
//   MiscExp, MargInt       expense +A; other or cash -A                              word, X with other
//   ReinvDiv ... ReinvSh   shares +q at |A|; income -|A|                             word
//   XIn, ContribX          cash +|A|; other, else "Opening Balances", -|A|           word
//   XOut, WithdrwX         cash -|A|; other, else "Opening Balances", +|A|           word
//   ShrsIn / ShrsOut       shares +-q at +-V; other: the same security -+q at -+V,    word
//                          else "Shares Transferred" -+V
//   StkSplit               shares Q at 0, no price; "Shares Transferred" 0            StkSplit
//   FutFill                contracts Q at 0; cash A-|C|; income -A if A; commission   Buy (Q>0) / Sell
//                          +|C| if C
//   FutTrade               entry fill, exit fill, result category, cash, commission   FutTrade
//   Expire                 option closed at 0; cash 0                                 Expire
//   Exercise, Assign       option closed at -cost; underlying at the strike; cash;    Exercise / Assign
//                          commission (the sign of the open position decides)
//
// Every sum is checked: an entry whose figures leave the 64-bit range is refused, never wrapped.
#include "core/invest/entry.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/category_tree/tree.h"
#include "core/invest/lots.h"
#include "core/invest/scale.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"
#include "core/prices/symbols.h"

namespace tessary::invest {

namespace {

using i128 = __int128;

constexpr std::array<std::string_view, 27> kCanonical = {
    "Buy",    "Sell",    "ShtSell", "CvrShrt", "Div",      "IntInc",   "CGLong", "CGShort", "MiscInc",
    "MiscExp", "MargInt", "Cash",   "ReinvDiv", "ReinvInt", "ReinvLg", "ReinvSh", "XIn",     "XOut",
    "ContribX", "WithdrwX", "ShrsIn", "ShrsOut", "StkSplit", "FutTrade", "Expire", "Exercise", "Assign"};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

CoreError out_of_range() { return CoreError::invalid("amount out of range"); }

// A 128-bit figure as an amount, or the refusal.
Result<std::int64_t> fits(i128 v) {
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) {
    return out_of_range();
  }
  return static_cast<std::int64_t>(v);
}
Result<std::int64_t> magnitude(std::int64_t v) { return fits(v < 0 ? -static_cast<i128>(v) : static_cast<i128>(v)); }

std::string opened_text(const Date& d) {
  const int yy = static_cast<int>(d.year()) % 100;
  return std::to_string(static_cast<unsigned>(d.month())) + "/" + std::to_string(static_cast<unsigned>(d.day())) + "/" +
         (yy < 10 ? "0" : "") + std::to_string(yy);
}

// Builds the transaction of one entry.
class EntryBuilder {
 public:
  EntryBuilder(db::LedgerDb& db, const InvestInput& in, ledger::LedgerAccount account)
      : db_(db), in_(in), account_(std::move(account)) {}

  Result<std::string> run() {
    word_ = std::string(ledger::trim_text(in_.action));
    key_ = upper(word_);
    if (in_.security && !ledger::trim_text(*in_.security).empty()) {
      ASSIGN_OR_RETURN(Security s, ensure_security(db_, *in_.security, std::nullopt, std::nullopt));
      security_ = std::move(s);
    }
    if (in_.other_account_id && !in_.other_account_id->empty()) other_ = *in_.other_account_id;
    record_.date = in_.date;
    record_.payee = in_.payee;
    record_.memo = in_.memo;
    record_.source = "manual";
    TRY(choose_postings());
    return ledger::save_transaction(db_, in_.id, record_);
  }

 private:
  Result<void> choose_postings() {
    ASSIGN_OR_RETURN(a_, magnitude(in_.amount));
    ASSIGN_OR_RETURN(c_, magnitude(in_.commission));
    ASSIGN_OR_RETURN(q_, magnitude(in_.quantity_e8.value_or(0)));
    const std::string& k = key_;
    if (k == "BUY" || k == "CVRSHRT") return buy();
    if (k == "SELL" || k == "SHTSELL") return sell();
    if (k == "DIV" || k == "INTINC" || k == "CGLONG" || k == "CGSHORT" || k == "MISCINC" || k == "CASH") return income();
    if (k == "MISCEXP" || k == "MARGINT") return expense();
    if (k == "REINVDIV" || k == "REINVINT" || k == "REINVLG" || k == "REINVSH") return reinvest();
    if (k == "XIN" || k == "CONTRIBX") return cash_transfer(+1);
    if (k == "XOUT" || k == "WITHDRWX") return cash_transfer(-1);
    if (k == "SHRSIN") return share_move(+1);
    if (k == "SHRSOUT") return share_move(-1);
    if (k == "STKSPLIT") return split();
    if (k == "FUTFILL") return futures_fill();
    if (k == "FUTTRADE") return futures_trade();
    if (k == "EXPIRE" || k == "EXERCISE" || k == "ASSIGN") return option_closing();
    return CoreError::invalid("unknown investment action '" + word_ + "'");
  }

  // ---- the actions ----

  Result<void> buy() {
    TRY(need_security());
    if (c_ > a_) return CoreError::invalid("commission exceeds the total");
    shares(q_, a_ - c_, in_.price_e6);
    TRY(commission_if_any());
    other_or_cash(-a_);
    action(key_ == "BUY" ? (other_ ? "BuyX" : "Buy") : "CvrShrt");
    return Ok();
  }

  Result<void> sell() {
    TRY(need_security());
    ASSIGN_OR_RETURN(std::int64_t gross, fits(static_cast<i128>(a_) + c_));
    shares(-q_, -gross, in_.price_e6);
    TRY(commission_if_any());
    other_or_cash(a_);
    action(key_ == "SELL" ? (other_ ? "SellX" : "Sell") : "ShtSell");
    return Ok();
  }

  Result<void> income() {
    ASSIGN_OR_RETURN(std::string category, income_category(income_category_for_action(key_).value_or("")));
    plain(category, -in_.amount);
    if (other_) {
      plain(*other_, in_.amount);
    } else {
      cash(in_.amount, security_ ? std::optional<std::string>(security_->id) : std::nullopt);
    }
    action(canonical_action(word_) + (other_ ? "X" : ""));
    return Ok();
  }

  Result<void> expense() {
    std::string category;
    if (auto given = given_category()) {
      ASSIGN_OR_RETURN(category, ledger::ensure_category_path(db_, *given, ledger::AccountKind::Expense));
    } else {
      ASSIGN_OR_RETURN(category, category_tree::ensure_invest_category(
                                     db_, key_ == "MARGINT" ? category_tree::InvestCategory::MarginInterest
                                                            : category_tree::InvestCategory::Expenses));
    }
    plain(category, in_.amount);
    other_or_cash(-in_.amount);
    action(canonical_action(word_) + (other_ ? "X" : ""));
    return Ok();
  }

  Result<void> reinvest() {
    TRY(need_security());
    ASSIGN_OR_RETURN(std::string category, income_category(*income_category_for_action(key_)));
    shares(q_, a_, in_.price_e6);
    plain(category, -a_);
    action(canonical_action(word_));
    return Ok();
  }

  Result<void> cash_transfer(int s) {
    cash(s * a_, std::nullopt);
    if (other_) {
      plain(*other_, -s * a_);
    } else {
      ASSIGN_OR_RETURN(std::string equity, ledger::ensure_account(db_, "Opening Balances", ledger::AccountKind::Equity));
      plain(equity, -s * a_);
    }
    action(canonical_action(word_));
    return Ok();
  }

  Result<void> share_move(int s) {
    TRY(need_security());
    ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db_, account_.currency));
    std::int64_t value = 0;
    if (a_ > 0) {
      value = a_;
    } else {
      ASSIGN_OR_RETURN(PriceScale scale, price_scale(db_, *security_));
      if (in_.price_e6) {
        ASSIGN_OR_RETURN(std::int64_t scaled, fits(static_cast<i128>(q_) * scale.numerator));
        value = market_value(scaled / scale.denominator, *in_.price_e6, minor);
      }
    }
    shares(s * q_, s * value, in_.price_e6);
    if (other_) {
      ledger::PostingRecord p;
      p.account_id = *other_;
      p.amount = -s * value;
      p.security_id = security_->id;
      p.quantity_e8 = -s * q_;
      p.price_e6 = in_.price_e6;
      record_.postings.push_back(std::move(p));
    } else {
      ASSIGN_OR_RETURN(std::string equity, ledger::ensure_account(db_, "Shares Transferred", ledger::AccountKind::Equity));
      plain(equity, -s * value);
    }
    action(canonical_action(word_));
    return Ok();
  }

  Result<void> split() {
    TRY(need_security());
    if (!in_.quantity_e8 || *in_.quantity_e8 == 0) return CoreError::invalid("a split needs the change in shares");
    shares(*in_.quantity_e8, 0, std::nullopt);
    ASSIGN_OR_RETURN(std::string equity, ledger::ensure_account(db_, "Shares Transferred", ledger::AccountKind::Equity));
    plain(equity, 0);
    action("StkSplit");
    return Ok();
  }

  Result<void> futures_fill() {
    TRY(need_security());
    if (!in_.quantity_e8 || *in_.quantity_e8 == 0) return CoreError::invalid("enter the number of contracts");
    shares(*in_.quantity_e8, 0, in_.price_e6);
    ASSIGN_OR_RETURN(std::int64_t net, fits(static_cast<i128>(in_.amount) - c_));
    cash(net, std::nullopt);
    if (in_.amount != 0) {
      ASSIGN_OR_RETURN(std::string category, income_category("Investment Income:Futures"));
      plain(category, -in_.amount);
    }
    if (c_ != 0) TRY(commission_if_any());
    action(*in_.quantity_e8 > 0 ? "Buy" : "Sell");
    return Ok();
  }

  Result<void> futures_trade() {
    if (!security_) return CoreError::invalid("a futures trade needs the contract (its symbol, like ESH5)");
    const std::string contract = contract_text();
    const std::optional<double> point_value = prices::futures_point_value(contract);
    if (!point_value) {
      return CoreError::invalid("no contract size known for \"" + contract +
                                "\": name the contract by its symbol (ESH5, MESM5, CLF5)");
    }
    if (!in_.quantity_e8 || *in_.quantity_e8 == 0) {
      return CoreError::invalid("enter the number of contracts (negative for a short)");
    }
    if (!in_.price_e6 || *in_.price_e6 <= 0) return CoreError::invalid("enter the entry price");
    ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db_, account_.currency));
    const std::int64_t qty = *in_.quantity_e8;
    const std::int64_t entry = *in_.price_e6;
    shares(qty, 0, entry);
    const bool closed = in_.exit_price_e6 && *in_.exit_price_e6 > 0;
    std::int64_t result = 0;
    if (closed) {
      const std::int64_t exit = *in_.exit_price_e6;
      shares(-qty, 0, exit);
      result = prices::round_saturating(std::pow(10.0, minor) * ((static_cast<double>(exit) - static_cast<double>(entry)) /
                                                                  1e6 * *point_value * (static_cast<double>(qty) / 1e8)));
      std::string path = given_category().value_or("Investment Income:Futures");
      ASSIGN_OR_RETURN(std::string category, ledger::ensure_category_path(db_, path, ledger::AccountKind::Income));
      ASSIGN_OR_RETURN(std::int64_t booked, fits(-static_cast<i128>(result)));
      plain(category, booked);
    }
    ASSIGN_OR_RETURN(std::int64_t net, fits(static_cast<i128>(result) - c_));
    cash(net, std::nullopt);
    ASSIGN_OR_RETURN(std::string commissions, category_tree::ensure_commissions_category(db_));
    plain(commissions, c_);
    if (!in_.memo || ledger::trim_text(*in_.memo).empty()) {
      std::string memo = prices::format_shortest(static_cast<double>(q_) / 1e8) + " " + contract + " " +
                         (qty > 0 ? "long" : "short") + " " + prices::format_shortest(static_cast<double>(entry) / 1e6);
      if (closed) {
        const double exit = static_cast<double>(*in_.exit_price_e6);
        memo += " \xE2\x86\x92 " + prices::format_shortest(exit / 1e6) + " (" +
                prices::format_shortest((exit - static_cast<double>(entry)) / 1e6) + " pts \xC3\x97 " +
                prices::format_shortest(*point_value) + ")";
      }
      if (in_.open_date) memo += ", opened " + opened_text(*in_.open_date);
      record_.memo = memo;
    }
    action("FutTrade");
    return Ok();
  }

  Result<void> option_closing() {
    if (!security_) return CoreError::invalid(word_ + " needs the option");
    const std::string contract = contract_text();
    std::optional<prices::OptionContract> option = prices::parse_option_contract(contract);
    if (!option) option = prices::parse_option_contract(security_->name);
    if (!option) return CoreError::invalid("\"" + contract + "\" is not an option symbol (like AAPL250117C00200000)");
    ASSIGN_OR_RETURN(auto position, open_position(db_, account_.id, security_->id, in_.date, in_.id));
    const auto [open_qty, open_cost] = position;
    if (open_qty == 0) {
      return CoreError::invalid("no open " + security_->name + " contracts on " + ledger::format_date(in_.date));
    }
    ASSIGN_OR_RETURN(std::int64_t held, magnitude(open_qty));
    const std::int64_t n = (q_ == 0 || q_ > held) ? held : q_;
    const std::int64_t cost_closed = static_cast<std::int64_t>(static_cast<i128>(open_cost) * n / held);
    const std::int64_t closing = open_qty > 0 ? -n : n;
    if (key_ == "EXPIRE") {
      shares(closing, 0, 0);
      cash(0, std::nullopt);
      action("Expire");
      return Ok();
    }
    ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db_, account_.currency));
    ASSIGN_OR_RETURN(std::int64_t contract_size, option_price_scale(db_, *security_));
    ASSIGN_OR_RETURN(std::int64_t underlying_shares, fits(static_cast<i128>(n) * contract_size));
    const std::int64_t strike_value = market_value(underlying_shares, option->strike_e6, minor);
    const bool shares_go_out = (open_qty < 0) != option->put;
    ASSIGN_OR_RETURN(std::optional<Security> underlying, find_security_by_symbol(db_, option->underlying));
    if (!underlying) {
      ASSIGN_OR_RETURN(Security made, ensure_security(db_, option->underlying, option->underlying, std::string("Stock")));
      underlying = std::move(made);
    }
    shares(closing, -cost_closed, 0);
    ledger::PostingRecord stock;
    stock.account_id = account_.id;
    stock.security_id = underlying->id;
    stock.quantity_e8 = shares_go_out ? -underlying_shares : underlying_shares;
    ASSIGN_OR_RETURN(stock.amount, fits(shares_go_out ? static_cast<i128>(cost_closed) - strike_value
                                                      : static_cast<i128>(cost_closed) + strike_value));
    stock.price_e6 = option->strike_e6;
    record_.postings.push_back(std::move(stock));
    ASSIGN_OR_RETURN(std::int64_t paid, fits((shares_go_out ? static_cast<i128>(strike_value) : -static_cast<i128>(strike_value)) - c_));
    cash(paid, std::nullopt);
    TRY(commission_if_any());
    if (!in_.memo || ledger::trim_text(*in_.memo).empty()) {
      record_.memo = std::to_string(n / 100000000) + " " + security_->name + " " +
                     (open_qty > 0 ? "exercised" : "assigned") + " " + (shares_go_out ? "sold" : "bought") + " at " +
                     prices::format_shortest(static_cast<double>(option->strike_e6) / 1e6);
    }
    action(open_qty > 0 ? "Exercise" : "Assign");
    return Ok();
  }

  // ---- pieces ----

  Result<void> need_security() const {
    if (!security_) return CoreError::invalid(word_ + " needs a security");
    return Ok();
  }

  std::optional<std::string> given_category() const {
    if (!in_.category) return std::nullopt;
    const std::string_view t = ledger::trim_text(*in_.category);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }

  // The income category: the given one, else `fallback`, found or created.
  Result<std::string> income_category(const std::string& fallback) {
    return ledger::ensure_category_path(db_, given_category().value_or(fallback), ledger::AccountKind::Income);
  }

  // The contract text of a futures or option security: its symbol when not blank, else its name.
  std::string contract_text() const {
    if (security_->symbol && !ledger::trim_text(*security_->symbol).empty()) return *security_->symbol;
    return security_->name;
  }

  void shares(std::int64_t quantity, std::int64_t amount, std::optional<std::int64_t> price) {
    ledger::PostingRecord p;
    p.account_id = account_.id;
    p.amount = amount;
    p.security_id = security_->id;
    p.quantity_e8 = quantity;
    p.price_e6 = price;
    record_.postings.push_back(std::move(p));
  }
  void cash(std::int64_t amount, std::optional<std::string> security_id) {
    ledger::PostingRecord p;
    p.account_id = account_.id;
    p.amount = amount;
    p.security_id = std::move(security_id);
    record_.postings.push_back(std::move(p));
  }
  void plain(const std::string& account_id, std::int64_t amount) {
    ledger::PostingRecord p;
    p.account_id = account_id;
    p.amount = amount;
    record_.postings.push_back(std::move(p));
  }
  void other_or_cash(std::int64_t amount) {
    if (other_) {
      plain(*other_, amount);
    } else {
      cash(amount, std::nullopt);
    }
  }
  Result<void> commission_if_any() {
    if (c_ == 0) return Ok();
    ASSIGN_OR_RETURN(std::string commissions, category_tree::ensure_commissions_category(db_));
    plain(commissions, c_);
    return Ok();
  }
  void action(std::string text) { record_.action = std::move(text); }

  db::LedgerDb& db_;
  const InvestInput& in_;
  ledger::LedgerAccount account_;
  std::string word_;                      // the action word, trimmed, as typed
  std::string key_;                       // its upper-case form
  std::optional<Security> security_;      // found or created from the input's name
  std::optional<std::string> other_;      // the other account's id
  std::int64_t a_ = 0, c_ = 0, q_ = 0;    // |A|, |C|, |Q|
  ledger::TransactionRecord record_;      // what is saved
};

}  // namespace

Result<std::string> save_invest_transaction(db::LedgerDb& db, const InvestInput& input) {
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, input.account_id));
  // Outside the savepoint, so that the range checks of the save follow this connection's memo of
  // sums instead of adding up every posting of the account again.
  TRY(ledger::prepare_amount_checks(db));
  // A refused entry must not leave the security, category or equity account it made on the way.
  return db::with_savepoint(db, "invest_entry", [&]() -> Result<std::string> {
    return EntryBuilder(db, input, account).run();
  });
}

std::optional<std::string> income_category_for_action(std::string_view action) {
  std::string word = upper(action);
  while (!word.empty() && word.back() == 'X') word.pop_back();
  if (word == "DIV" || word == "REINVDIV") return "Dividend Income";
  if (word == "INTINC" || word == "REINVINT") return "Interest Income";
  if (word == "CASH") return "Investment Income";
  if (word == "CGLONG" || word == "REINVLG") return "Capital Gains:Long Term";
  if (word == "CGSHORT" || word == "REINVSH") return "Capital Gains:Short Term";
  if (word == "MISCINC") return "Other Income";
  return std::nullopt;
}

std::string canonical_action(std::string_view action) {
  if (action.size() < 16) {
    const std::string key = upper(action);
    for (std::string_view name : kCanonical) {
      if (upper(name) == key) return std::string(name);
    }
  }
  return std::string(action);
}

}  // namespace tessary::invest
