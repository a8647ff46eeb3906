// The schema scripts from 24 on, in order; the rules at the top of schema.cpp hold for every one
// of them, and a new script goes at the end of this file.
#include <array>
#include <cassert>

#include "core/db/connection.h"
#include "core/db/schema_internal.h"

namespace tessary::db::internal {

namespace {

// 24: what the bank reports as pending; never a register entry.
constexpr std::string_view kScript24 = R"sql(
CREATE TABLE IF NOT EXISTS bank_pending (
    source TEXT NOT NULL,
    native_id TEXT NOT NULL,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    amount INTEGER NOT NULL,
    description TEXT NOT NULL,
    seen_at TEXT NOT NULL,
    PRIMARY KEY (source, native_id)
);
CREATE INDEX IF NOT EXISTS bank_pending_account ON bank_pending (account_id, date);
)sql";

// 25: the user's mark on an entry to come back to it.
constexpr std::string_view kScript25 = R"sql(
ALTER TABLE transactions ADD COLUMN flagged INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS transactions_flagged ON transactions (flagged) WHERE flagged = 1;
)sql";

// 26: readings of pension accounts; replaced by income_points in script 27.
constexpr std::string_view kScript26 = R"sql(
CREATE TABLE IF NOT EXISTS pension_points (
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    as_of TEXT NOT NULL,
    monthly INTEGER NOT NULL,
    start_age INTEGER,
    source TEXT NOT NULL DEFAULT 'typed',
    statement_id TEXT,
    note TEXT,
    created_at TEXT NOT NULL,
    PRIMARY KEY (account_id, as_of)
);
CREATE INDEX IF NOT EXISTS pension_points_date ON pension_points (as_of);
)sql";

// 27: what each retirement income source (pension account or income stream) promised to pay
// each month, as at a date. Pension readings move over as "account" rows in their account's
// currency; statement_id is not carried over.
constexpr std::string_view kScript27 = R"sql(
CREATE TABLE IF NOT EXISTS income_points (
    source_kind TEXT NOT NULL CHECK (source_kind IN ('account', 'stream')),
    source_id TEXT NOT NULL,
    part TEXT NOT NULL DEFAULT '',
    as_of TEXT NOT NULL,
    monthly INTEGER NOT NULL,
    currency TEXT NOT NULL,
    start_age INTEGER,
    source TEXT NOT NULL DEFAULT 'typed',
    estimate INTEGER NOT NULL DEFAULT 0,
    note TEXT,
    created_at TEXT NOT NULL,
    PRIMARY KEY (source_kind, source_id, part, as_of)
);

INSERT OR IGNORE INTO income_points
    (source_kind, source_id, part, as_of, monthly, currency, start_age, source, estimate, note,
     created_at)
SELECT 'account', pp.account_id, '', pp.as_of, pp.monthly, a.currency, pp.start_age, pp.source,
       0, pp.note, pp.created_at
FROM pension_points AS pp
JOIN accounts AS a ON a.id = pp.account_id;

DROP TABLE IF EXISTS pension_points;
CREATE INDEX IF NOT EXISTS income_points_date ON income_points (as_of);
)sql";

// 28: a loan account's terms, and later changes of its rate (monthly payments only).
constexpr std::string_view kScript28 = R"sql(
CREATE TABLE loans (
    account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    original_amount INTEGER NOT NULL,
    first_payment_date TEXT NOT NULL,
    term_months INTEGER NOT NULL,
    rate_e6 INTEGER NOT NULL,
    payment INTEGER,
    interest_category_id TEXT REFERENCES accounts(id),
    modified_at TEXT NOT NULL
);

CREATE TABLE loan_rate_changes (
    account_id TEXT NOT NULL REFERENCES loans(account_id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    rate_e6 INTEGER NOT NULL,
    payment INTEGER,
    term_months INTEGER,
    PRIMARY KEY (account_id, date)
);
)sql";

// 29: when the user first opened a filed statement. Statements already on file count as looked
// at: since they were downloaded, or since now when that is unknown.
constexpr std::string_view kScript29 = R"sql(
ALTER TABLE statements ADD COLUMN opened_at TEXT;

UPDATE statements
SET opened_at = COALESCE(downloaded_at, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
WHERE path IS NOT NULL;
)sql";

