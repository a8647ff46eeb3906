// The helper's PDF reading through the library's core classes; see pdftext/reading.h.
#include "apps/pdftext/reading.h"

#include <cmath>
#include <memory>
#include <vector>

#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Parser.h>
#include <Stream.h>

namespace tessary::pdftext {

namespace {

void append_utf8(std::string& out, unsigned int c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void ignore_library_message(ErrorCategory, Goffset, const char*) {}

// The document over `pdf`, which must outlive it; nothing when it cannot be loaded.
std::unique_ptr<PDFDoc> load(std::string_view pdf) {
  if (pdf.empty()) return nullptr;
  auto* stream = new MemStream(pdf.data(), 0, static_cast<Goffset>(pdf.size()), Object(objNull));
  auto doc = std::make_unique<PDFDoc>(stream);  // the document owns the stream
  if (!doc->isOk()) return nullptr;
  return doc;
}

// Collects the characters of drawn text with the spacing rules of reading.h.
class LayoutDev : public OutputDev {
 public:
  bool upsideDown() override { return true; }  // y grows downwards from the top edge
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }

  void beginString(GfxState*, const GooString*) override { string_start_ = true; }

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double, double, CharCode, int,
                const Unicode* u, int u_len) override {
    if (u_len <= 0 || u == nullptr) return;
    double x1 = 0, y1 = 0, w = 0, h = 0;
    state->transform(x, y, &x1, &y1);
    state->transformDelta(dx, dy, &w, &h);
    double m11 = 0, m12 = 0, m21 = 0, m22 = 0;
    state->getFontTransMat(&m11, &m12, &m21, &m22);
    const double size = std::sqrt(std::fabs(m11 * m22 - m12 * m21));
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(size)) return;
    if (string_start_) {
      const double vertical = std::fabs(y1 - prev_y_);
      if (vertical > 1.5 * size) text_ += '\n';
      if (vertical > 0.5 * size && x1 < prev_end_) text_ += '\n';
      if (x1 > prev_end_ + 0.1 * size) text_ += ' ';
      string_start_ = false;
    }
    for (int i = 0; i < u_len; ++i) append_utf8(text_, u[i]);
    prev_y_ = y1;
    prev_end_ = x1 + (std::isfinite(w) ? w : 0.0);
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool string_start_ = false;
  double prev_y_ = 0.0;         // the top edge before the first character
  double prev_end_ = 100000.0;  // far to the right, so the first line starts with a break
};

void append_latin1(std::string& out, const GooString* s) {
  for (int i = 0; i < s->getLength(); ++i) append_utf8(out, static_cast<unsigned char>(s->getChar(i)));
}

bool below_spacing(const Object& o) {
  if (o.isInt()) return o.getInt() < -200;
  if (o.isInt64()) return o.getInt64() < -200;
  if (o.isReal()) return static_cast<float>(o.getReal()) < -200.0f;
  return false;
}

// The text of one page's content, or nothing when it cannot be decoded.
std::optional<std::string> page_text(XRef* xref, Object contents) {
  if (!contents.isStream() && !contents.isArray()) return std::string();
  if (contents.isArray()) {
    for (int i = 0; i < contents.arrayGetLength(); ++i) {
      if (!contents.arrayGet(i).isStream()) return std::nullopt;
    }
  }
  Parser parser(xref, &contents, false);
  std::string out;
  std::vector<Object> operands;
  while (true) {
    Object o = parser.getObj(false, nullptr, cryptRC4, 0, 0, 0, 0, true);
    if (o.isEOF()) break;
    if (o.isError()) return std::nullopt;
    if (!o.isCmd()) {
      operands.push_back(std::move(o));
      continue;
    }
    const std::string_view op = o.getCmd();
    if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
      for (const Object& arg : operands) {
        if (arg.isString()) {
          append_latin1(out, arg.getString());
        } else if (arg.isArray()) {
          for (int i = 0; i < arg.arrayGetLength(); ++i) {
            const Object& e = arg.arrayGetNF(i);
            if (e.isString()) append_latin1(out, e.getString());
            else if (below_spacing(e)) out += ' ';
          }
        }
      }
      out += ' ';
    } else if (op == "Td" || op == "TD" || op == "T*" || op == "ET") {
      out += '\n';
    }
    operands.clear();
  }
  return out;
}

}  // namespace

void start_library() {
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  setErrorCallback(ignore_library_message);
}

std::optional<std::string> layout_text(std::string_view pdf) {
  auto doc = load(pdf);
  if (!doc) return std::nullopt;
  LayoutDev dev;
  const int pages = doc->getNumPages();
  if (pages > 0) doc->displayPages(&dev, 1, pages, 72, 72, 0, true, false, false);
  return dev.take();
}

std::optional<std::string> content_stream_text(std::string_view pdf) {
  auto doc = load(pdf);
  if (!doc) return std::nullopt;
  std::string out;
  const int pages = doc->getNumPages();
  for (int n = 1; n <= pages && n < 4; ++n) {
    Page* page = doc->getPage(n);
    if (page == nullptr) continue;
    if (auto text = page_text(doc->getXRef(), page->getContents())) out += *text;
  }
  return out;
}

}  // namespace tessary::pdftext
