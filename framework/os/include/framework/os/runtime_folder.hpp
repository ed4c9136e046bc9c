#pragma once

#include <filesystem>

#include "framework/result.hpp"

namespace framework::os {

// The per-user folder for sockets and lock files: $XDG_RUNTIME_DIR when it is an
// absolute path, else "<temporary folder>/runtime-<user id>", created with mode
// 0700 when missing. Fails with a description when the fallback exists but is not
// a folder of this user closed to everyone else (someone may have planted it).
[[nodiscard]] Result<std::filesystem::path> user_runtime_folder();

}  // namespace framework::os