// 30: a download that looks like the other side of a register posting or of another download.
constexpr std::string_view kScript30 = R"sql(
ALTER TABLE pending_txns ADD COLUMN counterpart_posting_id TEXT;
ALTER TABLE pending_txns ADD COLUMN counterpart_pending_id TEXT;
)sql";

// 31: the user said the proposed counterpart is a different transaction.
constexpr std::string_view kScript31 = R"sql(
ALTER TABLE pending_txns ADD COLUMN counterpart_declined INTEGER NOT NULL DEFAULT 0;
)sql";

// 32: what a security is made of, in basis points summing to 10000.
constexpr std::string_view kScript32 = R"sql(
CREATE TABLE security_mix (
    security_id TEXT PRIMARY KEY REFERENCES securities(id) ON DELETE CASCADE,
    stocks_bps INTEGER NOT NULL DEFAULT 0,
    bonds_bps INTEGER NOT NULL DEFAULT 0,
    cash_bps INTEGER NOT NULL DEFAULT 0,
    other_bps INTEGER NOT NULL DEFAULT 0
);
)sql";

// 33: credit score readings typed in by the user.
constexpr std::string_view kScript33 = R"sql(
CREATE TABLE credit_scores (
    id TEXT PRIMARY KEY,
    as_of TEXT NOT NULL,
    source TEXT NOT NULL,
    bureau TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT '',
    score INTEGER NOT NULL,
    note TEXT,
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);
CREATE INDEX credit_scores_as_of ON credit_scores (as_of);
)sql";

// 34: one icon per payee; a row without a logo records a look-up that found nothing.
constexpr std::string_view kScript34 = R"sql(
CREATE TABLE payee_icons (
    payee_id TEXT PRIMARY KEY REFERENCES payees(id) ON DELETE CASCADE,
    name TEXT,
    logo_b64 TEXT,
    mime TEXT,
    color TEXT,
    source TEXT NOT NULL,
    fetched_at TEXT NOT NULL
);
)sql";

// 35: how one account's CSV files are laid out, per header line.
constexpr std::string_view kScript35 = R"sql(
CREATE TABLE csv_mappings (
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    signature TEXT NOT NULL,
    mapping TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (account_id, signature)
);
)sql";

// 36: a payee's newest entries, and a payee by its name in any case.
constexpr std::string_view kScript36 = R"sql(
CREATE INDEX IF NOT EXISTS transactions_payee ON transactions (payee_id, date);
CREATE INDEX IF NOT EXISTS payees_lower_name ON payees (lower(name));
)sql";

// 37: the broker's order each downloaded futures fill belongs to.
constexpr std::string_view kScript37 = R"sql(
CREATE TABLE IF NOT EXISTS fill_orders (
    source TEXT NOT NULL,
    native_id TEXT NOT NULL,
    order_id TEXT NOT NULL,
    PRIMARY KEY (source, native_id)
);
CREATE INDEX IF NOT EXISTS fill_orders_order ON fill_orders (source, order_id);
)sql";

// 38: the user said a download is not the entry it was matched to.
constexpr std::string_view kScript38 = R"sql(
ALTER TABLE pending_txns ADD COLUMN kept_new INTEGER NOT NULL DEFAULT 0;
)sql";

// 39: a quote-service price counts only while the ticker it was fetched under is still the
// security's quote ticker, so its source names that ticker: the price symbol when set, else the
// symbol. trim() removes spaces only.
constexpr std::string_view kScript39 = R"sql(
UPDATE prices
SET source = 'yahoo:' || trim(COALESCE(NULLIF(trim(s.price_symbol), ''), s.symbol, ''))
FROM securities AS s
WHERE s.id = prices.security_id
  AND prices.source LIKE 'yahoo%';
)sql";

// 40: the names a payee was renamed or merged from.
constexpr std::string_view kScript40 = R"sql(
CREATE TABLE IF NOT EXISTS payee_aliases (
    alias TEXT PRIMARY KEY COLLATE NOCASE,
    payee_id TEXT NOT NULL REFERENCES payees(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS payee_aliases_payee ON payee_aliases (payee_id);
)sql";

// 41: the age from which an account's money can be spent without penalty (NULL: the default of
// the account's kind; 0: now).
constexpr std::string_view kScript41 = R"sql(
ALTER TABLE retirement_accounts ADD COLUMN access_age REAL;
)sql";

