#include "framework/os/runtime_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "framework/os/environment.hpp"
#include "framework/os/error_text.hpp"
#include "framework/os/file_system.hpp"

namespace framework::os {
namespace {

Result<void> check_private_folder(const std::filesystem::path& folder)
{
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return make_error(last_error_text());
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0)
        return make_error(folder.string() + " is not a private folder of this user");
    return {};
}

}  // namespace

Result<std::filesystem::path> user_runtime_folder()
{
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/')
        return std::filesystem::path(*runtime);

    auto temporary = temporary_folder();
    if (!temporary)
        return tl::make_unexpected(temporary.error());
    std::filesystem::path folder = *temporary / ("runtime-" + std::to_string(geteuid()));
    // An existing folder is fine as long as the check below accepts it.
    (void)make_folder(folder, 0700);
    if (auto checked = check_private_folder(folder); !checked)
        return tl::make_unexpected(checked.error());
    return folder;
}

}  // namespace framework::os
