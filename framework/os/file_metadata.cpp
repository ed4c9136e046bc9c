#include "framework/os/file_metadata.hpp"

#include <sys/stat.h>

namespace framework::os {

bool has_metadata(const std::filesystem::path& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

}  // namespace framework::os
