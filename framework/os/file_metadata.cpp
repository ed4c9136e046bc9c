/*
 * Queries file metadata: whether a path can be stat'ed, and whether an open descriptor and a
 * folder entry name refer to the same inode.
 */
#include "framework/os/file_metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "framework/os/error_text.hpp"

namespace framework::os {

bool has_metadata(const std::filesystem::path& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

Result<bool> is_file_named(int file_descriptor, int folder_descriptor, const std::string& name)
{
    struct stat open_file {};
    if (fstat(file_descriptor, &open_file) != 0)
        return make_error(last_error_text());
    struct stat named {};
    // AT_SYMLINK_NOFOLLOW compares against the entry itself, so a link pointing at the open file
    // gives false.
    if (fstatat(folder_descriptor, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return make_error(last_error_text());
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace framework::os
