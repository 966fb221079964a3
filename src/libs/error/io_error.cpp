/*
 * Turns std::error_code values into AppError::IO errors whose debug text follows an Os { code,
 * kind, message } or Custom { message } layout. io_error_debug picks the layout by the code's
 * category and maps the number through errno_kind. io_error pairs that debug text with the
 * system's plain message, and io_error_from_errno first wraps a bare errno value in the generic
 * category.
 */
#include "libs/error/io_error.h"

#include <cerrno>
#include <string>

namespace orvale {
namespace {

// Maps an errno value to a kind name. EPERM and EACCES share PermissionDenied, and any value not
// listed here, 0 included, gives "Uncategorized".
const char* errno_kind(int e) {
  switch (e) {
    case ENOENT:
      return "NotFound";
    case EPERM:
    case EACCES:
      return "PermissionDenied";
    case EEXIST:
      return "AlreadyExists";
    case ENOTDIR:
      return "NotADirectory";
    case EISDIR:
      return "IsADirectory";
    case ENOTEMPTY:
      return "DirectoryNotEmpty";
    case EROFS:
      return "ReadOnlyFilesystem";
    case ENOSPC:
      return "StorageFull";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    case EXDEV:
      return "CrossesDevices";
    case EINTR:
      return "Interrupted";
    case EINVAL:
      return "InvalidInput";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case EBUSY:
      return "ResourceBusy";
    case EAGAIN:
      return "WouldBlock";
    case ETIMEDOUT:
      return "TimedOut";
    case EPIPE:
      return "BrokenPipe";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case EADDRINUSE:
      return "AddrInUse";
    case ELOOP:
      return "FilesystemLoop";
    case ENOMEM:
      return "OutOfMemory";
    case EMLINK:
      return "TooManyLinks";
    case EFBIG:
      return "FileTooLarge";
    case ETXTBSY:
      return "ExecutableFileBusy";
    case ESPIPE:
      return "NotSeekable";
    default:
      return "Uncategorized";
  }
}

}  // namespace

std::string io_error_debug(const std::error_code& code) {
  const std::string message = code.message();
  // Only system and generic codes carry errno numbers, so only they get the Os form with code and
  // kind. For example, generic code 13 gives kind PermissionDenied. A code of any other category
  // gets the Custom form with just its quoted message.
  const bool system = code.category() == std::system_category() || code.category() == std::generic_category();
  return system ? "Os { code: " + std::to_string(code.value()) + ", kind: " + errno_kind(code.value()) +
                      ", message: " + debug_quote(message) + " }"
                : "Custom { message: " + debug_quote(message) + " }";
}

// The plain message becomes the display text and the Os or Custom form becomes the debug text,
// both read from the same code.
AppError io_error(const std::error_code& code) { return AppError::io(code.message(), io_error_debug(code)); }

AppError io_error_from_errno(int error_number) {
  // The generic category marks the number as an errno value, so io_error_debug shows it in the Os
  // form with its kind.
  return io_error(std::error_code(error_number, std::generic_category()));
}

}  // namespace orvale
