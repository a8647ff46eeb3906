// The demo's bank link: the card is linked to a made-up bank whose balance runs 67.74 ahead of the
// register, and the three card charges that make up the difference wait in the review queue.
// They are written straight into the queue: no matching, no imported_ids rows.
#include <array>
#include <chrono>
#include <string>

#include "core/demo/pass.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/balances.h"

namespace tessary::demo {

namespace {

constexpr std::string_view kSourceAccount = "demo-visa-4242";

struct Download {
  int days_before;         // before today
  const char* description;  // as the bank sends it
  const char* payee;
  std::int64_t charge;     // minor units leaving the card
  const char* category;    // nullptr: none proposed
};

// The charges add up to 6774, the gap between the bank's balance and the register.
const std::array<Download, 3> kDownloads = {{
    {1, "STARBUCKS #2210 SEATTLE", "Starbucks", 645, "Dining"},
    {2, "UBER *TRIP HELP.UBR.TEST", "Uber", 1830, nullptr},
    {3, "AMAZON.TEST*K4T2Q 1 MAIN ST WA", "Amazon", 4299, "Household"},
}};
constexpr std::int64_t kWaitingTotal = 645 + 1830 + 4299;

}  // namespace

Result<void> write_bank_link(DemoPass& pass) {
  const std::string& card = pass.accounts.card;
  const std::string stamp = ledger::now_stamp();
  ASSIGN_OR_RETURN(const std::int64_t total, ledger::account_total(pass.db, card));
  const std::int64_t bank_current = total - kWaitingTotal;
  TRY(ledger::check_posting_in_range(pass.db, card, bank_current, std::nullopt));
  TRY(pass.db.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, mask, subtype, "
                      "account_id, enabled, bank_type, bank_current, bank_available, bank_currency, bank_as_of) "
                      "VALUES ('demo', 'Demo Bank', 'demo-visa-4242', 'Citi Double Cash', '4242', 'credit card', "
                      "?1, 1, 'credit', ?2, NULL, 'USD', ?3)",
                      card, bank_current, stamp));
  for (const Download& d : kDownloads) {
    const std::int64_t amount = -d.charge;
    TRY(ledger::check_posting_in_range(pass.db, card, amount, std::nullopt));
    ASSIGN_OR_RETURN(const std::string id, ledger::new_id());
    const Date day{std::chrono::sys_days(pass.dates.today) - std::chrono::days(d.days_before)};
    std::optional<std::string> category_id;
    if (d.category) category_id = category(pass, d.category);
    TRY(pass.db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, "
                        "amount, description, payee, category_id, memo, state, match_posting_id, match_note, "
                        "fetched_at, kind) "
                        "VALUES (?1, 'demo', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, 'new', NULL, NULL, ?10, 'cash')",
                        id, "demo:" + std::to_string(d.days_before), kSourceAccount, card, ledger::format_date(day),
                        amount, d.description, d.payee, category_id, stamp));
  }
  return Ok();
}

}  // namespace tessary::demo
