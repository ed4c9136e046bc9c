#pragma once

#include <filesystem>

namespace framework::os {

// Whether the metadata of whatever is at `path` can be read, following symbolic
// links. Any failure (nothing there, a dangling link, no permission on a folder
// on the way, an unusable path) gives false; a folder gives true.
[[nodiscard]] bool has_metadata(const std::filesystem::path& path);

}  // namespace framework::os
