// The comparison rules of the feature lists.
#include "core/base/ordering.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>

#include "core/ledger/accounts.h"

namespace tessary::ordering {

// ---------------------------------------------------------------- text

std::string lowercase_key(std::string_view text) {
  // The root locale gives the default mappings (final sigma included) and no language rules.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toLower(icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool by_lowercase_text(std::string_view a, std::string_view b) { return lowercase_key(a) < lowercase_key(b); }

// ---------------------------------------------------------------- statement files

namespace {

// Path components in their order of rank: a prefix sorts before the root, the root before ".",
// "." before "..", and ".." before any name.
enum class PartKind { Prefix, Root, Current, Parent, Name };

struct PathPart {
  PartKind kind;          // what the component is
  std::string_view text;  // its text (names and prefixes; empty otherwise)
  bool operator<(const PathPart& o) const {
    if (kind != o.kind) return kind < o.kind;
    return text < o.text;
  }
};

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Splits a path as a Windows path: an optional drive ("C:") or share ("\\server\share") prefix, an
// optional root, then the names between runs of separators; "." is kept only at the very start of
// a path without prefix or root.
std::vector<PathPart> split_path(std::string_view path) {
  std::vector<PathPart> parts;
  std::size_t i = 0;
  bool rooted = false;
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
    parts.push_back({PartKind::Prefix, path.substr(0, 2)});
    i = 2;
  } else if (path.size() > 2 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
    // "\\server\share": the share belongs to the prefix, and a share path is always rooted.
    const std::size_t server_end = std::min(path.size(), path.find_first_of("/\\", 2));
    std::size_t end = server_end;
    if (end < path.size()) end = std::min(path.size(), path.find_first_of("/\\", end + 1));
    parts.push_back({PartKind::Prefix, path.substr(0, end)});
    parts.push_back({PartKind::Root, {}});
    rooted = true;
    i = end;
  }
  if (i < path.size() && is_separator(path[i])) {
    if (!rooted) parts.push_back({PartKind::Root, {}});
    rooted = true;
  }
  bool first = parts.empty();
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    if (i >= path.size()) break;
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view name = path.substr(i, end - i);
    if (name == ".") {
      if (first) parts.push_back({PartKind::Current, {}});
    } else if (name == "..") {
      parts.push_back({PartKind::Parent, {}});
    } else {
      parts.push_back({PartKind::Name, name});
    }
    first = false;
    i = end;
  }
  return parts;
}

// Names are compared as text: ill-formed UTF-8 reads as U+FFFD.
std::string valid_utf8(std::string_view bytes) {
  std::string text;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(text);
  return text;
}

bool path_before(std::string_view a, std::string_view b) {
  const std::vector<PathPart> pa = split_path(a);
  const std::vector<PathPart> pb = split_path(b);
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

// The file's own name, or none when the path ends in a root, a prefix, "." or "..".
std::optional<std::string_view> final_name(std::string_view path) {
  const std::vector<PathPart> parts = split_path(path);
  if (parts.empty() || parts.back().kind != PartKind::Name) return std::nullopt;
  return parts.back().text;
}

}  // namespace

StatementFileKey statement_file_key(std::string_view expected_name, std::string_view path) {
  const std::optional<std::string_view> name = final_name(path);
  const bool named_as_expected = name && valid_utf8(*name) == expected_name;
  return StatementFileKey{!named_as_expected, std::string(path)};
}

bool statement_files(std::string_view expected_name, std::string_view a, std::string_view b) {
  const StatementFileKey ka = statement_file_key(expected_name, a);
  const StatementFileKey kb = statement_file_key(expected_name, b);
  if (ka.differs != kb.differs) return !ka.differs;
  return path_before(ka.path, kb.path);
}

// ---------------------------------------------------------------- lists of other subsystems

bool allocation_lines(const AllocationLineKey& a, const AllocationLineKey& b) {
  if (a.total != b.total) return a.total > b.total;
  return by_lowercase_text(a.name, b.name);
}

bool holdings(const HoldingKey& a, const HoldingKey& b) {
  const bool a_held = a.quantity_e8 != 0;
  const bool b_held = b.quantity_e8 != 0;
  if (a_held != b_held) return a_held;
  return by_lowercase_text(a.name, b.name);
}

SavedPositions saved_positions(const std::vector<std::string>& saved) {
  SavedPositions positions;
  for (std::size_t i = 0; i < saved.size(); ++i) positions[saved[i]] = static_cast<std::int64_t>(i);
  return positions;
}

bool by_saved_position(const SavedPositions& positions, std::string_view a, std::string_view b) {
  auto position = [&](std::string_view id) -> std::int64_t {
    const auto it = positions.find(std::string(id));
    return it == positions.end() ? -1 : it->second;
  };
  return position(a) < position(b);
}

bool grid_rows(const GridRowKey& a, const GridRowKey& b) {
  const bool a_income = a.kind == ledger::AccountKind::Income;
  const bool b_income = b.kind == ledger::AccountKind::Income;
  if (a_income != b_income) return a_income;
  return by_lowercase_text(a.name, b.name);
}

bool by_category_path(db::LedgerDb& db, std::string_view category_a, std::string_view category_b) {
  auto path_of = [&](std::string_view id) {
    Result<std::string> path = ledger::account_path(db, id);
    // A category that vanished (or a failing read) sorts first rather than failing the sort.
    return path ? std::move(*path) : std::string();
  };
  return by_lowercase_text(path_of(category_a), path_of(category_b));
}

bool distinct_values(const DistinctValueKey& a, const DistinctValueKey& b) {
  if (a.count != b.count) return a.count > b.count;
  return by_lowercase_text(a.value, b.value);
}

namespace {
// A spouse's benefit is named like the own one with " spousal" after it; both sort together.
std::string_view without_spousal(std::string_view name) {
  constexpr std::string_view kSuffix = " spousal";
  while (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
    name.remove_suffix(kSuffix.size());
  }
  return name;
}

int part_rank(std::string_view part) {
  if (part.empty()) return 0;
  if (part == "own") return 1;
  return 2;
}
}  // namespace

bool income_sources(const IncomeSourceKey& a, const IncomeSourceKey& b) {
  const bool a_account = a.source_kind == "account";
  const bool b_account = b.source_kind == "account";
  if (a_account != b_account) return a_account;
  if (a_account && a.earliest != b.earliest) return a.earliest < b.earliest;
  const std::string_view name_a = without_spousal(a.name);
  const std::string_view name_b = without_spousal(b.name);
  if (name_a != name_b) return name_a < name_b;
  return part_rank(a.part) < part_rank(b.part);
}

}  // namespace tessary::ordering
