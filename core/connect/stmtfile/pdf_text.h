// The text of a statement PDF. No PDF is ever parsed in this process: the bytes go on a pipe to
// the helper program tessary-pdftext, which runs without a shell under a wall-clock limit and
// CPU and memory limits; a crash, a signal, a limit reached or output that is not UTF-8 all mean
// "no text". Callers report the missing text in their own words.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::connect::stmtfile {

// How the helper is run.
struct PdfTextHelper {
  std::filesystem::path program;                   // the helper's executable
  std::chrono::milliseconds wall_limit{30'000};    // killed after this long, whatever it does
  unsigned cpu_seconds = 30;                       // RLIMIT_CPU of the helper
  std::uint64_t memory_mib = 1024;                 // address space (or, under ASan, heap) limit
};

// The helper as installed: TESSARY_PDFTEXT when set and not empty, else tessary-pdftext in the
// folder of the running program.
PdfTextHelper default_pdf_text_helper();

// The text of a PDF: the helper's layout text when it is readable, else the content-stream walk
// when that is readable, else nothing. Never fails.
std::optional<std::string> extract_pdf_text(const std::vector<std::uint8_t>& bytes,
                                            const PdfTextHelper& helper = default_pdf_text_helper());
// The plain walk over the content streams of pages 1 to 3 (see the helper); nothing when the
// document cannot be loaded or the helper fails.
std::optional<std::string> content_stream_text(const std::vector<std::uint8_t>& bytes,
                                               const PdfTextHelper& helper = default_pdf_text_helper());
// At least 40 letters and digits: ASCII ones and every character that is Alphabetic or of the
// general categories Nd, Nl or No.
bool is_readable_text(std::string_view text);

// ---- internal ----

// One run of the helper in `mode` ("layout" or "content") on `bytes`: its standard output when it
// exits 0 within the limits with UTF-8 output, else nothing.
std::optional<std::string> run_pdf_text_helper(const PdfTextHelper& helper, const char* mode,
                                               const std::vector<std::uint8_t>& bytes);

}  // namespace tessary::connect::stmtfile
