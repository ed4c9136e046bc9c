#pragma once

#include <filesystem>

#include "framework/result.hpp"
#include "framework/updater/package_bytes.hpp"

namespace framework::updater {

// Extracts a ZIP archive, the package, into the existing folder `destination`.
// The package is read in blocks, never viewed whole.
// An entry whose path is absolute or holds "..", a link whose target does, a
// hard link, or a path through a symbolic link is refused with an error, so
// nothing lands outside `destination`. Fails with the archive reader's text for
// a damaged archive and with the system error text for a failed write.
[[nodiscard]] Result<void> extract_archive(const PackageBytes& archive, const std::filesystem::path& destination);

}  // namespace framework::updater
