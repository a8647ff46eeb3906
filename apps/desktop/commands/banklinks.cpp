// Bank-link commands of commands/banklinks.h.
#include "apps/desktop/commands/banklinks.h"

#include <algorithm>
#include <memory>

#include "apps/desktop/bank_links.h"
#include "apps/desktop/bank_sync.h"
#include "apps/desktop/payloads/banklinks.h"
#include "core/base/services.h"
#include "core/connect/credstore/store.h"
#include "core/connect/link/page_server.h"
#include "core/connect/link/secrets.h"
#include "core/connect/link/sign_in.h"
#include "core/connect/home.h"
#include "core/connect/invest_sync.h"
#include "core/connect/link_accounts.h"
#include "core/connect/link_state.h"
#include "core/connect/simplefin/client.h"
#include "core/connect/transfer/connection_file.h"
#include "core/demo/marker.h"

namespace tessary::desktop {

namespace {

namespace link = connect::link;
namespace plaid = connect::plaid;
namespace transfer = connect::transfer;
using connect::credstore::kOwnService;

CoreError plaid_failure(const plaid::PlaidError& e) { return CoreError::invalid(plaid::error_text(e)); }

bool has(const std::vector<std::string>& v, std::string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }

Result<void> store(std::string_view key, std::string_view value) {
  return connect::credstore::write_secret(key, kOwnService, value);
}

// Marks the open ledger as the home of the bank links, after the store work is done.
Result<void> mark_home(Call& call) {
  ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
  return connect::set_link_home(*db);
}

// Runs the sign-in page server on the blocking pool and waits for its outcome.
Result<link::LinkPageResult> serve_sign_in(Runtime& runtime, link::LinkListener listener, std::string page,
                                           std::string nonce) {
  auto socket = std::make_shared<link::LinkListener>(std::move(listener));
  return runtime.run_blocking<link::LinkPageResult>([socket, page = std::move(page), nonce = std::move(nonce)] {
    Result<link::LinkPageResult> outcome = link::serve_link_page(*socket, page, nonce, link::kSignInLimit);
    socket->close();
    return outcome;
  });
}

std::string renewal_message(const std::string& label, const std::vector<std::string>& products, bool pick_accounts) {
  if (has(products, "investments")) return label + ": now shares its brokerage accounts too; download to list them, then map them";
  if (has(products, "transactions")) return label + ": now downloads its bank accounts too; Update now lists them, then map them";
  if (pick_accounts) return label + ": accounts picked again; Update now lists the new ones, then map them";
  return label + ": signed in again; same link, nothing to re-import";
}

Result<std::string> link_outcome(const std::string& label, const std::string& message) {
  payloads::Json out = payloads::Json::object();
  payloads::put(out, "label", label);
  payloads::put(out, "message", message);
  return payloads::write(out);
}

}  // namespace

Result<std::string> cmd_plaid_link(Call& call) {
  ASSIGN_OR_RETURN(std::string mode, call.args.text("mode"));
  ASSIGN_OR_RETURN(std::optional<std::string> label_arg, call.args.opt_text("label"));
  ASSIGN_OR_RETURN(std::vector<std::string> products, call.args.texts("products"));
  ASSIGN_OR_RETURN(std::optional<bool> pick_arg, call.args.opt_boolean("pickAccounts"));
  const bool pick_accounts = pick_arg.value_or(false);

  ASSIGN_OR_RETURN(plaid::PlaidClient client, plaid_client_settings());
  const link::TokenMap tokens = link::load_plaid_access_tokens();
  const bool is_new = mode == "new";
  link::LinkTokenRequest request{products, std::nullopt, false};
  std::string label;
  if (!is_new) {
    if (!label_arg) return CoreError::invalid("which bank link to update?");
    auto it = tokens.find(*label_arg);
    if (it == tokens.end()) return CoreError::invalid("no stored link named " + *label_arg);
    label = *label_arg;
    request.access_token = it->second;
    request.account_selection = pick_accounts;
  }
  plaid::PlaidResult<std::string> link_token = link::create_link_token(client, request, ledger::today_local());
  if (!link_token) return plaid_failure(link_token.error());

  ASSIGN_OR_RETURN(std::string nonce, link::new_link_nonce());
  const std::string page =
      link::render_link_page(*link_token, nonce, link::link_heading(is_new, label, products, pick_accounts),
                             services::site("PLAID_LINK", link::kLinkScriptSite));
  ASSIGN_OR_RETURN(link::LinkListener listener, link::bind_link_port());
  // The listener closes on failure; the page is told the system's own text.
  if (Result<void> opened = call.context.shell.open_in_browser(link::link_page_url(listener)); !opened) {
    return CoreError::invalid(opened.error().text());
  }
  ASSIGN_OR_RETURN(link::LinkPageResult outcome, serve_sign_in(call.context.runtime, std::move(listener), page, nonce));

  if (outcome.exit) return CoreError::invalid(link::exit_message(outcome.error));
  if (is_new) {
    if (!outcome.public_token) return CoreError::invalid(link::exit_message(outcome.error));
    plaid::PlaidResult<std::string> access = link::exchange_public_token(client, *outcome.public_token);
    if (!access) return plaid_failure(access.error());
    label = link::unique_link_label(outcome.institution, link::load_plaid_access_tokens());
    TRY(link::add_plaid_access_token(label, *access));
    TRY(mark_home(call));
    const bool brokerage = has(products, "investments");
    if (brokerage) {
      ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
      TRY(connect::set_link_products(*db, label, "investments"));
    }
    return link_outcome(label, brokerage ? label + " linked as a brokerage; download to list its accounts, then map them"
                                         : label + " linked; download to list its accounts");
  }
  TRY(link::add_plaid_access_token(label, *request.access_token));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    // A stale error on the link only misleads; failing to clear it must not fail the renewal.
    db->execute("UPDATE sync_state SET last_error = NULL WHERE item_label = ?1", label).ignore_error();
    if (has(products, "investments")) {
      TRY(connect::add_link_products(*db, label, "investments"));
    } else if (has(products, "transactions")) {
      TRY(connect::add_link_products(*db, label, "transactions"));
    }
  }
  return link_outcome(label, renewal_message(label, products, pick_accounts));
}

