// Small PDFs made by the tests: pages with content streams (plain or Flate), the standard
// Helvetica as /F1 and, as /F2, a font whose Unicode map gives U+FFFD for every code, so that the
// library knows where text is drawn but not what it says.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessary::testing {

struct PdfPage {
  std::string content;  // the page's content stream
  bool flate = false;   // stored with /FlateDecode
};

inline std::string deflate_text(const std::string& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
           static_cast<uLong>(in.size()));
  out.resize(size);
  return out;
}

// A glyph name for each code that neither the glyph list nor the library's number heuristics read.
inline std::string unmapped_name(int code) {
  std::string name = "z";
  name += static_cast<char>('g' + (code / 20) % 20);
  name += static_cast<char>('g' + code % 20);
  name += "w";
  return name;
}

inline std::string make_pdf(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects;  // object n is objects[n-1]
  const int n_pages = static_cast<int>(pages.size());
  // 1 catalog, 2 pages, 3 Helvetica, 4 the unmapped font, 5 its Unicode map, then page/content pairs.
  std::string kids;
  for (int i = 0; i < n_pages; ++i) kids += std::to_string(6 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n_pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string differences = "32";
  std::string widths;
  for (int c = 32; c <= 126; ++c) {
    differences += " /" + unmapped_name(c);
    widths += "500 ";
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /TessaryUnmapped /ToUnicode 5 0 R "
                    "/Encoding << /Type /Encoding /Differences [" + differences +
                    "] >> /FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>");
  // Every code maps to U+FFFD: the library knows where each character is but not which it is.
  std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Unmapped def\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n95 beginbfchar\n";
  for (int c = 32; c <= 126; ++c) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "<%02X> <FFFD>\n", c);
    cmap += entry;
  }
  cmap += "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
  objects.push_back("<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream");
  for (int i = 0; i < n_pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                      "/F2 4 0 R >> >> /Contents " + std::to_string(7 + 2 * i) + " 0 R >>");
    const std::string data = pages[i].flate ? deflate_text(pages[i].content) : pages[i].content;
    objects.push_back("<< /Length " + std::to_string(data.size()) + (pages[i].flate ? " /Filter /FlateDecode" : "") +
                      " >>\nstream\n" + data + "\nendstream");
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A page of lines in Helvetica 12, one text object per line, 14 points apart from the top.
inline std::string helvetica_lines(const std::vector<std::string>& lines) {
  std::string out = "BT /F1 12 Tf 72 740 Td 14 TL\n";
  for (const std::string& line : lines) out += "(" + line + ") Tj T*\n";
  return out + "ET\n";
}

inline std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace tessary::testing
