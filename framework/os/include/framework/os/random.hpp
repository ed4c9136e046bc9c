#pragma once

#include <cstddef>
#include <string>

#include "framework/result.hpp"

namespace framework::os {

// Bytes from the kernel's random source, as lower-case hex digits (2 per byte).
[[nodiscard]] Result<std::string> random_hex(std::size_t byte_count);

}  // namespace framework::os
