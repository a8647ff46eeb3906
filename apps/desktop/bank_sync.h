// The bank-link status and download of the desktop: what the Online view's connection cards
// show (ConnectStatus), and the download job behind "Update now" (SyncSummary). The job runs on a
// connection of its own, so that the shared ledger connection stays free while the banks answer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/bank_links.h"
#include "core/connect/home.h"
#include "core/connect/link_accounts.h"
#include "core/connect/sync_result.h"
#include "core/connect/sync_state.h"
#include "core/db/connection.h"

namespace tessary::desktop {

// What this computer's connections are and what they did in this ledger.
struct ConnectStatus {
  bool available = false;      // a balance-sheet account and something to download
  bool client_id = false;      // not a demo, a Plaid client id stored
  bool plaid_keys = false;     // not a demo, links here, Plaid id and secret stored
  bool simplefin = false;      // links here, a SimpleFIN URL that fits the ledger (beta only in a demo)
  bool demo = false;           // a demo ledger
  bool own_store = false;      // the program's own store holds keys and a token
  std::vector<connect::SyncStateView> items;  // the links
  std::vector<connect::BankLinkView> links;   // the downloaded accounts
  std::int64_t pending = 0;    // queued rows not skipped
  bool links_elsewhere = false;  // this computer's links belong to another ledger
  connect::BankLeftovers leftovers;  // when elsewhere: what is left here; else zeros
  bool ibkr = false;           // not a demo, links here, Flex credentials stored
  bool simplefin_unused = false;  // a SimpleFIN URL is stored that this ledger never downloads
                                  // from: the beta bridge's outside a demo, another in a demo
};

// What one download run did.
struct SyncSummary {
  std::vector<connect::SyncItemResult> items;  // Plaid links in label order, "ibkr", "SimpleFIN"
  std::uint64_t new_rows = 0;                  // written as "new"
  std::uint64_t cleared = 0;
  std::uint64_t unsure = 0;
};

// The credentials a status reads, taken from the store before the ledger is locked.
struct StoredConnections {
  bool client_id = false;                                  // a Plaid client id (own or sibling)
  bool plaid_keys = false;                                 // client id and secret
  bool own_store = false;                                  // own keys and a token
  std::vector<std::string> token_labels;                   // Plaid links, no "statements:"
  bool flex = false;                                       // Flex query id and token
  std::optional<bool> simplefin_beta;                      // a URL is stored: whether the beta bridge's
  bool has_links = false;                                  // computer_has_links()
  static StoredConnections read();                         // never fails: unreadable counts as none
};

// The status of the open ledger for the connections given. The first failing read (home mark,
// leftovers, accounts, sync states, link accounts, queue count): its error.
Result<ConnectStatus> connect_status(db::LedgerDb& db, const StoredConnections& stored);

// The download job on its own connection. `plaid` none: no Plaid links; `flex`: (query id,
// token); `simplefin_url`: a URL that fits the ledger. Fails only when the Plaid run as a whole
// fails (its display text); each source's own failure is in its item.
Result<SyncSummary> run_connect_sync_job(db::LedgerDb& db, const std::optional<PlaidSession>& plaid,
                                         const std::optional<std::pair<std::string, std::string>>& flex,
                                         const std::optional<std::string>& simplefin_url);

}  // namespace tessary::desktop
