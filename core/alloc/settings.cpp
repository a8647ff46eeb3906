// The allocation settings; see alloc/settings.h.
#include "core/alloc/settings.h"

#include <nlohmann/json.hpp>

#include "core/base/json_text.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"

namespace tessary::alloc {

namespace {

constexpr const char* kTargetKey = "alloc.target";
constexpr const char* kAccountMixKey = "alloc.account_mix";

const std::string kReadMeta = "SELECT value FROM meta WHERE key = ?1";
const std::string kWriteMeta =
    "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
const std::string kReadSecurityMixes =
    "SELECT security_id, stocks_bps, bonds_bps, cash_bps, other_bps FROM security_mix";
const std::string kUpsertSecurityMix =
    "INSERT INTO security_mix(security_id, stocks_bps, bonds_bps, cash_bps, other_bps) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(security_id) DO UPDATE SET stocks_bps = excluded.stocks_bps, bonds_bps = excluded.bonds_bps, "
    "cash_bps = excluded.cash_bps, other_bps = excluded.other_bps";
const std::string kDeleteSecurityMix = "DELETE FROM security_mix WHERE security_id = ?1";

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A stored text as one JSON value with no key repeated anywhere; none otherwise.
std::optional<Json> parse_strict(std::string_view text) {
  auto noted = json_text::parse_noting_repeats(text);
  if (!noted.ok() || !noted->repeats.empty()) return std::nullopt;
  return std::move(noted->value);
}

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> read_integer(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  return std::nullopt;
}

// A mix object holding all four keys as integers; other keys are ignored.
std::optional<Mix> read_mix(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  Mix mix;
  for (auto [key, field] : {std::pair{"stocks_bps", &Mix::stocks_bps}, std::pair{"bonds_bps", &Mix::bonds_bps},
                            std::pair{"cash_bps", &Mix::cash_bps}, std::pair{"other_bps", &Mix::other_bps}}) {
    auto it = v.find(key);
    if (it == v.end()) return std::nullopt;
    auto n = read_integer(*it);
    if (!n) return std::nullopt;
    mix.*field = *n;
  }
  return mix;
}

OrderedJson mix_json(const Mix& mix) {
  OrderedJson o = OrderedJson::object();
  o["stocks_bps"] = mix.stocks_bps;
  o["bonds_bps"] = mix.bonds_bps;
  o["cash_bps"] = mix.cash_bps;
  o["other_bps"] = mix.other_bps;
  return o;
}

// Four shares of 0 or more adding up to 10000 (the sum cannot overflow: each is 0..10000 by then).
bool adds_up(std::initializer_list<std::int64_t> shares) {
  std::int64_t sum = 0;
  for (std::int64_t s : shares) {
    if (s < 0 || s > 10000) return false;
    sum += s;
  }
  return sum == 10000;
}

Result<void> check_mix(const Mix& mix) {
  if (!adds_up({mix.stocks_bps, mix.bonds_bps, mix.cash_bps, mix.other_bps})) {
    return CoreError::invalid("the mix must add up to 100%");
  }
  return Ok();
}

}  // namespace

std::string target_text(const Target& t) {
  OrderedJson o = OrderedJson::object();
  o["mode"] = t.mode;
  o["age_rule"] = t.age_rule;
  o["stocks_bps"] = t.stocks_bps;
  o["bonds_bps"] = t.bonds_bps;
  o["cash_bps"] = t.cash_bps;
  o["band_bps"] = t.band_bps;
  o["include_bank"] = t.include_bank;
  // The mode came through a command as valid UTF-8 or was refused there; replace keeps a stray
  // byte from throwing all the same.
  return o.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<Target> parse_target_text(std::string_view text) {
  auto value = parse_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  Target t;
  if (auto it = value->find("mode"); it != value->end()) {
    if (!it->is_string()) return std::nullopt;
    t.mode = it->get<std::string>();
  }
  for (auto [key, field] :
       {std::pair{"age_rule", &Target::age_rule}, std::pair{"stocks_bps", &Target::stocks_bps},
        std::pair{"bonds_bps", &Target::bonds_bps}, std::pair{"cash_bps", &Target::cash_bps},
        std::pair{"band_bps", &Target::band_bps}}) {
    auto it = value->find(key);
    if (it == value->end()) continue;
    auto n = read_integer(*it);
    if (!n) return std::nullopt;
    t.*field = *n;
  }
  if (auto it = value->find("include_bank"); it != value->end()) {
    if (!it->is_boolean()) return std::nullopt;
    t.include_bank = it->get<bool>();
  }
  return t;
}

Result<Target> load_target(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto text, db.query_opt(kReadMeta, db::read_text0, kTargetKey));
  if (!text) return Target{};
  return parse_target_text(*text).value_or(Target{});
}

Result<void> set_target(db::LedgerDb& db, const Target& t) {
  if (t.mode == "fixed") {
    if (!adds_up({t.stocks_bps, t.bonds_bps, t.cash_bps})) {
      return CoreError::invalid("the target must add up to 100%");
    }
  } else if (t.mode != "age") {
    return CoreError::invalid("target mode must be age or fixed");
  }
  if (t.age_rule < 20 || t.age_rule > 200) return CoreError::invalid("the age rule should be between 20 and 200");
  if (t.band_bps < 0 || t.band_bps > 5000) return CoreError::invalid("the band should be between 0 and 50 points");
  TRY(db.execute(kWriteMeta, kTargetKey, target_text(t)));
  return Ok();
}

Result<std::map<std::string, Mix>> load_security_mixes(db::LedgerDb& db) {
  using Row = std::pair<std::string, Mix>;
  ASSIGN_OR_RETURN(auto rows, db.query_all(kReadSecurityMixes, [](const db::Statement& r) -> Result<Row> {
                     Row row;
                     ASSIGN_OR_RETURN(row.first, r.text(0));
                     ASSIGN_OR_RETURN(row.second.stocks_bps, r.integer(1));
                     ASSIGN_OR_RETURN(row.second.bonds_bps, r.integer(2));
                     ASSIGN_OR_RETURN(row.second.cash_bps, r.integer(3));
                     ASSIGN_OR_RETURN(row.second.other_bps, r.integer(4));
                     return row;
                   }));
  return std::map<std::string, Mix>(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

Result<void> set_security_mix(db::LedgerDb& db, std::string_view security_id, const std::optional<Mix>& mix) {
  TRY(invest::load_security(db, security_id));
  const std::string id(security_id);
  if (!mix) {
    TRY(db.execute(kDeleteSecurityMix, id));
    return Ok();
  }
  TRY(check_mix(*mix));
  TRY(db.execute(kUpsertSecurityMix, id, mix->stocks_bps, mix->bonds_bps, mix->cash_bps, mix->other_bps));
  return Ok();
}

Result<std::map<std::string, Mix>> load_account_mixes(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(auto text, db.query_opt(kReadMeta, db::read_text0, kAccountMixKey));
  std::map<std::string, Mix> out;
  if (!text) return out;
  auto value = parse_strict(*text);
  if (!value || !value->is_object()) return out;
  for (const auto& [id, entry] : value->items()) {
    auto mix = read_mix(entry);
    if (!mix) return std::map<std::string, Mix>();
    out.emplace(id, *mix);
  }
  return out;
}

Result<void> set_account_mix(db::LedgerDb& db, std::string_view account_id, const std::optional<Mix>& mix) {
  TRY(ledger::get_account(db, account_id));
  ASSIGN_OR_RETURN(auto mixes, load_account_mixes(db));
  const std::string id(account_id);
  if (mix) {
    TRY(check_mix(*mix));
    mixes[id] = *mix;
  } else {
    mixes.erase(id);
  }
  OrderedJson o = OrderedJson::object();
  for (const auto& [key, m] : mixes) o[key] = mix_json(m);
  TRY(db.execute(kWriteMeta, kAccountMixKey, o.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)));
  return Ok();
}

}  // namespace tessary::alloc
