// Mapping JSON and the csv_mappings table.
#include "core/connect/csvfile/store.h"

#include <nlohmann/json.hpp>

#include "core/base/json_text.h"
#include "core/money/amounts.h"

namespace tessary::connect::csvfile {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

constexpr const char* kColumnKeys[] = {"date", "amount", "amount_alt", "debit", "credit", "payee", "memo", "check"};
std::optional<Column> Mapping::*const kColumnFields[] = {&Mapping::date,   &Mapping::amount, &Mapping::amount_alt,
                                                         &Mapping::debit,  &Mapping::credit, &Mapping::payee,
                                                         &Mapping::memo,   &Mapping::check};

CoreError unreadable(const std::string& what) { return CoreError::invalid("not a column mapping: " + what); }

std::string_view order_text(DateOrder o) {
  switch (o) {
    case DateOrder::DayFirst: return "dayfirst";
    case DateOrder::MonthFirst: return "monthfirst";
    case DateOrder::Auto: break;
  }
  return "auto";
}

Ordered column_json(const std::optional<Column>& c) { return c ? Ordered(*c) : Ordered(nullptr); }

Result<std::optional<Column>> read_column(const Json& v, const char* key) {
  if (v.is_null()) return std::optional<Column>();
  if (!v.is_number_unsigned()) return unreadable(std::string(key) + " is not a column");
  return std::optional<Column>(v.get<Column>());
}

Result<std::vector<Column>> read_extras(const Json& v) {
  if (!v.is_array()) return unreadable("extras is not a list");
  std::vector<Column> out;
  for (const Json& e : v) {
    if (!e.is_number_unsigned()) return unreadable("extras holds something other than a column");
    out.push_back(e.get<Column>());
  }
  return out;
}

Result<std::map<std::string, std::string>> read_map(const Json& v, const char* key) {
  if (!v.is_object()) return unreadable(std::string(key) + " is not an object");
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return unreadable(std::string(key) + " holds a value that is not text");
    out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

Result<DateOrder> read_order(const Json& v) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = v.begin().key();
  } else {
    return unreadable("dates is not a date order");
  }
  if (name == "auto") return DateOrder::Auto;
  if (name == "dayfirst") return DateOrder::DayFirst;
  if (name == "monthfirst") return DateOrder::MonthFirst;
  return unreadable("dates is not a date order");
}

// Sets field `index` (declaration order) from `v`.
Result<void> read_field(Mapping& m, std::size_t index, const Json& v) {
  if (index < 8) {
    ASSIGN_OR_RETURN(m.*kColumnFields[index], read_column(v, kColumnKeys[index]));
    return Ok();
  }
  switch (index) {
    case 8: {
      ASSIGN_OR_RETURN(m.extras, read_extras(v));
      return Ok();
    }
    case 9: {
      ASSIGN_OR_RETURN(m.extra_labels, read_map(v, "extra_labels"));
      return Ok();
    }
    case 10: {
      ASSIGN_OR_RETURN(m.category_col, read_column(v, "category_col"));
      return Ok();
    }
    case 11: {
      ASSIGN_OR_RETURN(m.categories, read_map(v, "categories"));
      return Ok();
    }
    case 12: {
      ASSIGN_OR_RETURN(m.account_col, read_column(v, "account_col"));
      return Ok();
    }
    case 13: {
      ASSIGN_OR_RETURN(m.accounts, read_map(v, "accounts"));
      return Ok();
    }
    case 14:
      if (!v.is_boolean()) return unreadable("flip is not true or false");
      m.flip = v.get<bool>();
      return Ok();
    default: {
      ASSIGN_OR_RETURN(m.dates, read_order(v));
      return Ok();
    }
  }
}

constexpr const char* kKeys[16] = {"date",   "amount",     "amount_alt",   "debit",      "credit",   "payee",
                                   "memo",   "check",      "extras",       "extra_labels", "category_col",
                                   "categories", "account_col", "accounts", "flip",       "dates"};

