// The schema scripts, in order: scripts 1 to 23 here, 24 on in schema_later.cpp. The runner in
// db/connection.cpp runs each as one batch inside its own transaction and then stamps its number
// into user_version.
//
// Rules for this file, because ledgers on disk depend on every byte of what a script did:
//   (a) a script that has shipped is never edited; a change to the schema is a new script at
//       the end (and kSchemaVersion grows by one);
//   (b) ALTER TABLE ... ADD COLUMN appends, so a table's column order is the order of the
//       scripts that built it;
//   (c) statements written IF NOT EXISTS / IF EXISTS are so on purpose (some ledgers already had
//       those objects when the script first shipped); every other statement fails when its
//       object is already there, and the failure rolls the whole script back;
//   (d) script 19 is followed, in the same transaction, by rates::repair_entered_amounts, and
//       script 41's column is added again at open when a ledger lacks it (see run_migrations);
//   (e) the number of scripts is part of the file format: indexes wanted only for this program's
//       speed are not scripts but entries of db/speed_indexes.cpp, made at open.
//
// Conventions every table keeps: dates are "YYYY-MM-DD" text, months "YYYY-MM", time stamps
// (`_at` columns) RFC 3339 UTC text; amounts are integer minor units of the row's currency;
// flags are INTEGER 0/1; fixed-point columns name their scale (`_e9` = times 10^9, `_bps` =
// basis points); row ids are text. Foreign keys are enforced on every connection, so a
// REFERENCES clause without an ON DELETE action makes deleting a still-referred row fail.
#include "core/db/schema.h"

#include <array>
#include <cassert>

#include "core/db/connection.h"
#include "core/db/schema_internal.h"

namespace tessary::db {

namespace {

// 1: settings, currencies, accounts, payees, transactions, postings, imported files.
constexpr std::string_view kScript1 = R"sql(
-- The ledger's own settings.
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
INSERT INTO meta (key, value) VALUES ('home_currency', 'USD');

-- The currencies that accounts may use.
CREATE TABLE currencies (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    minor_units INTEGER NOT NULL DEFAULT 2,
    symbol TEXT
);
INSERT INTO currencies (code, name, minor_units, symbol) VALUES
    ('USD', 'US Dollar', 2, '$'),
    ('EUR', 'Euro', 2, '€'),
    ('GBP', 'Pound Sterling', 2, '£'),
    ('CAD', 'Canadian Dollar', 2, 'CA$'),
    ('AUD', 'Australian Dollar', 2, 'A$'),
    ('CHF', 'Swiss Franc', 2, 'CHF'),
    ('JPY', 'Japanese Yen', 0, '¥'),
    ('ILS', 'Israeli New Shekel', 2, '₪'),
    ('MXN', 'Mexican Peso', 2, 'MX$'),
    ('INR', 'Indian Rupee', 2, '₹'),
    ('CNY', 'Chinese Yuan', 2, 'CN¥');

-- Real accounts and categories in one table: categories are kinds income and expense, equity
-- accounts hold opening balances and imbalances. Categories form a tree through parent_id.
CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('checking', 'savings', 'credit', 'cash', 'brokerage',
        'retirement', 'asset', 'liability', 'loan', 'income', 'expense', 'equity')),
    currency TEXT NOT NULL REFERENCES currencies(code),
    parent_id TEXT REFERENCES accounts(id),
    institution TEXT,
    description TEXT,
    closed INTEGER NOT NULL DEFAULT 0,
    hidden INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);
-- Real accounts ('a'), categories ('c') and equity accounts ('q') are three name spaces; under
-- one parent a name is unique whatever its letter case.
CREATE UNIQUE INDEX accounts_parent_name ON accounts (
    COALESCE(parent_id, ''),
    CASE WHEN kind IN ('income', 'expense') THEN 'c' WHEN kind = 'equity' THEN 'q' ELSE 'a' END,
    name COLLATE NOCASE
);
CREATE INDEX accounts_kind ON accounts (kind);

