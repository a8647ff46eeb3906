// Payee and category proposals; see connect/suggest.h.
#include "core/connect/suggest.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/base/hash.h"
#include "core/connect/queue.h"
#include "core/money/amounts.h"

namespace tessary::connect {
namespace {

struct Booked {
  std::string category_id;
  std::string date;  // "" when the category is the payee's default
};

Result<Booked> read_booked(const db::Statement& r) {
  Booked b;
  ASSIGN_OR_RETURN(b.category_id, r.text(0));
  ASSIGN_OR_RETURN(b.date, r.text(1));
  return b;
}

// The ordering of the last-used look-up: the item's direction first, then its account, then
// the latest entry.
const std::string kOrder =
    " ORDER BY (CASE WHEN ?2 < 0 THEN po.amount > 0 WHEN ?2 > 0 THEN po.amount <= 0 ELSE 1 END) DESC, "
    "EXISTS (SELECT 1 FROM postings x WHERE x.transaction_id = t.id AND x.account_id = ?3) DESC, "
    "t.date DESC, t.created_at DESC LIMIT 1";
const std::string kBookedSelect =
    "SELECT po.account_id, t.date FROM postings po JOIN accounts a ON a.id = po.account_id "
    "JOIN transactions t ON t.id = po.transaction_id JOIN payees p ON p.id = t.payee_id "
    "WHERE a.kind IN ('income', 'expense') AND ";

Result<std::optional<Booked>> category_of_name(db::LedgerDb& db, std::string_view name, const SuggestContext& c) {
  // The payees are found first, so that their entries are read through the payee index rather
  // than every category posting being tested against the name. Both lower() and NOCASE fold
  // ASCII letters only, so the index on lower(name) finds exactly the names NOCASE would.
  ASSIGN_OR_RETURN(std::optional<Booked> b,
                   db.query_opt(kBookedSelect +
                                    "t.payee_id IN (SELECT n.id FROM payees n WHERE lower(n.name) = lower(?1)) "
                                    "AND p.name = ?1 COLLATE NOCASE" +
                                    kOrder,
                                read_booked, name, c.amount, c.account_id));
  if (b) return b;
  ASSIGN_OR_RETURN(std::optional<std::optional<std::string>> fallback,
                   db.query_opt("SELECT default_account_id FROM payees WHERE lower(name) = lower(?1) ORDER BY rowid "
                                "LIMIT 1",
                                db::read_opt_text0, name));
  if (!fallback || !*fallback) return std::optional<Booked>();
  return std::optional<Booked>(Booked{**fallback, ""});
}

Result<std::optional<Booked>> category_of_payee(db::LedgerDb& db, const std::string& payee_id,
                                                const SuggestContext& c) {
  ASSIGN_OR_RETURN(std::optional<Booked> b,
                   db.query_opt(kBookedSelect + "t.payee_id = ?1" + kOrder, read_booked, payee_id, c.amount, c.account_id));
  if (b) return b;
  ASSIGN_OR_RETURN(std::optional<std::optional<std::string>> fallback,
                   db.query_opt("SELECT default_account_id FROM payees WHERE id = ?1", db::read_opt_text0, payee_id));
  if (!fallback || !*fallback) return std::optional<Booked>();
  return std::optional<Booked>(Booked{**fallback, ""});
}

// At least one letter, and none of them lower case.
bool in_capitals(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  bool any = false;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    const UChar32 c = s.char32At(i);
    if (!u_isalpha(c)) continue;
    any = true;
    if (u_islower(c)) return false;
  }
  return any;
}

bool has_letter(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    if (u_isalpha(s.char32At(i))) return true;
  }
  return false;
}

bool is_word_end(const CleanedPayeeText& k, std::size_t at) {
  for (std::size_t e : k.word_ends) {
    if (e == at) return true;
  }
  return false;
}

struct Candidate {
  std::string name;
  std::string category_id;
  std::string date;
  std::size_t matched = 0;
  std::uint64_t uses = 0;
  bool strong = false;
  bool whole = false;
  bool capitals = false;
};

