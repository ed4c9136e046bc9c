/*
 * Wraps POSIX file and folder calls in Result values whose errors carry the system error text.
 * NewFile and write_new_file create files only where nothing exists yet and push bytes through
 * write_all, which repeats interrupted calls and resumes after short writes. list_folder and
 * entry_kind inspect folders and entries.
 */
#include "framework/os/file_system.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "framework/os/error_text.hpp"
#include "retry_on_interrupt.hpp"

namespace framework::os {

Result<std::filesystem::path> temporary_folder()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::temp_directory_path(error);
    if (error)
        return make_error(error_text(error.value()));
    return path;
}

Result<void> make_folder(const std::filesystem::path& path, mode_t mode)
{
    if (mkdir(path.c_str(), mode) != 0)
        return make_error(last_error_text());
    return {};
}

Result<NewFile> NewFile::create(const std::filesystem::path& path, mode_t mode)
{
    // O_EXCL with O_CREAT fails on any existing entry, a dangling symbolic link included.
    OwnedDescriptor descriptor(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!descriptor.is_open())
        return make_error(last_error_text());
    return NewFile(std::move(descriptor));
}

Result<void> write_all(int descriptor, std::span<const std::byte> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Each pass writes the remainder from offset `written`; e.g. 10 bytes with a first write
        // of 6 leave a second write of 4.
        const ssize_t count =
            retry_on_interrupt([&] { return ::write(descriptor, bytes.data() + written, bytes.size() - written); });
        if (count < 0)
            return make_error(last_error_text());
        written += static_cast<std::size_t>(count);
    }
    return {};
}

Result<void> NewFile::write(std::span<const std::byte> bytes)
{
    return write_all(m_descriptor.get(), bytes);
}

Result<void> NewFile::close()
{
    // release() gives up ownership first, so the destructor never closes the descriptor a second
    // time, even when close fails.
    if (::close(m_descriptor.release()) != 0)
        return make_error(last_error_text());
    return {};
}

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::byte> bytes, mode_t mode)
{
    auto file = NewFile::create(path, mode);
    if (!file)
        return failure_of(file);
    // On a failed write the partly written file stays behind and NewFile's destructor closes it.
    if (auto written = file->write(bytes); !written)
        return written;
    return file->close();
}

Result<void> make_symbolic_link(const std::string& target, const std::filesystem::path& path)
{
    if (symlink(target.c_str(), path.c_str()) != 0)
        return make_error(last_error_text());
    return {};
}

Result<void> remove_file(const std::filesystem::path& path)
{
    if (unlink(path.c_str()) != 0)
        return make_error(last_error_text());
    return {};
}

Result<void> make_executable(const std::filesystem::path& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return make_error(last_error_text());
    // 07777 keeps the permission, setuid, setgid and sticky bits; e.g. mode 0644 becomes 0744.
    if (chmod(path.c_str(), (status.st_mode & 07777) | S_IXUSR) != 0)
        return make_error(last_error_text());
    return {};
}

Result<std::vector<std::string>> list_folder(const std::filesystem::path& path)
{
    DIR* folder = opendir(path.c_str());
    if (!folder)
        return make_error(last_error_text());
    std::vector<std::string> names;
    for (;;) {
        // Cleared before each readdir because a null entry means both the end of the folder and a
        // failure; only a changed errno tells them apart.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Saved before closedir, which may change errno.
    const int error = errno;
    closedir(folder);
    if (error != 0)
        return make_error(error_text(error));
    return names;
}

Result<EntryKind> entry_kind(const std::filesystem::path& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        // A missing entry is an answer, not a failure.
        if (errno == ENOENT)
            return EntryKind::missing;
        return make_error(last_error_text());
    }
    if (S_ISDIR(status.st_mode))
        return EntryKind::folder;
    if (S_ISLNK(status.st_mode))
        return EntryKind::symbolic_link;
    return EntryKind::other;
}

}  // namespace framework::os