Result<std::string> cmd_plaid_keys_save(Call& call) {
  ASSIGN_OR_RETURN(std::string id_arg, call.args.text("clientId"));
  ASSIGN_OR_RETURN(std::string secret_arg, call.args.text("secret"));
  const std::string id(ledger::trim_text(id_arg));
  const std::string secret(ledger::trim_text(secret_arg));
  if (id.empty() || secret.empty()) return CoreError::invalid("Both the client id and the secret are needed");
  plaid::PlaidResult<plaid::Nothing> checked = plaid::check_keys(plaid::client_with(id, secret));
  if (!checked) return CoreError::invalid("Plaid did not accept these keys: " + checked.error().message);
  TRY(store(link::kPlaidClientId, id));
  TRY(store(link::kPlaidClientSecret, secret));
  return payloads::write_null();
}

Result<std::string> cmd_plaid_keys_forget(Call&) {
  TRY(store(link::kPlaidClientId, ""));
  TRY(store(link::kPlaidClientSecret, ""));
  return payloads::write_null();
}

Result<std::string> cmd_ibkr_save(Call& call) {
  ASSIGN_OR_RETURN(std::string query_arg, call.args.text("queryId"));
  ASSIGN_OR_RETURN(std::string token_arg, call.args.text("token"));
  const std::string query(ledger::trim_text(query_arg));
  const std::string token(ledger::trim_text(token_arg));
  if (query.empty() && token.empty()) {
    TRY(store(link::kFlexQuery, ""));
    TRY(store(link::kFlexToken, ""));
    return payloads::write_null();
  }
  if (query.empty() || token.empty()) return CoreError::invalid("Both the query id and the token are needed");
  TRY(store(link::kFlexQuery, query));
  TRY(store(link::kFlexToken, token));
  TRY(mark_home(call));
  return payloads::write_null();
}

