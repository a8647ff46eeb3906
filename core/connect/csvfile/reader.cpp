// The CSV reader and its cell readers. Reading a file is four steps: decode (qif::decode_text,
// the one decoder of imported text), split once per delimiter candidate and keep the best, drop
// blank rows and settle the width, then decide whether the first row names the columns.
#include "core/connect/csvfile/reader.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/base/letters.h"
#include "core/base/ordering.h"
#include "core/qif/parse.h"

namespace tessary::connect::csvfile {
namespace {

using Rows = std::vector<std::vector<std::string>>;

bool is_blank(std::string_view s) { return ledger::trim_text(s).empty(); }

bool row_blank(const std::vector<std::string>& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& c) { return c.empty(); });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Where the bytes from `i` stop being plain cell text: at the first byte `stops` names, never
// inside a UTF-8 sequence (a sequence takes its lead byte's length, whatever follows). Appending
// the run at once gives the cell the character-at-a-time reading would.
template <typename Stops>
std::size_t plain_run_end(std::string_view text, std::size_t i, Stops stops) {
  while (i < text.size() && !stops(text[i])) {
    i += std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
  }
  return i;
}

// (row count, cell count) of a candidate delimiter, from the number of rows of each width of two
// or more cells that are not blank; none without such a row.
std::optional<std::pair<std::size_t, std::size_t>> delimiter_score(const std::map<std::size_t, std::size_t>& by_width) {
  std::optional<std::pair<std::size_t, std::size_t>> best;
  for (const auto& [width, count] : by_width) {
    // Ascending widths: an equal row count lets the larger width win.
    if (!best || count >= best->first) best = std::make_pair(count, width);
  }
  return best;
}

// ---- dates ----

constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                      "july",    "august",   "september", "october", "november", "december"};

// The month of an English name: three letters (`full_allowed` false) or also the whole name.
std::optional<unsigned> month_of(std::string_view word, bool full_allowed) {
  const std::string w = letters::lower_ascii(word);
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (w == kMonths[i].substr(0, 3) || (full_allowed && w == kMonths[i])) return static_cast<unsigned>(i + 1);
  }
  return std::nullopt;
}

// Reads all of `text` with a pattern of %Y (four digits), %m and %d (one or two digits), %b (a
// three-letter month), %B (a month name or its three letters) and literal characters.
std::optional<Date> match_pattern(std::string_view pattern, std::string_view text) {
  int y = -1;
  unsigned m = 0, d = 0;
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%') {
      if (at >= text.size() || text[at] != pattern[p]) return std::nullopt;
      ++at;
      continue;
    }
    const char field = pattern[++p];
    if (field == 'b' || field == 'B') {
      std::size_t end = at;
      while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z'))) ++end;
      const auto month = month_of(text.substr(at, end - at), field == 'B');
      if (!month) return std::nullopt;
      m = *month;
      at = end;
      continue;
    }
    const std::size_t most = field == 'Y' ? 4 : 2;
    std::size_t end = at;
    while (end < text.size() && end - at < most && is_digit(text[end])) ++end;
    if (end == at || (field == 'Y' && end - at != 4)) return std::nullopt;
    unsigned v = 0;
    for (std::size_t i = at; i < end; ++i) v = v * 10 + static_cast<unsigned>(text[i] - '0');
    if (field == 'Y') {
      y = static_cast<int>(v);
    } else if (field == 'm') {
      m = v;
    } else {
      d = v;
    }
    at = end;
  }
  if (at != text.size()) return std::nullopt;
  const Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The text before a time of day: up to the first "T" or blank.
std::string_view cut_time(std::string_view trimmed) {
  return trimmed.substr(0, std::min(trimmed.find('T'), trimmed.find(' ')));
}

