// The bank-link commands: the Plaid sign-in, the Plaid keys, the broker's Flex pair, SimpleFIN,
// the connection file and a link's products. Secrets go to the secret store only; the ledger is
// touched only to mark it as the home of the bank links (after the store work, under its lock).
#pragma once

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// mode ("new" links a bank; anything else renews `label`), label (text or null), products
// (texts), pickAccounts (optional flag). Answer {"label", "message"}.
Result<std::string> cmd_plaid_link(Call& call);
// clientId, secret: checked with Plaid, then stored trimmed. Answer null.
Result<std::string> cmd_plaid_keys_save(Call& call);
// Clears the Plaid keys (the links' tokens stay). Answer null.
Result<std::string> cmd_plaid_keys_forget(Call& call);
// queryId, token: both blank clears the pair; both present stores it. Answer null.
Result<std::string> cmd_ibkr_save(Call& call);
// setupToken: claimed, tried with one download, then stored. Answer the number of accounts.
Result<std::string> cmd_simplefin_connect(Call& call);
// Clears the SimpleFIN access URL. Answer null.
Result<std::string> cmd_simplefin_forget(Call& call);
// The ConnectionSummary of this computer, of a file written, of a file looked into, of a file
// taken in (path, passphrase, replace).
Result<std::string> cmd_connection_here(Call& call);
Result<std::string> cmd_export_connection(Call& call);
Result<std::string> cmd_peek_connection(Call& call);
Result<std::string> cmd_import_connection(Call& call);
// label: the products Plaid offers for the link's institution, as a list of texts.
Result<std::string> cmd_link_products(Call& call);

}  // namespace tessary::desktop

namespace tessary::desktop {

// The ConnectStatus of the open ledger; the store is read (and korvo's keys adopted) first.
Result<std::string> cmd_connect_status(Call& call);
// Downloads every connection of this computer into the open ledger on a connection of its own;
// answers the SyncSummary.
Result<std::string> cmd_connect_sync(Call& call);
// sourceAccountId, accountId (text or null), enabled, source (null: "plaid"). Answer null.
// A Plaid link's investment activity from a chosen day into the review queue, as a job on a
// worker connection: {label, from: "YYYY-MM-DD"} -> SyncItemResult.
Result<std::string> cmd_connect_backfill(Call& call);
Result<std::string> cmd_connect_set_link(Call& call);
// Makes the open ledger the home of this computer's bank links. Answer null.
Result<std::string> cmd_adopt_bank_links(Call& call);
// Removes the bank-link rows of a ledger whose links moved; answers the counts from before.
Result<std::string> cmd_remove_bank_leftovers(Call& call);

}  // namespace tessary::desktop