-- Names that an import file may use for an account.
CREATE TABLE account_aliases (
    alias TEXT PRIMARY KEY COLLATE NOCASE,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE
);

CREATE TABLE payees (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    default_account_id TEXT REFERENCES accounts(id),
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);

CREATE TABLE transactions (
    id TEXT PRIMARY KEY,
    date TEXT NOT NULL,
    num TEXT,
    payee_id TEXT REFERENCES payees(id),
    memo TEXT,
    source TEXT,
    external_id TEXT,
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);
CREATE INDEX transactions_date ON transactions (date);
CREATE INDEX transactions_external ON transactions (source, external_id);

-- One posting per account a transaction touches. date copies the transaction's date so that
-- register look-ups need no join; home_amount is set only on accounts in another currency.
CREATE TABLE postings (
    id TEXT PRIMARY KEY,
    transaction_id TEXT NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    seq INTEGER NOT NULL,
    date TEXT NOT NULL,
    amount INTEGER NOT NULL,
    home_amount INTEGER,
    rate_kind TEXT CHECK (rate_kind IN ('fixed', 'lookup')),
    memo TEXT,
    status TEXT NOT NULL DEFAULT '' CHECK (status IN ('', 'c', 'R')),
    class TEXT,
    fingerprint TEXT
);
CREATE INDEX postings_account_date ON postings (account_id, date);
-- Covers the balance sums, so that they read the index alone.
CREATE INDEX postings_account_status_amount ON postings (account_id, status, amount);
CREATE INDEX postings_transaction ON postings (transaction_id);
CREATE INDEX postings_fingerprint ON postings (fingerprint) WHERE fingerprint IS NOT NULL;

-- Files already imported, so that importing one again does nothing.
CREATE TABLE imports (
    id TEXT PRIMARY KEY,
    file_name TEXT NOT NULL,
    file_hash TEXT NOT NULL UNIQUE,
    imported_at TEXT NOT NULL,
    transactions INTEGER NOT NULL DEFAULT 0,
    notes TEXT
);
)sql";

// 2: finished statement reconciliations.
constexpr std::string_view kScript2 = R"sql(
CREATE TABLE reconciliations (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    statement_date TEXT NOT NULL,
    ending_balance INTEGER NOT NULL,
    items INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE INDEX reconciliations_account ON reconciliations (account_id, statement_date);
)sql";

// 3: daily exchange rates; quote units per base unit, times 10^9.
constexpr std::string_view kScript3 = R"sql(
CREATE TABLE rates (
    base TEXT NOT NULL,
    quote TEXT NOT NULL,
    date TEXT NOT NULL,
    rate_e9 INTEGER NOT NULL,
    source TEXT,
    PRIMARY KEY (base, quote, date)
);
)sql";

// 4: securities, their prices, and share postings.
constexpr std::string_view kScript4 = R"sql(
CREATE TABLE securities (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    symbol TEXT,
    kind TEXT,
    currency TEXT,
    price_symbol TEXT,
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);

CREATE TABLE prices (
    security_id TEXT NOT NULL REFERENCES securities(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    price_e6 INTEGER NOT NULL,
    source TEXT,
    PRIMARY KEY (security_id, date)
);

-- A posting moves either cash (quantity_e8 NULL) or shares of one security.
ALTER TABLE postings ADD COLUMN security_id TEXT REFERENCES securities(id);
ALTER TABLE postings ADD COLUMN quantity_e8 INTEGER;
ALTER TABLE postings ADD COLUMN price_e6 INTEGER;
CREATE INDEX postings_security ON postings (account_id, security_id, date)
    WHERE security_id IS NOT NULL;

ALTER TABLE transactions ADD COLUMN action TEXT;
)sql";

// 5: "keep separate" accounts, left out of net worth.
constexpr std::string_view kScript5 = R"sql(
ALTER TABLE accounts ADD COLUMN separate INTEGER NOT NULL DEFAULT 0;
)sql";

// 6: saved report definitions (JSON the page owns).
constexpr std::string_view kScript6 = R"sql(
CREATE TABLE reports (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    definition TEXT NOT NULL,
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);
)sql";

