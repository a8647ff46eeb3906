// Icon commands: the store, image files, the payee guess and the web look-ups.
#include "apps/desktop/commands/icons.h"

#include <algorithm>
#include <memory>
#include <set>

#include "apps/desktop/bank_links.h"
#include "apps/desktop/payloads/icons.h"
#include "core/connect/institutions.h"
#include "core/connect/link/secrets.h"
#include "core/demo/marker.h"
#include "core/icons/badges.h"
#include "core/icons/guess.h"
#include "core/icons/sniff.h"
#include "core/icons/store.h"
#include "core/icons/sweep.h"
#include "core/ledger/admin.h"
#include "core/money/amounts.h"

namespace tessary::desktop {

std::optional<icons::FetchedIcon> run_account_icon_web_job(const icons::WebService& service,
                                                           const std::string& domain) {
  return icons::fetch_web_icon(service, domain);
}

std::optional<PayeeWebIcon> run_payee_icon_web_job(const icons::WebService& service,
                                                   const std::vector<std::string>& candidates) {
  for (const std::string& domain : candidates) {
    if (auto icon = icons::fetch_web_icon(service, domain)) return PayeeWebIcon{domain, std::move(*icon)};
  }
  return std::nullopt;
}

std::vector<DomainIconResult> run_domain_icon_job(const icons::WebService& service,
                                                  const std::vector<DomainIconItem>& items) {
  std::vector<DomainIconResult> out;
  out.reserve(items.size());
  for (const DomainIconItem& item : items) {
    out.push_back({item.account_id, item.domain, icons::fetch_web_icon(service, item.domain)});
  }
  return out;
}

Result<std::string> cmd_payee_icons(Call& call) {
  std::vector<ledger::PayeeIcon> icons;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(icons, icons::payee_icons(*db));
  }
  return payloads::write(icons);
}

Result<std::string> cmd_clear_account_icon(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::clear_account_icon(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_clear_payee_icon(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::clear_payee_icon(*db, id));
  return payloads::write_null();
}

Result<std::string> cmd_copy_payee_icon(Call& call) {
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::vector<std::string> to, call.args.texts("to"));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(std::int64_t written, icons::copy_payee_icon(*db, from, to));
  return std::to_string(written);
}

Result<std::string> cmd_set_account_icon_file(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(icons::IconFile file, icons::read_icon_file(path));  // read before the lock is taken
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::upsert_account_icon(*db, id, file.name, file.icon, std::nullopt, "file"));
  return payloads::write_null();
}

Result<std::string> cmd_set_payee_icon_file(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(icons::IconFile file, icons::read_icon_file(path));  // read before the lock is taken
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  TRY(icons::upsert_payee_icon(*db, id, file.name, file.icon, std::nullopt, "file"));
  return payloads::write_null();
}

Result<std::string> cmd_payee_icon_guess(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  std::string name;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(name, db->query_one("SELECT name FROM payees WHERE id = ?1", db::read_text0, id));
  }
  const std::vector<std::string> candidates = icons::payee_domain_candidates(name);
  if (candidates.empty()) return payloads::write_null();
  return payloads::write(payloads::Json(candidates.front()));
}

std::vector<SweptPayee> run_sweep_payee_icons_job(const icons::WebService& service,
                                                  std::vector<icons::SweepCandidate> candidates) {
  std::vector<SweptPayee> out;
  out.reserve(candidates.size());
  for (icons::SweepCandidate& c : candidates) {
    std::optional<icons::FetchedIcon> icon = icons::fetch_web_icon(service, c.domain);
    out.push_back({std::move(c.payee_id), std::move(c.domain), std::move(icon)});
  }
  return out;
}

LinkInstitutions run_account_badges_job(const connect::plaid::PlaidClient& client,
                                        const std::vector<std::pair<std::string, std::string>>& links) {
  LinkInstitutions found;
  for (const auto& [label, token] : links) found.emplace_back(label, connect::fetch_link_institution(client, token));
  return found;
}

Result<std::string> cmd_account_badges(Call& call) {
  // The bank step first, so that an account whose bank logo has just arrived is not looked up on
  // the web. The store may wait for an unlock prompt: it is read before the ledger is locked.
  // The statement links' tokens ("statements:…") name no bank of an account: left out.
  const std::vector<std::pair<std::string, std::string>> tokens = connect::link::list_plaid_access_tokens();
  std::vector<std::string> unasked;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    if (!tokens.empty() && !demo::is_demo(*db)) {
      std::vector<std::string> labels;
      for (const auto& [label, token] : tokens) labels.push_back(label);
      ASSIGN_OR_RETURN(unasked, connect::labels_without_institution(*db, labels));
    }
  }
  if (!unasked.empty()) {
    // Without client keys the links are asked about at a later call.
    if (auto client = plaid_client_settings()) {
      const std::set<std::string> wanted_labels(unasked.begin(), unasked.end());
      std::vector<std::pair<std::string, std::string>> links;
      for (const auto& [label, token] : tokens) {
        if (wanted_labels.contains(label)) links.emplace_back(label, token);
      }
      ASSIGN_OR_RETURN(LinkInstitutions institutions,
                       call.context.runtime.run_blocking<LinkInstitutions>(
                           [client = *client, links]() -> Result<LinkInstitutions> { return run_account_badges_job(client, links); }));
      ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
      for (const auto& [label, institution] : institutions) TRY(connect::upsert_institution(*db, label, institution));
    }
  }
  std::vector<icons::AccountToLookUp> wanted;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(wanted, icons::accounts_to_look_up(*db));
  }
  std::vector<DomainIconResult> found;
  if (!wanted.empty()) {
    std::vector<DomainIconItem> items;
    for (icons::AccountToLookUp& a : wanted) {
      items.push_back({std::move(a.account_id), std::move(a.name), std::move(a.domain)});
    }
    const icons::WebService service = icons::web_service();
    ASSIGN_OR_RETURN(found, call.context.runtime.run_blocking<std::vector<DomainIconResult>>(
                                [service, items]() -> Result<std::vector<DomainIconResult>> {
                                  return run_domain_icon_job(service, items);
                                }));
  }
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  // A row per account looked up, found or not, so that none is looked up again by itself.
  for (const DomainIconResult& r : found) {
    TRY(icons::upsert_account_icon(*db, r.account_id, r.domain, r.icon, std::nullopt, r.icon ? "web" : "none"));
  }
  ASSIGN_OR_RETURN(std::vector<icons::AccountBadge> badges, icons::account_badges(*db));
  return payloads::write(badges);
}

