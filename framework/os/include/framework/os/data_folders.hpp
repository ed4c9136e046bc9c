#pragma once

#include <filesystem>

#include "framework/result.hpp"

namespace framework::os {

// The per-user folder for application data: $XDG_DATA_HOME, else $HOME/.local/share.
// Fails when neither variable gives an absolute path.
[[nodiscard]] Result<std::filesystem::path> user_data_folder();

// The per-user cache folder: $XDG_CACHE_HOME, else $HOME/.cache.
[[nodiscard]] Result<std::filesystem::path> user_cache_folder();

}  // namespace framework::os
