// The text fix file reader and the check-and-apply pass.
//
// The reader is a small streaming JSON reader of its own: the file's shape is fixed, and reading
// it in one pass lets every message say exactly what was wrong and where (line and column, the
// column counting the bytes read on that line), the first problem in file order winning. A
// general JSON library would first build the whole tree and then report shape errors without a
// position.
#include "core/textfix/fixes.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "core/money/amounts.h"

namespace tessary::textfix {

namespace {

// ---------------------------------------------------------------- reading the file

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;  // cut off at the end
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The record's keys in the order of the array form.
enum Key { kTxn, kPosting, kField, kOld, kNew, kKeyCount };
constexpr const char* kKeyNames[kKeyCount] = {"txn", "posting", "field", "old", "new"};

class FixReader {
 public:
  explicit FixReader(std::string_view text) : s_(text) {}

  Result<std::vector<TextFix>> read_file() {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value", pos_);
    if (s_[pos_] != '[') {
      ASSIGN_OR_RETURN(std::string what, describe_value());
      return fail("invalid type: " + what + ", expected a sequence", pos_);
    }
    ++pos_;
    TRY(enter());
    std::vector<TextFix> fixes;
    for (bool first = true;; first = false) {
      ASSIGN_OR_RETURN(bool more, next_element(first, ']', "EOF while parsing a list", "expected `,` or `]`"));
      if (!more) break;
      ASSIGN_OR_RETURN(TextFix fix, read_record());
      fixes.push_back(std::move(fix));
    }
    leave();
    skip_ws();
    if (!at_end()) return fail("trailing characters", pos_ + 1);
    return fixes;
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }

  void skip_ws() {
    while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // The error "{what} at line {l} column {c}" for the first `upto` bytes read.
  CoreError fail(const std::string& what, std::size_t upto) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < upto && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return CoreError::json("text fix file: " + what, line, column);
  }

  // Each array or object takes one level; the 128th level is refused.
  Result<void> enter() {
    if (--depth_left_ == 0) return fail("recursion limit exceeded", pos_);
    return Ok();
  }
  void leave() { ++depth_left_; }

  // Moves to the next element of an array or object whose opening bracket was read: true when
  // there is one (the reader stands on it), false after the closing `close`.
  Result<bool> next_element(bool first, char close, const char* eof_message, const char* expected) {
    skip_ws();
    if (at_end()) return fail(eof_message, pos_);
    if (s_[pos_] == close) {
      ++pos_;
      return false;
    }
    if (!first) {
      if (s_[pos_] != ',') return fail(expected, pos_ + 1);
      ++pos_;
      skip_ws();
      if (at_end()) return fail(eof_message, pos_);
      if (s_[pos_] == close) return fail("trailing comma", pos_ + 1);
    }
    return true;
  }

  // ---- one record ----

  Result<TextFix> read_record() {
    if (s_[pos_] == '{') return read_record_object();
    if (s_[pos_] == '[') return read_record_array();
    ASSIGN_OR_RETURN(std::string what, describe_value());
    return fail("invalid type: " + what + ", expected struct TextFix", pos_);
  }

  Result<TextFix> read_record_object() {
    ++pos_;
    TRY(enter());
    TextFix fix;
    bool seen[kKeyCount] = {};
    for (bool first = true;; first = false) {
      ASSIGN_OR_RETURN(bool more, next_element(first, '}', "EOF while parsing an object", "expected `,` or `}`"));
      if (!more) break;
      if (s_[pos_] != '"') return fail("key must be a string", pos_ + 1);
      ++pos_;
      ASSIGN_OR_RETURN(std::string key, read_string_body());
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object", pos_);
      if (s_[pos_] != ':') return fail("expected `:`", pos_ + 1);
      ++pos_;
      int which = -1;
      for (int k = 0; k < kKeyCount; ++k) {
        if (key == kKeyNames[k]) which = k;
      }
      if (which < 0) {
        TRY(skip_value());
        continue;
      }
      if (seen[which]) return fail(std::string("duplicate field `") + kKeyNames[which] + "`", pos_);
      seen[which] = true;
      TRY(read_field(fix, static_cast<Key>(which)));
    }
    leave();
    for (int k : {kTxn, kField, kOld, kNew}) {
      if (!seen[k]) return fail(std::string("missing field `") + kKeyNames[k] + "`", pos_);
    }
    return fix;
  }

  Result<TextFix> read_record_array() {
    ++pos_;
    TRY(enter());
    TextFix fix;
    int count = 0;
    for (bool first = true; count < kKeyCount; first = false) {
      ASSIGN_OR_RETURN(bool more, next_element(first, ']', "EOF while parsing a list", "expected `,` or `]`"));
      if (!more) {
        return fail("invalid length " + std::to_string(count) + ", expected struct TextFix with 5 elements", pos_);
      }
      TRY(read_field(fix, static_cast<Key>(count)));
      ++count;
    }
    skip_ws();
    if (at_end()) return fail("EOF while parsing a list", pos_);
    if (s_[pos_] != ']') return fail("trailing characters", pos_ + 1);
    ++pos_;
    leave();
    return fix;
  }

