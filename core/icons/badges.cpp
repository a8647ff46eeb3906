// Account badges and the accounts to look up.
#include "core/icons/badges.h"

#include "core/icons/guess.h"

namespace tessary::icons {

namespace {

// Columns: a.id, link label, own name, own logo, own mime, own colour, bank name, bank logo,
// bank colour.
Result<AccountBadge> read_badge(const db::Statement& r) {
  AccountBadge b;
  ASSIGN_OR_RETURN(b.account_id, r.text(0));
  ASSIGN_OR_RETURN(std::optional<std::string> label, r.opt_text(1));
  ASSIGN_OR_RETURN(std::optional<std::string> own_name, r.opt_text(2));
  ASSIGN_OR_RETURN(std::optional<std::string> own_logo, r.opt_text(3));
  ASSIGN_OR_RETURN(std::optional<std::string> own_mime, r.opt_text(4));
  ASSIGN_OR_RETURN(std::optional<std::string> own_color, r.opt_text(5));
  ASSIGN_OR_RETURN(std::optional<std::string> bank_name, r.opt_text(6));
  ASSIGN_OR_RETURN(std::optional<std::string> bank_logo, r.opt_text(7));
  ASSIGN_OR_RETURN(std::optional<std::string> bank_color, r.opt_text(8));
  b.item_label = label.value_or("");
  if (own_logo) {
    b.own = true;
    b.logo_png_b64 = std::move(own_logo);
    b.mime = std::move(own_mime);
    b.name = own_name ? *own_name : bank_name ? *bank_name : b.item_label;
    b.color = own_color ? std::move(own_color) : std::move(bank_color);
  } else {
    b.logo_png_b64 = std::move(bank_logo);
    if (b.logo_png_b64) b.mime = "image/png";
    b.name = bank_name ? *bank_name : b.item_label;
    b.color = std::move(bank_color);
  }
  return b;
}

Result<std::pair<std::string, std::string>> read_id_name(const db::Statement& r) {
  ASSIGN_OR_RETURN(std::string id, r.text(0));
  ASSIGN_OR_RETURN(std::string name, r.text(1));
  return std::pair{std::move(id), std::move(name)};
}

}  // namespace

Result<std::vector<AccountBadge>> account_badges(db::LedgerDb& db) {
  return db.query_all(
      "SELECT a.id, l.item_label, i.name, i.logo_b64, i.mime, i.color, n.name, n.logo_png_b64, n.color "
      "FROM accounts a "
      "LEFT JOIN (SELECT account_id, MIN(item_label) AS item_label FROM link_accounts "
      "           WHERE enabled = 1 AND account_id IS NOT NULL GROUP BY account_id) l ON l.account_id = a.id "
      "LEFT JOIN institutions n ON n.item_label = l.item_label "
      "LEFT JOIN account_icons i ON i.account_id = a.id "
      "WHERE a.kind NOT IN ('income', 'expense', 'equity') "
      "AND (l.item_label IS NOT NULL OR i.logo_b64 IS NOT NULL)",
      read_badge);
}

Result<std::vector<AccountToLookUp>> accounts_to_look_up(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto accounts,
                   db.query_all("SELECT a.id, a.name FROM accounts a "
                                "WHERE a.kind NOT IN ('income', 'expense', 'equity') "
                                "AND NOT EXISTS (SELECT 1 FROM account_icons i WHERE i.account_id = a.id) "
                                "AND NOT EXISTS (SELECT 1 FROM link_accounts l "
                                "  JOIN institutions n ON n.item_label = l.item_label "
                                "  WHERE l.account_id = a.id AND l.enabled = 1 AND n.logo_png_b64 IS NOT NULL) "
                                "ORDER BY a.name",
                                read_id_name));
  std::vector<AccountToLookUp> out;
  for (auto& [id, name] : accounts) {
    if (std::optional<std::string> domain = guess_bank_domain(name)) {
      out.push_back({std::move(id), std::move(name), std::move(*domain)});
    }
  }
  return out;
}

}  // namespace tessary::icons