// The pieces of a numeric date: split at "-", "/" and ".", empty pieces dropped.
std::vector<std::string_view> date_pieces(std::string_view cut) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cut.size(); ++i) {
    if (i == cut.size() || cut[i] == '-' || cut[i] == '/' || cut[i] == '.') {
      if (i > start) out.push_back(cut.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// An unsigned decimal within 32 bits, with an optional leading "+".
std::optional<std::uint32_t> read_unsigned(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::vector<std::string_view> cell_pieces(std::string_view cell, std::string_view* cut) {
  *cut = cut_time(ledger::trim_text(cell));
  return date_pieces(*cut);
}

}  // namespace

// ------------------------------------------------------------------------------------ table

namespace {

// The reading of split_records, telling `sink` what it finds: append(piece) for text of the
// current cell, clear_cell() for white space a quote throws away, end_cell(blank) where a cell
// ends (blank: it holds nothing or only white space) and end_row() where a row does.
template <typename Sink>
void scan_records(std::string_view text, char delimiter, Sink& sink) {
  bool cell_blank = true;   // the cell holds nothing or only white space
  bool cell_empty = true;   // nothing was appended to the cell
  bool row_empty = true;    // the row has no ended cell yet
  bool quoted = false;
  auto append = [&](std::string_view piece) {
    sink.append(piece);
    cell_empty = false;
  };
  auto end_cell = [&] {
    sink.end_cell(cell_blank);
    cell_blank = true;
    cell_empty = true;
    row_empty = false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          append("\"");
          cell_blank = false;
          i += 2;
          continue;
        }
        quoted = false;
        ++i;
        continue;
      }
      if (!cell_blank) {
        const std::size_t end = plain_run_end(text, i, [](char b) { return b == '"'; });
        append(text.substr(i, end - i));
        i = end;
        continue;
      }
      const std::size_t len = std::min(sequence_length(static_cast<unsigned char>(c)), text.size() - i);
      const std::string_view one = text.substr(i, len);
      append(one);
      if (!is_blank(one)) cell_blank = false;
      i += len;
      continue;
    }
    if (c == '"' && cell_blank) {
      sink.clear_cell();
      cell_empty = true;
      quoted = true;
      ++i;
    } else if (c == delimiter) {
      end_cell();
      ++i;
    } else if (c == '\n') {
      end_cell();
      sink.end_row();
      row_empty = true;
      ++i;
    } else if (c == '\r') {
      ++i;
    } else if (!cell_blank) {
      const std::size_t end =
          plain_run_end(text, i, [delimiter](char b) { return b == delimiter || b == '\n' || b == '\r'; });
      append(text.substr(i, end - i));
      i = end;
    } else {
      const std::size_t len = std::min(sequence_length(static_cast<unsigned char>(c)), text.size() - i);
      const std::string_view one = text.substr(i, len);
      append(one);
      if (!is_blank(one)) cell_blank = false;
      i += len;
    }
  }
  if (!cell_empty || !row_empty) {
    end_cell();
    sink.end_row();
  }
}

// Keeps the rows and their trimmed cells.
struct RowsSink {
  Rows rows;
  std::vector<std::string> row;
  std::string cell;
  void append(std::string_view piece) { cell.append(piece); }
  void clear_cell() { cell.clear(); }
  void end_cell(bool /*blank*/) {
    row.emplace_back(ledger::trim_text(cell));
    cell.clear();
  }
  void end_row() {
    rows.push_back(std::move(row));
    row.clear();
  }
};

// Keeps only what delimiter_score asks of the rows: how many rows of each width have a cell
// that is not blank. REQUIRES: valid UTF-8, where a cell's being blank is its trimmed text being
// empty.
struct WidthsSink {
  std::map<std::size_t, std::size_t> by_width;
  std::size_t cells = 0;
  bool any_text = false;
  void append(std::string_view /*piece*/) {}
  void clear_cell() {}
  void end_cell(bool blank) {
    ++cells;
    any_text = any_text || !blank;
  }
  void end_row() {
    if (cells >= 2 && any_text) ++by_width[cells];
    cells = 0;
    any_text = false;
  }
};

}  // namespace

std::vector<std::vector<std::string>> split_records(std::string_view text, char delimiter) {
  RowsSink sink;
  scan_records(text, delimiter, sink);
  return std::move(sink.rows);
}