// 7: the retirement planner's accounts and income streams.
constexpr std::string_view kScript7 = R"sql(
CREATE TABLE retirement_accounts (
    account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    treatment TEXT NOT NULL CHECK (treatment IN ('liquid', 'pension', 'excluded')),
    monthly INTEGER,
    start_age INTEGER,
    end_age INTEGER,
    cola_bps INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE income_streams (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    monthly INTEGER NOT NULL,
    start_age INTEGER NOT NULL,
    end_age INTEGER,
    cola_bps INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);
)sql";

// 8: scheduled and recurring transactions. legs is a JSON array of the other side's postings.
constexpr std::string_view kScript8 = R"sql(
CREATE TABLE schedules (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    payee TEXT,
    memo TEXT,
    num TEXT,
    amount INTEGER NOT NULL,
    legs TEXT NOT NULL,
    frequency TEXT NOT NULL CHECK (frequency IN ('once', 'weekly', 'biweekly', 'fourweekly',
        'monthly', 'bimonthly', 'quarterly', 'halfyearly', 'yearly')),
    next_date TEXT NOT NULL,
    anchor_day INTEGER NOT NULL,
    end_date TEXT,
    remaining INTEGER,
    auto_enter INTEGER NOT NULL DEFAULT 0,
    lead_days INTEGER NOT NULL DEFAULT 7,
    last_entered TEXT,
    created_at TEXT NOT NULL,
    modified_at TEXT NOT NULL
);
CREATE INDEX schedules_next ON schedules (next_date);
)sql";

// 9: an income stream's currency (NULL: the home currency).
constexpr std::string_view kScript9 = R"sql(
ALTER TABLE income_streams ADD COLUMN currency TEXT;
)sql";

// 10: a credit card's limit.
constexpr std::string_view kScript10 = R"sql(
ALTER TABLE accounts ADD COLUMN credit_limit INTEGER;
)sql";

// 11: bank links and the review queue that every download waits in.
constexpr std::string_view kScript11 = R"sql(
CREATE TABLE link_accounts (
    source TEXT NOT NULL,
    item_label TEXT NOT NULL,
    source_account_id TEXT NOT NULL,
    name TEXT NOT NULL,
    mask TEXT,
    subtype TEXT,
    account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (source, source_account_id)
);

CREATE TABLE sync_state (
    source TEXT NOT NULL,
    item_label TEXT NOT NULL,
    cursor TEXT,
    last_run TEXT,
    last_error TEXT,
    PRIMARY KEY (source, item_label)
);

-- Outside ids already in the ledger, so that a download is never entered twice.
CREATE TABLE imported_ids (
    source TEXT NOT NULL,
    native_id TEXT NOT NULL,
    transaction_id TEXT,
    imported_at TEXT NOT NULL,
    PRIMARY KEY (source, native_id)
);

CREATE TABLE pending_txns (
    id TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    native_id TEXT NOT NULL,
    source_account_id TEXT NOT NULL,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    date TEXT NOT NULL,
    amount INTEGER NOT NULL,
    description TEXT NOT NULL,
    payee TEXT,
    category_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
    memo TEXT,
    state TEXT NOT NULL CHECK (state IN ('new', 'matched', 'unsure', 'skipped')),
    match_posting_id TEXT,
    match_note TEXT,
    fetched_at TEXT NOT NULL,
    UNIQUE (source, native_id)
);
CREATE INDEX pending_txns_account ON pending_txns (account_id, state);
)sql";

// 12: bank-issued statements and where each was filed.
constexpr std::string_view kScript12 = R"sql(
CREATE TABLE statements (
    statement_id TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    item_label TEXT NOT NULL,
    source_account_id TEXT NOT NULL,
    account_name TEXT NOT NULL,
    account_mask TEXT,
    account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
    period TEXT NOT NULL,
    path TEXT,
    downloaded_at TEXT,
    error TEXT
);
CREATE INDEX statements_account ON statements (account_id, period);
)sql";

