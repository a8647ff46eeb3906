// Looking at PDFs before and after filing: the preview copy of a file handed over as data, and
// the walk that lists the PDF files of a folder.
//
// Preview copies go to a folder only this user can reach ($XDG_RUNTIME_DIR/tessary-preview, else
// a 0700 "tessary-preview-{uid}" in the temporary folder, refused when it is a link or another
// user's) and are written without following links: in a folder shared by every local user,
// another user could plant a link where the preview is about to be written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace tessary::connect::stmtfile {

namespace fs = std::filesystem;

// The letters, digits (any script), "-" and "_" of `name`, at most 40 of them; "statement" when
// none is kept.
std::string preview_safe_name(std::string_view name);
// "{safe name}-{size}.pdf".
std::string preview_file_name(std::string_view name, std::uint64_t size);
// The private preview folder, created when missing. Io when it cannot be made, or when what is
// there is a link, no folder, another user's, or open to others.
Result<fs::path> preview_folder();
// Writes `bytes` as the preview of `name` into `folder` (created or truncated, never through a
// link); the file's path. Io on failure.
Result<fs::path> write_preview(const fs::path& folder, std::string_view name, const std::vector<std::uint8_t>& bytes);

// Adds to `list` the path text of every file with the extension "pdf" (ASCII case aside) in
// `folder` and its subfolders down to depth 8 (`folder` is depth 0). Links to folders are
// followed, each folder walked once. Unreadable folders and entries are left out; never fails.
void list_pdf_files(const fs::path& folder, std::vector<std::string>& list, int depth = 0);
// list_pdf_files from depth 0, sorted by bytes.
std::vector<std::string> list_pdfs(const fs::path& folder);

}  // namespace tessary::connect::stmtfile