// How an entry matches the key: none (skip), or (strong, matched length).
std::optional<std::pair<bool, std::size_t>> match_entry(const CleanedPayeeText& k, const CleanedPayeeText& e) {
  std::size_t i = 0;
  while (i < k.text.size() && i < e.text.size() && k.text[i] == e.text[i]) ++i;
  if (i < 4) return std::nullopt;
  const std::size_t words = e.word_ends.size();
  if (i == e.text.size()) {
    if (is_word_end(k, i)) {
      if (words >= 2) return std::make_pair(true, i);
      // One word: strong when the text ends there or goes on with digits only.
      std::size_t next_end = k.text.size();
      for (std::size_t end : k.word_ends) {
        if (end > i) {
          next_end = end;
          break;
        }
      }
      if (i == k.text.size()) return std::make_pair(true, i);
      bool digits = true;
      for (std::size_t j = i; j < next_end; ++j) digits = digits && k.text[j] >= '0' && k.text[j] <= '9';
      return std::make_pair(digits, i);
    }
    if (words >= 2) return std::make_pair(true, i);
    return std::nullopt;
  }
  if (words < 2) return std::nullopt;
  if (is_word_end(k, i) && i > e.word_ends[words - 2]) return std::make_pair(true, i);
  const std::size_t f = e.word_ends.front();
  if (f < 4 || f > i) return std::nullopt;
  if (is_word_end(k, f)) return std::make_pair(false, f);
  return std::nullopt;
}

// The direction of the amount, the one part of it that proposals look at.
int direction(const SuggestContext& c) { return c.amount < 0 ? -1 : c.amount > 0 ? 1 : 0; }

std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

ProposalMemo::Question question_of(const ProposalMemo::Key& k) {
  return {std::get<0>(k), view_of(std::get<1>(k)), view_of(std::get<2>(k)), std::get<3>(k)};
}

ProposalMemo::Key key_of(const ProposalMemo::Question& q) {
  return {std::string(q.text), q.payee ? std::optional<std::string>(*q.payee) : std::nullopt,
          q.account ? std::optional<std::string>(*q.account) : std::nullopt, q.sign};
}

Result<std::optional<std::string>> last_category_memo(db::LedgerDb& db, std::string_view name,
                                                      const SuggestContext& context, ProposalMemo& memo) {
  const ProposalMemo::Question question{name, std::nullopt, view_of(context.account_id), direction(context)};
  if (auto found = memo.last_category.find(question); found != memo.last_category.end()) return found->second;
  ASSIGN_OR_RETURN(std::optional<Booked> b, category_of_name(db, name, context));
  std::optional<std::string> out;
  if (b) out = b->category_id;
  memo.last_category.emplace(key_of(question), out);
  return out;
}

}  // namespace

std::size_t ProposalMemo::KeyHash::operator()(const Question& q) const {
  return hash_parts(q.text, q.payee, q.account, q.sign);
}

std::size_t ProposalMemo::KeyHash::operator()(const Key& k) const { return (*this)(question_of(k)); }

bool ProposalMemo::KeyEqual::operator()(const Question& a, const Key& b) const {
  const Question q = question_of(b);
  return a.text == q.text && a.payee == q.payee && a.account == q.account && a.sign == q.sign;
}

Result<std::optional<std::string>> last_category_for_name(db::LedgerDb& db, std::string_view name,
                                                          const SuggestContext& context) {
  ASSIGN_OR_RETURN(std::optional<Booked> b, category_of_name(db, name, context));
  if (!b) return std::optional<std::string>();
  return std::optional<std::string>(b->category_id);
}

