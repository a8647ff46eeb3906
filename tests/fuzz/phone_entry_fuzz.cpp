// An entry file the phone left in the outbox (carried by a sync service, so anything at all): a
// refusal is the reader's "not an entry: " with a fault after it; an entry that reads writes
// back, as the phone would write it, to text that reads to the same entry, and its head agrees.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/mobile/entry.h"
#include "tests/fuzz/check.h"

using namespace tessary;

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The entry as the phone writes it: every key, in field order.
std::string write_entry(const mobile::OutboxEntry& e) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = e.id;
  o["kind"] = e.kind;
  o["device"] = e.device;
  o["created_at"] = e.created_at;
  o["account_id"] = e.account_id;
  o["date"] = e.date;
  o["amount"] = e.amount;
  o["payee"] = text_or_null(e.payee);
  o["category_path"] = text_or_null(e.category_path);
  o["memo"] = text_or_null(e.memo);
  return o.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const Result<mobile::OutboxHead> head = mobile::read_outbox_head(text);
  if (!head) fuzz::check_refusal(head.error(), CoreError::Kind::Invalid, "not an entry: ");

  const Result<mobile::OutboxEntry> entry = mobile::read_outbox_entry(text);
  if (!entry) {
    fuzz::check_refusal(entry.error(), CoreError::Kind::Invalid, "not an entry: ");
    return 0;
  }
  fuzz::check(head.ok() && head->id == entry->id && head->kind == entry->kind,
              "an entry that reads has a head that agrees with it");
  const std::string written = write_entry(*entry);
  const Result<mobile::OutboxEntry> again = mobile::read_outbox_entry(written);
  fuzz::check(again.ok(), "a written entry reads: " + written);
  fuzz::check(*again == *entry, "a written entry reads to the same entry: " + written);
  return 0;
}
