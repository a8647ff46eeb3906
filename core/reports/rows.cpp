// Report rows and realized gains (reports/rows.h).
#include "core/reports/rows.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_set>

#include "core/base/ordering.h"
#include "core/invest/realized.h"
#include "core/invest/wide.h"
#include "core/rates/exchange.h"

namespace tessary::reports {

namespace {

using invest::internal::i128;
using invest::internal::pow10;
using invest::internal::saturate;

// Quotient rounded half away from zero. REQUIRES: den > 0.
i128 div_round(i128 num, i128 den) {
  const i128 q = num / den;
  const i128 r = num % den;
  const i128 twice = (r < 0 ? -r : r) * 2;
  if (twice >= den) return num < 0 ? q - 1 : q + 1;
  return q;
}

constexpr std::string_view kRowSelect =
    "SELECT po.transaction_id, po.date, py.name, COALESCE(po.memo, t.memo), c.id, COALESCE(po.home_amount, po.amount),\n"
    "         (SELECT a.id || '|' || a.name FROM postings r JOIN accounts a ON a.id = r.account_id\n"
    "         WHERE r.transaction_id = po.transaction_id AND a.kind NOT IN ('income', 'expense', 'equity')\n"
    "         ORDER BY r.seq LIMIT 1)\n"
    "         ";

Result<std::vector<ReportRow>> read_page(db::LedgerDb& db, const FilterSql& sql, std::int64_t limit,
                                         std::int64_t offset) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached(std::string(kRowSelect) + sql.tail +
                             " ORDER BY po.date DESC, t.rowid DESC, po.account_id, po.seq LIMIT ? OFFSET ?"));
  const int next = bind_values(st, sql.binds);
  st.bind(next, limit).bind(next + 1, offset);
  PathCache paths(db);
  std::vector<ReportRow> rows;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ReportRow row;
    ASSIGN_OR_RETURN(row.transaction_id, st.text(0));
    ASSIGN_OR_RETURN(std::string date, st.text(1));
    ASSIGN_OR_RETURN(row.date, ledger::parse_date(date));
    ASSIGN_OR_RETURN(row.payee, st.opt_text(2));
    ASSIGN_OR_RETURN(row.memo, st.opt_text(3));
    ASSIGN_OR_RETURN(row.category_id, st.text(4));
    ASSIGN_OR_RETURN(row.amount, st.integer(5));
    ASSIGN_OR_RETURN(std::optional<std::string> account, st.opt_text(6));
    if (account) {
      if (const std::size_t bar = account->find('|'); bar != std::string::npos) {
        row.account_id = account->substr(0, bar);
        row.account_name = account->substr(bar + 1);
      }
    }
    ASSIGN_OR_RETURN(row.category_path, paths.path(row.category_id));
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<ReportPage> realized_gain_page(db::LedgerDb& db, const ReportFilter& filter, std::int64_t limit,
                                      std::int64_t offset) {
  ASSIGN_OR_RETURN(std::vector<RealizedGainItem> items, realized_gain_rows(db, filter));
  ReportPage page;
  page.total = static_cast<std::int64_t>(items.size());
  const std::size_t skip = static_cast<std::size_t>(std::max<std::int64_t>(offset, 0));
  const std::size_t take = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  for (std::size_t k = skip; k < items.size() && page.rows.size() < take; ++k) {
    const RealizedGainItem& item = items[items.size() - 1 - k];
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT py.name, t.memo, a.name FROM transactions t "
                                                 "LEFT JOIN payees py ON py.id = t.payee_id, accounts a "
                                                 "WHERE t.id = ?1 AND a.id = ?2"));
    st.bind_all(item.transaction_id, item.account_id);
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) return db::internal::no_rows();
    ReportRow row;
    row.transaction_id = item.transaction_id;
    row.account_id = item.account_id;
    ASSIGN_OR_RETURN(row.account_name, st.text(2));
    row.date = item.date;
    ASSIGN_OR_RETURN(row.payee, st.opt_text(0));
    ASSIGN_OR_RETURN(row.memo, st.opt_text(1));
    row.category_id = std::string(kRealizedGainId);
    row.category_path = std::string(kRealizedGainLabel);
    row.amount = item.gain == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                         : -item.gain;
    page.rows.push_back(std::move(row));
  }
  return page;
}

// The narrowing of realized gains by the transaction's payee, memo and the account's status.
struct TextTests {
  std::optional<std::string> payee;  // lower-cased, non-empty
  std::optional<std::string> memo;   // lower-cased, non-empty
  bool any(const ReportFilter& f) const { return payee || memo || !f.payees.empty() || !f.statuses.empty(); }
};

