#include "core/connect/institutions.h"

#include <algorithm>
#include <set>

#include "core/encrypt/protection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

namespace {

bool is_hex_colour(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool is_png_base64(const std::string& text) {
  // Base64 of kMaxLogoBytes is about 4/3 as long; refuse longer text before decoding it.
  if (text.size() > (kMaxLogoBytes / 3 + 1) * 4) return false;
  std::optional<encrypt::Bytes> bytes = encrypt::base64_decode(text);
  if (!bytes || bytes->size() >= kMaxLogoBytes) return false;
  static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes->size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes->begin());
}

}  // namespace

std::optional<plaid::PlaidInstitution> fetch_link_institution(const plaid::PlaidClient& client,
                                                              std::string_view access_token) {
  plaid::PlaidResult<std::optional<std::string>> id = plaid::get_item_institution_id(client, access_token);
  if (!id || !*id) return std::nullopt;
  // An answer without a readable institution is none: its row keeps no half-known id.
  plaid::PlaidResult<std::optional<plaid::PlaidInstitution>> institution = plaid::find_institution(client, **id);
  if (!institution) return std::nullopt;
  return std::move(*institution);
}

Result<void> upsert_institution(db::LedgerDb& db, std::string_view label,
                                const std::optional<plaid::PlaidInstitution>& institution) {
  std::optional<std::string> id, name, logo, colour;
  if (institution) {
    id = institution->institution_id;
    // A nameless answer stores no name, so the badge's tooltip falls back to the item label.
    if (!institution->name.empty()) name = institution->name;
    if (institution->logo && is_png_base64(*institution->logo)) logo = institution->logo;
    if (institution->primary_color && is_hex_colour(*institution->primary_color)) colour = institution->primary_color;
  }
  TRY(db.execute("INSERT INTO institutions (item_label, institution_id, name, logo_png_b64, color, fetched_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (item_label) DO UPDATE SET "
                 "institution_id = excluded.institution_id, name = excluded.name, "
                 "logo_png_b64 = excluded.logo_png_b64, color = excluded.color, fetched_at = excluded.fetched_at",
                 label, id, name, logo, colour, ledger::now_stamp()));
  return Ok();
}

Result<std::vector<std::string>> labels_without_institution(db::LedgerDb& db, const std::vector<std::string>& labels) {
  ASSIGN_OR_RETURN(std::vector<std::string> stored,
                   db.query_all("SELECT item_label FROM institutions", db::read_text0));
  const std::set<std::string> known(stored.begin(), stored.end());
  std::vector<std::string> out;
  for (const std::string& label : labels) {
    if (!known.contains(label)) out.push_back(label);
  }
  return out;
}

}  // namespace tessary::connect
