#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/result.hpp"

namespace framework::updater {

// Extracts a ZIP archive held in memory into the existing folder `destination`.
// An entry whose path is absolute or holds "..", a link whose target does, a
// hard link, or a path through a symbolic link is refused with an error, so
// nothing lands outside `destination`. Fails with the archive reader's text for
// a damaged archive and with the system error text for a failed write.
[[nodiscard]] Result<void> extract_archive(std::span<const std::uint8_t> archive,
                                           const std::filesystem::path& destination);

}  // namespace framework::updater
