// The PDF reading of the text helper: the layout text of a whole document and the plain walk over
// the content streams of its first three pages. It runs only inside the helper program (and its
// fuzz target), never in the ledger program's process, because a hostile PDF may crash or hang
// the library that reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::pdftext {

// The document's text, laid out by the spacing rules below; nothing when it cannot be loaded.
//
// Characters come in drawing order, as Unicode through the font's Unicode map (a character
// without one is not written). Spacing is decided only at the first character of each shown
// string, against the previous character written (positions from the page's top-left corner,
// s = the scaled font size):
//   vertical distance > 1.5 s                               -> a line break
//   vertical distance > 0.5 s and it starts left of the end -> a line break (both may stand)
//   it starts more than 0.1 s right of the previous end     -> a space
// Before the first character the previous one counts as the page's top edge ending at x 100000.
std::optional<std::string> layout_text(std::string_view pdf);

// The text of the strings shown on pages 1 to 3, straight from the content streams: "Tj", "TJ",
// "'" and "\"" add their strings' bytes as Latin-1 (and one space per TJ number below -200),
// then one space; "Td", "TD", "T*" and "ET" add a line break. A page whose content cannot be
// decoded adds nothing. Nothing only when the document cannot be loaded.
std::optional<std::string> content_stream_text(std::string_view pdf);

// Loads the library's settings once; call before either reader.
void start_library();

}  // namespace tessary::pdftext