// 42: income from work.
constexpr std::string_view kScript42 = R"sql(
ALTER TABLE income_streams ADD COLUMN work INTEGER NOT NULL DEFAULT 0;
)sql";

// 43: what the broker says each linked holding is, as of its last download.
constexpr std::string_view kScript43 = R"sql(
CREATE TABLE link_holdings (
    source TEXT NOT NULL,
    source_account_id TEXT NOT NULL,
    security_id TEXT NOT NULL,
    quantity_e8 INTEGER NOT NULL,
    price_e6 INTEGER NOT NULL,
    as_of TEXT NOT NULL,
    PRIMARY KEY (source, source_account_id, security_id)
);
)sql";

// 44: the broker's own value of a holding (shares times a rounded price can miss it by a cent).
constexpr std::string_view kScript44 = R"sql(
ALTER TABLE link_holdings ADD COLUMN value_minor INTEGER;
)sql";

// 45: monthly budget amounts per category from a month on, and per-category options.
constexpr std::string_view kScript45 = R"sql(
CREATE TABLE budget_amounts (
    category_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    from_month TEXT NOT NULL,
    amount INTEGER,
    PRIMARY KEY (category_id, from_month)
);

CREATE TABLE budget_options (
    category_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    rollover INTEGER NOT NULL DEFAULT 0,
    excluded INTEGER NOT NULL DEFAULT 0
);
)sql";

// 46: I bond rates in hundredths of a percent (later periods are fetched), and TIPS reference
// CPI figures times 100000.
constexpr std::string_view kScript46 = R"sql(
CREATE TABLE ibond_rates (
    start TEXT PRIMARY KEY,
    fixed_bps INTEGER NOT NULL,
    inflation_bps INTEGER NOT NULL
);
INSERT INTO ibond_rates (start, fixed_bps, inflation_bps) VALUES ('2026-11-01', 140, 204);

CREATE TABLE tips_ref (
    cusip TEXT PRIMARY KEY,
    dated TEXT NOT NULL,
    ref_cpi_e5 INTEGER NOT NULL
);
)sql";

// 47: a lump sum received once at start_age.
constexpr std::string_view kScript47 = R"sql(
ALTER TABLE income_streams ADD COLUMN lump INTEGER NOT NULL DEFAULT 0;
)sql";

// 48: nothing. An earlier build stamped ledgers 48 after a script of speed indexes only, and
// builds before this one take a ledger at 48 for such a ledger (db/connection.cpp), so the number
// carries no change of its own and a later script never lands on it.
constexpr std::string_view kScript48 = R"sql(
)sql";

// 49: the prices a fetched quote took the place of on their day: a quote fetched under another
// ticker, or one of an import, a statement or the user's typing. The table `prices` keeps the
// one price of each day that reads see; these rows wait here, whole, until a change of ticker or
// a forget of fetched quotes makes one of them the day's price again (prices/store.cpp). One row
// per day and source, letter case ignored.
constexpr std::string_view kScript49 = R"sql(
CREATE TABLE prices_aside (
    security_id TEXT NOT NULL REFERENCES securities(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    price_e6 INTEGER NOT NULL,
    source TEXT
);
CREATE UNIQUE INDEX prices_aside_day ON prices_aside (security_id, date, lower(COALESCE(source, '')));
)sql";

constexpr std::array<std::string_view, kSchemaVersion - kFirstLaterScript + 1> kLaterScripts = {
    kScript24, kScript25, kScript26, kScript27, kScript28, kScript29, kScript30, kScript31,
    kScript32, kScript33, kScript34, kScript35, kScript36, kScript37, kScript38, kScript39,
    kScript40, kScript41, kScript42, kScript43, kScript44, kScript45, kScript46, kScript47,
    kScript48, kScript49,
};

}  // namespace

std::string_view later_schema_script(int n) {
  assert(n >= kFirstLaterScript && n <= kSchemaVersion);
  return kLaterScripts[static_cast<std::size_t>(n - kFirstLaterScript)];
}

}  // namespace tessary::db::internal
