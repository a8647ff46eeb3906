// The commands of account and payee icons: listing, clearing and copying the stored logos, taking
// one from an image file, and guessing a payee's website. Each reads its arguments, holds the
// ledger only for its database work, and writes its result after letting go.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/dispatch.h"
#include "core/connect/plaid/client.h"
#include "core/connect/plaid/records.h"
#include "core/icons/sweep.h"
#include "core/icons/web.h"

namespace tessary::desktop {

// ---- blocking jobs: web look-ups, run on the blocking pool with no lock held ----

// The icon of one account's website.
std::optional<icons::FetchedIcon> run_account_icon_web_job(const icons::WebService& service,
                                                           const std::string& domain);

// The first of a payee's candidate domains that gives an icon; the later ones are not asked.
struct PayeeWebIcon {
  std::string domain;  // the candidate that gave it
  icons::FetchedIcon icon;
};
std::optional<PayeeWebIcon> run_payee_icon_web_job(const icons::WebService& service,
                                                   const std::vector<std::string>& candidates);

// One account to look up for the badges, and what its look-up found.
struct DomainIconItem {
  std::string account_id;
  std::string account_name;  // travels along; takes no part in the look-up
  std::string domain;        // the guessed website
};
struct DomainIconResult {
  std::string account_id;
  std::string domain;
  std::optional<icons::FetchedIcon> icon;  // none when nothing was found
};
// Looks the items up one after another; one result per item, in their order.
std::vector<DomainIconResult> run_domain_icon_job(const icons::WebService& service,
                                                  const std::vector<DomainIconItem>& items);

// Asks the bank-link service which institution each (item label, access token) pair's link
// belongs to, one after another; one result per pair, in their order, none on any failure.
using LinkInstitutions = std::vector<std::pair<std::string, std::optional<connect::plaid::PlaidInstitution>>>;
LinkInstitutions run_account_badges_job(const connect::plaid::PlaidClient& client,
                                        const std::vector<std::pair<std::string, std::string>>& links);

// One swept payee: the domain tried and what it gave.
struct SweptPayee {
  std::string payee_id;
  std::string domain;
  std::optional<icons::FetchedIcon> icon;  // none: nothing found, stored as a row without a logo
};
// Looks the candidates up one after another; one entry per candidate, in their order.
std::vector<SweptPayee> run_sweep_payee_icons_job(const icons::WebService& service,
                                                  std::vector<icons::SweepCandidate> candidates);

// ---- commands ----

Result<std::string> cmd_payee_icons(Call& call);
Result<std::string> cmd_clear_account_icon(Call& call);
Result<std::string> cmd_clear_payee_icon(Call& call);
Result<std::string> cmd_copy_payee_icon(Call& call);
Result<std::string> cmd_set_account_icon_file(Call& call);
Result<std::string> cmd_set_payee_icon_file(Call& call);
Result<std::string> cmd_payee_icon_guess(Call& call);
Result<std::string> cmd_set_account_icon_web(Call& call);
Result<std::string> cmd_set_payee_icon_web(Call& call);
Result<std::string> cmd_account_badges(Call& call);
Result<std::string> cmd_payee_icons_left(Call& call);
Result<std::string> cmd_sweep_payee_icons(Call& call);
Result<std::string> cmd_same_shop_payees(Call& call);

}  // namespace tessary::desktop
