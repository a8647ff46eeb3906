#include "apps/desktop/bank_links.h"

#include <cstdlib>

#include "core/connect/link/secrets.h"
#include "core/connect/link_state.h"
#include "core/demo/marker.h"

namespace tessary::desktop {

Result<connect::plaid::PlaidClient> plaid_client_settings() {
  std::optional<std::string> id = connect::link::load_plaid_client_id();
  if (!id) return CoreError::invalid("No Plaid client id stored (Tessary's or korvo's)");
  std::optional<std::string> secret = connect::link::load_plaid_client_secret();
  if (!secret) return CoreError::invalid("No Plaid client secret stored (Tessary's or korvo's)");
  return connect::plaid::client_with(std::move(*id), std::move(*secret));
}

std::optional<PlaidSession> plaid_session() {
  Result<connect::plaid::PlaidClient> client = plaid_client_settings();
  if (!client) return std::nullopt;  // no keys: no session; the text is not needed here
  std::vector<std::pair<std::string, std::string>> tokens = connect::link::list_plaid_access_tokens();
  if (tokens.empty()) return std::nullopt;
  return PlaidSession{std::move(*client), std::move(tokens), connect::link::load_korvo_config().accounts};
}

std::string simplefin_beta_host() {
  const char* host = std::getenv("TESSARY_SIMPLEFIN_BETA_SITE");
  return host == nullptr || *host == '\0' ? std::string(kSimplefinBetaHost) : std::string(host);
}

bool is_simplefin_beta(std::string_view url) { return url.find(simplefin_beta_host()) != std::string_view::npos; }

std::optional<std::string> simplefin_access_url_if(bool beta) {
  std::optional<std::string> url = connect::link::load_simplefin_access_url();
  if (!url) return std::nullopt;
  if (is_simplefin_beta(*url) != beta) return std::nullopt;
  return url;
}

Result<void> check_simplefin_replacement(std::string_view url) {
  if (is_simplefin_beta(url) && simplefin_access_url_if(false)) return CoreError::invalid(kSimplefinKeptText);
  return Ok();
}

bool computer_has_links() {
  if (plaid_session()) return true;
  if (connect::link::load_plaid_client_id() && !connect::link::load_plaid_access_tokens().empty()) return true;
  if (connect::link::load_flex_credentials()) return true;
  return simplefin_access_url_if(false).has_value();
}

Result<bool> links_belong_elsewhere(db::LedgerDb& db, bool has_links) {
  if (demo::is_demo(db)) return false;
  Result<bool> home = connect::is_link_home(db);
  if (!home) return CoreError::invalid(home.error().display());
  if (*home) return false;
  return has_links;
}

}  // namespace tessary::desktop
