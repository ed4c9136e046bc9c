#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <framework/result.hpp>

namespace tools {

// The whole content of a file; fails with "cannot read <path>".
[[nodiscard]] framework::Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

// Replaces the file through a temporary beside it, so a reader never sees half
// a file; leaves an unchanged file untouched, so nothing downstream rebuilds.
[[nodiscard]] framework::Result<void> write_file_bytes_if_changed(const std::filesystem::path& path,
                                                                  std::span<const std::uint8_t> bytes);

}  // namespace tools
