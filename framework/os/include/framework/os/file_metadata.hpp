#pragma once

#include <filesystem>
#include <string>

#include "framework/result.hpp"

namespace framework::os {

// Whether the metadata of whatever is at `path` can be read, following symbolic
// links. Any failure (nothing there, a dangling link, no permission on a folder
// on the way, an unusable path) gives false; a folder gives true.
[[nodiscard]] bool has_metadata(const std::filesystem::path& path);

// Whether the entry `name` of the folder open as `folder_descriptor` is the
// file open as `file_descriptor` (the same device and inode); a symbolic link
// is the link itself, never its target. Fails with the system error text when
// either cannot be read, nothing under the name included.
[[nodiscard]] Result<bool> is_file_named(int file_descriptor, int folder_descriptor, const std::string& name);

}  // namespace framework::os