Result<std::optional<std::pair<std::string, std::string>>> guess_category_from_payee(
    db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary, std::string_view text,
    const SuggestContext& context) {
  using Out = std::optional<std::pair<std::string, std::string>>;
  const CleanedPayeeText k = clean_payee_text(text);
  std::vector<Candidate> candidates;
  for (const PayeeVocabularyEntry& e : vocabulary) {
    auto m = match_entry(k, e.cleaned);
    if (!m) continue;
    ASSIGN_OR_RETURN(std::optional<Booked> booked, category_of_payee(db, e.payee_id, context));
    if (!booked) continue;
    Candidate c;
    c.name = e.text;
    c.category_id = booked->category_id;
    c.date = booked->date;
    c.matched = m->second;
    c.uses = e.use_count;
    c.strong = m->first;
    c.whole = m->second == e.cleaned.text.size();
    c.capitals = in_capitals(e.text);
    candidates.push_back(std::move(c));
  }
  const Candidate* chosen = nullptr;
  std::size_t best_strong = 0;
  for (const Candidate& c : candidates) {
    if (c.strong) best_strong = std::max(best_strong, c.matched);
  }
  if (best_strong > 0) {
    for (const Candidate& c : candidates) {
      if (c.strong && c.matched == best_strong && (!chosen || c.date >= chosen->date)) chosen = &c;
    }
  } else {
    for (const Candidate& c : candidates) {
      if (c.uses < 2) continue;
      if (!chosen || std::tie(c.matched, c.whole, c.uses, c.date) >=
                         std::tie(chosen->matched, chosen->whole, chosen->uses, chosen->date)) {
        chosen = &c;
      }
    }
  }
  if (!chosen) return Out();
  const Candidate* name = nullptr;
  for (const Candidate& c : candidates) {
    if (c.category_id != chosen->category_id) continue;
    if (!name) {
      name = &c;
      continue;
    }
    // whole first, then not in capitals, then the shorter match, then the later date
    auto rank = [](const Candidate& x) {
      return std::make_tuple(x.whole, !x.capitals, -static_cast<std::int64_t>(x.matched), x.date);
    };
    if (rank(c) > rank(*name)) name = &c;
  }
  return Out(std::make_pair(name->name, chosen->category_id));
}

std::string payee_from_description(std::string_view description, const std::optional<std::string>& source_payee) {
  if (source_payee) return *source_payee;
  std::string joined;
  {
    icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(description.data(), static_cast<int32_t>(description.size())));
    icu::UnicodeString out;
    bool pending_space = false;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
      const UChar32 c = s.char32At(i);
      if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
        pending_space = !out.isEmpty();
        continue;
      }
      if (pending_space) out.append(UChar32{' '});
      pending_space = false;
      out.append(c);
    }
    out.toUTF8String(joined);
  }
  if (!has_letter(joined) || !in_capitals(joined)) return joined;
  std::string result;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t space = joined.find(' ', start);
    if (space == std::string::npos) space = joined.size();
    const std::string word = joined.substr(start, space - start);
    icu::UnicodeString w = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    if (w.length() > 0) {
      const int32_t first_end = w.moveIndex32(0, 1);
      icu::UnicodeString head(w, 0, first_end);
      icu::UnicodeString tail(w, first_end);
      head.toUpper();
      tail.toLower();
      std::string h, t;
      head.toUTF8String(h);
      tail.toUTF8String(t);
      if (!result.empty()) result += ' ';
      result += h + t;
    }
    start = space + 1;
  }
  return result;
}

Result<Proposal> suggest_category(db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary,
                                  std::string_view description, const std::optional<std::string>& source_payee,
                                  const SuggestContext& context) {
  if (source_payee) {
    ASSIGN_OR_RETURN(std::optional<std::string> cat, last_category_for_name(db, *source_payee, context));
    if (cat) return Proposal{*source_payee, cat};
    ASSIGN_OR_RETURN(auto guess, guess_category_from_payee(db, vocabulary, *source_payee, context));
    if (guess) return Proposal{guess->first, guess->second};
  }
  ASSIGN_OR_RETURN(auto guess, guess_category_from_payee(db, vocabulary, description, context));
  if (guess) return Proposal{guess->first, guess->second};
  Proposal p;
  p.payee = payee_from_description(description, source_payee);
  ASSIGN_OR_RETURN(p.category_id, last_category_for_name(db, p.payee, context));
  return p;
}

Result<Proposal> suggest_category(db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary,
                                  std::string_view description, const std::optional<std::string>& source_payee,
                                  const SuggestContext& context, ProposalMemo& memo) {
  const ProposalMemo::Question question{description, view_of(source_payee), view_of(context.account_id),
                                        direction(context)};
  if (auto found = memo.proposals.find(question); found != memo.proposals.end()) return found->second;
  ASSIGN_OR_RETURN(Proposal p, suggest_category(db, vocabulary, description, source_payee, context));
  memo.proposals.emplace(key_of(question), p);
  return p;
}

Result<std::int64_t> refresh_pending_suggestions(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::int64_t queued,
                   db.query_one("SELECT COUNT(*) FROM pending_txns WHERE kind = 'cash' AND state <> 'skipped'",
                                db::read_int0));
  if (queued == 0) return std::int64_t{0};
  ASSIGN_OR_RETURN(std::vector<PayeeVocabularyEntry> vocabulary, load_payee_vocabulary(db));
  ProposalMemo memo;
  return refresh_pending_suggestions(db, vocabulary, memo, QueuedByImport{});
}

