// Letter tests and case folds of text from outside files (CSV headers, bank exports, web pages)
// shared by their readers: ASCII lower-casing, and whether a text has a letter of any alphabet.
// Full Unicode lower-casing for sorting is ordering::lowercase_key.
#pragma once

#include <string>
#include <string_view>

namespace tessary::letters {

// `text` with the ASCII capitals A-Z lower-cased; every other byte, UTF-8 included, as it stands.
std::string lower_ascii(std::string_view text);

// Whether `text` (UTF-8) holds a letter of any alphabet; ill-formed bytes count as no letter.
bool has_letter(std::string_view text);

}  // namespace tessary::letters
