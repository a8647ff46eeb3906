// The three ways broker activity reaches the review queue over the network: the broker step of
// every bank sync, and the one-off download of a query the user names. Failures never escape:
// they travel in SyncItemResult::error with the counts at 0.
//
// The sync's one piece of state is the reference code of a statement the broker had not
// finished when the sync stopped waiting, kept in the `cursor` of the sync_state row
// ("ibkr", "ibkr"). A stored code is tried by exactly one later sync:
//   cursor absent  -> SendRequest, GetStatement; not ready: the fresh code is stored
//   cursor stored  -> GetStatement only; whatever happens the cursor is cleared
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/connect/ibkr/client.h"
#include "core/connect/sync_result.h"
#include "core/db/connection.h"

namespace tessary::connect::ibkr {

inline constexpr std::string_view kStillBuilding = "IBKR is still building the statement; download again in a minute";

// The broker step of a bank sync, labelled "ibkr"; writes the sync_state row (a failed write is
// ignored). Call it from a blocking job with that job's connection and the stored
// (query id, token) of connect::link::load_flex_credentials.
SyncItemResult sync_flex_query(db::LedgerDb& db, std::string_view token, std::string_view query_id,
                               const FlexTiming& timing = {});
// SendRequest and GetStatement with the download's deadline; the statement text. The client's
// errors; Invalid kStillBuilding when the deadline passed.
Result<std::string> download_flex_statement(std::string_view token, std::string_view query_id,
                                            const FlexTiming& timing = {});
// A one-off download into the review queue, labelled "ibkr query {id}"; sync_state is untouched.
SyncItemResult backfill_flex_query(db::LedgerDb& db, std::string_view token, std::string_view query_id,
                                   const FlexTiming& timing = {});

}  // namespace tessary::connect::ibkr