Result<std::int64_t> refresh_pending_suggestions(db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary,
                                                 ProposalMemo& memo, const QueuedByImport& queued) {
  struct Row {
    std::string id, description, account_id;
    std::optional<std::string> payee, category_id;
    std::int64_t amount = 0;
  };
  nlohmann::json asked_otherwise = queued.asked_otherwise;
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   db.query_all("SELECT id, description, payee, category_id, account_id, amount FROM pending_txns "
                                "WHERE kind = 'cash' AND state <> 'skipped' AND (rowid <= ?1 OR "
                                "counterpart_posting_id IS NOT NULL OR counterpart_pending_id IS NOT NULL OR "
                                "id IN (SELECT value FROM json_each(?2))) ORDER BY rowid",
                                [](const db::Statement& r) -> Result<Row> {
                                  Row row;
                                  ASSIGN_OR_RETURN(row.id, r.text(0));
                                  ASSIGN_OR_RETURN(row.description, r.text(1));
                                  ASSIGN_OR_RETURN(row.payee, r.opt_text(2));
                                  ASSIGN_OR_RETURN(row.category_id, r.opt_text(3));
                                  ASSIGN_OR_RETURN(row.account_id, r.text(4));
                                  ASSIGN_OR_RETURN(row.amount, r.integer(5));
                                  return row;
                                },
                                queued.last_rowid_before, asked_otherwise.dump()));
  std::int64_t written = 0;
  for (const Row& row : rows) {
    const SuggestContext context{row.account_id, row.amount};
    auto [at, fresh] = memo.plain_payees.try_emplace(row.description);
    if (fresh) at->second = payee_from_description(row.description, std::nullopt);
    const std::string& plain = at->second;
    if (row.payee && *row.payee != plain) {
      // The user chose this payee: only a missing category is filled in.
      if (row.category_id) continue;
      ASSIGN_OR_RETURN(std::optional<std::string> cat, last_category_memo(db, *row.payee, context, memo));
      if (!cat) {
        ASSIGN_OR_RETURN(auto guess, guess_category_from_payee(db, vocabulary, *row.payee, context));
        if (guess) cat = guess->second;
      }
      if (!cat) continue;
      TRY(db.execute("UPDATE pending_txns SET category_id = ?2 WHERE id = ?1", row.id, *cat));
      ++written;
      continue;
    }
    if (row.category_id) {
      ASSIGN_OR_RETURN(std::optional<std::string> own, last_category_memo(db, plain, context, memo));
      // A category the user chose, or a transfer account from a counterpart, stays.
      if (!own || *own != *row.category_id) continue;
    }
    ASSIGN_OR_RETURN(Proposal p, suggest_category(db, vocabulary, row.description, std::nullopt, context, memo));
    if (!p.category_id) continue;
    if (row.payee == p.payee && row.category_id == p.category_id) continue;
    TRY(db.execute("UPDATE pending_txns SET payee = ?2, category_id = ?3 WHERE id = ?1", row.id, p.payee,
                   p.category_id));
    ++written;
  }
  return written;
}

Result<std::optional<std::pair<std::string, std::string>>> category_for_payee(db::LedgerDb& db, std::string_view payee,
                                                                              const SuggestContext& context) {
  using Out = std::optional<std::pair<std::string, std::string>>;
  const std::string_view name = ledger::trim_text(payee);
  if (name.empty()) return Out();
  ASSIGN_OR_RETURN(std::optional<std::string> cat, last_category_for_name(db, name, context));
  if (!cat) {
    ASSIGN_OR_RETURN(std::vector<PayeeVocabularyEntry> vocabulary, load_payee_vocabulary(db));
    ASSIGN_OR_RETURN(auto guess, guess_category_from_payee(db, vocabulary, name, context));
    if (guess) cat = guess->second;
  }
  if (!cat) return Out();
  ASSIGN_OR_RETURN(std::optional<std::string> path, account_path(db, *cat));
  if (!path) return Out();
  return Out(std::make_pair(*cat, *path));
}

}  // namespace tessary::connect