Result<CsvTable> read_file(std::string_view bytes) {
  const std::string text = qif::decode_text(bytes);
  if (is_blank(text)) return CoreError::invalid("that file is empty");

  // Each candidate is scored on the widths of its rows alone; only the winner's cells are kept.
  char delimiter = ',';
  std::pair<std::size_t, std::size_t> best{0, 1};
  for (const char candidate : {',', ';', '\t', '|'}) {
    WidthsSink widths;
    scan_records(text, candidate, widths);
    const auto score = delimiter_score(widths.by_width);
    if (score && (score->first > best.first || (score->first == best.first && score->second > best.second))) {
      best = *score;
      delimiter = candidate;
    }
  }
  Rows split = split_records(text, delimiter);

  Rows rows;
  for (auto& row : split) {
    if (!row_blank(row)) rows.push_back(std::move(row));
  }
  if (rows.empty()) return CoreError::invalid("that file has no rows");

  std::map<std::size_t, std::size_t> by_width;
  for (const auto& row : rows) ++by_width[row.size()];
  std::size_t width = 0, most = 0;
  for (const auto& [w, count] : by_width) {
    if (count >= most) {
      most = count;
      width = w;
    }
  }

  CsvTable table;
  table.delimiter = delimiter;
  const auto& first = rows.front();
  bool header = first.size() == width;
  std::vector<std::string> lowered;
  for (const std::string& c : first) {
    if (!header) break;
    if (c.empty() || parse_amount_cell(c, 2) || parse_import_date(c, DateOrder::Auto)) header = false;
    lowered.push_back(ordering::lowercase_key(c));  // the same lower case as the signature's
  }
  if (header) {
    std::sort(lowered.begin(), lowered.end());
    header = std::adjacent_find(lowered.begin(), lowered.end()) == lowered.end();
  }
  table.had_header = header;
  std::size_t from = 0;
  if (header) {
    table.headers = first;
    from = 1;
  } else {
    for (std::size_t c = 1; c <= width; ++c) table.headers.push_back("Column " + std::to_string(c));
  }
  for (std::size_t r = from; r < rows.size(); ++r) {
    auto& row = rows[r];
    if (width >= 2 && row.size() == 1) continue;
    row.resize(width);
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::string header_signature(const CsvTable& table) {
  if (!table.had_header) {
    return "headerless:" + std::to_string(table.headers.size()) + ":" + std::string(1, table.delimiter);
  }
  std::string out;
  for (std::size_t i = 0; i < table.headers.size(); ++i) {
    if (i > 0) out += "|";
    std::string_view rest = ledger::trim_text(table.headers[i]);
    bool in_space = false;
    std::string name;
    while (!rest.empty()) {
      const std::size_t len = std::min(sequence_length(static_cast<unsigned char>(rest[0])), rest.size());
      const std::string_view one = rest.substr(0, len);
      rest.remove_prefix(len);
      if (is_blank(one)) {
        in_space = true;
        continue;
      }
      if (in_space) name += " ";
      in_space = false;
      name += one;
    }
    out += ordering::lowercase_key(name);  // "Ä" and "ä" name one column
  }
  return out;
}

std::vector<std::string> column_values(const CsvTable& table, std::size_t column, std::size_t limit) {
  std::vector<std::string> out;
  for (const auto& row : table.rows) {
    if (out.size() >= limit) break;
    if (column < row.size() && !row[column].empty()) out.push_back(row[column]);
  }
  return out;
}

std::vector<std::pair<std::string, std::uint64_t>> distinct_column_values(const CsvTable& table, std::size_t column,
                                                                         std::size_t limit) {
  std::map<std::string, std::uint64_t> counts;
  for (const auto& row : table.rows) {
    if (column < row.size() && !row[column].empty()) ++counts[row[column]];
  }
  // Sorted with each value's lower case beside it, the one the header signature uses.
  struct Counted {
    std::string lower;
    std::string value;
    std::uint64_t count;
  };
  std::vector<Counted> sorted;
  sorted.reserve(counts.size());
  for (auto& [value, count] : counts) sorted.push_back({ordering::lowercase_key(value), value, count});
  std::sort(sorted.begin(), sorted.end(), [](const Counted& a, const Counted& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.value < b.value;
  });
  std::vector<std::pair<std::string, std::uint64_t>> out;
  out.reserve(std::min(limit, sorted.size()));
  for (std::size_t i = 0; i < sorted.size() && i < limit; ++i) out.emplace_back(sorted[i].value, sorted[i].count);
  return out;
}

// ------------------------------------------------------------------------------------ cells

std::optional<Date> parse_import_date(std::string_view text, DateOrder order) {
  const std::string_view trimmed = ledger::trim_text(text);
  if (trimmed.empty()) return std::nullopt;
  const std::string_view cut = cut_time(trimmed);
  static constexpr std::array<std::string_view, 8> kPatterns = {
      "%Y-%m-%d", "%Y/%m/%d", "%d %b %Y", "%d-%b-%Y", "%b %d %Y", "%b %d, %Y", "%d %B %Y", "%B %d, %Y",
  };
  for (std::string_view tried : {trimmed, cut}) {
    for (std::string_view pattern : kPatterns) {
      if (auto d = match_pattern(pattern, tried)) return d;
    }
  }
  const auto pieces = date_pieces(cut);
  if (pieces.size() != 3) return std::nullopt;
  const auto first = read_unsigned(pieces[0]);
  const auto second = read_unsigned(pieces[1]);
  if (!first || !second) return std::nullopt;
  const std::string_view year_text = pieces[2];
  if (year_text.size() != 4 && year_text.size() != 2) return std::nullopt;
  if (!std::all_of(year_text.begin(), year_text.end(), is_digit)) return std::nullopt;
  int y = 0;
  for (char c : year_text) y = y * 10 + (c - '0');
  if (year_text.size() == 2) y += 2000;
  const bool day_first = order == DateOrder::DayFirst || (order == DateOrder::Auto && *first > 12);
  const std::uint32_t day = day_first ? *first : *second;
  const std::uint32_t month = day_first ? *second : *first;
  if (day > 31 || month > 12) return std::nullopt;
  const Date date{std::chrono::year{y}, std::chrono::month{month}, std::chrono::day{day}};
  if (!date.ok()) return std::nullopt;
  return date;
}

DateOrder detect_date_order(const CsvTable& table, std::size_t column) {
  for (const auto& row : table.rows) {
    if (column >= row.size()) continue;
    std::string_view cut;
    const auto pieces = cell_pieces(row[column], &cut);
    if (pieces.size() != 3 || pieces[0].size() == 4) continue;
    const auto first = read_unsigned(pieces[0]);
    if (first && *first > 12) return DateOrder::DayFirst;
  }
  return DateOrder::MonthFirst;
}

bool dates_ambiguous(const CsvTable& table, std::size_t column) {
  bool counted = false;
  for (const auto& row : table.rows) {
    if (column >= row.size()) continue;
    std::string_view cut;
    const auto pieces = cell_pieces(row[column], &cut);
    if (pieces.size() != 3) continue;
    if (cut.size() >= 10 && pieces[0].size() == 4) continue;
    const auto first = read_unsigned(pieces[0]);
    const auto second = read_unsigned(pieces[1]);
    if (!first || !second) continue;
    if (*first > 12 || *second > 12) return false;
    counted = true;
  }
  return counted;
}

std::string clean_amount_text(std::string_view text) {
  std::string_view t = ledger::trim_text(text);
  if (t.empty()) return "";
  bool negative = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    t = ledger::trim_text(t.substr(1, t.size() - 2));
    negative = true;
  }
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    // The minus sign U+2212 is a minus: dropping it would turn a charge into a deposit.
    if (t.compare(i, 3, "\xE2\x88\x92") == 0) {
      out.push_back('-');
      i += 2;
      continue;
    }
    if (is_digit(c) || c == '+' || c == ',' || c == '-' || c == '.') out.push_back(c);
  }
  // A comma before one or two final digits, with no full stop, is a decimal comma (12,50);
  // grouping commas are followed by three digits.
  if (out.find('.') == std::string::npos) {
    const std::size_t comma = out.rfind(',');
    if (comma != std::string::npos) {
      const std::size_t digits = out.size() - comma - 1;
      if ((digits == 1 || digits == 2) && std::all_of(out.begin() + static_cast<std::ptrdiff_t>(comma) + 1, out.end(), is_digit)) {
        out[comma] = '.';
      }
    }
  }
  if (negative && (out.empty() || out[0] != '-')) out.insert(out.begin(), '-');
  return out;
}

std::optional<std::int64_t> parse_amount_cell(std::string_view text, std::uint32_t decimals) {
  const std::string cleaned = clean_amount_text(text);
  if (cleaned.empty() || cleaned == "+" || cleaned == "-") return std::nullopt;
  auto amount = money::parse_amount(cleaned, decimals, '.');
  if (!amount.ok()) return std::nullopt;
  return *amount;
}

}  // namespace tessary::connect::csvfile
