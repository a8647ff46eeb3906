// The dispatcher's argument readers: a command's JSON payload as the page server receives it,
// read by every kind of argument and every argument record. Every refusal is Invalid and framed
// as the page shows it ("invalid args `<key>` for command `<command>`: <reason>"); every record
// that reads writes out to JSON that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/desktop/payloads/accounts.h"
#include "apps/desktop/payloads/categories.h"
#include "apps/desktop/payloads/json.h"
#include "apps/desktop/payloads/register.h"
#include "apps/desktop/payloads/reports.h"
#include "apps/desktop/payloads/schedules.h"
#include "tests/fuzz/check.h"

using namespace tessary;
using payloads::Args;
using payloads::InJson;

namespace {

constexpr std::string_view kCommand = "fuzz_command";

// A refusal of argument `key` is Invalid and framed with the key and the command.
template <typename T>
void check_read(const Result<T>& read, std::string_view key) {
  if (read.ok()) return;
  const std::string frame = "invalid args `" + std::string(key) + "` for command `" + std::string(kCommand) + "`: ";
  fuzz::check_refusal(read.error(), CoreError::Kind::Invalid, frame);
}

// A record that reads writes to JSON that reads to a record writing the same JSON.
template <typename R>
void check_record(const Args& args, std::string_view key) {
  Result<R> record = args.record<R>(key);
  check_read(record, key);
  if (!record) return;
  const payloads::Json written = payloads::write_record(*record);
  Result<R> again = payloads::read_record(payloads::RecordTraits<R>::shape(), InJson::parse(written.dump()));
  fuzz::check(again.ok(), "a written record reads: " + written.dump());
  fuzz::check(payloads::write_record(*again) == written, "a written record reads to the same record: " + written.dump());
}

// Every scalar kind the commands read, under one key.
void check_scalars(const Args& args, std::string_view key) {
  check_read(args.text(key), key);
  check_read(args.opt_text(key), key);
  check_read(args.i64(key), key);
  check_read(args.opt_i64(key), key);
  check_read(args.i32(key), key);
  check_read(args.u32(key), key);
  check_read(args.usize(key), key);
  check_read(args.boolean(key), key);
  check_read(args.opt_boolean(key), key);
  check_read(args.texts(key), key);
  check_read(args.channel(key), key);
  check_read(args.get<ledger::ClearedStatus>(key), key);
  check_read(args.get<ledger::Across>(key), key);
  check_read(args.get<std::optional<ledger::AccountKind>>(key), key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The page server answers a body that is no JSON before any reader sees it.
  InJson body = InJson::parse(fuzz::text_of(data, size), nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return 0;
  const payloads::Payload payload = std::move(body);
  const Args args(std::string(kCommand), payload);
  for (std::string_view key : {"value", "id", "accountId"}) check_scalars(args, key);
  check_record<payloads::NewAccountInput>(args, "input");
  check_record<payloads::AccountUpdate>(args, "changes");
  check_record<payloads::TransactionInput>(args, "txn");
  check_record<payloads::PostingInput>(args, "posting");
  check_record<ledger::RegisterFilter>(args, "filter");
  check_record<reports::ReportFilter>(args, "filter");
  check_record<schedule::ScheduleInput>(args, "schedule");
  return 0;
}