std::vector<std::string> split_signature(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = s.find('|', start);
    out.emplace_back(s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

struct SavedRow {
  std::string account_id;
  std::string signature;
  std::string mapping;
};

}  // namespace

std::string write_mapping_json(const Mapping& m) {
  Ordered o = Ordered::object();
  for (std::size_t i = 0; i < 8; ++i) o[kColumnKeys[i]] = column_json(m.*kColumnFields[i]);
  o["extras"] = m.extras;
  o["extra_labels"] = Ordered(m.extra_labels);
  o["category_col"] = column_json(m.category_col);
  o["categories"] = Ordered(m.categories);
  o["account_col"] = column_json(m.account_col);
  o["accounts"] = Ordered(m.accounts);
  o["flip"] = m.flip;
  o["dates"] = order_text(m.dates);
  return o.dump();
}

Result<Mapping> read_mapping_json(std::string_view text) {
  ASSIGN_OR_RETURN(json_text::NotedText parsed, json_text::parse_noting_repeats(text));
  if (!parsed.repeats.empty()) return unreadable("the key " + parsed.repeats.front().key + " is given twice");
  Mapping m;
  const Json& v = parsed.value;
  if (v.is_array()) {
    if (v.size() < 8 || v.size() > 16) return unreadable("a list of " + std::to_string(v.size()) + " values");
    for (std::size_t i = 0; i < v.size(); ++i) TRY(read_field(m, i, v[i]));
    return m;
  }
  if (!v.is_object()) return unreadable("neither an object nor a list");
  for (std::size_t i = 0; i < 16; ++i) {
    const auto it = v.find(kKeys[i]);
    if (it != v.end()) TRY(read_field(m, i, *it));
  }
  return m;
}

Result<void> save_mapping(db::LedgerDb& db, std::string_view account_id, std::string_view signature,
                          const Mapping& mapping) {
  TRY(db.execute("INSERT INTO csv_mappings(account_id, signature, mapping, updated_at) VALUES (?1, ?2, ?3, ?4) "
                 "ON CONFLICT(account_id, signature) DO UPDATE SET mapping = excluded.mapping, "
                 "updated_at = excluded.updated_at",
                 account_id, signature, write_mapping_json(mapping), ledger::now_stamp()));
  return Ok();
}

Result<std::optional<FoundMapping>> load_mapping(db::LedgerDb& db, std::string_view account_id,
                                                 std::string_view signature) {
  // Steps 1 and 2: a failed query or an unreadable text counts as no row.
  if (auto own = db.query_opt("SELECT mapping FROM csv_mappings WHERE account_id = ?1 AND signature = ?2",
                              db::read_text0, account_id, signature);
      own.ok() && *own) {
    if (auto m = read_mapping_json(**own); m.ok()) return std::optional<FoundMapping>(FoundMapping{*m, true});
  }
  if (auto other = db.query_opt(
          "SELECT mapping FROM csv_mappings WHERE signature = ?1 AND account_id <> ?2 ORDER BY updated_at DESC LIMIT 1",
          db::read_text0, signature, account_id);
      other.ok() && *other) {
    if (auto m = read_mapping_json(**other); m.ok()) return std::optional<FoundMapping>(FoundMapping{*m, false});
  }
  // A file without a header row only reuses a mapping saved for exactly its shape.
  if (signature.rfind("headerless:", 0) == 0) return std::optional<FoundMapping>();
  const std::vector<std::string> current = split_signature(signature);
  ASSIGN_OR_RETURN(auto rows, db.query_all("SELECT account_id, signature, mapping FROM csv_mappings "
                                           "ORDER BY (account_id = ?1) DESC, updated_at DESC",
                                           [](const db::Statement& r) -> Result<SavedRow> {
                                             ASSIGN_OR_RETURN(auto a, r.text(0));
                                             ASSIGN_OR_RETURN(auto s, r.text(1));
                                             ASSIGN_OR_RETURN(auto m, r.text(2));
                                             return SavedRow{std::move(a), std::move(s), std::move(m)};
                                           },
                                           account_id));
  for (const SavedRow& row : rows) {
    if (row.signature.rfind("headerless:", 0) == 0) continue;
    auto saved = read_mapping_json(row.mapping);
    if (!saved.ok()) continue;
    if (auto moved = rebase_mapping(*saved, split_signature(row.signature), current)) {
      return std::optional<FoundMapping>(FoundMapping{std::move(*moved), false});
    }
  }
  return std::optional<FoundMapping>();
}

Result<void> forget_mapping(db::LedgerDb& db, std::string_view account_id, std::string_view signature) {
  TRY(db.execute("DELETE FROM csv_mappings WHERE account_id = ?1 AND signature = ?2", account_id, signature));
  return Ok();
}

}  // namespace tessary::connect::csvfile
