// A statement file handed over by the page, either as a path on this computer or as its bytes in
// Base64, and the reading of its bytes. The statement commands use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace tessary::desktop {

// A file the page hands over; `path` wins over `data` when both are given.
struct StatementFile {
  std::string name;                 // the file's name as the user saw it
  std::optional<std::string> path;  // where it lies on this computer
  std::optional<std::string> data;  // its bytes in standard, padded Base64
};

// The file's bytes, at most 64 MiB. Invalid: "{name}: {reason}" when the path cannot be read;
// "{name} is not a file" for anything but a regular file or a folder; "{name} is too large ({n}
// MiB; the limit is 64 MiB)" for more bytes than that; "bad file data:
// {reason}" when `data` (trimmed of Unicode white space at both ends) is not standard padded
// Base64; "{name}: no file content" with neither.
Result<std::vector<std::uint8_t>> read_statement_file_bytes(const StatementFile& file);

}  // namespace tessary::desktop