Result<std::string> cmd_simplefin_connect(Call& call) {
  ASSIGN_OR_RETURN(std::string setup_token, call.args.text("setupToken"));
  ASSIGN_OR_RETURN(std::uint64_t accounts, call.context.runtime.run_blocking<std::uint64_t>([setup_token] {
    return [&]() -> Result<std::uint64_t> {
      // Refused before the claim where the token shows it, so that neither token is spent.
      ASSIGN_OR_RETURN(const std::string claim_url, connect::simplefin::decode_setup_token(setup_token));
      TRY(check_simplefin_replacement(claim_url));
      ASSIGN_OR_RETURN(std::string access_url, connect::simplefin::claim_setup_token(setup_token));
      TRY(check_simplefin_replacement(access_url));
      const Date since = std::chrono::sys_days(ledger::today_local()) - std::chrono::days(7);
      ASSIGN_OR_RETURN(connect::simplefin::AccountSet answer, connect::simplefin::fetch_accounts(access_url, since));
      TRY(store(link::kSimplefinAccessUrl, ledger::trim_text(access_url)));
      return static_cast<std::uint64_t>(answer.accounts.size());
    }();
  }));
  TRY(mark_home(call));
  return std::to_string(accounts);
}

Result<std::string> cmd_simplefin_forget(Call&) {
  TRY(store(link::kSimplefinAccessUrl, ""));
  return payloads::write_null();
}

Result<std::string> cmd_connection_here(Call&) {
  return payloads::write_connection_summary(transfer::summarize_connection(transfer::collect_connection_secrets()));
}

Result<std::string> cmd_export_connection(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string passphrase, call.args.text("passphrase"));
  ASSIGN_OR_RETURN(transfer::ConnectionSummary summary,
                   call.context.runtime.run_blocking<transfer::ConnectionSummary>(
                       [path, passphrase] { return transfer::export_connection_file(path, passphrase); }));
  return payloads::write_connection_summary(summary);
}

Result<std::string> cmd_peek_connection(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string passphrase, call.args.text("passphrase"));
  ASSIGN_OR_RETURN(transfer::Connection record, call.context.runtime.run_blocking<transfer::Connection>(
                                                    [path, passphrase] {
                                                      return transfer::open_connection_file(path, passphrase);
                                                    }));
  return payloads::write_connection_summary(transfer::summarize_connection(record));
}

Result<std::string> cmd_import_connection(Call& call) {
  ASSIGN_OR_RETURN(std::string path, call.args.text("path"));
  ASSIGN_OR_RETURN(std::string passphrase, call.args.text("passphrase"));
  ASSIGN_OR_RETURN(bool replace, call.args.boolean("replace"));
  ASSIGN_OR_RETURN(transfer::ConnectionSummary summary,
                   call.context.runtime.run_blocking<transfer::ConnectionSummary>([path, passphrase, replace] {
                     return transfer::import_connection_file(path, passphrase, replace);
                   }));
  TRY(mark_home(call));
  return payloads::write_connection_summary(summary);
}

Result<std::string> cmd_link_products(Call& call) {
  ASSIGN_OR_RETURN(std::string label, call.args.text("label"));
  ASSIGN_OR_RETURN(plaid::PlaidClient client, plaid_client_settings());
  const link::TokenMap tokens = link::load_plaid_access_tokens();
  auto it = tokens.find(label);
  if (it == tokens.end()) return CoreError::invalid("no stored link named " + label);
  const std::string token = it->second;
  ASSIGN_OR_RETURN(std::vector<std::string> products,
                   call.context.runtime.run_blocking<std::vector<std::string>>([client, token]() -> Result<std::vector<std::string>> {
                     plaid::PlaidResult<std::optional<std::string>> id = plaid::get_item_institution_id(client, token);
                     if (!id) return plaid_failure(id.error());
                     if (!*id) return CoreError::invalid("no institution on this link");
                     plaid::PlaidResult<plaid::PlaidInstitution> institution = plaid::get_institution(client, **id);
                     if (!institution) return plaid_failure(institution.error());
                     return institution->products;
                   }));
  return payloads::write_text_list(products);
}

