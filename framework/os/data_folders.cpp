#include "framework/os/data_folders.hpp"

#include <cstdlib>

namespace framework::os {
namespace {

// XDG base directories: the variable when it holds an absolute path, else the
// fallback below $HOME.
Result<std::filesystem::path> xdg_folder(const char* variable, const char* fallback_below_home)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / fallback_below_home;
    return make_error(std::string("neither ") + variable + " nor HOME is an absolute path");
}

}  // namespace

Result<std::filesystem::path> user_data_folder()
{
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> user_cache_folder()
{
    return xdg_folder("XDG_CACHE_HOME", ".cache");
}

}  // namespace framework::os
