// The name-to-domain guess and its three word tables.
#include "core/icons/guess.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/base/ordering.h"

namespace tessary::icons {

namespace {

// Banks, brokers and card issuers, in match order: an earlier row wins when several occur. Rows
// naming one business share its domain.
constexpr std::array<DomainRow, 62> kBankDomains = {{
    {"bank of america", "bankofamerica.com"},
    {"bofa", "bankofamerica.com"},
    {"chase", "chase.com"},
    {"citi", "citi.com"},
    {"citibank", "citi.com"},
    {"american express", "americanexpress.com"},
    {"amex", "americanexpress.com"},
    {"discover", "discover.com"},
    {"wells fargo", "wellsfargo.com"},
    {"schwab", "schwab.com"},
    {"thinkorswim", "schwab.com"},
    {"merrill", "ml.com"},
    {"interactive brokers", "interactivebrokers.com"},
    {"ibkr", "interactivebrokers.com"},
    {"paypal", "paypal.com"},
    {"venmo", "venmo.com"},
    {"fidelity", "fidelity.com"},
    {"vanguard", "vanguard.com"},
    {"td ameritrade", "tdameritrade.com"},
    {"td bank", "td.com"},
    {"us bank", "usbank.com"},
    {"capital one", "capitalone.com"},
    {"bbva", "bbva.com"},
    {"santander", "santander.com"},
    {"caixabank", "caixabank.es"},
    {"quicksilver", "capitalone.com"},
    {"target", "target.com"},
    {"amp futures", "ampfutures.com"},
    {"treasury direct", "treasurydirect.gov"},
    {"treasurydirect", "treasurydirect.gov"},
    {"firstrade", "firstrade.com"},
    {"robinhood", "robinhood.com"},
    {"etrade", "etrade.com"},
    {"sofi", "sofi.com"},
    {"ally", "ally.com"},
    {"barclays", "barclays.com"},
    {"synchrony", "synchrony.com"},
    {"hsbc", "hsbc.com"},
    {"pnc", "pnc.com"},
    {"truist", "truist.com"},
    {"navy federal", "navyfederal.org"},
    {"frontier", "frontier.com"},
    {"mr cooper", "mrcooper.com"},
    {"prudential", "prudential.com"},
    {"amdocs", "amdocs.com"},
    {"apple card", "apple.com"},
    {"discount bank", "discountbank.co.il"},
    {"discont", "discountbank.co.il"},
    {"pikdonot", "discountbank.co.il"},
    {"leumi", "leumi.co.il"},
    {"hapoalim", "bankhapoalim.co.il"},
    {"mizrahi", "mizrahi-tefahot.co.il"},
    {"isracard", "isracard.co.il"},
    {"cal", "cal-online.co.il"},
    {"diners", "diners.co.il"},
    {"clal", "clalbit.co.il"},
    {"harel", "harel-group.co.il"},
    {"\u05d4\u05e8\u05d0\u05dc", "harel-group.co.il"},
    {"maytav", "meitav.co.il"},
    {"meitav", "meitav.co.il"},
    {"dash", "meitav.co.il"},
    {"yoter", "yoter.co.il"},
}};

// Shops, services, utilities, insurers and travel, in match order.
constexpr std::array<DomainRow, 60> kShopDomains = {{
    {"costco", "costco.com"},         {"spectrum", "spectrum.com"},       {"amazon", "amazon.com"},
    {"amzn", "amazon.com"},           {"whole foods", "wholefoodsmarket.com"}, {"trader joe", "traderjoes.com"},
    {"safeway", "safeway.com"},       {"kroger", "kroger.com"},           {"publix", "publix.com"},
    {"walmart", "walmart.com"},       {"home depot", "homedepot.com"},    {"lowes", "lowes.com"},
    {"best buy", "bestbuy.com"},      {"walgreens", "walgreens.com"},     {"cvs", "cvs.com"},
    {"starbucks", "starbucks.com"},   {"netflix", "netflix.com"},         {"spotify", "spotify.com"},
    {"hulu", "hulu.com"},             {"youtube", "youtube.com"},         {"uber", "uber.com"},
    {"lyft", "lyft.com"},             {"doordash", "doordash.com"},       {"instacart", "instacart.com"},
    {"shell", "shell.com"},           {"chevron", "chevron.com"},         {"exxon", "exxonmobil.com"},
    {"mobil", "exxonmobil.com"},      {"verizon", "verizon.com"},         {"at t", "att.com"},
    {"t mobile", "t-mobile.com"},     {"comcast", "xfinity.com"},         {"xfinity", "xfinity.com"},
    {"geico", "geico.com"},           {"progressive", "progressive.com"}, {"state farm", "statefarm.com"},
    {"allstate", "allstate.com"},     {"delta", "delta.com"},             {"united airlines", "united.com"},
    {"southwest", "southwest.com"},   {"marriott", "marriott.com"},       {"hilton", "hilton.com"},
    {"airbnb", "airbnb.com"},         {"apple", "apple.com"},             {"microsoft", "microsoft.com"},
    {"google", "google.com"},         {"adobe", "adobe.com"},             {"openai", "openai.com"},
    {"anthropic", "anthropic.com"},   {"dropbox", "dropbox.com"},         {"ebay", "ebay.com"},
    {"etsy", "etsy.com"},             {"target", "target.com"},           {"ikea", "ikea.com"},
    {"nordstrom", "nordstrom.com"},   {"macys", "macys.com"},             {"rei", "rei.com"},
    {"fedex", "fedex.com"},           {"ups", "ups.com"},                 {"usps", "usps.com"},
}};

// Words of transaction texts that name no business on their own (payment words, web and company
// suffixes, card networks, reference markers).
constexpr std::array<std::string_view, 52> kNoiseWords = {
    "payment", "payments", "purchase",   "purchases",  "pos",         "debit",     "credit",   "card",
    "recurring", "autopay", "auto",      "pay",        "bill",        "billpay",   "online",   "web",
    "www",     "com",      "net",        "org",        "inc",         "llc",       "ltd",      "co",
    "corp",    "the",      "and",        "of",         "store",       "wholesale", "whse",     "market",
    "supercenter", "checkcard", "withdrawal", "deposit", "transfer",  "ach",       "eft",      "sq",
    "tst",     "paypal",   "visa",       "mastercard", "amex",        "ref",       "id",       "no",
    "x",       "xx",       "xxx",        "xxxx"};

bool is_word_char(UChar32 c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_letters_only(std::string_view word) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(word.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(word.data(), i, n, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

bool is_noise(std::string_view word) {
  return std::find(kNoiseWords.begin(), kNoiseWords.end(), word) != kNoiseWords.end();
}

// Whether the words of `key` stand in `words` as consecutive whole words.
bool key_occurs(std::string_view key, const std::vector<std::string>& words) {
  const std::vector<std::string> key_words = name_words(key);
  if (key_words.empty() || key_words.size() > words.size()) return false;
  return std::search(words.begin(), words.end(), key_words.begin(), key_words.end()) != words.end();
}

template <std::size_t N>
std::optional<std::string> first_occurring(const std::array<DomainRow, N>& table, const std::vector<std::string>& words) {
  for (const DomainRow& row : table) {
    if (key_occurs(row.key, words)) return std::string(row.domain);
  }
  return std::nullopt;
}

std::vector<std::string> qualifying_words(const std::vector<std::string>& words, std::size_t min_bytes) {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    if (w.size() >= min_bytes && is_letters_only(w) && !is_noise(w)) out.push_back(w);
  }
  return out;
}

// `name` without apostrophes and right single quotation marks, so that "Joe's" reads as "joes".
std::string without_apostrophes(std::string_view name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\'') continue;
    if (name.substr(i, 3) == "\u2019") {  // right single quotation mark
      i += 2;
      continue;
    }
    plain.push_back(name[i]);
  }
  return plain;
}

}  // namespace

std::vector<std::string> name_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  auto flush = [&] {
    if (!current.empty()) words.push_back(ordering::lowercase_key(current));
    current.clear();
  };
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c >= 0 && is_word_char(c)) {
      current.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      flush();
    }
  }
  flush();
  return words;
}

