#include "framework/os/runtime_folder.hpp"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/os/data_folders.hpp"
#include "framework/os/environment.hpp"
#include "framework/os/file_system.hpp"

namespace framework::os {
namespace {

// Names are passed over only when something else holds them; a few cover any
// accident while keeping the search short.
constexpr int candidate_count = 4;

std::string candidate_name(std::string_view identifier, int index)
{
    std::string name = std::string(identifier) + "-runtime";
    if (index > 0)
        name += "-" + std::to_string(index + 1);
    return name;
}

// Looked at without following a link.
bool is_private_folder(const std::filesystem::path& folder)
{
    struct stat status {};
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid()
        && (status.st_mode & 077) == 0;
}

// Creates the missing folders of `path`, each with mode 0700.
void make_missing_folders(const std::filesystem::path& path)
{
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : path) {
        prefix /= part;
        // An existing folder (or link to one) at a prefix is fine; a failure
        // shows when the candidate below cannot be made.
        (void)make_folder(prefix, 0700);
    }
}

}  // namespace

Result<std::filesystem::path> user_runtime_folder(std::string_view identifier)
{
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/')
        return std::filesystem::path(*runtime);

    auto cache = user_cache_folder();
    if (!cache)
        return failure_of(cache);
    make_missing_folders(*cache);
    for (int index = 0; index < candidate_count; ++index) {
        const std::filesystem::path folder = *cache / candidate_name(identifier, index);
        // mkdir() never follows a link at `folder`; what already exists there is
        // judged by the check alone.
        (void)make_folder(folder, 0700);
        if (is_private_folder(folder))
            return folder;
    }
    return make_error("no private runtime folder for " + std::string(identifier) + " in " + cache->string());
}

}  // namespace framework::os