  Result<void> read_field(TextFix& fix, Key key) {
    skip_ws();
    if (key == kPosting) {
      if (!at_end() && s_[pos_] == 'n') {
        TRY(read_literal("null"));
        fix.posting.reset();
        return Ok();
      }
      ASSIGN_OR_RETURN(std::string posting, read_string_value());
      fix.posting = std::move(posting);
      return Ok();
    }
    ASSIGN_OR_RETURN(std::string text, read_string_value());
    switch (key) {
      case kTxn: fix.txn = std::move(text); break;
      case kField: fix.field = std::move(text); break;
      case kOld: fix.old_text = std::move(text); break;
      case kNew: fix.new_text = std::move(text); break;
      default: break;
    }
    return Ok();
  }

  Result<std::string> read_string_value() {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value", pos_);
    if (s_[pos_] != '"') {
      ASSIGN_OR_RETURN(std::string what, describe_value());
      return fail("invalid type: " + what + ", expected a string", pos_);
    }
    ++pos_;
    return read_string_body();
  }

  // ---- JSON values ----

  // After the opening quote: the decoded string, the reader after the closing quote.
  Result<std::string> read_string_body() {
    std::string out;
    while (true) {
      if (at_end()) return fail("EOF while parsing a string", pos_);
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return fail("EOF while parsing a string", pos_);
      const char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          ASSIGN_OR_RETURN(std::uint32_t cp, read_hex4());
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
              return fail("unexpected end of hex escape", pos_);
            }
            pos_ += 2;
            ASSIGN_OR_RETURN(std::uint32_t low, read_hex4());
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", pos_);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default: return fail("invalid escape", pos_);
      }
    }
  }

  Result<std::uint32_t> read_hex4() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string", pos_);
      const char h = s_[pos_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return fail("invalid escape", pos_);
    }
    return v;
  }

  Result<void> read_literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value", pos_);
      if (s_[pos_] != c) return fail("expected ident", pos_ + 1);
      ++pos_;
    }
    return Ok();
  }

  // A number's text; the reader after it.
  Result<std::string> read_number() {
    const std::size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    auto digits = [&] {
      std::size_t n = 0;
      while (!at_end() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_, ++n;
      return n;
    };
    if (digits() == 0) return fail("invalid number", pos_ + 1);
    if (!at_end() && s_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) return fail("invalid number", pos_ + 1);
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) return fail("invalid number", pos_ + 1);
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  // What stands where a string or record was wanted, for "invalid type: {what}". Scalars are read
  // past; for an array or object only the bracket is.
  Result<std::string> describe_value() {
    const char c = s_[pos_];
    if (c == '[') {
      ++pos_;
      return std::string("sequence");
    }
    if (c == '{') {
      ++pos_;
      return std::string("map");
    }
    if (c == '"') {
      ++pos_;
      ASSIGN_OR_RETURN(std::string text, read_string_body());
      return "string \"" + text + "\"";
    }
    if (c == 't') {
      TRY(read_literal("true"));
      return std::string("boolean `true`");
    }
    if (c == 'f') {
      TRY(read_literal("false"));
      return std::string("boolean `false`");
    }
    if (c == 'n') {
      TRY(read_literal("null"));
      return std::string("null");
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      ASSIGN_OR_RETURN(std::string number, read_number());
      const bool whole = number.find_first_of(".eE") == std::string::npos;
      return (whole ? "integer `" : "floating point `") + number + "`";
    }
    return fail("expected value", pos_ + 1);
  }

  // Reads past any JSON value (an unknown key's), nested ones included.
  Result<void> skip_value() {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value", pos_);
    const char c = s_[pos_];
    if (c == '[') {
      ++pos_;
      TRY(enter());
      for (bool first = true;; first = false) {
        ASSIGN_OR_RETURN(bool more, next_element(first, ']', "EOF while parsing a list", "expected `,` or `]`"));
        if (!more) break;
        TRY(skip_value());
      }
      leave();
      return Ok();
    }
    if (c == '{') {
      ++pos_;
      TRY(enter());
      for (bool first = true;; first = false) {
        ASSIGN_OR_RETURN(bool more, next_element(first, '}', "EOF while parsing an object", "expected `,` or `}`"));
        if (!more) break;
        if (s_[pos_] != '"') return fail("key must be a string", pos_ + 1);
        ++pos_;
        TRY(read_string_body());
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object", pos_);
        if (s_[pos_] != ':') return fail("expected `:`", pos_ + 1);
        ++pos_;
        TRY(skip_value());
      }
      leave();
      return Ok();
    }
    TRY(describe_value());
    return Ok();
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int depth_left_ = 128;
};

// ---------------------------------------------------------------- the pass

struct Target {
  std::optional<std::string> text;      // the current text; NULL reads as empty
  std::optional<std::string> payee_id;  // for "payee": the transaction's payee before the fix
};

Result<Target> read_target(const db::Statement& row) {
  Target t;
  ASSIGN_OR_RETURN(t.text, row.opt_text(0));
  ASSIGN_OR_RETURN(t.payee_id, row.opt_text(1));
  return t;
}

// The payee of exactly this name (trimmed, letter case counting), made when missing; a new payee
// drops an alias spelled like it. This is how a saved transaction resolves its payee text, so a
// fixed payee name reads exactly as one typed into the register would.
Result<std::string> payee_for_exact_name(db::LedgerDb& db, std::string_view name) {
  const std::string trimmed(ledger::trim_text(name));
  ASSIGN_OR_RETURN(auto found, db.query_opt("SELECT id FROM payees WHERE name = ?1", db::read_text0, trimmed));
  if (found) return std::move(*found);
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  TRY(db.execute("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)", id, trimmed,
                 ledger::now_stamp()));
  TRY(db.execute("DELETE FROM payee_aliases WHERE alias = ?1", trimmed));
  return id;
}

Result<std::optional<Target>> find_target(db::LedgerDb& db, const TextFix& fix) {
  if (fix.field == "memo") {
    return db.query_opt("SELECT memo, NULL FROM transactions WHERE id = ?1", read_target, fix.txn);
  }
  if (fix.field == "payee") {
    return db.query_opt("SELECT p.name, t.payee_id FROM transactions t LEFT JOIN payees p ON p.id = t.payee_id "
                        "WHERE t.id = ?1",
                        read_target, fix.txn);
  }
  if (fix.field == "split memo") {
    if (!fix.posting) return CoreError::invalid("a split memo fix needs its posting");
    return db.query_opt("SELECT memo, NULL FROM postings WHERE id = ?1 AND transaction_id = ?2", read_target,
                        *fix.posting, fix.txn);
  }
  return CoreError::invalid("text fix field '" + fix.field + "'");
}

Result<void> write_fix(db::LedgerDb& db, const TextFix& fix, const std::string& stamp) {
  if (fix.field == "payee") {
    ASSIGN_OR_RETURN(std::string payee_id, payee_for_exact_name(db, fix.new_text));
    TRY(db.execute("UPDATE transactions SET payee_id = ?1, modified_at = ?2 WHERE id = ?3", payee_id, stamp,
                   fix.txn));
  } else if (fix.field == "memo") {
    TRY(db.execute("UPDATE transactions SET memo = ?1, modified_at = ?2 WHERE id = ?3", fix.new_text, stamp,
                   fix.txn));
  } else {
    TRY(db.execute("UPDATE postings SET memo = ?1 WHERE id = ?2", fix.new_text, *fix.posting));
    TRY(db.execute("UPDATE transactions SET modified_at = ?1 WHERE id = ?2", stamp, fix.txn));
  }
  return Ok();
}

}  // namespace

