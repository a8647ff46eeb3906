// Display texts of CoreError.
#include "core/base/error.h"

#include <cstring>

namespace tessary {

CoreError CoreError::io_errno(int err) {
  return CoreError(Kind::Io, std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")",
                   err, 0);
}

CoreError CoreError::json(const std::string& what, std::size_t line, std::size_t column) {
  if (line > 0) {
    return invalid(what + " at line " + std::to_string(line) + " column " + std::to_string(column));
  }
  return invalid(what);
}

std::string CoreError::display() const {
  switch (kind_) {
    case Kind::Db: return "database error: " + text_;
    case Kind::Io: return "io error: " + text_;
    case Kind::Amount: return "invalid amount '" + text_ + "'";
    case Kind::Date: return "invalid date '" + text_ + "'";
    case Kind::Qif: return "QIF error at line " + std::to_string(line_) + ": " + text_;
    case Kind::Invalid: return text_;
    case Kind::NotFound: return "not found: " + text_;
  }
  return text_;  // unreachable: every case returns above
}

}  // namespace tessary