Result<bool> passes_text_tests(db::LedgerDb& db, const ReportFilter& filter, const TextTests& tests,
                               const std::string& transaction_id, const std::string& account_id) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT py.name, t.memo,\n"
                             "       (SELECT COALESCE(MAX(s.status), '') FROM postings s WHERE s.transaction_id = t.id "
                             "AND s.account_id = ?2)\n"
                             "       FROM transactions t LEFT JOIN payees py ON py.id = t.payee_id WHERE t.id = ?1"));
  st.bind_all(transaction_id, account_id);
  ASSIGN_OR_RETURN(bool has_row, st.step());
  if (!has_row) return false;
  ASSIGN_OR_RETURN(std::optional<std::string> payee, st.opt_text(0));
  ASSIGN_OR_RETURN(std::optional<std::string> memo, st.opt_text(1));
  ASSIGN_OR_RETURN(std::string status, st.text(2));
  const std::string payee_name = payee.value_or("");
  if (tests.payee && ordering::lowercase_key(payee_name).find(*tests.payee) == std::string::npos) return false;
  if (!filter.payees.empty() && std::find(filter.payees.begin(), filter.payees.end(), payee_name) == filter.payees.end())
    return false;
  if (tests.memo && ordering::lowercase_key(memo.value_or("")).find(*tests.memo) == std::string::npos) return false;
  if (!filter.statuses.empty() &&
      std::find(filter.statuses.begin(), filter.statuses.end(), status) == filter.statuses.end())
    return false;
  return true;
}

std::optional<std::string> lowered_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = ledger::trim_text(*text);
  if (trimmed.empty()) return std::nullopt;
  return ordering::lowercase_key(trimmed);
}

}  // namespace

Result<std::string> PathCache::path(const std::string& id) {
  if (auto found = paths_.find(id); found != paths_.end()) return found->second;
  ASSIGN_OR_RETURN(std::string path, ledger::account_path(db_, id));
  return paths_.emplace(id, std::move(path)).first->second;
}

std::int64_t to_home(std::int64_t amount, std::uint32_t from_minor, std::uint32_t home_minor, std::int64_t rate_e9) {
  if (rate_e9 < 1) return 0;
  i128 num = static_cast<i128>(amount) * 1000000000;
  i128 den = rate_e9;
  // Decimals beyond 18 do not occur in currencies; the cap keeps the powers inside 128 bits.
  if (home_minor >= from_minor) {
    num *= pow10(std::min<std::uint32_t>(home_minor - from_minor, 18));
  } else {
    den *= pow10(std::min<std::uint32_t>(from_minor - home_minor, 18));
  }
  return saturate(div_round(num, den));
}

Result<ReportPage> report_rows(db::LedgerDb& db, const ReportFilter& filter, std::int64_t limit, std::int64_t offset) {
  if (filter.category_ids.size() == 1 && filter.category_ids.front() == kRealizedGainId) {
    return realized_gain_page(db, filter, limit, offset);
  }
  ASSIGN_OR_RETURN(FilterSql sql, filter_sql(db, filter));
  ASSIGN_OR_RETURN(FilterSql lean, filter_sql(db, filter, TailJoins::PostingOnly, sql));
  // One pass over the period's rows gives their count and the date of the page's last row; the
  // page then holds rows on or after that date, so only those are read in full and ordered.
  ReportPage page;
  std::vector<std::string> dates;
  {
    ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT po.date " + lean.tail));
    bind_values(st, lean.binds);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::string date, st.text(0));
      dates.push_back(std::move(date));
    }
  }
  page.total = static_cast<std::int64_t>(dates.size());
  if (limit > 0 && offset >= 0 && offset < page.total && limit <= page.total - offset) {
    const auto last = dates.begin() + (offset + limit - 1);
    std::nth_element(dates.begin(), last, dates.end(), std::greater<>());
    sql.tail += " AND po.date >= ?";
    sql.binds.emplace_back(*last);
  }
  ASSIGN_OR_RETURN(page.rows, read_page(db, sql, limit, offset));
  return page;
}

Result<std::vector<RealizedGainItem>> realized_gain_rows(db::LedgerDb& db, const ReportFilter& filter) {
  std::vector<RealizedGainItem> out;
  for (const std::string& id : filter.category_ids) {
    if (id != kRealizedGainId) return out;
  }
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::uint32_t home_minor, ledger::currency_minor_units(db, home));
  const TextTests tests{lowered_or_none(filter.payee), lowered_or_none(filter.memo)};
  const std::unordered_set<std::string> securities(filter.security_ids.begin(), filter.security_ids.end());

  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, filter_accounts(db, filter));
  for (const ledger::LedgerAccount& account : accounts) {
    ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db, account.currency));
    ASSIGN_OR_RETURN(std::vector<invest::RealizedTrade> trades,
                     invest::realized_by_trade(db, account.id, filter.from, filter.to));
    for (const invest::RealizedTrade& trade : trades) {
      if (trade.realized == 0) continue;
      if (!securities.empty() && securities.count(trade.security_id) == 0) continue;
      std::int64_t gain = trade.realized;
      if (account.currency != home) {
        ASSIGN_OR_RETURN(std::optional<rates::DatedRate> rate, rates::rate_on(db, home, account.currency, trade.date));
        if (rate) gain = to_home(gain, minor, home_minor, rate->rate_e9);
      }
      const std::int64_t size = invest::internal::magnitude(gain);
      if (filter.amount_min && size < *filter.amount_min) continue;
      if (filter.amount_max && size > *filter.amount_max) continue;
      if (tests.any(filter)) {
        ASSIGN_OR_RETURN(bool passes, passes_text_tests(db, filter, tests, trade.transaction_id, account.id));
        if (!passes) continue;
      }
      out.push_back(RealizedGainItem{account.id, trade.security_id, trade.transaction_id, trade.date, gain});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const RealizedGainItem& a, const RealizedGainItem& b) { return a.date < b.date; });
  return out;
}

}  // namespace tessary::reports