// 13: the balances the bank itself reports for a linked account.
constexpr std::string_view kScript13 = R"sql(
ALTER TABLE link_accounts ADD COLUMN bank_type TEXT;
ALTER TABLE link_accounts ADD COLUMN bank_current INTEGER;
ALTER TABLE link_accounts ADD COLUMN bank_available INTEGER;
ALTER TABLE link_accounts ADD COLUMN bank_currency TEXT;
ALTER TABLE link_accounts ADD COLUMN bank_as_of TEXT;
)sql";

// 14: downloads that went straight into a register, and whether the user has looked since.
constexpr std::string_view kScript14 = R"sql(
CREATE TABLE account_activity (
    account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    arrived INTEGER NOT NULL DEFAULT 0,
    at TEXT NOT NULL,
    seen INTEGER NOT NULL DEFAULT 0
);
)sql";

// 15: which account a statement file from (bank, last digits) belongs to.
constexpr std::string_view kScript15 = R"sql(
CREATE TABLE statement_sources (
    bank TEXT NOT NULL,
    mask TEXT NOT NULL,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    PRIMARY KEY (bank, mask)
);
)sql";

// 16: the monthly consumer price index, times 1000.
constexpr std::string_view kScript16 = R"sql(
CREATE TABLE cpi (
    year INTEGER NOT NULL,
    month INTEGER NOT NULL,
    value_e3 INTEGER NOT NULL,
    PRIMARY KEY (year, month)
);
)sql";

// 17: investment links, and investment downloads in the review queue.
constexpr std::string_view kScript17 = R"sql(
ALTER TABLE sync_state ADD COLUMN products TEXT;
ALTER TABLE sync_state ADD COLUMN invest_synced_to TEXT;

ALTER TABLE pending_txns ADD COLUMN kind TEXT NOT NULL DEFAULT 'cash';
ALTER TABLE pending_txns ADD COLUMN action TEXT;
ALTER TABLE pending_txns ADD COLUMN security TEXT;
ALTER TABLE pending_txns ADD COLUMN symbol TEXT;
ALTER TABLE pending_txns ADD COLUMN quantity_e8 INTEGER;
ALTER TABLE pending_txns ADD COLUMN price_e6 INTEGER;
ALTER TABLE pending_txns ADD COLUMN fees INTEGER;
)sql";

// 18: the bank behind each link, with its mark.
constexpr std::string_view kScript18 = R"sql(
CREATE TABLE institutions (
    item_label TEXT PRIMARY KEY,
    institution_id TEXT,
    name TEXT,
    logo_png_b64 TEXT,
    color TEXT,
    fetched_at TEXT NOT NULL
);
)sql";

// 19: category lines keep the figure as entered in a foreign currency.
//
// Home-currency category lines written before this script get one when their transaction was
// entered on an account in another currency that is neither a category nor equity (its first
// posting, seq 0, with a home value other than 0): the line's amount converted at the rate the
// transaction was booked at, the first posting's amount over its home value. The product comes
// before the division and ROUND goes half away from zero. A missing home_currency row means USD.
constexpr std::string_view kScript19 = R"sql(
ALTER TABLE postings ADD COLUMN entered_amount INTEGER;
ALTER TABLE postings ADD COLUMN entered_currency TEXT;

UPDATE postings AS p
SET entered_currency = a0.currency,
    entered_amount = CAST(ROUND(CAST(p.amount AS REAL) * p0.amount / p0.home_amount) AS INTEGER)
FROM accounts AS a,
     postings AS p0,
     accounts AS a0,
     (SELECT COALESCE((SELECT value FROM meta WHERE key = 'home_currency'), 'USD') AS code) AS home
WHERE a.id = p.account_id
  AND a.kind IN ('income', 'expense')
  AND a.currency = home.code
  AND p0.transaction_id = p.transaction_id
  AND p0.seq = 0
  AND a0.id = p0.account_id
  AND a0.currency <> home.code
  AND a0.kind NOT IN ('income', 'expense', 'equity')
  AND p0.home_amount IS NOT NULL
  AND p0.home_amount <> 0;
)sql";