Result<std::string> cmd_connect_status(Call& call) {
  // The store may wait for an unlock prompt: read it before the ledger is locked.
  (void)link::adopt_korvo_credentials();  // adopting is a convenience; the status reads what is there
  const StoredConnections stored = StoredConnections::read();
  ConnectStatus status;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(status, connect_status(*db, stored));
  }
  return payloads::write(status);
}

Result<std::string> cmd_connect_sync(Call& call) {
  const bool has_links = computer_has_links();
  bool demo = false;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    Result<bool> elsewhere = links_belong_elsewhere(*db, has_links);
    if (!elsewhere.ok()) return elsewhere.error();
    if (*elsewhere) return CoreError::invalid(kLinksElsewhereText);
    demo = demo::is_demo(*db);
  }
  std::optional<PlaidSession> plaid;
  std::optional<std::pair<std::string, std::string>> flex;
  if (!demo) {
    plaid = plaid_session();
    flex = link::load_flex_credentials();
  }
  std::optional<std::string> simplefin_url = simplefin_access_url_if(demo);
  if (!plaid && !flex && !simplefin_url) {
    return CoreError::invalid("No bank connection on this computer (Plaid keys, SimpleFIN, or an IBKR Flex query)");
  }
  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(call.context.state));
  // A job must be copyable to queue; the connection is not, so the job shares a holder of it.
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(worker));
  ASSIGN_OR_RETURN(SyncSummary summary,
                   call.context.runtime.run_blocking<SyncSummary>([holder, plaid, flex, simplefin_url]() -> Result<SyncSummary> {
                     WorkerConnection connection(std::move(**holder));
                     holder->reset();
                     return run_connect_sync_job(connection, plaid, flex, simplefin_url);
                   }));
  return payloads::write(summary);
}

Result<std::string> cmd_connect_backfill(Call& call) {
  ASSIGN_OR_RETURN(std::string label, call.args.text("label"));
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  const bool has_links = computer_has_links();
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(const bool elsewhere, links_belong_elsewhere(*db, has_links));
    if (elsewhere) return CoreError::invalid(kLinksElsewhereText);
  }
  std::optional<PlaidSession> session = plaid_session();
  if (!session) return CoreError::invalid("No Plaid bank links found");
  auto token = std::find_if(session->tokens.begin(), session->tokens.end(),
                            [&](const auto& t) { return t.first == label; });
  if (token == session->tokens.end()) return CoreError::invalid("no stored link named " + label);
  Result<Date> start = ledger::parse_date(ledger::trim_text(from));
  if (!start.ok()) return CoreError::invalid("not a date: " + from);

  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(call.context.state));
  // A job must be copyable to queue; the connection is not, so the job shares a holder of it.
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(worker));
  ASSIGN_OR_RETURN(connect::SyncItemResult result,
                   call.context.runtime.run_blocking<connect::SyncItemResult>(
                       [holder, client = session->client, label, access = token->second,
                        day = *start]() -> Result<connect::SyncItemResult> {
                         WorkerConnection connection(std::move(**holder));
                         holder->reset();
                         return connect::backfill(connection, client, label, access, day);
                       }));
  return payloads::write_sync_results(result);
}

Result<std::string> cmd_connect_set_link(Call& call) {
  ASSIGN_OR_RETURN(std::string source_account_id, call.args.text("sourceAccountId"));
  ASSIGN_OR_RETURN(std::optional<std::string> account_id, call.args.opt_text("accountId"));
  ASSIGN_OR_RETURN(bool enabled, call.args.boolean("enabled"));
  ASSIGN_OR_RETURN(std::optional<std::string> source, call.args.opt_text("source"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::set_link(*db, source.value_or("plaid"), source_account_id, account_id, enabled));
  }
  return payloads::write_null();
}

Result<std::string> cmd_adopt_bank_links(Call& call) {
  TRY(mark_home(call));
  return payloads::write_null();
}

Result<std::string> cmd_remove_bank_leftovers(Call& call) {
  connect::BankLeftovers removed;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(removed, connect::remove_leftovers(*db));
  }
  return payloads::write(removed);
}

}  // namespace tessary::desktop
