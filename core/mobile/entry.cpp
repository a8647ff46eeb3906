// Phone entry files; see mobile/entry.h.
//
// The life of one entry, as the ledger holds it:
//   not seen    nothing
//   queued      a pending_txns row (source "phone") and an imported_ids row without a transaction
//               (take_in, from not seen)
//   accepted    the imported_ids row names the booked transaction (the review queue's accept)
//   withdrawn   an imported_ids row without a transaction and no queue row (withdraw, from not
//               seen or queued; or the user dismissing the item)
// A "transaction" entry in any state but not seen changes nothing, and neither does a
// "withdraw" entry once accepted or withdrawn.
#include "core/mobile/entry.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/base/json_text.h"
#include "core/base/platform.h"
#include "core/connect/phone.h"
#include "core/connect/review.h"
#include "core/connect/suggest.h"
#include "core/ledger/amount_range.h"
#include "core/mobile/categories.h"
#include "core/money/amounts.h"

namespace tessary::mobile {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kSource = "phone";

// ---------------------------------------------------------------- reading

// The JSON types a known key accepts.
enum class Shape {
  Text,        // a string
  TextOrNull,  // a string or null
  Integer,     // a whole number within the signed 64-bit range
};

struct Field {
  std::string_view key;  // the key in the file
  Shape shape;           // what its value must be
  bool required;         // missing: not an entry; otherwise the record's default
};

// Each record's keys in field order: a missing one is named in this order.
constexpr Field kHeadFields[] = {{"id", Shape::Text, true}, {"kind", Shape::Text, false}};
constexpr Field kEntryFields[] = {
    {"id", Shape::Text, true},          {"kind", Shape::Text, false},
    {"device", Shape::Text, false},     {"created_at", Shape::Text, false},
    {"account_id", Shape::Text, true},  {"date", Shape::Text, true},
    {"amount", Shape::Integer, true},   {"payee", Shape::TextOrNull, false},
    {"category_path", Shape::TextOrNull, false}, {"memo", Shape::TextOrNull, false},
};

std::string_view expected_text(Shape shape) {
  switch (shape) {
    case Shape::Text: return "a string";
    case Shape::TextOrNull: return "a string or null";
    case Shape::Integer: return "a whole number within 64 bits";
  }
  return "a string";
}

bool has_shape(const Json& v, Shape shape) {
  switch (shape) {
    case Shape::Text: return v.is_string();
    case Shape::TextOrNull: return v.is_string() || v.is_null();
    case Shape::Integer:
      // The JSON reader keeps non-negative integers unsigned (up to 2^64 - 1) and turns those
      // beyond 64 bits into fractions.
      if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
      return v.is_number_integer();
  }
  return false;
}

CoreError not_an_entry(std::string_view fault) { return CoreError::invalid("not an entry: " + std::string(fault)); }

// A key as the file would write it, quoted.
std::string quoted(const std::string& key) { return Json(key).dump(-1, ' ', false, Json::error_handler_t::replace); }

// "line L, column C" of a byte offset, both counted from 1, the column in bytes as the JSON
// reader counts it.
std::string position(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      line += 1;
      column = 1;
    } else {
      column += 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Where the outermost object's members stand in the text, so that a fault the JSON reader
// cannot see (a type, a missing key) is reported at its place.
struct Member {
  std::string key;           // decoded
  std::size_t key_at = 0;    // offset of the key's opening quote
  std::size_t value_at = 0;  // offset of the value's first byte
};
struct Layout {
  std::vector<Member> members;  // in text order, repeats included
  std::size_t close_at = 0;     // offset of the object's closing brace
};

// REQUIRES: `text` is one JSON object that the JSON reader accepted (so the walk needs no
// checks of its own beyond staying inside the text).
class LayoutWalk {
 public:
  explicit LayoutWalk(std::string_view text) : text_(text) {}

  Layout walk() {
    Layout layout;
    std::size_t i = 0;
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // the JSON reader skips a byte-order mark
    i = skip_space(i);
    i = skip_space(i + 1);  // past '{'
    while (i < text_.size() && text_[i] == '"') {
      Member m;
      m.key_at = i;
      const std::size_t key_end = skip_string(i);
      try {
        m.key = Json::parse(text_.substr(i, key_end - i)).get<std::string>();
      } catch (const Json::exception&) {
        // Cannot happen for accepted text; the member is then only unnamed.
      }
      i = skip_space(key_end);
      i = skip_space(i + 1);  // past ':'
      m.value_at = i;
      i = skip_space(skip_value(i));
      layout.members.push_back(std::move(m));
      if (i < text_.size() && text_[i] == ',') i = skip_space(i + 1);
    }
    layout.close_at = i;
    return layout;
  }

 private:
  std::size_t skip_space(std::size_t i) const {
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\n' || text_[i] == '\r')) ++i;
    return i;
  }
  // From an opening quote to just past its closing quote.
  std::size_t skip_string(std::size_t i) const {
    for (++i; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == '"') {
        return i + 1;
      }
    }
    return text_.size();
  }
  std::size_t skip_value(std::size_t i) const {
    if (i >= text_.size()) return i;
    if (text_[i] == '"') return skip_string(i);
    if (text_[i] == '{' || text_[i] == '[') {
      std::size_t depth = 0;
      while (i < text_.size()) {
        const char c = text_[i];
        if (c == '"') {
          i = skip_string(i);
          continue;
        }
        if (c == '{' || c == '[') depth += 1;
        if (c == '}' || c == ']') {
          depth -= 1;
          if (depth == 0) return i + 1;
        }
        ++i;
      }
      return i;
    }
    while (i < text_.size() && std::string_view(",}] \t\n\r").find(text_[i]) == std::string_view::npos) ++i;
    return i;
  }

  std::string_view text_;
};

// The JSON reader's own fault text without its "[json.exception.parse_error.101] " tag.
std::string reader_fault(const CoreError& e) {
  std::string text = e.text();
  if (!text.empty() && text.front() == '[') {
    const std::size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// The outermost object of `text` once every rule for `fields` holds.
template <std::size_t N>
Result<Json> read_object(std::string_view text, const Field (&fields)[N]) {
  auto noted = json_text::parse_noting_repeats(text);
  if (!noted) return not_an_entry(reader_fault(noted.error()));
  if (!noted->value.is_object()) return not_an_entry("expected an object");
  const Layout layout = LayoutWalk(text).walk();

  if (!noted->repeats.empty()) {
    const json_text::RepeatedKey& repeat = noted->repeats.front();
    // At the top the place is the key's second occurrence; deeper, the value that holds it.
    std::size_t at = layout.close_at;
    std::size_t seen = 0;
    for (const Member& m : layout.members) {
      if (repeat.path.empty() ? (m.key == repeat.key && ++seen == 2) : m.key == repeat.path.front()) {
        at = repeat.path.empty() ? m.key_at : m.value_at;
        break;
      }
    }
    std::string where;
    for (const std::string& step : repeat.path) where += (where.empty() ? " inside " : ".") + quoted(step);
    return not_an_entry("the key " + quoted(repeat.key) + " is given twice" + where + " at " + position(text, at));
  }
  for (const Member& m : layout.members) {
    for (const Field& f : fields) {
      if (f.key != m.key) continue;
      if (!has_shape(*noted->value.find(m.key), f.shape)) {
        return not_an_entry("invalid type for " + quoted(m.key) + ": expected " + std::string(expected_text(f.shape)) +
                            " at " + position(text, m.value_at));
      }
    }
  }
  for (const Field& f : fields) {
    if (f.required && !noted->value.contains(f.key)) {
      return not_an_entry("missing field " + quoted(std::string(f.key)) + " at " + position(text, layout.close_at));
    }
  }
  return std::move(noted->value);
}

std::string text_or(const Json& object, const char* key, std::string fallback) {
  const auto it = object.find(key);
  return it == object.end() ? std::move(fallback) : it->get<std::string>();
}

std::optional<std::string> text_or_none(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// ---------------------------------------------------------------- acting

Result<EntryOutcome> withdraw(db::LedgerDb& db, const std::string& id) {
  // In one savepoint, so that a failure half-way (the queue row gone, its references left)
  // leaves the ledger as it was and the file is tried again at the next opening.
  return db::with_savepoint(db, "phone_withdraw", [&]() -> Result<EntryOutcome> {
    ASSIGN_OR_RETURN(std::optional<std::string> queued,
                     db.query_opt("SELECT id FROM pending_txns WHERE source = ?1 AND native_id = ?2", db::read_text0,
                                  kSource, id));
    if (queued) {
      TRY(connect::dismiss_pending(db, {*queued}));
      return EntryOutcome::Withdrawn;
    }
    ASSIGN_OR_RETURN(std::optional<std::optional<std::string>> recorded,
                     db.query_opt("SELECT transaction_id FROM imported_ids WHERE source = ?1 AND native_id = ?2",
                                  db::read_opt_text0, kSource, id));
    if (recorded) return *recorded ? EntryOutcome::LeftInRegister : EntryOutcome::AlreadyWithdrawn;
    // Not arrived yet: recording the id keeps the entry out of the queue when it comes.
    TRY(db.execute("INSERT INTO imported_ids(source, native_id, transaction_id, imported_at) VALUES (?1, ?2, NULL, ?3)",
                   kSource, id, ledger::now_stamp()));
    return EntryOutcome::Withdrawn;
  });
}

Result<EntryOutcome> take_in(db::LedgerDb& db, std::string_view text) {
  ASSIGN_OR_RETURN(OutboxEntry e, read_outbox_entry(text));
  TRY(ledger::parse_date(e.date));
  ASSIGN_OR_RETURN(std::optional<std::int64_t> usable,
                   db.query_opt("SELECT 1 FROM accounts WHERE id = ?1 AND kind NOT IN ('income', 'expense', 'equity')",
                                db::read_int0, e.account_id));
  if (!usable) return CoreError::not_found("account " + e.account_id);
  // A queue row without its imported id (written by an older program, or by hand) counts as
  // taken as well: inserting again would only fail at every opening.
  ASSIGN_OR_RETURN(std::optional<std::int64_t> seen,
                   db.query_opt("SELECT 1 FROM imported_ids WHERE source = ?1 AND native_id = ?2 "
                                "UNION ALL SELECT 1 FROM pending_txns WHERE source = ?1 AND native_id = ?2",
                                db::read_int0, kSource, e.id));
  if (seen) return EntryOutcome::AlreadyImported;
  TRY(ledger::check_posting_in_range(db, e.account_id, e.amount, std::nullopt));

  const std::optional<std::string> payee = ledger::trimmed_or_none(e.payee);
  const std::optional<std::string> memo = ledger::trimmed_or_none(e.memo);
  const std::optional<std::string> category_path = ledger::trimmed_or_none(e.category_path);
  std::optional<std::string> category_id;
  if (category_path) {
    ASSIGN_OR_RETURN(category_id, category_id_for_path(db, *category_path));
  }
  if (!category_id && payee) {
    ASSIGN_OR_RETURN(auto named, connect::category_for_payee(db, *payee, {e.account_id, e.amount}));
    if (named) category_id = named->first;
  }

  connect::PhoneEntry queued;
  queued.native_id = e.id;
  queued.account_id = e.account_id;
  queued.date = e.date;
  queued.amount = e.amount;
  queued.source_account_id = ledger::trimmed_or_none(e.device).value_or(std::string(kSource));
  queued.description = payee ? *payee : memo ? *memo : "From the phone";
  queued.payee = payee;
  queued.category_id = category_id;
  queued.memo = memo;
  TRY(db::with_savepoint(db, "phone_entry", [&]() { return connect::queue_phone_download(db, queued); }));
  return EntryOutcome::Queued;
}

}  // namespace

Result<OutboxHead> read_outbox_head(std::string_view text) {
  ASSIGN_OR_RETURN(const Json object, read_object(text, kHeadFields));
  OutboxHead head;
  head.id = object["id"].get<std::string>();
  head.kind = text_or(object, "kind", head.kind);
  return head;
}

Result<OutboxEntry> read_outbox_entry(std::string_view text) {
  ASSIGN_OR_RETURN(const Json object, read_object(text, kEntryFields));
  OutboxEntry e;
  e.id = object["id"].get<std::string>();
  e.kind = text_or(object, "kind", e.kind);
  e.device = text_or(object, "device", "");
  e.created_at = text_or(object, "created_at", "");
  e.account_id = object["account_id"].get<std::string>();
  e.date = object["date"].get<std::string>();
  const Json& amount = object["amount"];
  e.amount = amount.is_number_unsigned() ? static_cast<std::int64_t>(amount.get<std::uint64_t>())
                                         : amount.get<std::int64_t>();
  e.payee = text_or_none(object, "payee");
  e.category_path = text_or_none(object, "category_path");
  e.memo = text_or_none(object, "memo");
  return e;
}

Result<EntryOutcome> import_phone_entry(db::LedgerDb& db, const std::filesystem::path& path) {
  ASSIGN_OR_RETURN(const std::string text, user_file::read_user_file(path, kEntryFileLimit));
  if (platform::lossy_utf8(text) != text) return CoreError::io_message("the entry file is not UTF-8 text");
  ASSIGN_OR_RETURN(const OutboxHead head, read_outbox_head(text));
  if (ledger::trim_text(head.id).empty()) return CoreError::invalid("no id");
  if (head.kind == "withdraw") return withdraw(db, std::string(ledger::trim_text(head.id)));
  if (head.kind == "transaction") return take_in(db, text);
  return CoreError::invalid("unknown kind " + head.kind);
}

}  // namespace tessary::mobile