// 20: one icon per account; a row without a logo records a look-up that found nothing.
constexpr std::string_view kScript20 = R"sql(
CREATE TABLE account_icons (
    account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT,
    logo_b64 TEXT,
    mime TEXT,
    color TEXT,
    source TEXT NOT NULL,
    fetched_at TEXT NOT NULL
);
)sql";

// 21: income streams that count as pensions; existing ones are recognised by name. lower() and
// LIKE fold ASCII letters only, so the Hebrew name is matched as written.
constexpr std::string_view kScript21 = R"sql(
ALTER TABLE income_streams ADD COLUMN pension INTEGER NOT NULL DEFAULT 0;

UPDATE income_streams SET pension = 1
WHERE lower(name) LIKE '%social security%'
   OR lower(name) LIKE '%bituach%'
   OR lower(name) LIKE '%pension%'
   OR lower(name) LIKE '%national insurance%'
   OR name LIKE '%ביטוח לאומי%';
)sql";

// 22: QIF price lists carry a futures contract's per-contract commission as if it were the
// day's price. No contract on these roots trades under 10, so a price below 10 on a futures
// symbol (root, month-code letter, ..., month-code letter, digit; 3 to 6 characters) is a
// commission, not a price.
constexpr std::string_view kScript22 = R"sql(
DELETE FROM prices
WHERE source = 'quicken'
  AND price_e6 < 10000000
  AND security_id IN (
      SELECT id FROM securities
      WHERE length(upper(symbol)) BETWEEN 3 AND 6
        AND upper(symbol) GLOB '*[FGHJKMNQUVXZ][0-9]'
        AND (upper(symbol) GLOB 'ES[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'MES[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'CL[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'MCL[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'NQ[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'MNQ[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'YM[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'MYM[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'RTY[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'M2K[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'GC[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'MGC[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'SI[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'ZB[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'ZN[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'ZF[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'ZS[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'ZC[FGHJKMNQUVXZ]*'
          OR upper(symbol) GLOB 'ZW[FGHJKMNQUVXZ]*'));
)sql";

// 23: futures fills that reached a QIF file with the commission in the price field and the
// real fill price in the memo ("FUTURE TRADE PR: 5506.25"). Only the price is wrong; amounts and
// quantities stay. CAST AS REAL reads the longest leading number after "PR:" (0 when none).
constexpr std::string_view kScript23 = R"sql(
UPDATE postings AS p
SET price_e6 = CAST(ROUND(fill.price * 1000000) AS INTEGER)
FROM (
    SELECT memos.posting_id,
           CAST(substr(memos.memo, instr(memos.memo, 'PR:') + 3) AS REAL) AS price
    FROM (
        SELECT po.id AS posting_id, COALESCE(po.memo, t.memo) AS memo
        FROM postings AS po
        JOIN transactions AS t ON t.id = po.transaction_id
        JOIN securities AS s ON s.id = po.security_id
        WHERE po.quantity_e8 IS NOT NULL
          AND upper(s.symbol) GLOB '[A-Z][A-Z]*[FGHJKMNQUVXZ][0-9]'
          AND length(upper(s.symbol)) BETWEEN 3 AND 6
    ) AS memos
    WHERE instr(memos.memo, 'PR:') > 0
) AS fill
WHERE fill.posting_id = p.id
  AND fill.price > 0;
)sql";

constexpr std::array<std::string_view, internal::kFirstLaterScript - 1> kScripts = {
    kScript1,  kScript2,  kScript3,  kScript4,  kScript5,  kScript6,  kScript7,  kScript8,
    kScript9,  kScript10, kScript11, kScript12, kScript13, kScript14, kScript15, kScript16,
    kScript17, kScript18, kScript19, kScript20, kScript21, kScript22, kScript23,
};

}  // namespace

std::string_view schema_script(int n) {
  assert(n >= 1 && n <= kSchemaVersion);
  if (n >= internal::kFirstLaterScript) return internal::later_schema_script(n);
  return kScripts[static_cast<std::size_t>(n - 1)];
}

}  // namespace tessary::db