std::optional<std::string> guess_bank_domain(std::string_view name) {
  return first_occurring(kBankDomains, name_words(name));
}

std::optional<std::string> guess_payee_domain(std::string_view name) {
  const std::vector<std::string> words = name_words(name);
  if (auto shop = first_occurring(kShopDomains, words)) return shop;
  if (auto bank = first_occurring(kBankDomains, words)) return bank;
  const std::vector<std::string> qualifying = qualifying_words(words, 4);
  if (qualifying.size() == 1) return qualifying.front() + ".com";
  return std::nullopt;
}

std::vector<std::string> payee_domain_candidates(std::string_view name) {
  if (auto guess = guess_payee_domain(name)) return {*guess};
  const std::vector<std::string> q = qualifying_words(name_words(without_apostrophes(name)), 2);
  std::vector<std::string> out;
  std::string joined = q.empty() ? std::string() : q.front();
  for (std::size_t i = 2; i <= std::min<std::size_t>(q.size(), 4); ++i) {
    joined += q[i - 1];
    out.push_back(joined + ".com");
  }
  if (q.size() >= 2) out.push_back(q[0] + "-" + q[1] + ".com");
  if (!q.empty() && q[0].size() >= 4) out.push_back(q[0] + ".com");
  return out;
}

std::optional<std::string> shop_word(std::string_view name) {
  std::vector<std::string> q = qualifying_words(name_words(without_apostrophes(name)), 3);
  if (q.empty()) return std::nullopt;
  return std::move(q.front());
}

std::vector<DomainRow> bank_domains() { return {kBankDomains.begin(), kBankDomains.end()}; }
std::vector<DomainRow> shop_domains() { return {kShopDomains.begin(), kShopDomains.end()}; }
std::vector<std::string_view> noise_words() { return {kNoiseWords.begin(), kNoiseWords.end()}; }

}  // namespace tessary::icons
