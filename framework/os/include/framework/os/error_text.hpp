#pragma once

#include <string>

namespace framework::os {

// The system's message for an OS error number in the user's locale, followed by
// " (os error N)", e.g. "No such file or directory (os error 2)".
[[nodiscard]] std::string error_text(int error_number);

// error_text() of the calling thread's last OS error.
[[nodiscard]] std::string last_error_text();

}  // namespace framework::os
