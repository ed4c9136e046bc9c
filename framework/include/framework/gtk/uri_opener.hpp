#pragma once

#include <string>

#include "framework/result.hpp"

namespace framework::gtk {

// Hands the URI to the desktop's default handler for its scheme (never a shell
// command line). Fails with the handler's error text.
[[nodiscard]] Result<void> open_uri_with_default_handler(const std::string& uri);

}  // namespace framework::gtk
