// Turning a payee's or an account's name into the website domain of the business it names, with no
// network or ledger access: card-processor prefixes, store numbers and punctuation around the
// business's name are common, so names are read as words and matched against three word tables
// (banks and brokers, shops and services, noise words that never name a business alone).
//
// Pure text functions: no state, no failures, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::icons {

// The words of `text`: cut at every character that is neither Alphabetic nor Numeric (Unicode),
// empty pieces dropped, each lower-cased with the full Unicode mapping. "AT&T" gives "at", "t".
std::vector<std::string> name_words(std::string_view text);

// The domain of the first bank, broker or card issuer whose key phrase occurs in `name` as whole
// consecutive words (table order breaks ties); none when no row occurs.
std::optional<std::string> guess_bank_domain(std::string_view name);

// One domain for a payee name: a shop row, else a bank row, else the name's only word of 4 or more
// bytes that is letters-only and no noise word, followed by ".com"; none otherwise.
std::optional<std::string> guess_payee_domain(std::string_view name);

// The domains to try for a payee name, in order: the guess alone when there is one; otherwise,
// from the qualifying words w1..w4 (2 bytes or more, letters-only, no noise, apostrophes removed
// first): w1w2, w1w2w3, w1w2w3w4 (as far as there are words), w1-w2, and w1 when it has 4 bytes or
// more, each followed by ".com". Empty when the name holds nothing usable.
std::vector<std::string> payee_domain_candidates(std::string_view name);

// The word that tells a shop's payees apart from others: the first word of 3 bytes or more that is
// letters-only and no noise word, apostrophes removed first ("SQ *JOE'S COFFEE" gives "joes");
// none when no word qualifies.
std::optional<std::string> shop_word(std::string_view name);

// ---- internal: the tables, for tests ----

struct DomainRow {
  std::string_view key;     // lower-case key phrase of one to three words
  std::string_view domain;  // the business's website
};
std::vector<DomainRow> bank_domains();
std::vector<DomainRow> shop_domains();
std::vector<std::string_view> noise_words();

}  // namespace tessary::icons
