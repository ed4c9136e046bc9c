#pragma once

#include <filesystem>
#include <string_view>

#include "framework/result.hpp"

namespace framework::os {

// The per-user folder for sockets and lock files: $XDG_RUNTIME_DIR when it is an
// absolute path, else "<identifier>-runtime" in the user's cache folder, created
// with mode 0700 when missing. Only this user can make a folder there, unlike in
// the shared temporary folder, where another user could take the name first.
// Whatever already holds that name and is no folder of this user closed to
// everyone else (a file, a symbolic link, a folder open to others) is passed
// over, never followed, for "<identifier>-runtime-2" and so on, so that every
// launch still meets in the same folder. Fails with a description when the
// cache folder is unknown or no candidate serves.
[[nodiscard]] Result<std::filesystem::path> user_runtime_folder(std::string_view identifier);

}  // namespace framework::os
