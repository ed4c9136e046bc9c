#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.hpp"

// The one source of randomness: the kernel's. Every function fails with the
// system error text when it cannot be read.
namespace framework::os {

// Fills `bytes` from the kernel's random source.
[[nodiscard]] Result<void> fill_random(std::span<std::byte> bytes);

// `byte_count` random bytes as lower-case hex digits (2 per byte).
[[nodiscard]] Result<std::string> random_hex(std::size_t byte_count);

// `count` characters drawn uniformly and independently from `alphabet`
// (at most 256 characters).
[[nodiscard]] Result<std::string> random_text(std::size_t count, std::string_view alphabet);

}  // namespace framework::os
