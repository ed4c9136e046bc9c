#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace framework::updater {

// Decodes standard base64 ("+" and "/", canonical "=" padding required, no
// stray bits in the last symbol). Fails with one of "Invalid symbol B, offset N.",
// "Invalid input length: N", "Invalid last symbol B, offset N." or "Invalid padding".
[[nodiscard]] Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace framework::updater