Result<std::string> cmd_payee_icons_left(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  ASSIGN_OR_RETURN(std::uint64_t left, icons::count_payees_to_sweep(*db));
  return std::to_string(left);
}

Result<std::string> cmd_sweep_payee_icons(Call& call) {
  ASSIGN_OR_RETURN(std::uint32_t batch, call.args.u32("batch"));
  std::vector<icons::SweepCandidate> candidates;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(candidates, icons::payees_to_sweep(*db, std::max<std::uint32_t>(batch, 1)));
  }
  icons::IconSweepResult result;
  if (!candidates.empty()) {
    const icons::WebService service = icons::web_service();
    auto shared = std::make_shared<std::vector<icons::SweepCandidate>>(std::move(candidates));
    ASSIGN_OR_RETURN(std::vector<SweptPayee> swept,
                     call.context.runtime.run_blocking<std::vector<SweptPayee>>(
                         [service, shared]() -> Result<std::vector<SweptPayee>> {
                           return run_sweep_payee_icons_job(service, std::move(*shared));
                         }));
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    // Each row stands alone: a payee deleted meanwhile fails its row, and the rows before it stay.
    for (const SweptPayee& p : swept) {
      TRY(icons::upsert_payee_icon(*db, p.payee_id, p.domain, p.icon, std::nullopt, p.icon ? "web" : "none"));
      ++result.looked;
      if (p.icon) ++result.found;
    }
    ASSIGN_OR_RETURN(result.left, icons::count_payees_to_sweep(*db));
  } else {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(result.left, icons::count_payees_to_sweep(*db));
  }
  return payloads::write(result);
}

Result<std::string> cmd_same_shop_payees(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  std::vector<std::pair<std::string, std::string>> payees;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(payees, icons::same_shop_payees(*db, id));
  }
  payloads::Json out = payloads::Json::array();
  for (const auto& [pid, name] : payees) out.push_back(payloads::Json::array({pid, name}));
  return payloads::write(out);
}

Result<std::string> cmd_set_account_icon_web(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(std::string typed, call.args.text("domain"));
  std::string domain(ledger::trim_text(typed));
  if (domain.empty()) {
    std::string name;
    {
      ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
      // The engine's own words: an id without a row reads "Query returned no rows".
      auto read = db->query_one("SELECT name FROM accounts WHERE id = ?1", db::read_text0, id);
      if (!read) return ledger::bare_db_error(std::move(read).error());
      name = std::move(read).value();
    }
    std::optional<std::string> guess = icons::guess_bank_domain(name);
    if (!guess) {
      return CoreError::invalid("\"" + name + "\" does not name a bank or broker I know; give its website instead");
    }
    domain = std::move(*guess);
  }
  const icons::WebService service = icons::web_service();
  ASSIGN_OR_RETURN(std::optional<icons::FetchedIcon> icon,
                   call.context.runtime.run_blocking<std::optional<icons::FetchedIcon>>(
                       [service, domain]() -> Result<std::optional<icons::FetchedIcon>> {
                         return run_account_icon_web_job(service, domain);
                       }));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  if (!icon) return CoreError::invalid("No icon found for " + domain);
  TRY(icons::upsert_account_icon(*db, id, domain, icon, std::nullopt, "web"));
  return payloads::write(payloads::Json(true));
}

Result<std::string> cmd_set_payee_icon_web(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("payeeId"));
  ASSIGN_OR_RETURN(std::string typed, call.args.text("domain"));
  const std::string text(ledger::trim_text(typed));
  std::vector<std::string> candidates;
  if (!text.empty() && text.find('.') != std::string::npos && text.find(' ') == std::string::npos) {
    candidates = {text};  // a website
  } else {
    std::string name = text;
    if (name.empty()) {
      ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
      // The engine's own words, as for the account's name above.
      auto read = db->query_one("SELECT name FROM payees WHERE id = ?1", db::read_text0, id);
      if (!read) return ledger::bare_db_error(std::move(read).error());
      name = std::move(read).value();
    }
    candidates = icons::payee_domain_candidates(name);
    if (candidates.empty()) {
      return CoreError::invalid("\"" + name + "\" does not say who was paid; give a website instead");
    }
  }
  std::string label;
  for (const std::string& c : candidates) label += (label.empty() ? "" : ", ") + c;
  const icons::WebService service = icons::web_service();
  ASSIGN_OR_RETURN(std::optional<PayeeWebIcon> found,
                   call.context.runtime.run_blocking<std::optional<PayeeWebIcon>>(
                       [service, candidates]() -> Result<std::optional<PayeeWebIcon>> {
                         return run_payee_icon_web_job(service, candidates);
                       }));
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  if (!found) return CoreError::invalid("No icon found at " + label);
  TRY(icons::upsert_payee_icon(*db, id, found->domain, found->icon, std::nullopt, "web"));
  return payloads::write(payloads::Json(true));
}

}  // namespace tessary::desktop
