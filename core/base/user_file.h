// Reading a file the user picked or handed over: only a regular file is read, and only up to a
// limit per kind of file, so that a device, a pipe or a huge file can neither hang the program nor
// exhaust its memory. The limit is checked before reading and again while reading, since the
// file may grow in between.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/error.h"

namespace tessary::user_file {

// The limits per kind of file, in bytes.
inline constexpr std::uint64_t kMiB = 1024 * 1024;
inline constexpr std::uint64_t kQifLimit = 256 * kMiB;
inline constexpr std::uint64_t kOfxLimit = 64 * kMiB;
inline constexpr std::uint64_t kCsvLimit = 64 * kMiB;
// A broker's Flex statement or transaction history; a year of activity stays far below this.
inline constexpr std::uint64_t kBrokerLimit = 100 * kMiB;

// All bytes of the file at `path`. Outcomes: the bytes; Invalid "{name} is not a file" for a
// folder, a device or a pipe (symbolic links are followed); Invalid "{name} is too large ({n} MiB;
// the limit is {m} MiB)" when the file holds more than `limit` bytes; Io with the system's text
// for a path that does not exist and for a failed open or read. {name} is the path's last
// component.
Result<std::string> read_user_file(const std::filesystem::path& path, std::uint64_t limit);

// The same refusals without reading: Ok when read_user_file would read the file as it is now.
Result<void> check_user_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace tessary::user_file
