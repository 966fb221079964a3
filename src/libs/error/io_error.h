// Operating-system failures as AppError::IO: the system's own message as the text, and a debug form
// that names the error code and its kind, e.g. Os { code: 2, kind: NotFound, message: "No such file or directory" }.
#pragma once

#include <string>
#include <system_error>

#include "libs/error/app_error.h"

namespace orvale {

AppError io_error(const std::error_code& code);
// The debug form alone, as other texts quote it: Os { code: 2, kind: NotFound, message: "..." }.
std::string io_error_debug(const std::error_code& code);
// From an errno value.
AppError io_error_from_errno(int error_number);

}  // namespace orvale