Result<std::vector<TextFix>> parse_text_fixes_text(std::string_view text) {
  if (!valid_utf8(text)) return CoreError::io_message("stream did not contain valid UTF-8");
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return FixReader(text).read_file();
}

Result<std::vector<TextFix>> parse_text_fixes(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return CoreError::io_errno(EISDIR);
  std::ifstream in(path, std::ios::binary);
  if (!in) return CoreError::io_errno(errno ? errno : ENOENT);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return CoreError::io_errno(errno ? errno : EIO);
  return parse_text_fixes_text(buffer.str());
}

Result<TextFixReport> run_text_fixes(db::LedgerDb& db, const std::vector<TextFix>& fixes, bool apply) {
  const std::string stamp = ledger::now_stamp();
  TextFixReport report;
  report.total = fixes.size();
  std::unordered_set<std::string> former_payees;
  for (const TextFix& fix : fixes) {
    ASSIGN_OR_RETURN(std::optional<Target> target, find_target(db, fix));
    if (!target) {
      ++report.missing;
      continue;
    }
    const std::string current = target->text.value_or("");
    if (current == fix.new_text) {
      ++report.already;
      continue;
    }
    if (current != fix.old_text) {
      ++report.changed;
      continue;
    }
    ASSIGN_OR_RETURN(bool reconciled,
                     db.query_one("SELECT EXISTS (SELECT 1 FROM postings WHERE transaction_id = ?1 AND status = 'R')",
                                  [](const db::Statement& row) { return row.flag(0); }, fix.txn));
    ++report.to_apply;
    if (reconciled) ++report.reconciled;
    if (!apply) continue;
    TRY(write_fix(db, fix, stamp));
    if (fix.field == "payee" && target->payee_id) former_payees.insert(*target->payee_id);
  }
  for (const std::string& payee_id : former_payees) {
    ASSIGN_OR_RETURN(std::int64_t removed,
                     db.execute("DELETE FROM payees WHERE id = ?1 AND NOT EXISTS "
                                "(SELECT 1 FROM transactions WHERE payee_id = ?1)",
                                payee_id));
    report.payees_removed += static_cast<std::uint64_t>(removed);
  }
  return report;
}

Result<TextFixReport> apply_text_fixes(db::LedgerDb& db, const std::vector<TextFix>& fixes, bool apply) {
  if (!apply) return run_text_fixes(db, fixes, false);
  return db::with_savepoint(db, "textfix", [&] { return run_text_fixes(db, fixes, true); });
}

}  // namespace tessary::textfix
