// Building the status record of the open ledger.
#include "apps/desktop/ledger/info.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "apps/desktop/data_folders.h"
#include "apps/desktop/version/version.h"
#include "core/db/backup.h"
#include "core/ledger/accounts.h"
#include "core/ledger_sync/locks.h"

namespace tessary::desktop {

namespace fs = std::filesystem;

// ---- rates ----

Result<std::vector<RateQuote>> current_fx_rates(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  // One query: each foreign currency in use with the row of its newest stored rate, if any.
  static const std::string kSql =
      "SELECT c.currency, r.date, r.rate_e9 FROM "
      "(SELECT DISTINCT currency FROM accounts "
      " WHERE currency <> ?1 AND kind NOT IN ('income', 'expense', 'equity')) AS c "
      "LEFT JOIN rates AS r ON r.base = ?1 AND r.quote = c.currency "
      " AND r.date = (SELECT MAX(date) FROM rates WHERE base = ?1 AND quote = c.currency) "
      "ORDER BY c.currency";
  return db.query_all(
      kSql,
      [](const db::Statement& row) -> Result<RateQuote> {
        RateQuote quote;
        ASSIGN_OR_RETURN(quote.currency, row.text(0));
        ASSIGN_OR_RETURN(quote.as_of, row.opt_text(1));
        // A newest date that does not read is a damaged row, not a date to show.
        if (quote.as_of) {
          if (auto day = ledger::parse_date(*quote.as_of); !day) return std::move(day).error();
        }
        ASSIGN_OR_RETURN(auto rate_e9, row.opt_integer(2));
        if (rate_e9) quote.rate = static_cast<double>(*rate_e9) / 1e9;
        return quote;
      },
      home);
}

// ---- the newest backup ----

namespace {

bool has_shape(const std::string& text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == 'D' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

std::string local_minute(fs::file_time_type written) {
  const auto system = fs::file_time_type::clock::to_sys(written);
  std::time_t t = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
  return buffer;
}

}  // namespace

std::string backup_label(const std::string& middle) {
  if (has_shape(middle, "DDDD-DD-DD-DDDD")) return "by hand";
  if (has_shape(middle, "DDDD-DD-DD")) return "daily";
  if (middle.size() >= 9 && middle.rfind("replaced-", 0) == 0) return "before the synced copy replaced it";
  std::string label;
  std::size_t start = 0;
  while (start <= middle.size()) {
    std::size_t end = middle.find('-', start);
    if (end == std::string::npos) end = middle.size();
    const std::string piece = middle.substr(start, end - start);
    const bool words = std::any_of(piece.begin(), piece.end(), [](char c) { return c < '0' || c > '9'; });
    if (words) label += (label.empty() ? "" : " ") + piece;
    start = end + 1;
  }
  return label.empty() ? "by hand" : label;
}

std::optional<std::string> newest_backup(const fs::path& folder, const fs::path& ledger) {
  if (!ledger.has_filename()) return std::nullopt;
  const std::string prefix = platform::path_text(ledger.stem()) + "-";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<fs::file_time_type, std::string>> best;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = platform::path_text(it->path().filename());
    if (name.size() < prefix.size() + 3 || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - 3, 3, ".db") != 0) {
      continue;
    }
    std::error_code entry_ec;
    auto written = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    std::pair<fs::file_time_type, std::string> candidate{written, name};
    if (!best || candidate > *best) best = candidate;
  }
  if (!best) return std::nullopt;
  const std::string& name = best->second;
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 3);
  return backup_label(middle) + ", " + local_minute(best->first);
}

// ---- the program ----

std::string format_built(platform::Instant t) {
  std::string text = ledger_sync::format_instant(t);
  if (!text.empty() && text.back() == 'Z') text = text.substr(0, text.size() - 1) + "+00:00";
  return text;
}

namespace {

std::optional<std::string> program_built() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const auto written = fs::last_write_time(self, ec);
  if (ec) return std::nullopt;
  const auto utc = fs::file_time_type::clock::to_sys(written);
  return format_built(std::chrono::time_point_cast<std::chrono::nanoseconds>(utc));
}

}  // namespace

// ---- the record ----

Result<LedgerInfo> ledger_status(db::LedgerDb& db, const fs::path& ledger) {
  LedgerInfo info;
  ASSIGN_OR_RETURN(auto home, db::meta_get(db, "home_currency"));
  info.home_currency = home.value_or("USD");
  auto symbol = db.query_opt("SELECT COALESCE(symbol, code) FROM currencies WHERE code = ?1", db::read_text0,
                             info.home_currency);
  info.home_symbol = symbol && *symbol ? **symbol : info.home_currency;
  info.path = platform::path_text(ledger);
  info.conflicts = ledger_sync::find_conflicted_copies(ledger);
  ASSIGN_OR_RETURN(info.transactions, db.query_one("SELECT COUNT(*) FROM transactions", db::read_int0));
  ASSIGN_OR_RETURN(info.schema_version, db::schema_version(db));
  ASSIGN_OR_RETURN(info.rates, current_fx_rates(db));
  info.last_backup = newest_backup(backups_folder(ledger), ledger);
  info.backups_dir = platform::path_text(backups_folder(ledger));
  info.backups_chosen = configured_backups_folder().has_value();
  info.version = program_version();
  info.built = program_built();
  return info;
}

}  // namespace tessary::desktop
