#include "framework/os/unnamed_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "framework/os/error_text.hpp"
#include "framework/os/file_metadata.hpp"
#include "framework/os/file_system.hpp"
#include "framework/os/random.hpp"
#include "retry_on_interrupt.hpp"

namespace framework::os {

Result<UnnamedFile> UnnamedFile::create(const std::filesystem::path& folder)
{
    OwnedDescriptor descriptor(
        retry_on_interrupt([&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }));
    if (descriptor.is_open())
        return UnnamedFile(std::move(descriptor));
    // These are how a file system (or an older kernel) says it has no unnamed files.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return create_then_unlink(folder);
    return make_error(last_error_text());
}

Result<UnnamedFile> UnnamedFile::create_then_unlink(const std::filesystem::path& folder)
{
    // Both steps go through the folder as it is now, so a folder renamed or
    // replaced in between redirects neither.
    OwnedDescriptor folder_descriptor(
        retry_on_interrupt([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!folder_descriptor.is_open())
        return make_error(last_error_text());
    auto suffix = random_hex(16);
    if (!suffix)
        return failure_of(suffix);
    const std::string name = ".unnamed-" + *suffix;
    OwnedDescriptor descriptor(retry_on_interrupt([&] {
        return ::openat(folder_descriptor.get(), name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC,
                        0600);
    }));
    if (!descriptor.is_open())
        return make_error(last_error_text());
    // The name goes only while it is still this file's: whatever was renamed
    // onto it stays. The system cannot unlink an open file by its descriptor,
    // so a swap in the instant between the check and the unlink remains
    // possible; in a sticky folder such as /tmp only this user could make it.
    auto is_ours = is_file_named(descriptor.get(), folder_descriptor.get(), name);
    if (!is_ours)
        return failure_of(is_ours);
    if (!*is_ours)
        return make_error(error_text(EEXIST));
    if (::unlinkat(folder_descriptor.get(), name.c_str(), 0) != 0)
        return make_error(last_error_text());
    return UnnamedFile(std::move(descriptor));
}

Result<void> UnnamedFile::append(std::span<const std::byte> bytes)
{
    // Every write goes to the end: nothing else moves the file's offset.
    if (auto written = write_all(m_descriptor.get(), bytes); !written)
        return written;
    m_size += bytes.size();
    return {};
}

Result<std::size_t> UnnamedFile::read_at(std::size_t offset, std::span<std::byte> buffer) const
{
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t count = retry_on_interrupt([&] {
            return pread(m_descriptor.get(), buffer.data() + total, buffer.size() - total,
                         static_cast<off_t>(offset + total));
        });
        if (count < 0)
            return make_error(last_error_text());
        if (count == 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    return total;
}

}  // namespace framework::os
