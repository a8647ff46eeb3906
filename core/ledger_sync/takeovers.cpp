// This computer's memory of its take-overs; the overview is in ledger_sync/takeovers.h.
#include "core/ledger_sync/takeovers.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "core/base/platform.h"
#include "core/base/user_file.h"

namespace tessary::ledger_sync {

namespace fs = std::filesystem;

namespace {

// A few records per ledger ever taken over: far less than this. A larger file is not one we wrote.
constexpr std::uint64_t kFileLimit = user_file::kMiB;

TakeOvers read_file(const fs::path& file) {
  const auto bytes = user_file::read_user_file(file, kFileLimit);
  if (!bytes) return {};
  return parse_take_overs(*bytes).value_or(TakeOvers{});
}

}  // namespace

std::string take_over_key(const fs::path& ledger) { return platform::path_text(platform::path_key(ledger)); }

std::string serialize_take_overs(const TakeOvers& take_overs) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [ledger, records] : take_overs) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records) {
      nlohmann::json item;
      item["computer"] = record.computer;
      item["opened_at"] = record.opened_at;
      list.push_back(item);
    }
    j[ledger] = std::move(list);
  }
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<TakeOvers> parse_take_overs(std::string_view bytes) {
  const auto j = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  TakeOvers out;
  for (const auto& [ledger, list] : j.items()) {
    if (!list.is_array()) continue;
    std::vector<TakenOverRecord>& records = out[ledger];
    for (const auto& item : list) {
      if (!item.is_object()) continue;
      const auto computer = item.find("computer");
      const auto opened_at = item.find("opened_at");
      if (computer == item.end() || !computer->is_string() || opened_at == item.end() || !opened_at->is_string()) {
        continue;
      }
      records.push_back(TakenOverRecord{computer->get<std::string>(), opened_at->get<std::string>()});
    }
  }
  return out;
}

std::vector<TakenOverRecord> read_taken_over(const fs::path& file, const fs::path& ledger) {
  TakeOvers all = read_file(file);
  const auto it = all.find(take_over_key(ledger));
  return it == all.end() ? std::vector<TakenOverRecord>{} : std::move(it->second);
}

Result<void> remember_taken_over(const fs::path& file, const fs::path& ledger,
                                 const std::vector<TakenOverRecord>& records) {
  TakeOvers all = read_file(file);
  if (records.empty()) {
    all.erase(take_over_key(ledger));
  } else {
    all[take_over_key(ledger)] = records;
  }
  std::error_code ec;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (ec) return CoreError::io_errno(ec.value());
  return write_via_tmp(file, serialize_take_overs(all));
}

}  // namespace tessary::ledger_sync
